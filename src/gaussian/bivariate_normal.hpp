// SPDX-License-Identifier: MIT
// The standard bivariate normal distribution function and density in double
// precision, accurate in relative terms down to the far tails, for the
// exact method and the other accurate estimators.
//
// Every probability is a known term plus the integral of the density over
// the correlation (Plackett's identity, d Phi2 / dr = phi2), written in the
// half angle tau = tan(acos(t)/2) of the correlation t, where the integrand
//
//   F(tau) = exp(-E) / (pi (1 + tau^2)),
//   E = (h - k)^2 (1 + tau^2)^2 / (8 tau^2) + h k (1 + tau^2) / 2 >= 0,
//
// is positive, smooth, free of cancellation and needs one exp:
//
//   r >= 0:  Phi2(h, k; r)         = Phi(h) Phi(k)             + int_{tau(r)}^1 F
//            P(X < h, Y > k; r)    = max(0, Phi(h) - Phi(k))   + int_0^{tau(r)} F
//
// (and r < 0 by reflection), so each is a sum of non-negative terms.
//
// Accuracy (tests/gaussian, against mpmath at 30-40 digits): relative error
// within 1e-14 at the tested points for |h|, |k| up to 6.5 and r up to
// 1e-8 from +-1, 1e-13 for a tail of 1e-35; the integral itself is at
// rounding, and what remains is the rounding of the exponent E (about
// E times 1e-16, so it grows slowly into the far tails).  What the exact
// method needs, the probability of a table's smaller side, is measured
// through the coefficients of the 3000 public tables.
#ifndef FENWOLD_GAUSSIAN_BIVARIATE_NORMAL_HPP
#define FENWOLD_GAUSSIAN_BIVARIATE_NORMAL_HPP

namespace fenwold::gaussian {

// Phi2(h, k; r) = P(X <= h, Y <= k) for standard normals of correlation r
// in [-1, 1].  NaN arguments and |r| > 1 give NaN.
double BivariateNormalCdf(double h, double k, double r) noexcept;

// The density phi2(h, k; r) for |r| < 1; NaN for |r| >= 1.
double BivariateNormalDensity(double h, double k, double r) noexcept;

// The integrand F(tau) above for thresholds h and k, with its logarithmic
// slope F'(tau) / F(tau) (for Newton and Halley steps in tau).
class HalfAngleIntegrand {
 public:
  HalfAngleIntegrand(double h, double k) noexcept;
  // F(tau) for 0 < tau <= 1 (0 where it is below the smallest double).
  double Value(double tau) const noexcept;
  // F'(tau) / F(tau) for 0 < tau <= 1.
  double LogSlope(double tau) const noexcept;
  // E(tau), the exponent: F = exp(-E) / (pi (1 + tau^2)).
  double Exponent(double tau) const noexcept;

 private:
  double difference_;         // h - k
  double squaredDifference_;  // (h - k)^2
  double product_;            // h k
};

// int_lo^hi F(tau) dtau for 0 <= lo <= hi <= 1, by adaptive Gauss-Kronrod
// (7 and 15 points) to a relative error of about 1e-16 of the integral or
// of `scale`, whichever is larger (an increment added to a known integral
// needs only the accuracy of the sum); at most 64 intervals, so it always
// ends.
double HalfAngleIntegral(const HalfAngleIntegrand& integrand, double lo, double hi,
                         double scale = 0.0) noexcept;

}  // namespace fenwold::gaussian

#endif
