// The program's dialogue and steps, from the first prompt to the summary.
#ifndef FENWOLD_DRIVER_RUN_PROGRAM_HPP
#define FENWOLD_DRIVER_RUN_PROGRAM_HPP

#include "platform/outcome.hpp"

namespace fenwold {

// Runs the whole program once over the console.  Proceed after the summary
// line, Stopped after a stop's messages (both exit status 0), or Fatal
// with the error the caller reports.
Outcome RunProgram();

}  // namespace fenwold

#endif
