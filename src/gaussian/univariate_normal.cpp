// SPDX-License-Identifier: MIT
// The standard normal distribution function and quantile in double
// precision, accurate in relative terms in both tails.
//
// LowerTail: Phi(x) = erfc(-x/sqrt 2)/2 with the C library's erfc (glibc:
// within 2 units in the last place).  The argument -x/sqrt 2 is rounded;
// its rounding error e (recovered exactly with TwoProduct and a two-part
// 1/sqrt 2) is put back with the first Taylor term, erfc(u + e) = erfc(u)
// - e 2/sqrt(pi) exp(-u^2), so that the far lower tail keeps its relative
// accuracy (without it the error would grow as 2 u^2 units, 3e-13 at
// x = -38).
//
// TailDifference: Phi(x) - Phi(y) from the two lower tails when x, y <= 0,
// the two upper tails when x, y >= 0, and from erf(x/sqrt 2) - erf(y/sqrt 2),
// two terms of opposite sign, otherwise.
//
// Quantile: Wichura's AS 241 (PPND16, Applied Statistics 37, 1988,
// 477-484; relative error about 1e-16; the coefficients are the table of
// normal/as241_coefficients.hpp, which the dialogue's quantile reads too)
// for the smaller tail, then one Halley step on Phi(z) - p, which removes
// what AS 241's rounding and its approximation leave (the step is the
// tail's own residual, LowerTail(z) - p, or near p = 1/2 the difference of
// erf(z / sqrt 2) / 2 and p - 1/2, so it carries their relative accuracy
// over to z).
//
// Accuracy: see univariate_normal.hpp; measured in tests/gaussian against
// mpmath at 50 digits.  Faults: none; no floating-point exception is raised
// for any argument (underflow of a far tail excepted).
#include "gaussian/univariate_normal.hpp"

#include <cmath>
#include <limits>

#include "gaussian/error_free_product.hpp"
#include "normal/as241_coefficients.hpp"

namespace fenwold::gaussian {
namespace {

// 1/sqrt 2 as a sum of two doubles (high part correctly rounded).
constexpr double kInvSqrt2High = 0.70710678118654757;
constexpr double kInvSqrt2Low = -4.8336466567264567e-17;
constexpr double kTwoOverSqrtPi = 1.1283791670955126;
constexpr double kInvSqrt2Pi = 0.3989422804014327;

double Rational(const double (&num)[8], const double (&den)[8], double x) noexcept {
  double n = num[7];
  double d = den[7];
  for (int i = 6; i >= 0; --i) {
    n = n * x + num[i];
    d = d * x + den[i];
  }
  return n / d;
}

// AS 241 for 0 < p <= 1/2: the lower-tail quantile, <= 0.
double Wichura(double p) noexcept {
  const double q = p - 0.5;
  if (q >= -0.425) {
    // Central region: a rational function of 0.180625 - q^2.
    return q * Rational(as241::kCentralNumerator, as241::kCentralDenominator, 0.180625 - q * q);
  }
  const double r = std::sqrt(-std::log(p));
  if (r <= 5.0) {
    // Intermediate tail, p down to about 1.4e-11.
    return -Rational(as241::kIntermediateNumerator, as241::kIntermediateDenominator, r - 1.6);
  }
  // Far tail.
  return -Rational(as241::kFarNumerator, as241::kFarDenominator, r - 5.0);
}

// The quantile of a lower tail p in (0, 1/2], refined by one Halley step.
double LowerQuantile(double p) noexcept {
  const double z = Wichura(p);
  const double density = Density(z);
  if (!(density > 0)) {
    // Below about 1e-308 the density underflows: AS 241 as it is.
    return z;
  }
  // The residual Phi(z) - p.  From p = 1/4 up (|z| < 0.68) as
  // erf(z / sqrt 2) / 2 - (p - 1/2), whose terms keep their relative
  // accuracy however near 0 z is (p - 1/2 is exact there, Sterbenz): the
  // tail's own residual, LowerTail(z) - p, is a difference of two numbers
  // near 1/2 that leaves z only its absolute accuracy (a relative error of
  // 2e-8 at p = 1/2 - 1e-10).
  const double residual = p >= 0.25 ? 0.5 * std::erf(z * kInvSqrt2High) - (p - 0.5)
                                    : LowerTail(z) - p;
  const double step = residual / density;
  return z - step / (1.0 + 0.5 * z * step);
}

}  // namespace

double Density(double x) noexcept {
  if (std::isnan(x)) {
    return x;
  }
  if (std::fabs(x) > 38.6) {
    // exp(-x^2/2) is below the smallest double.
    return 0.0;
  }
  return kInvSqrt2Pi * std::exp(-0.5 * x * x);
}

double LowerTail(double x) noexcept {
  if (std::isnan(x)) {
    return x;
  }
  if (x < -38.5) {
    // Below the smallest subnormal.
    return 0.0;
  }
  if (x > 8.3) {
    // The upper tail is below half an ulp of 1.
    return 1.0;
  }
  const ExactProduct u = TwoProduct(-x, kInvSqrt2High);
  const double error = u.error + -x * kInvSqrt2Low;
  const double tail = std::erfc(u.product);
  return 0.5 * (tail - error * kTwoOverSqrtPi * std::exp(-u.product * u.product));
}

double TailDifference(double x, double y) noexcept {
  if (std::isnan(x) || std::isnan(y)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (x <= 0 && y <= 0) {
    return LowerTail(x) - LowerTail(y);
  }
  if (x >= 0 && y >= 0) {
    return LowerTail(-y) - LowerTail(-x);
  }
  // Opposite signs: the two erf terms add in magnitude.
  return 0.5 * (std::erf(x * kInvSqrt2High) - std::erf(y * kInvSqrt2High));
}

double Quantile(double p) noexcept {
  if (std::isnan(p) || p < 0 || p > 1) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (p == 0) {
    return -std::numeric_limits<double>::infinity();
  }
  if (p == 1) {
    return std::numeric_limits<double>::infinity();
  }
  // 1 - p is exact for p >= 1/2 (Sterbenz).
  return p <= 0.5 ? LowerQuantile(p) : -LowerQuantile(1.0 - p);
}

double QuantileDifference(double first, double second, double gap) noexcept {
  const double plain = first - second;
  if (!(std::fabs(plain) < 1e-3)) {
    // Apart (or not finite): the plain difference keeps its digits.
    return plain;
  }
  const double middle = 0.5 * (first + second);
  const double density = Density(middle);
  if (!(density > 0)) {
    return plain;
  }
  // gap = phi(m) d sum_j He_2j(m) (d/2)^2j / ((2j)! (2j + 1)), the Hermite
  // polynomials He_2 = m^2 - 1, He_4, He_6; the next term is below 1e-19
  // for |d| < 1e-3 and |m| < 38.5.  d itself enters only the correction.
  const double m2 = middle * middle;
  const double t = 0.25 * plain * plain;
  const double he2 = m2 - 1.0;
  const double he4 = (m2 - 6.0) * m2 + 3.0;
  const double he6 = ((m2 - 15.0) * m2 + 45.0) * m2 - 15.0;
  const double series = 1.0 + t * (he2 / 6.0 + t * (he4 / 120.0 + t * (he6 / 5040.0)));
  return gap / (density * series);
}

double QuantileOfCounts(double below, double above) noexcept {
  if (std::isnan(below) || std::isnan(above) || below < 0 || above < 0 || below + above == 0) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (below == above) {
    return 0.0;
  }
  const double total = below + above;
  if (below < above) {
    return below == 0 ? -std::numeric_limits<double>::infinity() : LowerQuantile(below / total);
  }
  return above == 0 ? std::numeric_limits<double>::infinity() : -LowerQuantile(above / total);
}

}  // namespace fenwold::gaussian
