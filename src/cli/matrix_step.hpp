// SPDX-License-Identifier: MIT
// The matrix step of a command-line run: for the matrix formats (lower,
// csv, svg), the definiteness check or the smoothing (the library's
// CheckMatrix, its messages written), then the coefficients stored in six
// bytes and the text of the format asked for: NA or the grey cell for a
// pair with no coefficient, the hatched cell for a limit.
#ifndef FENWOLD_CLI_MATRIX_STEP_HPP
#define FENWOLD_CLI_MATRIX_STEP_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "engine/pair_estimates.hpp"

namespace fenwold {

// The text of the matrix format of `line` for the items `names` of a run
// of `cases` cases, from every pair's result.  Returns the exit status of
// a failure (its message written), or kExitSuccess.
int MatrixStep(const CommandLine& line, const std::vector<std::string>& names, std::uint64_t cases,
               const std::vector<EstimatedPair>& results, std::string& text);

}  // namespace fenwold

#endif
