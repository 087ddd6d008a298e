// SPDX-License-Identifier: MIT
// The tetrachoric correlation matrix of a table of dichotomous item scores.
#ifndef FENWOLD_PUBLIC_MATRIX_HPP
#define FENWOLD_PUBLIC_MATRIX_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fenwold {

// The lower triangle of the matrix of `items` items, diagonal included, row
// by row: element (i, j), 0 <= j <= i < items, at index i * (i + 1) / 2 + j.
struct TetrachoricMatrix {
  std::size_t items = 0;
  // The coefficients as Tetra gives them (the diagonal is 1).
  std::vector<double> coefficient;
  // Tetra's fault code of each pair (0 on the diagonal): 0 estimated, 1 no
  // convergence (coefficient 0), 2 a zero row or column marginal, such as an
  // item that is constant where the other is scored (coefficient 0), 3 one
  // empty cell (coefficient -1 or +1).
  std::vector<std::int16_t> faultcode;
  // The pair's fourfold table: cases scored in both items, by their values
  // (first digit the row item i, second the column item j).
  struct Table {
    std::uint32_t count00, count01, count10, count11;
  };
  std::vector<Table> table;

  static std::size_t Index(std::size_t i, std::size_t j) { return i * (i + 1) / 2 + j; }
};

enum class MatrixStatus {
  Ok,
  InvalidValue,  // a score other than 0, 1 and the missing marker
  TooManyCases,  // more than 2^32 - 1 cases
  OutOfMemory,
  FloatingPoint,  // an estimation raised a floating-point flag (never seen)
  TooManyItems,   // more than 2^32 - 1 items
};

// Computes the matrix of the cases x items table `scores`, row by row
// (case c, item i at scores[c * items + i]).  0 and 1 are analysed; the
// value `missing` leaves the case out of the tables of the pairs with that
// item.  Runs on up to `threads` threads (0: the processors available); the
// result is the same for any number.  On InvalidValue, `badIndex` (when not
// null) receives the index of the first offending score.
MatrixStatus ComputeTetrachoricMatrix(const std::uint8_t* scores, std::size_t cases,
                                      std::size_t items, std::uint8_t missing, unsigned threads,
                                      TetrachoricMatrix& result,
                                      std::size_t* badIndex = nullptr) noexcept;

}  // namespace fenwold

#endif
