// SPDX-License-Identifier: MIT
// Tests of TetraSeries: the number of terms and rescalings, the
// value at r = 0 and at the median split, the derivative, and the accuracy
// against an independent bivariate normal probability.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "normal/extended.hpp"
#include "normal/independent_normal.hpp"
#include "tetra/independent_bivariate.hpp"
#include "tetra/tetra_series.hpp"

namespace {

using fenwold::SeriesTrace;
using fenwold::TetraSeries;
using fenwold_test::kPi;
using fenwold_test::Phi;
using L = long double;

// density = phi(0) phi(0) = 1/(2 pi), as Tetra computes it for h = k = 0.
const double kMedianDensity = static_cast<double>(expl(-0.5L * 0) / fenwold::kTwoPi);

struct Result {
  double S = 0;
  double dS = 0;
  SeriesTrace trace;
};

Result Series(double r, double h, double k, double s0, double density) {
  Result result;
  TetraSeries(r, h, k, s0, density, result.S, result.dS, &result.trace);
  return result;
}

// s0 and density for thresholds h, k, from the independent Phi.
double S0(double h, double k) { return static_cast<double>(Phi(h) * Phi(k)); }
double Density(double h, double k) {
  return static_cast<double>(expl(-0.5L * (L{h} * h + L{k} * k)) / (2 * kPi));
}

TEST(TetraSeries, MedianDensityIsOneOverTwoPi) { EXPECT_EQ(kMedianDensity, 1.0 / (2 * M_PI)); }

// r = 0: t is 0 after the first term, so the later terms are all 0, the
// rescaling fires on each of them (terms 2 to 5; term 1 too when the density
// itself is at most 1e-36) and exactly five are summed.
TEST(TetraSeries, ZeroCorrelationSumsFiveTerms) {
  const double cases[][4] = {
      {0.0, 0.0, 0.25, kMedianDensity}, {0.3, -0.7, 0.2, 0.1}, {2.5, 1.5, 0.9, 1e-3},
      {-4.0, 4.0, 1e-5, 1e-8},          {0.1, 0.2, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    const Result result = Series(0.0, c[0], c[1], c[2], c[3]);
    EXPECT_EQ(result.trace.terms, 5);
    EXPECT_EQ(result.trace.rescalings, c[3] <= 1e-36 ? 5 : 4);
    EXPECT_EQ(result.S, c[2]);
    EXPECT_EQ(result.dS, c[3]);
  }
}

TEST(TetraSeries, MedianSplitAtOneHalf) {
  const Result result = Series(0.5, 0.0, 0.0, 0.25, kMedianDensity);
  EXPECT_EQ(result.trace.terms, 19);
  EXPECT_EQ(result.trace.rescalings, 0);
  // 1/4 + asin(1/2)/(2 pi) = 1/3; measured -8.2e-10.
  EXPECT_LE(fabsl(result.S - 1.0L / 3), 1e-8L);
  EXPECT_LT(result.S, 1.0 / 3);  // every term is positive: the sum falls short
  RecordProperty("shortfall", fenwold_test::Sci(1.0L / 3 - result.S));
}

TEST(TetraSeries, MedianSplitAtTheUpperEnd) {
  const Result result = Series(0.95, 0.0, 0.0, 0.25, kMedianDensity);
  EXPECT_EQ(result.trace.terms, 169);
  EXPECT_EQ(result.trace.rescalings, 8);
  const long double exact = 0.25L + asinl(0.95L) / (2 * kPi);
  const long double shortfall = exact - result.S;  // measured 7.9e-8
  EXPECT_GT(shortfall, 5e-8L);
  EXPECT_LT(shortfall, 1e-7L);
  RecordProperty("shortfall", fenwold_test::Sci(shortfall));
}

// At h = k = 0, S(r) = 1/4 + asin(r)/(2 pi) and dS/dr = 1/(2 pi sqrt(1-r^2)).
// The series stops on the size of the terms of S; dS sums the same terms and
// so lags further behind its limit as r grows.  Bounds a little above the
// measured errors: S 4.8e-10 / 4.3e-9 / 7.9e-8 and dS 2.1e-8 / 2.2e-7 /
// 1.6e-5 at r = 0.3 / 0.7 / 0.95.
TEST(TetraSeries, MedianSplitAgainstTheClosedForms) {
  struct Case {
    double r;
    long double sBound;
    long double dsBound;
  };
  const Case cases[] = {{0.1, 1e-10L, 1e-9L}, {0.3, 1e-9L, 5e-8L}, {0.5, 2e-9L, 1e-7L},
                        {0.7, 1e-8L, 5e-7L},  {0.9, 5e-8L, 5e-6L}, {0.95, 1e-7L, 3e-5L}};
  for (const Case& c : cases) {
    const Result result = Series(c.r, 0.0, 0.0, 0.25, kMedianDensity);
    const long double r = c.r;
    const long double s = 0.25L + asinl(r) / (2 * kPi);
    const long double ds = 1.0L / (2 * kPi * sqrtl(1 - r * r));
    EXPECT_LE(fabsl(result.S - s), c.sBound) << "r = " << c.r;
    EXPECT_LE(fabsl(result.dS - ds), c.dsBound) << "r = " << c.r;
    EXPECT_LE(result.S, s) << "r = " << c.r;
    EXPECT_LE(result.dS, ds) << "r = " << c.r;
  }
}

// dS is the derivative of the summed polynomial: against a central difference
// of S with step 1e-5 (whose own error is about 1e-11) it agrees to 1e-8,
// wherever the two neighbouring evaluations sum the same number of terms.
TEST(TetraSeries, DerivativeAgainstANumericalDerivative) {
  const double thresholds[][2] = {{0.4, -0.2},  {-1.0, 0.5}, {1.5, 1.2}, {0.0, 0.0},
                                  {-2.0, -1.5}, {0.7, 0.7},  {2.5, -0.3}};
  const double step = 1e-5;
  int compared = 0;
  for (const auto& hk : thresholds) {
    const double h = hk[0];
    const double k = hk[1];
    for (const double r : {0.05, 0.2, 0.45, 0.7, 0.85, 0.94}) {
      const Result mid = Series(r, h, k, S0(h, k), Density(h, k));
      const Result up = Series(r + step, h, k, S0(h, k), Density(h, k));
      const Result down = Series(r - step, h, k, S0(h, k), Density(h, k));
      if (up.trace.terms != down.trace.terms || up.trace.terms != mid.trace.terms) {
        continue;
      }
      ++compared;
      const long double numerical = (L{up.S} - down.S) / (2 * step);
      EXPECT_LE(fabsl(numerical - mid.dS), 1e-8L) << "h " << h << " k " << k << " r " << r;
    }
  }
  EXPECT_GE(compared, 30);
}

// S against the independent quadrant probability, with s0 = Phi(h) Phi(k),
// over a grid of thresholds none of which is zero.  The stopping rule (two
// successive terms of at most 1e-8) looks at terms whose Hermite factors
// oscillate in sign, so it can stop where a term is small by accident and
// the error is then much larger than 1e-8.  Bounds per largest r a little
// above the worst errors measured on this grid (in brackets).
TEST(TetraSeries, AgainstIndependentQuadrantProbability) {
  struct Band {
    double r;
    long double bound;
  };
  const Band bands[] = {{0.1, 2e-9L},    // [1.2e-9]
                        {0.3, 1e-8L},    // [6.1e-9]
                        {0.5, 2e-8L},    // [9.7e-9]
                        {0.7, 3e-7L},    // [1.5e-7]
                        {0.8, 4e-7L},    // [2.1e-7]
                        {0.9, 8e-7L},    // [4.0e-7]
                        {0.95, 3e-6L}};  // [1.8e-6]
  for (const Band& band : bands) {
    long double worst = 0;
    // h and k from -2.95 to about 2.75, 0.3 added at each step.
    double h = -2.95;
    for (int row = 0; row < 20; ++row) {
      double k = -2.95;
      for (int column = 0; column < 20; ++column) {
        const Result result = Series(band.r, h, k, S0(h, k), Density(h, k));
        const long double error = fabsl(result.S - fenwold_test::LowerQuadrant(h, k, band.r));
        worst = std::max(worst, error);
        EXPECT_LE(error, band.bound) << "h " << h << " k " << k << " r " << band.r;
        k += 0.3;
      }
      h += 0.3;
    }
    char name[32];
    static_cast<void>(std::snprintf(name, sizeof name, "worst_error_r_%g", band.r));
    RecordProperty(name, fenwold_test::Sci(worst));
  }
}

// The same where one threshold is exactly zero (a marginal proportion of
// exactly one half).  Every second Hermite factor He(j-1, 0) is then exactly
// zero and, as documented, such zero terms count as small terms: a single
// non-zero term of at most 1e-8 next to one of them ends the sum.  At
// h = 2.5, k = 0, r = 0.9 the sum stops after 33 terms, 7.1e-6 short, more
// than Tetra's tolerance of 1e-6 on a proportion.  This pins the method's
// own behaviour: a limitation of its stopping rule, not a fault.
TEST(TetraSeries, StopsEarlyWhenAThresholdIsZero) {
  for (const double h : {2.5, -2.5}) {
    for (const auto& order : {0, 1}) {
      const double hh = order == 0 ? h : 0.0;
      const double kk = order == 0 ? 0.0 : h;
      const Result result = Series(0.9, hh, kk, S0(hh, kk), Density(hh, kk));
      EXPECT_EQ(result.trace.terms, 33);
      const long double error = result.S - fenwold_test::LowerQuadrant(hh, kk, 0.9L);
      EXPECT_GT(error, 5e-6L);
      EXPECT_LT(error, 1e-5L);
      RecordProperty("error", fenwold_test::Sci(error));
    }
  }
  // Over a sweep of h with k = 0 the error stays below 1e-5 for r <= 0.95.
  long double worst = 0;
  // h from -3 to about 3, 0.1 added at each step (never exactly 0).
  double h = -3.0;
  for (int step = 0; step <= 60; ++step) {
    for (const double r : {0.3, 0.5, 0.7, 0.8, 0.9, 0.95}) {
      const Result result = Series(r, h, 0.0, S0(h, 0.0), Density(h, 0.0));
      worst = std::max(worst, fabsl(result.S - fenwold_test::LowerQuadrant(h, 0.0L, r)));
    }
    h += 0.1;
  }
  EXPECT_LT(worst, 1e-5L);
  RecordProperty("worst_error_k_zero", fenwold_test::Sci(worst));
}

// The rescaling keeps every working value finite over long sums: far
// thresholds at r = 0.95 still give a probability.
TEST(TetraSeries, RescalingKeepsValuesFinite) {
  for (const double h : {-4.4, -3.0, 3.0, 4.4}) {
    for (const double k : {-4.4, 0.0, 4.4}) {
      const Result result = Series(0.95, h, k, S0(h, k), Density(h, k));
      EXPECT_TRUE(std::isfinite(result.S));
      EXPECT_TRUE(std::isfinite(result.dS));
      EXPECT_GE(result.S, -1e-7);
      EXPECT_LE(result.S, 1 + 1e-7);
    }
  }
}

}  // namespace
