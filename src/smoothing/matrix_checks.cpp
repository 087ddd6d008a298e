// SPDX-License-Identifier: MIT
// The input check and the largest change of the smoothing folder's calls;
// the contracts are in matrix_checks.hpp.
#include "smoothing/matrix_checks.hpp"

#include <cmath>
#include <cstddef>

#include "fenwold/tetrachoric.hpp"

namespace fenwold {

// Both functions visit each pair once: the check stops at the first fault, the search keeps a
// running maximum in the caller's report.
Status CheckSymmetric(const double* matrix, std::size_t items) noexcept {
  if (matrix == nullptr) {
    return Status::InvalidValue;
  }
  // Comes before any indexing: with items at most 2^28, i * items + j stays below 2^56.
  if (items > kMaxItems) {
    return Status::TooManyItems;
  }
  for (std::size_t i = 0; i < items; ++i) {
    for (std::size_t j = 0; j <= i; ++j) {
      const double lower = matrix[i * items + j];
      // Testing only the lower element for finiteness is enough, since a NaN or infinite mirror
      // element compares unequal to a finite one.
      if (!std::isfinite(lower) || lower != matrix[j * items + i]) {
        return Status::InvalidValue;
      }
    }
  }
  return Status::Ok;
}

void FindLargestChange(const double* before, const double* after, std::size_t items,
                       SmoothingReport& report) noexcept {
  for (std::size_t i = 0; i < items; ++i) {
    for (std::size_t j = i + 1; j < items; ++j) {
      const double change = std::fabs(after[i * items + j] - before[i * items + j]);
      // Starts from the value already in the report, so callers pass a fresh one; on ties the
      // first pair in row order stays.
      if (change > report.largestChange) {
        report.largestChange = change;
        report.row = i;
        report.column = j;
      }
    }
  }
}

}  // namespace fenwold
