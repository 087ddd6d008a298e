// SPDX-License-Identifier: MIT
// The joint maximum-likelihood estimate of the thresholds and the
// correlation of one table (Olsson 1979), from the two-step estimate, with
// the standard error of r from the inverse observed information.
//
// Method: Newton steps on all R + C - 1 parameters, the correlation as
// t = log(1 - r) (the two-step root's variable), the Hessian of L in
// logarithms for every threshold term (Likelihood::JointDerivatives),
// solved by Cholesky's factorisation of -H; a step that does not keep the
// thresholds increasing or lowers L beyond its rounding is halved (at most
// 40 times); when -H is not positive definite the step is the gradient's,
// scaled by the diagonal.  Stopped after a full Newton step below 1e-10 in
// every parameter (the error left is of the order of its square), at most
// 100 steps.  The standard error: (-H)^-1 in (a, b, r) at the maximum.
// Faults: none; prints nothing.
#ifndef FENWOLD_POLYCHORIC_JOINT_HPP
#define FENWOLD_POLYCHORIC_JOINT_HPP

#include "polychoric/likelihood.hpp"

namespace fenwold::polychoric {

struct JointSolution {
  double delta;                // 1 - r
  double variance;             // se^2 of r, NaN when -H is not positive definite
  double a[kMaximumSide + 1];  // the thresholds, a[0] = -inf .. a[rows] = +inf
  double b[kMaximumSide + 1];
};

// The joint maximum from a model with the pair's thresholds and the
// two-step root 1 - r = delta (r >= 0 after the orientation).
JointSolution SolveJoint(const Model& start, double delta) noexcept;

// The inverse-information variance of r at the model's thresholds and
// 1 - r = delta (where the maximum is known: r = 0 by symmetry or
// independence, with the margins' thresholds).
double JointVariance(const Model& model, double delta) noexcept;

}  // namespace fenwold::polychoric

#endif
