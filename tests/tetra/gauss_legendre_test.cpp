// SPDX-License-Identifier: MIT
// Tests of the 32-point Gauss-Legendre tables.
#include <gtest/gtest.h>

#include <cmath>

#include "normal/independent_normal.hpp"
#include "tetra/gauss_legendre.hpp"
#include "tetra/independent_bivariate.hpp"

namespace {

using fenwold::GaussNodes;
using fenwold::GaussWeights;
using fenwold::kGaussPairs;
using L = long double;

// Each entry is a 10-decimal figure, off by at most 5e-11 (plus the double's
// own rounding, below 1e-17).  Over the 32 nodes the weight sum can then be
// off by 32 * 5e-11 = 1.6e-9, and the integral of x^62 by at most
// 2 * sum(|dw| t^62 + 62 w t^61 |dt|) <= 2 * (16 + 62) * 5e-11 = 7.8e-9.
constexpr L kEntryPrecision = 5e-11L;
constexpr L kSumTolerance = 32 * kEntryPrecision;
constexpr L kMomentTolerance = 2 * (16 + 62) * kEntryPrecision;

TEST(GaussLegendre, NodesStrictlyDecreasingInsideTheUnitInterval) {
  ASSERT_EQ(kGaussPairs, 16);
  for (int i = 0; i < kGaussPairs; ++i) {
    EXPECT_GT(GaussNodes[i], 0.0) << i;
    EXPECT_LT(GaussNodes[i], 1.0) << i;
    EXPECT_GT(GaussWeights[i], 0.0) << i;
    if (i > 0) {
      EXPECT_LT(GaussNodes[i], GaussNodes[i - 1]) << i;
    }
  }
}

TEST(GaussLegendre, WeightsSumToTwo) {
  L sum = 0;
  for (int i = 0; i < kGaussPairs; ++i) {
    sum += 2.0L * GaussWeights[i];
  }
  EXPECT_LE(fabsl(sum - 2.0L), kSumTolerance) << "sum = " << static_cast<double>(sum);
  RecordProperty("weight_sum_error", fenwold_test::Sci(sum - 2.0L));
}

// The 32-point rule is exact for polynomials up to degree 63; x^62 is the
// highest even power (the odd ones vanish by symmetry).  Measured: the
// 10-decimal tables integrate x^62 to -1.2e-10 and sum the weights to 1e-17.
TEST(GaussLegendre, IntegratesTheSixtySecondPower) {
  L moment62 = 0;
  for (int i = 0; i < kGaussPairs; ++i) {
    moment62 += 2.0L * GaussWeights[i] * powl(GaussNodes[i], 62);
  }
  EXPECT_LE(fabsl(moment62 - 2.0L / 63), kMomentTolerance);
  RecordProperty("x62_error", fenwold_test::Sci(moment62 - 2.0L / 63));
  // Every lower even power as well.
  for (int power = 0; power <= 62; power += 2) {
    L moment = 0;
    for (int i = 0; i < kGaussPairs; ++i) {
      moment += 2.0L * GaussWeights[i] * powl(GaussNodes[i], power);
    }
    EXPECT_LE(fabsl(moment - 2.0L / (power + 1)), kMomentTolerance) << "x^" << power;
  }
}

// Against the roots of P32 and their weights computed independently (Newton's
// method on the Legendre recurrence): every entry within its 10 decimals.
TEST(GaussLegendre, AgreesWithIndependentlyComputedRule) {
  const fenwold_test::LegendreRule rule(32);
  ASSERT_EQ(rule.nodes.size(), 32u);
  for (int i = 0; i < kGaussPairs; ++i) {
    // LegendreRule gives the roots from the one nearest 1 downwards.
    EXPECT_LE(fabsl(GaussNodes[i] - rule.nodes[i]), kEntryPrecision + 1e-17L) << i;
    EXPECT_LE(fabsl(GaussWeights[i] - rule.weights[i]), kEntryPrecision + 1e-17L) << i;
    // The rule is symmetric: the negative roots mirror the positive ones.
    EXPECT_LE(fabsl(rule.nodes[31 - i] + rule.nodes[i]), 1e-18L) << i;
  }
}

}  // namespace
