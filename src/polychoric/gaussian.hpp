// SPDX-License-Identifier: MIT
// The accurate Gaussian functions the polychoric core uses, in one place:
// the normal distribution function, its tail differences, quantile and
// density, and the bivariate normal half-angle integrand of Plackett's
// identity with its adaptive integral.  Every other file of this folder
// reaches them through here, so that where they live is named once.
#ifndef FENWOLD_POLYCHORIC_GAUSSIAN_HPP
#define FENWOLD_POLYCHORIC_GAUSSIAN_HPP

#include "gaussian/bivariate_normal.hpp"
#include "gaussian/univariate_normal.hpp"

namespace fenwold::polychoric {

using gaussian::Density;
using gaussian::HalfAngleIntegral;
using gaussian::HalfAngleIntegrand;
using gaussian::LowerTail;
using gaussian::QuantileOfCounts;
using gaussian::TailDifference;

}  // namespace fenwold::polychoric

#endif
