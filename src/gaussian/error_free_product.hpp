// SPDX-License-Identifier: MIT
// Error-free products of doubles (Dekker's TwoProduct with Veltkamp's
// split, Dekker 1971): x * y = product + error exactly, both doubles, for
// operands whose product neither overflows nor underflows (|x|, |y| below
// 2^996, and |x * y| above 2^-969).  The accurate normal functions put the
// rounding error of their arguments back with it; the exact method decides
// the sign of a fourfold table's determinant with it
// (exact/exact_arithmetic.hpp).
//
// The build keeps each operation rounded on its own (-ffp-contract=off), as
// the split requires; nothing here may be fused or reordered.
#ifndef FENWOLD_GAUSSIAN_ERROR_FREE_PRODUCT_HPP
#define FENWOLD_GAUSSIAN_ERROR_FREE_PRODUCT_HPP

namespace fenwold::gaussian {

struct ExactProduct {
  double product;  // x * y rounded to nearest
  double error;    // x * y - product, exactly
};

// Veltkamp's split of x into a high part of 26 bits and the rest.
inline void Split(double x, double& high, double& low) noexcept {
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  const double t = kSplitter * x;
  high = t - (t - x);
  low = x - high;
}

inline ExactProduct TwoProduct(double x, double y) noexcept {
  const double product = x * y;
  double xh = 0;
  double xl = 0;
  double yh = 0;
  double yl = 0;
  Split(x, xh, xl);
  Split(y, yh, yl);
  const double error = ((xh * yh - product) + xh * yl + xl * yh) + xl * yl;
  return {product, error};
}

}  // namespace fenwold::gaussian

#endif
