// SPDX-License-Identifier: MIT
// ComputeTetrachoricMatrix: the library's whole-matrix call, a thin adapter
// over the route of ComputeTetrachoricPairs (library/score_pairs.hpp) with
// Tetra as the method: the pairs' results laid out as the lower triangle,
// Tetra's coefficients and fault codes as they are.
#include <exception>

#include "fenwold/matrix.hpp"
#include "library/score_pairs.hpp"

namespace fenwold {
namespace {

MatrixStatus MatrixStatusOf(Status status) {
  switch (status) {
    case Status::Ok:
      return MatrixStatus::Ok;
    case Status::InvalidValue:
      return MatrixStatus::InvalidValue;
    case Status::TooManyCases:
      return MatrixStatus::TooManyCases;
    case Status::TooManyItems:
      return MatrixStatus::TooManyItems;
    default:  // no other status comes without a cancel flag or options
      return MatrixStatus::OutOfMemory;
  }
}

}  // namespace

MatrixStatus ComputeTetrachoricMatrix(const std::uint8_t* scores, std::size_t cases,
                                      std::size_t items, std::uint8_t missing, unsigned threads,
                                      TetrachoricMatrix& result, std::size_t* badIndex) noexcept {
  result = TetrachoricMatrix{};
  CallStop none(nullptr, nullptr);
  ScorePairs pairs;
  const Status status = EstimateScorePairs(scores, cases, items, missing, {Method::Dialogue, 0},
                                           threads, none, pairs, badIndex);
  if (status != Status::Ok) {
    return MatrixStatusOf(status);
  }
  // The triangle with its diagonal: items (items + 1) / 2 elements, which
  // the pairs' results (more bytes each) already hold.
  try {
    const std::size_t size = items * (items + 1) / 2;
    result.items = items;
    result.coefficient.assign(size, 0.0);
    result.faultcode.assign(size, 0);
    result.table.assign(size, TetrachoricMatrix::Table{0, 0, 0, 0});
    const auto n = static_cast<std::uint32_t>(items);
    MatrixStatus outcome = MatrixStatus::Ok;
    for (std::uint32_t i = 0; i < n; ++i) {
      result.coefficient[TetrachoricMatrix::Index(i, i)] = 1.0;
      for (std::uint32_t j = 0; j < i; ++j) {
        // The pair (j, i) with j < i: its table has item j first; stored as
        // row i, column j, it is turned around.
        const std::size_t p = PairIndex(j, i, n);
        const PairCounts t = FourfoldOf(pairs.counts.table(p));
        const EstimatedPair& e = pairs.estimates[p];
        const std::size_t k = TetrachoricMatrix::Index(i, j);
        result.coefficient[k] = e.rtetra;
        result.faultcode[k] = e.faultcode;
        result.table[k] = {t.count00, t.count10, t.count01, t.count11};
        if (e.floatingPointFault()) {
          outcome = MatrixStatus::FloatingPoint;
        }
      }
    }
    return outcome;
  } catch (const std::exception&) {
    result = TetrachoricMatrix{};
    return MatrixStatus::OutOfMemory;
  }
}

}  // namespace fenwold
