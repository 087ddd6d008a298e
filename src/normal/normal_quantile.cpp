// SPDX-License-Identifier: MIT
// NormalQuantile: the lower-tail quantile of the standard normal distribution.
//
// Method: Wichura's algorithm AS 241, PPND16 (Applied Statistics 37, 1988,
// 477-484): a ratio of two degree-7 polynomials in a transformed variable,
// one pair for the central region |p - 0.5| <= 0.425, one for the
// intermediate tail (sqrt(-ln min(p, 1-p)) <= 5) and one for the far tail;
// the coefficients are the table of normal/as241_coefficients.hpp.
// The published relative accuracy is about 1e-16; against an independent
// computation of Phi in extended precision the results here invert Phi to
// within a few units in the last place (see the tests).
//
// Every assignment below rounds an extended-precision expression to double
// once; those roundings fix the last bits of the result.
//
// Faults: none.  p <= 1e-15 (zero, negatives, -inf) is taken as 1e-15 and
// 1 - p <= 1e-15 (one, above one, +inf) as 0.999999999999999, whose double is
// 1 - 9*2^-53.  A NaN argument returns NaN.
#include "normal/normal.hpp"

#include <cmath>

#include "normal/as241_coefficients.hpp"
#include "normal/extended.hpp"

namespace fenwold {
namespace {

using as241::kCentralDenominator;
using as241::kCentralNumerator;
using as241::kFarDenominator;
using as241::kFarNumerator;
using as241::kIntermediateDenominator;
using as241::kIntermediateNumerator;

// A ratio of two polynomials, kept as its two parts: the caller divides.
struct Rational {
  double numerator;
  double denominator;
};

// Both polynomials at r by Horner's rule from the highest power down, each
// step rounded.
Rational RationalValue(const double (&numerator)[8], const double (&denominator)[8], double r) {
  Rational value{numerator[7], denominator[7]};
  for (int power = 6; power >= 0; --power) {
    value.numerator = RoundToDouble(Ext(r) * value.numerator + numerator[power]);
    value.denominator = RoundToDouble(Ext(r) * value.denominator + denominator[power]);
  }
  return value;
}

}  // namespace

double NormalQuantile(double p) {
  if (std::isnan(p)) {
    return p;
  }
  // Clamp: the lower test first; 1 - p is compared unrounded.
  if (Ext(p) <= 1e-15L) {
    p = RoundToDouble(1e-15L);
  } else if (1.0L - p <= 1e-15L) {
    p = RoundToDouble(0.999999999999999L);
  }

  const double q = RoundToDouble(Ext(p) - 0.5L);
  if (fabsl(Ext(q)) <= 0.425L) {
    // Central region: the square of q is not rounded on its own.
    const double r = RoundToDouble(0.180625L - Ext(q) * q);
    const Rational value = RationalValue(kCentralNumerator, kCentralDenominator, r);
    return RoundToDouble((Ext(q) * value.numerator) / value.denominator);
  }

  // Tails: work with the smaller tail probability, which is never zero here.
  double r = q < 0 ? p : RoundToDouble(1.0L - p);
  r = RoundToDouble(sqrtl(-logl(Ext(r))));
  Rational value{};
  if (Ext(r) <= 5.0L) {
    r = RoundToDouble(Ext(r) - 1.6L);
    value = RationalValue(kIntermediateNumerator, kIntermediateDenominator, r);
  } else {
    r = RoundToDouble(Ext(r) - 5.0L);
    value = RationalValue(kFarNumerator, kFarDenominator, r);
  }
  double z = RoundToDouble(Ext(value.numerator) / value.denominator);
  if (q < 0) {
    z = -z;
  }
  return z;
}

}  // namespace fenwold
