// SPDX-License-Identifier: MIT
// The bivariate normal distribution function and density in double
// precision, accurate in relative terms down to the far tails.
//
// Method: Plackett's identity, d Phi2(h, k; t) / dt = phi2(h, k; t), taken
// from the end of the correlation range where the probability is known and
// positive, so that nothing is subtracted:
//   r >= 0:  Phi2(h, k; r) = Phi(h) Phi(k) + int_r^... over t in [0, r],
//   r <  0:  Phi2(h, k; r) = P(X < h, -Y > -k; -r) = max(0, Phi(h) - Phi(-k))
//            + the integral over t in [-r, 1] of phi2(h, -k; t).
// With t = cos(psi) and tau = tan(psi / 2) the density times dt becomes
// F(tau) dtau (see bivariate_normal.hpp): no square root of 1 - t^2, no
// trigonometric function, a single exp per point; t = 1 is tau = 0, where F
// vanishes with all its derivatives unless h = k.  The integral over tau is
// adaptive Gauss-Kronrod (7/15 points, Piessens et al., QUADPACK, 1983,
// with its error estimate; the rule is gauss_kronrod.hpp), splitting the
// interval of largest estimated error until the sum of the estimates is
// below 1e-11 of the integral (1e-13 for the distribution function), or 64
// intervals.
//
// Accuracy: see bivariate_normal.hpp; measured in tests/gaussian against
// mpmath (50 digits).  Faults: none; no floating-point exception (the far
// tails are cut off before exp could underflow).
#include "gaussian/bivariate_normal.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

#include "gaussian/gauss_kronrod.hpp"
#include "gaussian/univariate_normal.hpp"

namespace fenwold::gaussian {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The adaptive integration of HalfAngleIntegral stops when QUADPACK's error
// estimate is below this much of the integral (or of the scale it is
// given): an estimate mostly far above the error itself (over the 3000
// tables of the tests a tolerance of 1e-10 gives errors of 3e-15 in the
// coefficient, 1e-8 of 5e-14; 1e-11 none beyond rounding), though not
// always: its power 1.5 of |K - G| accepted integrals with errors of up to
// 1.2e-14 of Phi2 over the table of random points of the tests.
constexpr double kTolerance = 1e-11;
// BivariateNormalCdf's own integral stops at 1e-13, where the largest
// error over that table is the rounding of the exponent (1e-12 already; in
// HalfAngleIntegral it would cost the exact method 5% of its time for no
// change in its coefficients).
constexpr double kDistributionTolerance = 1e-13;

// exp(-745.2) is the smallest subnormal: beyond it F is 0.
constexpr double kLargestExponent = 745.0;
// E >= (h - k)^2 / (8 tau^2): below |h - k| / 78 the exponent exceeds 760.
constexpr double kCutoffRatio = 78.0;

struct Interval {
  double lo;
  double hi;
  double value;
  double error;
};

// One Gauss-Kronrod step (15 points) on [lo, hi].
Interval Kronrod15(const HalfAngleIntegrand& integrand, double lo, double hi) noexcept {
  const kronrod15::Sums sums = kronrod15::Step(
      [&integrand](double t) { return integrand.Value(t); }, lo, hi);
  return {lo, hi, sums.value, kronrod15::QuadpackError(sums)};
}

// Global adaptive integration with the 15-point step.
double Adaptive(const HalfAngleIntegrand& integrand, double lo, double hi, double scale,
                double tolerance) noexcept {
  if (!(lo < hi)) {
    return 0.0;
  }
  constexpr std::size_t kMaxIntervals = 64;
  Interval intervals[kMaxIntervals];
  intervals[0] = Kronrod15(integrand, lo, hi);
  std::size_t count = 1;
  for (;;) {
    double total = 0;
    double error = 0;
    std::size_t worst = 0;
    for (std::size_t i = 0; i < count; ++i) {
      total += intervals[i].value;
      error += intervals[i].error;
      if (intervals[i].error > intervals[worst].error) {
        worst = i;
      }
    }
    if (error <= tolerance * std::fmax(total, scale) || count == kMaxIntervals) {
      return total;
    }
    // Bisect the interval of largest error.
    const Interval split = intervals[worst];
    const double middle = 0.5 * (split.lo + split.hi);
    if (!(split.lo < middle && middle < split.hi)) {
      // No double between its ends: it cannot be refined.
      return total;
    }
    intervals[worst] = Kronrod15(integrand, split.lo, middle);
    intervals[count] = Kronrod15(integrand, middle, split.hi);
    ++count;
  }
}

}  // namespace

HalfAngleIntegrand::HalfAngleIntegrand(double h, double k) noexcept
    : HalfAngleIntegrand(h, k, h - k) {}

HalfAngleIntegrand::HalfAngleIntegrand(double h, double k, double difference) noexcept
    : difference_(difference), product_(h * k) {}

double HalfAngleIntegrand::Exponent(double tau) const noexcept {
  const double w = 1.0 + tau * tau;
  if (difference_ == 0) {
    return 0.5 * product_ * w;
  }
  if (kCutoffRatio * tau < std::fabs(difference_)) {
    // The first term alone is beyond the range of exp.
    return std::numeric_limits<double>::infinity();
  }
  const double q = difference_ * w / tau;
  return 0.125 * q * q + 0.5 * product_ * w;
}

double HalfAngleIntegrand::Value(double tau) const noexcept {
  const double exponent = Exponent(tau);
  if (!(exponent <= kLargestExponent)) {
    return 0.0;
  }
  return std::exp(-exponent) / (kPi * (1.0 + tau * tau));
}

double HalfAngleIntegrand::LogSlope(double tau) const noexcept {
  const double w = 1.0 + tau * tau;
  double slope = -2.0 * tau / w - product_ * tau;
  if (difference_ != 0 && kCutoffRatio * tau >= std::fabs(difference_)) {
    // -(h - k)^2 w (tau^2 - 1) / (4 tau^3), with (h - k)/tau bounded.
    const double ratio = difference_ / tau;
    slope += 0.25 * ratio * ratio * w * (1.0 - tau * tau) / tau;
  }
  return slope;
}

double HalfAngleIntegral(const HalfAngleIntegrand& integrand, double lo, double hi,
                         double scale) noexcept {
  return Adaptive(integrand, lo, hi, scale, kTolerance);
}

double BivariateNormalDensity(double h, double k, double r) noexcept {
  if (std::isnan(h) || std::isnan(k) || std::isnan(r) || std::fabs(r) >= 1) {
    return kNaN;
  }
  if (r < 0) {
    // phi2(h, k; r) = phi2(h, -k; -r): keep 1 + r away from 0.
    k = -k;
    r = -r;
  }
  const double oneMinusSquare = (1.0 - r) * (1.0 + r);
  // Q / (2 (1 - r^2)) = (h - k)^2 / (2 (1 - r^2)) + h k / (1 + r).
  const double exponent = (h - k) * (h - k) / (2.0 * oneMinusSquare) + h * k / (1.0 + r);
  if (!(exponent <= kLargestExponent)) {
    return 0.0;
  }
  return std::exp(-exponent) / (2.0 * kPi * std::sqrt(oneMinusSquare));
}

double BivariateNormalCdf(double h, double k, double r) noexcept {
  if (std::isnan(h) || std::isnan(k) || std::isnan(r) || std::fabs(r) > 1) {
    return kNaN;
  }
  if (r >= 0) {
    if (r == 1) {
      return LowerTail(h < k ? h : k);
    }
    const double tau = std::sqrt((1.0 - r) / (1.0 + r));
    const HalfAngleIntegrand integrand(h, k);
    return LowerTail(h) * LowerTail(k) + Adaptive(integrand, tau, 1.0, 0.0, kDistributionTolerance);
  }
  // r < 0: P(X < h, Y' > -k) with Y' = -Y of correlation -r > 0.
  const double difference = TailDifference(h, -k);
  const double known = difference > 0 ? difference : 0.0;
  if (r == -1) {
    return known;
  }
  const double tau = std::sqrt((1.0 + r) / (1.0 - r));
  const HalfAngleIntegrand integrand(h, -k);
  return known + Adaptive(integrand, 0.0, tau, 0.0, kDistributionTolerance);
}

}  // namespace fenwold::gaussian
