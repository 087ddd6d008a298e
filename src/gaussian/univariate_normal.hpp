// SPDX-License-Identifier: MIT
// The standard normal distribution function, differences of it, its
// quantile and its density in double precision, accurate in relative terms
// in both tails, for the exact method and the other accurate estimators
// (the long double routines of normal/ are the dialogue's, bit for bit, and
// too coarse in the tails for them).
//
// Accuracy, measured against mpmath at 40-50 digits on 3000 random points
// each (the tests keep a table of them):
//   LowerTail      relative error below 4e-16 for x from -37.5 to 8 (where
//                  the result is a normal double; below, the subnormals);
//   TailDifference relative error of the order of 1e-16 unless x and y are
//                  on the same side of 0 and close, where it is about 2e-16
//                  of the larger tail;
//   Quantile       relative error below 4e-16 for p from 1e-300 to 1.
#ifndef FENWOLD_GAUSSIAN_UNIVARIATE_NORMAL_HPP
#define FENWOLD_GAUSSIAN_UNIVARIATE_NORMAL_HPP

namespace fenwold::gaussian {

// Phi(x) = P(Z <= x).  A NaN gives NaN; the infinities give 0 and 1.
double LowerTail(double x) noexcept;

// Phi(x) - Phi(y), without the cancellation of the two tails.
double TailDifference(double x, double y) noexcept;

// The z with Phi(z) = p, for 0 < p < 1; 0 and 1 give -inf and +inf, NaN
// and arguments outside [0, 1] give NaN.
double Quantile(double p) noexcept;

// The z with Phi(z) = below / (below + above), for positive counts, from
// the smaller of the two proportions so that neither tail loses digits:
// QuantileOfCounts(a, b) == -QuantileOfCounts(b, a) bit for bit.
double QuantileOfCounts(double below, double above) noexcept;

// The standard normal density.
double Density(double x) noexcept;

}  // namespace fenwold::gaussian

#endif
