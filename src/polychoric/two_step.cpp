// SPDX-License-Identifier: MIT
// The two-step root of the polychoric score (see two_step.hpp for the
// method and faults).
#include "polychoric/two_step.hpp"

#include <cmath>
#include <limits>

namespace fenwold::polychoric {
namespace {

// How far the fast cells' rounding may move the root.
constexpr double kBudget = 1e-13;
// A Newton step below this (in log(1 - r)) is the last one: its error is
// of the order of its square.
constexpr double kFinalStep = 1e-8;
// The start is kept below this r: beyond, the first step from r = 0 says
// little more than that the root is near 1.
constexpr double kLargestStart = 0.9;
constexpr int kMaxEvaluations = 200;

}  // namespace

TwoStepSolution SolveTwoStep(Likelihood& likelihood, const Score& atZero,
                             bool standardError) noexcept {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double smallest = std::log(kSmallestDelta);
  double lo = smallest;  // S < 0 at (or below) lo
  double hi = 0.0;       // S > 0 at hi (r = 0)
  double start = atZero.derivative < 0 ? -atZero.value / atZero.derivative : kLargestStart;
  if (!(start > 0)) {
    start = 0.5;
  }
  double t = start < kLargestStart ? std::log1p(-start) : std::log1p(-kLargestStart);
  for (int evaluation = 0; evaluation < kMaxEvaluations; ++evaluation) {
    const double delta = std::exp(t);
    const Score score = likelihood.Evaluate(CorrelationFromDelta(delta), kBudget);
    if (score.value > 0) {
      hi = t;
    } else if (score.value < 0) {
      lo = t;
    } else {
      break;  // S = 0 (or not a number, which the paths do not give)
    }
    // dL/dt = -delta S, d2L/dt2 = delta^2 S' - delta S.
    const double gradient = -delta * score.value;
    const double curvature = delta * delta * score.derivative - delta * score.value;
    if (curvature < 0) {
      const double step = -gradient / curvature;
      const double next = t + step;
      if (std::fabs(step) < kFinalStep && next >= lo && next <= hi) {
        // The last step: what is left is of the order of its square (it
        // may land on the end of the bracket the evaluation just set).
        t = next;
        break;
      }
      if (next > lo && next < hi) {
        t = next;
        continue;
      }
    }
    // Outside the bracket, or L not concave here: bisect in t.
    const double middle = 0.5 * (lo + hi);
    if (!(middle > lo && middle < hi)) {
      t = middle;
      break;
    }
    t = middle;
  }
  TwoStepSolution solution{std::exp(t), nan, false};
  if (t <= smallest + 1e-9) {
    solution.atOne = true;
    return solution;
  }
  if (standardError) {
    const Correlation c = CorrelationFromDelta(solution.delta);
    static_cast<void>(likelihood.Evaluate(c, kBudget));
    const StandardErrorParts parts = likelihood.TwoStepError(c);
    solution.se = parts.se;
  }
  return solution;
}

TwoStepRoot TwoStep(const Model& model, const Score& atZero, bool item,
                    bool standardError) noexcept {
  Likelihood likelihood(model);
  if (!(atZero.value > 0)) {
    // S(0) = 0 to rounding: the root is 0.
    const Correlation zero = CorrelationFromDelta(1.0);
    static_cast<void>(likelihood.Evaluate(zero, kBudget));
    return {RootKind::Zero, 1.0, likelihood.TwoStepError(zero).se};
  }
  if (item && likelihood.SignNearOne() > 0) {
    return {RootKind::Limit, 0.0, std::numeric_limits<double>::quiet_NaN()};
  }
  const TwoStepSolution root = SolveTwoStep(likelihood, atZero, standardError);
  return {root.atOne ? RootKind::AtOne : RootKind::Inside, root.delta, root.se};
}

double StandardErrorAtZero(const Model& model) noexcept {
  Likelihood likelihood(model);
  const Correlation zero = CorrelationFromDelta(1.0);
  static_cast<void>(likelihood.Evaluate(zero, kBudget));
  return likelihood.TwoStepError(zero).se;
}

}  // namespace fenwold::polychoric
