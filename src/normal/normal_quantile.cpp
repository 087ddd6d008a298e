// SPDX-License-Identifier: MIT
// NormalQuantile: the lower-tail quantile of the standard normal distribution.
//
// Method: Wichura's algorithm AS 241, PPND16 (Applied Statistics 37, 1988,
// 477-484): a ratio of two degree-7 polynomials in a transformed variable,
// one pair for the central region |p - 0.5| <= 0.425, one for the
// intermediate tail (sqrt(-ln min(p, 1-p)) <= 5) and one for the far tail.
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

#include "normal/extended.hpp"

namespace fenwold {
namespace {

// PPND16 coefficients, each the double nearest to the published 20-digit
// value with the same label.  Entry k multiplies the k-th power of the
// polynomial variable; entry 0 of each denominator is its constant term 1.
// The tables keep their hand layout, three or four values a line.
// clang-format off
constexpr double kCentralNumerator[8] = {
    3.3871328727963666080e0, 1.3314166789178437745e+2, 1.9715909503065514427e+3,
    1.3731693765509461125e+4, 4.5921953931549871457e+4, 6.7265770927008700853e+4,
    3.3430575583588128105e+4, 2.5090809287301226727e+3};
constexpr double kCentralDenominator[8] = {
    1.0, 4.2313330701600911252e+1, 6.8718700749205790830e+2, 5.3941960214247511077e+3,
    2.1213794301586595867e+4, 3.9307895800092710610e+4, 2.8729085735721942674e+4,
    5.2264952788528545610e+3};
constexpr double kIntermediateNumerator[8] = {
    1.42343711074968357734e0, 4.63033784615654529590e0, 5.76949722146069140550e0,
    3.64784832476320460504e0, 1.27045825245236838258e0, 2.41780725177450611770e-1,
    2.27238449892691845833e-2, 7.74545014278341407640e-4};
constexpr double kIntermediateDenominator[8] = {
    1.0, 2.05319162663775882187e0, 1.67638483018380384940e0, 6.89767334985100004550e-1,
    1.48103976427480074590e-1, 1.51986665636164571966e-2, 5.47593808499534494600e-4,
    1.05075007164441684324e-9};
constexpr double kFarNumerator[8] = {
    6.65790464350110377720e0, 5.46378491116411436990e0, 1.78482653991729133580e0,
    2.96560571828504891230e-1, 2.65321895265761230930e-2, 1.24266094738807843860e-3,
    2.71155556874348757815e-5, 2.01033439929228813265e-7};
constexpr double kFarDenominator[8] = {
    1.0, 5.99832206555887937690e-1, 1.36929880922735805310e-1, 1.48753612908506148525e-2,
    7.86869131145613259100e-4, 1.84631831751005468180e-5, 1.42151175831644588870e-7,
    2.04426310338993978564e-15};
// clang-format on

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
