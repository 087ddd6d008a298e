// MatrixText and WriteMatrix: the lower triangle of the correlation matrix
// as the output file's text, written in one go after the file is created.
#include "driver/write_matrix.hpp"

#include "driver/number_field.hpp"
#include "matrix/build_matrix.hpp"
#include "matrix/case_table.hpp"

namespace fenwold {
namespace {

constexpr int kValuesPerLine = 7;
constexpr const char* kPlace = "WriteMatrix";

}  // namespace

std::string MatrixText() {
  std::string text;
  text.reserve(static_cast<std::size_t>(nvar) * (nvar + 1) / 2 * 11 + std::size_t{2} * nvar * 2);
  for (std::uint16_t i = 1; i <= nvar; ++i) {
    for (std::uint16_t j = 1; j <= i; ++j) {
      text += NumberField(CorrelationMatrix[i - 1][j - 1]);
      text += ' ';
      if (j % kValuesPerLine == 0) {
        text += "\r\n";
      }
    }
    if (i % kValuesPerLine != 0) {
      text += "\r\n";
    }
  }
  return text;
}

Outcome WriteMatrix(const std::string& name, bool overwrite, OutputTextFile& file) {
  const std::string text = MatrixText();
  const Outcome created = file.Create(name, overwrite, kPlace);
  if (!created.proceeds()) {
    return created;
  }
  return file.Write(text, kPlace);
}

}  // namespace fenwold
