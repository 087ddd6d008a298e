// SPDX-License-Identifier: MIT
// The matrix writer.
#ifndef FENWOLD_DIALOGUE_WRITE_MATRIX_HPP
#define FENWOLD_DIALOGUE_WRITE_MATRIX_HPP

#include <string>

#include "console/outcome.hpp"
#include "console/text_file.hpp"

namespace fenwold::dialogue {

// The whole output file's text: rows 1 to nvar of the lower triangle, each
// value a number field and a blank, a CR LF after every 7th value of a row
// and after the row's last value.
std::string MatrixText();

// Creates the output file `name` (truncating it only when `overwrite`; an
// empty name is the standard output) and writes the whole matrix to it,
// leaving it open in `file`.  Failures are fatal at WriteMatrix.
Outcome WriteMatrix(const std::string& name, bool overwrite, OutputTextFile& file);

}  // namespace fenwold::dialogue

#endif
