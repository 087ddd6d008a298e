// SPDX-License-Identifier: MIT
// What the smoothing folder's calls share about their input and output
// matrices (row-major, items x items).
#ifndef FENWOLD_SMOOTHING_MATRIX_CHECKS_HPP
#define FENWOLD_SMOOTHING_MATRIX_CHECKS_HPP

#include <cstddef>

#include "fenwold/tetrachoric.hpp"

namespace fenwold {

// The largest number of items whose n^2 elements Eigen can index and
// address in bytes.
constexpr std::size_t kMaxItems = std::size_t{1} << 28;

// Ok for a finite, exactly symmetric matrix (element (i, j) == element
// (j, i)); InvalidValue for a NaN or infinite element, asymmetry or a null
// matrix; TooManyItems past kMaxItems.  Items > 0.
Status CheckSymmetric(const double* matrix, std::size_t items) noexcept;

// The largest |after - before| over the pairs (row < column) and where it
// is, into the report's largestChange, row and column.
void FindLargestChange(const double* before, const double* after, std::size_t items,
                       SmoothingReport& report) noexcept;

}  // namespace fenwold

#endif
