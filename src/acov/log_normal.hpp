// SPDX-License-Identifier: MIT
// Logarithms of normal probabilities and densities that keep their
// relative accuracy where the values themselves fall far below the
// smallest double: the lower tail log Phi(z), the interval
// log(Phi(hi) - Phi(lo)) thin or wide in either tail, and the bivariate
// normal density with its exponent written so that it keeps its digits as
// the correlation approaches +-1.
//
// Method.
//   LogLowerTail: log of the relative-accurate Phi (gaussian.hpp) from
//   z = -37 up (log1p of the upper tail above 0); below, Laplace's
//   asymptotic series of Mills' ratio, Phi(z) = phi(z)/t (1 - 1/t^2 +
//   3/t^4 - ...), t = -z, ten terms (the tenth is below 3e-23 at t = 37).
//   LogNormalInterval: the interval reflected to lie mostly below 0; a thin
//   one (half-width h <= 1/4 with h |c| <= 1/4 about its centre c) by the
//   series Phi(c + h) - Phi(c - h) = 2 h phi(c) sum_m He_2m(c) h^2m /
//   (2m + 1)! (He the Hermite polynomials; twelve terms, the last below
//   1e-22), whose terms neither cancel nor need the two tails; one across
//   0 as the difference of the tails there (they add); otherwise the larger
//   tail times 1 - (smaller / larger), the ratio from Phi itself down to
//   -37 and beyond from the two series, with lo^2 - hi^2 written
//   -(hi - lo)(lo + hi) so that the width's digits are kept.
//   LogBivariateDensity: the exponent (x^2 - 2 r x y + y^2) / (1 - r^2)
//   as ((x - y)^2 + 2 d x y) / (d (2 - d)) with d = 1 - r for r >= 0 (and
//   the reflection for r < 0), exact in d, so that nothing cancels near the
//   line x = y as r approaches 1.
//
// Accuracy (tests/acov, against mpmath at 50 digits on 80 intervals:
// random ones, thin ones of widths 1e-3 to 1e-12 about centres from -45 to
// 3, wide ones far in the tails): the logarithm within 1.8e-16 of its
// magnitude, and within 4e-17 where that is below 1.  Far in the tails
// what remains is the rounding of z^2 / 2, the same as the exact value's
// sensitivity to the rounding of z itself.
// Faults: none; no floating-point exception but underflow and inexact.  An
// empty interval (width not positive) gives -inf as a constant.
#ifndef FENWOLD_ACOV_LOG_NORMAL_HPP
#define FENWOLD_ACOV_LOG_NORMAL_HPP

#include <limits>

namespace fenwold::acov {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// log(sqrt(2 pi)), to the digits of a double.
constexpr double kLogSqrtTwoPi = 0.918938533204672741780329736406;

// log phi(z).
inline double LogDensity(double z) noexcept { return -0.5 * z * z - kLogSqrtTwoPi; }

// log Phi(z): -inf for -inf, 0 for +inf, NaN for NaN.
double LogLowerTail(double z) noexcept;

// log(Phi(hi) - Phi(lo)) for lo <= hi (either may be infinite), with
// width = hi - lo given by the caller as accurately as it has it (for a
// thin interval its digits decide the result); -inf when width is not
// positive.
double LogNormalInterval(double lo, double hi, double width) noexcept;

// A correlation in (-1, 1) held with 1 - |r| exactly, for the exponents
// above and the conditional distributions: the standardised
// z = (y - r x) / s of Y given X = x, s = sqrt(1 - r^2).
class Correlation {
 public:
  explicit Correlation(double r) noexcept;
  double r() const { return r_; }
  double s() const { return s_; }
  // (y - r x) / s, written ((y -+ x) +- d x) / s so that it keeps its
  // digits near the line y = +-x; infinite y gives its own infinity.
  double Standardised(double y, double x) const noexcept;
  // log phi2(x, y; r); -inf where x or y is infinite.
  double LogBivariateDensity(double x, double y) const noexcept;

 private:
  double r_;
  double distance_;       // 1 - |r|
  double s_;              // sqrt(1 - r^2) = sqrt(d (2 - d))
  double logNormaliser_;  // log(2 pi s)
};

}  // namespace fenwold::acov

#endif
