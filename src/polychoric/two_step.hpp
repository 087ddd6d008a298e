// SPDX-License-Identifier: MIT
// The root of the score S(r) for fixed thresholds (the Pair and Item
// estimates), on a model oriented so that S(0) > 0, with the delta-method
// standard error.
//
// Method: Newton steps on t = log(1 - r), where L is far closer to
// concave than in r (a staircase with a cell off its path has
// L ~ -n A / (1 - r) - B sqrt(1 - r), concave in t, convex in r far from
// its root), kept inside the bracket [log 1e-30, 0] that each evaluation
// narrows (S > 0 below the root in r, S < 0 above), with a bisection in t
// when a step leaves it or L is not concave there.  The start is the
// Newton step from r = 0, where the cells are products of the margins and
// S(0) = N sum p_ij m_i m_j with the normal scores m.  Stopped after a
// Newton step below 1e-8 in t (the error left is of the order of its
// square), or when the bracket closes; at most 200 evaluations.  The cells
// are on the fast path unless their rounding would move the root by more
// than 1e-13 in all (likelihood.hpp; a bound that adds the worst case of
// every cell, ten times below the goal).  A root below 1 - r = 1e-30 is
// reported as r = 1 (atOne): r rounds to 1 there.
// Faults: none; prints nothing.
#ifndef FENWOLD_POLYCHORIC_TWO_STEP_HPP
#define FENWOLD_POLYCHORIC_TWO_STEP_HPP

#include <cstdint>

#include "polychoric/likelihood.hpp"

namespace fenwold::polychoric {

// Below this 1 - r the root is not followed: r rounds to 1 there.
constexpr double kSmallestDelta = 1e-30;

struct TwoStepSolution {
  double delta;  // 1 - r at the root
  double se;     // the standard error (when asked for), else NaN
  bool atOne;    // S > 0 down to kSmallestDelta: r rounds to 1
};

// The root of S on a model with S(0) = atZero.value > 0.
TwoStepSolution SolveTwoStep(Likelihood& likelihood, const Score& atZero,
                             bool standardError) noexcept;

// The two-step estimate of an oriented model (S(0) = atZero.value >= 0):
// 0 when S(0) = 0 to rounding, the limit +1 by the item rule
// (Likelihood::SignNearOne, with `item`), 1 to rounding (AtOne), or the
// root inside.  The likelihood lives in this call alone (about 60 KiB of
// stack).
enum class RootKind : std::uint8_t { Zero, Limit, AtOne, Inside };
struct TwoStepRoot {
  RootKind kind;
  double delta;  // 1 - r (Inside)
  double se;     // the two-step se (Zero, and Inside when asked for)
};
TwoStepRoot TwoStep(const Model& model, const Score& atZero, bool item,
                    bool standardError) noexcept;

// The two-step (delta-method) standard error at r = 0.
double StandardErrorAtZero(const Model& model) noexcept;

}  // namespace fenwold::polychoric

#endif
