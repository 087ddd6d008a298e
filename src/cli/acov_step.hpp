// SPDX-License-Identifier: MIT
// The acov step of a command-line run (--format=acov or acov-diagonal):
// from the cases the read step kept, the statistics of weighted least
// squares over the complete cases (the items' thresholds and the
// correlations estimated with them, fenwold/acov.hpp), and NACOV or its
// diagonal written as CSV with lavaan's names (writers/acov_text.hpp), a
// row at a time.
//
// Its messages: a warning with the number of cases left out for a missing
// score (none when every case is complete); the pair report's warnings of
// the complete cases' pairs (a correlation at a limit is NA in NACOV);
// errors for no complete case and for an item of one category among them
// (1), for a NACOV too large for the memory, said before it is computed,
// and memory running short (3).
#ifndef FENWOLD_CLI_ACOV_STEP_HPP
#define FENWOLD_CLI_ACOV_STEP_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "cli/output_file.hpp"
#include "cli/read_step.hpp"

namespace fenwold {

// The statistics' bytes are checked and computed, the messages written
// and the text written to `target`.  `kept` is used up.  Returns the exit
// status.
int AcovStep(const CommandLine& line, const std::vector<std::string>& names, KeptScores& kept,
             OutputTarget& target);

}  // namespace fenwold

#endif
