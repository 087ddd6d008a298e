// SPDX-License-Identifier: MIT
// Logarithms of normal probabilities that stay accurate where the
// probabilities themselves are far below the smallest double: the lower
// tail log Phi(z), and log(Phi(hi) - Phi(lo)) for an interval given with
// its width, thin or wide, in either tail.
//
// Method.
//   LogLowerTail: log Phi(z) from the relative-accurate Phi of gaussian.hpp
//   for z >= -37 (log1p of the upper tail for z > 0), and beyond from the
//   asymptotic series of Mills' ratio, Phi(z) = phi(z)/t (1 - 1/t^2 +
//   3/t^4 - ...), t = -z, whose terms fall below 1e-19 by the eighth at
//   t = 37.
//   LogNormalInterval: on one side of 0, the larger tail plus
//   log(1 - exp(difference of the two logarithms)); across 0, the
//   difference of the two erf terms (they add in magnitude); and for a thin
//   interval (half-width h with h (|c| + h) <= 1/4 about its centre c) the
//   Taylor series Phi(c + h) - Phi(c - h) = 2 phi(c) sum_m He_2m(c)
//   h^(2m+1) / (2m+1)!, whose terms (Hermite polynomials He) decrease fast
//   and do not cancel, so that the interval keeps its relative accuracy
//   however thin it is (a difference of tails would lose it).
//
// Accuracy: the logarithms are within a few units of 1e-16 of their
// magnitude plus 1e-16 absolute (tests/polychoric, against mpmath at 50
// digits); in the far tails the rounding of z^2 / 2 is what remains, about
// 1e-16 z^2 absolute, which is also how far the rounding of z itself moves
// the exact value.
// Faults: none; no floating-point exception but underflow for any argument
// (log of 0 is never taken: an empty interval gives -inf as a constant).
#ifndef FENWOLD_POLYCHORIC_NORMAL_LOGS_HPP
#define FENWOLD_POLYCHORIC_NORMAL_LOGS_HPP

#include <limits>

namespace fenwold::polychoric {

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();
// log(sqrt(2 pi)).
constexpr double kLogSqrtTwoPi = 0.91893853320467274178;

// log phi(z), the logarithm of the standard normal density.
inline double LogDensity(double z) noexcept { return -0.5 * z * z - kLogSqrtTwoPi; }

// log(1 - exp(x)) for x <= 0; -inf for x = 0.
double LogOneMinusExp(double x) noexcept;

// log Phi(z); -inf for z = -inf, 0 for z = +inf, NaN for NaN.
double LogLowerTail(double z) noexcept;

// log(Phi(hi) - Phi(lo)) for lo <= hi, either end infinite, with
// width = hi - lo computed by the caller as accurately as it can (it need
// not equal the rounded difference); -inf when width is not positive.
double LogNormalInterval(double lo, double hi, double width) noexcept;

// Beyond this |z| an interval is in a far tail: its logarithm is held as
// log phi(end) plus a modest rest, so that differences of such logarithms,
// each of magnitude z^2 / 2, can be formed without their rounding.
constexpr double kFarTail = 30.0;

// An interval (lo, hi] of the standard normal with the pieces that stay
// accurate in the far tails.
struct IntervalLogs {
  // -1: hi < -kFarTail (the lower tail; the end nearer 0 is hi); +1:
  // lo > kFarTail (the upper tail, end lo); 0: otherwise.
  int tail;
  double logValue;    // log(Phi(hi) - Phi(lo))
  double logRest;     // tail -1: logValue - log phi(hi); +1: - log phi(lo)
  double lowerRatio;  // phi(lo) / (Phi(hi) - Phi(lo)), 0 for lo = -inf
  double upperRatio;  // phi(hi) / (Phi(hi) - Phi(lo)), 0 for hi = +inf
};

// The interval (lo, hi] with its width (as LogNormalInterval); width > 0.
IntervalLogs NormalIntervalLogs(double lo, double hi, double width) noexcept;

}  // namespace fenwold::polychoric

#endif
