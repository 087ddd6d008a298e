// SPDX-License-Identifier: MIT
// The standard normal distribution function, differences of it, its
// quantile and its density in double precision, accurate in relative terms
// in both tails, for the exact method and the other accurate estimators
// (the long double routines of normal/ are the dialogue's, bit for bit, and
// too coarse in the tails for them).
//
// Accuracy, measured against mpmath at 50 digits on tables of 3000 random
// points each (tests/gaussian/data; the largest error measured in
// brackets):
//   LowerTail      relative error below 4e-16 for x from -37.5 to 8 (where
//                  the result is a normal double; below, the subnormals)
//                  [3.8e-16];
//   TailDifference relative error below 3e-16 when x and y lie on opposite
//                  sides of 0 [1.6e-16]; on the same side an error below
//                  8e-16 of the larger of the two tails (those of LowerTail
//                  added) [4.9e-16], so a relative error below 1.6e-15 when
//                  one tail is at least twice the other [4.4e-16], and
//                  larger, as the tails' errors over their difference,
//                  when they are close;
//   Quantile       relative error below 4e-16 for p from 1e-300 to 1, near
//                  p = 1/2 included [3.1e-16];
//   Density        relative error below 2.5e-16 (1 + x^2 / 2), the rounding
//                  of x^2 / 2 carried through exp, where the density is a
//                  normal double (|x| up to 37.5) [1.8e-16 (1 + x^2 / 2)].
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

// first - second for first = Phi^-1(p) and second = Phi^-1(q), given the
// quantiles (as Quantile or QuantileOfCounts give them) and gap = p - q.
// The difference of the two rounded quantiles keeps only their absolute
// accuracy, about 4e-16 (|first| + |second|), which is all that is claimed
// where they are apart [1.2e-16 (|first| + |second|)]; where they are
// close (|first - second| below 1e-3) the difference is computed from gap
// instead, Phi(m + d/2) - Phi(m - d/2) = phi(m) d (1 + (m^2 - 1) d^2 / 24
// + ...) to the d^6 term, m the midpoint, with a relative error below
// 5e-16 (1 + m^2) for an exact gap [2.9e-16 (1 + m^2)].
double QuantileDifference(double first, double second, double gap) noexcept;

// The standard normal density.
double Density(double x) noexcept;

}  // namespace fenwold::gaussian

#endif
