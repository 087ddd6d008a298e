// SPDX-License-Identifier: MIT
// The accurate Gaussian functions of the asymptotic covariance core, in one
// place: the normal distribution function with relative accuracy in both
// tails, its differences and density, and the bivariate normal
// distribution function.  Every other file of this folder reaches them
// through here, so that where they live is named once.
#ifndef FENWOLD_ACOV_GAUSSIAN_HPP
#define FENWOLD_ACOV_GAUSSIAN_HPP

#include "gaussian/bivariate_normal.hpp"
#include "gaussian/univariate_normal.hpp"

namespace fenwold::acov {

using gaussian::BivariateNormalCdf;
using gaussian::LowerTail;
using gaussian::TailDifference;

}  // namespace fenwold::acov

#endif
