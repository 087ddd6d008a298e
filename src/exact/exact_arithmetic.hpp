// SPDX-License-Identifier: MIT
// The determinant a*d - b*c of a fourfold table on error-free products
// (gaussian/error_free_product.hpp): its sign decided exactly, and the
// difference itself computed with a relative error of about two units in
// the last place, for cells whose products neither overflow nor underflow
// (|a d| and |b c| above 2^-969 unless 0; every count below 2^32).
//
// The build keeps each operation rounded on its own (-ffp-contract=off), as
// the products require; nothing here may be fused or reordered.
#ifndef FENWOLD_EXACT_EXACT_ARITHMETIC_HPP
#define FENWOLD_EXACT_EXACT_ARITHMETIC_HPP

#include "gaussian/error_free_product.hpp"

namespace fenwold::exact {

using gaussian::ExactProduct;
using gaussian::TwoProduct;

// The sign (-1, 0, +1) of a*d - b*c, exactly: rounding is monotone, so the
// rounded products order the exact ones unless they are equal, and then
// the exact remainders decide.
inline int SignOfDeterminant(double a, double b, double c, double d) noexcept {
  const ExactProduct ad = TwoProduct(a, d);
  const ExactProduct bc = TwoProduct(b, c);
  if (ad.product != bc.product) {
    return ad.product > bc.product ? 1 : -1;
  }
  if (ad.error != bc.error) {
    return ad.error > bc.error ? 1 : -1;
  }
  return 0;
}

// a*d - b*c with a relative error of about 2^-52: the difference of the
// rounded products (exact when they are within a factor 2 of each other,
// Sterbenz) plus the difference of the exact remainders.
inline double Determinant(double a, double b, double c, double d) noexcept {
  const ExactProduct ad = TwoProduct(a, d);
  const ExactProduct bc = TwoProduct(b, c);
  return (ad.product - bc.product) + (ad.error - bc.error);
}

}  // namespace fenwold::exact

#endif
