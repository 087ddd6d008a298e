// SPDX-License-Identifier: MIT
// The standard normal quantile and distribution function, in double
// precision, computed in extended precision with one rounding each.
#ifndef FENWOLD_PUBLIC_NORMAL_HPP
#define FENWOLD_PUBLIC_NORMAL_HPP

namespace fenwold {

// Lower-tail quantile: the z with Phi(z) = p.  Arguments outside
// [1e-15, 1 - 9*2^-53] are clamped to those bounds; a NaN returns NaN.
double NormalQuantile(double p);

// Lower-tail probability Phi(x) = P(Z <= x), in [0, 1]; a NaN returns NaN.
double NormalCdf(double x);

}  // namespace fenwold

#endif
