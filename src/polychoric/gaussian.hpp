// SPDX-License-Identifier: MIT
// The accurate Gaussian functions the polychoric core uses, in one place:
// the normal distribution function, its tail differences, quantile and
// density, and the bivariate normal half-angle integrand of Plackett's
// identity with its adaptive integral.  Every other file of this folder
// reaches them through here, so that where they live is named once.
#ifndef FENWOLD_POLYCHORIC_GAUSSIAN_HPP
#define FENWOLD_POLYCHORIC_GAUSSIAN_HPP

#include "exact/bivariate_normal.hpp"
#include "exact/exact_normal.hpp"

namespace fenwold::polychoric {

using exact::Density;
using exact::HalfAngleIntegral;
using exact::HalfAngleIntegrand;
using exact::LowerTail;
using exact::QuantileOfCounts;
using exact::TailDifference;

}  // namespace fenwold::polychoric

#endif
