// SPDX-License-Identifier: MIT
// The program's dialogue and steps, from the first prompt to the summary,
// and the steps that end every run.
#ifndef FENWOLD_DRIVER_RUN_PROGRAM_HPP
#define FENWOLD_DRIVER_RUN_PROGRAM_HPP

#include "platform/outcome.hpp"

namespace fenwold {

// Runs the whole program once over the console.  Proceed after the summary
// line, Stopped after a stop's messages (both exit status 0), or Fatal
// with the error the caller reports.
Outcome RunProgram();

// The steps after a run, the same for every way it ended: puts the terminal
// back as the program found it, reports a Fatal outcome ("Runtime error NNN
// at PLACE.") and returns the exit status: the error number after a fatal
// error, 0 otherwise.
int FinishRun(const Outcome& outcome);

}  // namespace fenwold

#endif
