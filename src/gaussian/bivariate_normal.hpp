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
// Accuracy, measured against mpmath at 50 digits on tables of random points
// (tests/gaussian/data; the largest error measured in brackets), for |h|,
// |k| up to 6.5 and r anywhere in [-1, 1], to 1e-8 from +-1, where the
// value is at least 1e-300:
//   BivariateNormalCdf      relative error below 1e-15 (1 + |ln Phi2|)
//                           [6.0e-16 (1 + |ln Phi2|); 2.1e-14 where Phi2 is
//                           at least 1e-20]: the rounding of the exponent E,
//                           about -ln Phi2 where Phi2 is small, carried
//                           through exp, and for r < 0 that of the known
//                           term when Phi(h) and Phi(-k) are close;
//   BivariateNormalDensity  relative error below 1e-15 (1 + Q/2), Q/2 its
//                           exponent [6.5e-16 (1 + Q/2)];
//   HalfAngleIntegral       (without a scale) relative error below
//                           1e-15 (1 + |ln I|) [5.4e-16 (1 + |ln I|)], the
//                           exponent's rounding again.
// What the exact method needs, the probability of a table's smaller side,
// is measured through the coefficients of the 3000 public tables and of
// tables near the limits (tests/exact).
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
  // With h - k given: near r = 1 the exponent's (h - k)^2 / (8 tau^2) is of
  // order 1 while h - k is tiny, so it needs h - k to its relative accuracy,
  // which QuantileDifference gives and h - k of the rounded thresholds does
  // not.
  HalfAngleIntegrand(double h, double k, double difference) noexcept;
  // F(tau) for 0 < tau <= 1 (0 where it is below the smallest double).
  double Value(double tau) const noexcept;
  // F'(tau) / F(tau) for 0 < tau <= 1.
  double LogSlope(double tau) const noexcept;
  // E(tau), the exponent: F = exp(-E) / (pi (1 + tau^2)).
  double Exponent(double tau) const noexcept;

 private:
  double difference_;  // h - k
  double product_;     // h k
};

// int_lo^hi F(tau) dtau for 0 <= lo <= hi <= 1, by adaptive Gauss-Kronrod
// (7 and 15 points) until its error estimate is below 1e-11 of the integral
// or of `scale`, whichever is larger (an increment added to a known
// integral needs only the accuracy of the sum); at most 64 intervals, so it
// always ends.  Accuracy: above.
double HalfAngleIntegral(const HalfAngleIntegrand& integrand, double lo, double hi,
                         double scale = 0.0) noexcept;

}  // namespace fenwold::gaussian

#endif
