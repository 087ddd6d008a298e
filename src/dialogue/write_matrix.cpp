// SPDX-License-Identifier: MIT
// MatrixText and WriteMatrix: the lower triangle of the correlation matrix
// as the output file's text, written in one go after the file is created.
#include "dialogue/write_matrix.hpp"

#include "dialogue/build_matrix.hpp"
#include "dialogue/case_table.hpp"
#include "writers/matrix_text.hpp"

namespace fenwold::dialogue {
namespace {

constexpr const char* kPlace = "WriteMatrix";

}  // namespace

std::string MatrixText() {
  return LowerTriangleText(
      nvar, [](std::uint32_t i, std::uint32_t j) { return CorrelationMatrix[i - 1][j - 1]; });
}

namespace {

// The steps of the routine below, which reports memory running short.
Outcome WriteMatrixSteps(const std::string& name, bool overwrite, OutputTextFile& file) {
  const std::string text = MatrixText();
  const Outcome created = file.Create(name, overwrite, kPlace);
  if (!created.proceeds()) {
    return created;
  }
  return file.Write(text, kPlace);
}

}  // namespace

Outcome WriteMatrix(const std::string& name, bool overwrite, OutputTextFile& file) {
  return ReportingOutOfMemory(kPlace, [&] { return WriteMatrixSteps(name, overwrite, file); });
}

}  // namespace fenwold::dialogue
