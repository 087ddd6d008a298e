// SPDX-License-Identifier: MIT
// The raw data reader.
#ifndef FENWOLD_DIALOGUE_READ_RAW_DATA_HPP
#define FENWOLD_DIALOGUE_READ_RAW_DATA_HPP

#include <cstddef>

#include "console/outcome.hpp"
#include "console/text_file.hpp"

namespace fenwold::dialogue {

// The largest free heap block must exceed this before a case after the
// first is begun.
constexpr std::size_t MINFREEBLOCK = 21847;

// Reads the open raw data file to the end of its data into the CaseTable,
// sets ncase and nvar, and closes the file.  A limit exceeded, an invalid
// item or memory running short writes its messages, closes the file and
// returns Stopped; a failed read, close or allocation is Fatal.
Outcome ReadRawData(InputTextFile& file);

}  // namespace fenwold::dialogue

#endif
