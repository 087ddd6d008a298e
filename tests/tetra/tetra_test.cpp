// SPDX-License-Identifier: MIT
// Tests of Tetra: the tables
// decided by their empty cells or by independence, the median split, the
// documented paths through the iteration, the fault code 1 cases, and the
// plausibility of ordinary coefficients against an independent model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "normal/extended.hpp"
#include "normal/independent_normal.hpp"
#include "normal/normal.hpp"
#include "tetra/independent_bivariate.hpp"
#include "tetra/tetra.hpp"
#include "tetra/tetra_series.hpp"
#include "tetra/tetra_trace.hpp"

namespace {

using fenwold::TetraTrace;
using fenwold_test::Bits;
using fenwold_test::kPi;
using fenwold_test::UlpDistance;
using L = long double;

struct Table {
  std::uint16_t count00;
  std::uint16_t count01;
  std::uint16_t count10;
  std::uint16_t count11;
};

std::string Name(const Table& t) {
  return "(" + std::to_string(t.count00) + ", " + std::to_string(t.count01) + ", " +
         std::to_string(t.count10) + ", " + std::to_string(t.count11) + ")";
}

struct Outcome {
  double rtetra = 0;
  std::int16_t faultcode = 0;
  TetraTrace trace;
};

Outcome RunTetra(const Table& t) {
  Outcome outcome;
  // Sentinels, to see that both outputs are set on every path.
  outcome.rtetra = 42;
  outcome.faultcode = 42;
  fenwold::Tetra(t.count00, t.count01, t.count10, t.count11, outcome.rtetra, outcome.faultcode,
                 &outcome.trace);
  // The overload without a trace gives the same bits.
  double rtetra = 42;
  std::int16_t faultcode = 42;
  fenwold::Tetra(t.count00, t.count01, t.count10, t.count11, rtetra, faultcode);
  EXPECT_EQ(Bits(rtetra), Bits(outcome.rtetra)) << Name(t);
  EXPECT_EQ(faultcode, outcome.faultcode) << Name(t);
  return outcome;
}

Table Reflect(const Table& t) { return {t.count01, t.count00, t.count11, t.count10}; }

// Tables decided without iteration: empty cells and independence.
TEST(Tetra, ExactTables) {
  struct Case {
    Table table;
    std::int16_t faultcode;
    double rtetra;
  };
  const Case cases[] = {
      // A zero row or column marginal.
      {{0, 0, 0, 0}, 2, 0.0},
      {{5, 0, 0, 0}, 2, 0.0},
      {{0, 0, 3, 4}, 2, 0.0},
      {{3, 0, 4, 0}, 2, 0.0},
      {{0, 7, 0, 9}, 2, 0.0},
      {{0, 0, 0, 65535}, 2, 0.0},
      // Exactly one empty cell on the diagonal: -1.
      {{0, 5, 6, 7}, 3, -1.0},
      {{5, 6, 7, 0}, 3, -1.0},
      // Exactly one empty cell off the diagonal: a positive association,
      // so +1 (not the -1 of the diagonal case).
      {{5, 0, 6, 7}, 3, 1.0},
      {{5, 6, 0, 7}, 3, 1.0},
      // Both diagonal or both off-diagonal cells empty.
      {{0, 5, 5, 0}, 0, -1.0},
      {{0, 3, 4, 0}, 0, -1.0},
      {{5, 0, 0, 5}, 0, 1.0},
      {{65535, 0, 0, 1}, 0, 1.0},
      // Independence: ad = bc.
      {{5, 5, 5, 5}, 0, 0.0},
      {{1, 1, 1, 1}, 0, 0.0},
      {{2, 3, 4, 6}, 0, 0.0},
      {{65535, 65535, 65535, 65535}, 0, 0.0},
      {{65535, 1, 65535, 1}, 0, 0.0},
  };
  for (const Case& c : cases) {
    const Outcome outcome = RunTetra(c.table);
    EXPECT_EQ(outcome.faultcode, c.faultcode) << Name(c.table);
    EXPECT_EQ(outcome.rtetra, c.rtetra) << Name(c.table);
    EXPECT_TRUE(outcome.trace.exact) << Name(c.table);
    EXPECT_EQ(outcome.trace.seriesEvaluations, 0) << Name(c.table);
    EXPECT_EQ(outcome.trace.quadratureEvaluations, 0) << Name(c.table);
  }
}

// a = d and b = c: h = k = 0 and r = -cos(2 pi p00), no series or quadrature.
// Each equals its closed form (taken in long double, rounded once) within an
// ulp (all of them are measured equal to it).
TEST(Tetra, MedianSplit) {
  struct Case {
    Table table;
    long double closedForm;
  };
  const Case cases[] = {
      {{40, 10, 10, 40}, cosl(kPi / 5)},      {{10, 40, 40, 10}, -cosl(kPi / 5)},
      {{3, 1, 1, 3}, cosl(kPi / 4)},          {{1, 1000, 1000, 1}, -cosl(kPi / 1001)},
      {{1000, 1, 1, 1000}, cosl(kPi / 1001)},
  };
  for (const Case& c : cases) {
    const Outcome outcome = RunTetra(c.table);
    const double expected = static_cast<double>(c.closedForm);
    EXPECT_EQ(outcome.faultcode, 0) << Name(c.table);
    EXPECT_TRUE(outcome.trace.medianSplit) << Name(c.table);
    EXPECT_FALSE(outcome.trace.exact) << Name(c.table);
    EXPECT_EQ(outcome.trace.seriesEvaluations, 0) << Name(c.table);
    EXPECT_EQ(outcome.trace.quadratureEvaluations, 0) << Name(c.table);
    EXPECT_TRUE(outcome.trace.estimates.empty()) << Name(c.table);
    EXPECT_EQ(outcome.trace.h, 0.0) << Name(c.table);
    EXPECT_EQ(outcome.trace.k, 0.0) << Name(c.table);
    EXPECT_LE(UlpDistance(outcome.rtetra, expected), 1) << Name(c.table);
  }
  EXPECT_NEAR(RunTetra({40, 10, 10, 40}).rtetra, std::cos(M_PI / 5), 2e-16);
}

// (30, 20, 10, 40) stays in the series region: Yule's Y starts it, and it
// takes four series values, joined by three Newton corrections.
TEST(Tetra, SeriesPath) {
  const Table table{30, 20, 10, 40};
  const Outcome outcome = RunTetra(table);
  EXPECT_EQ(outcome.faultcode, 0);
  EXPECT_FALSE(outcome.trace.reflected);
  const double initial = static_cast<double>((sqrtl(1200.0L) - sqrtl(200.0L)) *
                                             (sqrtl(1200.0L) - sqrtl(200.0L)) / 1000.0L);
  EXPECT_EQ(Bits(outcome.trace.initialEstimate), Bits(initial));
  EXPECT_NEAR(outcome.trace.initialEstimate,
              std::pow(std::sqrt(1200.0) - std::sqrt(200.0), 2) / 1000, 1e-15);
  EXPECT_EQ(outcome.trace.seriesEvaluations, 4);
  EXPECT_EQ(outcome.trace.quadratureEvaluations, 0);
  ASSERT_EQ(outcome.trace.estimates.size(), 4u);
  EXPECT_EQ(outcome.trace.estimates.front(), initial);
  EXPECT_EQ(outcome.trace.estimates.back(), outcome.rtetra);
  EXPECT_FALSE(outcome.trace.zeroDivisor);
  // The thresholds: pcol = 0.4, prow = 0.5.
  EXPECT_EQ(outcome.trace.h, fenwold::NormalQuantile(0.4));
  EXPECT_EQ(outcome.trace.k, 0.0);
  EXPECT_NEAR(outcome.rtetra, 0.6070763, 1e-6);

  // The same table reflected: the same path, the opposite sign.
  const Outcome reflected = RunTetra(Reflect(table));
  EXPECT_EQ(reflected.faultcode, 0);
  EXPECT_TRUE(reflected.trace.reflected);
  EXPECT_EQ(Bits(reflected.rtetra), Bits(-outcome.rtetra));
  EXPECT_EQ(Bits(reflected.trace.initialEstimate), Bits(initial));
  EXPECT_EQ(reflected.trace.estimates, outcome.trace.estimates);
  EXPECT_EQ(reflected.trace.seriesEvaluations, 4);
  EXPECT_EQ(reflected.trace.quadratureEvaluations, 0);
  EXPECT_EQ(reflected.trace.seriesTerms, outcome.trace.seriesTerms);
}

// The first Newton step is halved: rebuild it from the first series value.
TEST(Tetra, FirstNewtonStepIsHalved) {
  const Table table{30, 20, 10, 40};
  const Outcome outcome = RunTetra(table);
  ASSERT_GE(outcome.trace.estimates.size(), 2u);
  const double p00 = static_cast<double>(30.0L / 100.0L);
  const double s0 = static_cast<double>(L{0.5} * 0.4);
  const double h = outcome.trace.h;
  const double k = outcome.trace.k;
  const double density = static_cast<double>(expl(-0.5L * (L{h} * h + L{k} * k)) / fenwold::kTwoPi);
  double S = 0;
  double dS = 0;
  const double r0 = outcome.trace.estimates[0];
  fenwold::TetraSeries(r0, h, k, s0, density, S, dS);
  const double delta = static_cast<double>((L{S} - p00) / dS);
  double r1 = static_cast<double>(L{r0} - delta);
  r1 = static_cast<double>(L{r1} + 0.5L * delta);
  EXPECT_EQ(Bits(outcome.trace.estimates[1]), Bits(r1));
  // A full step would land elsewhere.
  EXPECT_NE(outcome.trace.estimates[1], static_cast<double>(L{r0} - delta));
}

// (100, 2, 3, 100) begins above 0.95: no series value at all, the secant
// iteration takes its first point at r = 0, exactly, and needs eight
// quadrature values.
TEST(Tetra, QuadraturePath) {
  const Outcome outcome = RunTetra({100, 2, 3, 100});
  EXPECT_EQ(outcome.faultcode, 0);
  EXPECT_GT(outcome.trace.initialEstimate, 0.95);
  EXPECT_EQ(outcome.trace.seriesEvaluations, 0);
  EXPECT_EQ(outcome.trace.quadratureEvaluations, 8);
  ASSERT_EQ(outcome.trace.estimates.size(), 8u);
  EXPECT_EQ(outcome.trace.estimates.front(), outcome.trace.initialEstimate);
  EXPECT_EQ(outcome.trace.estimates.back(), outcome.rtetra);
  // The first secant step is clamped.
  EXPECT_EQ(outcome.trace.estimates[1], static_cast<double>(0.9999L));
  EXPECT_GT(outcome.rtetra, 0.99);
  EXPECT_LT(outcome.rtetra, 0.9999);
  EXPECT_NEAR(outcome.rtetra, 0.9971408, 1e-6);
  const Outcome reflected = RunTetra(Reflect({100, 2, 3, 100}));
  EXPECT_EQ(Bits(reflected.rtetra), Bits(-outcome.rtetra));
  EXPECT_EQ(reflected.trace.estimates, outcome.trace.estimates);
}

// (7000, 2, 3, 2000): two secant steps in a row hit the upper clamp; the
// estimate is then unchanged, which ends the iteration with 0.9999 itself
// (the double nearest it).
TEST(Tetra, TwoClampedStepsEndAtTheClamp) {
  const Outcome outcome = RunTetra({7000, 2, 3, 2000});
  EXPECT_EQ(outcome.faultcode, 0);
  EXPECT_EQ(Bits(outcome.rtetra), Bits(static_cast<double>(0.9999L)));
  EXPECT_EQ(outcome.rtetra, 0.9999);
  EXPECT_EQ(outcome.trace.seriesEvaluations, 0);
  EXPECT_EQ(outcome.trace.quadratureEvaluations, 2);
  EXPECT_FALSE(outcome.trace.zeroDivisor);
}

// (4276, 1, 685, 3153), with k below h: the quadrature is 0 at the clamped
// first secant step and again at the second one, somewhere in (0.999,
// 0.9999), so the third step has two equal values to divide by.  That is
// reported like an iteration that never converged, fault code 1.
TEST(Tetra, ZeroSecantDivisorGivesFaultCodeOne) {
  const Outcome outcome = RunTetra({4276, 1, 685, 3153});
  EXPECT_EQ(outcome.faultcode, 1);
  EXPECT_EQ(Bits(outcome.rtetra), Bits(0.0));
  EXPECT_TRUE(outcome.trace.zeroDivisor);
  EXPECT_EQ(outcome.trace.seriesEvaluations, 0);
  EXPECT_EQ(outcome.trace.quadratureEvaluations, 3);
  EXPECT_LT(outcome.trace.k, outcome.trace.h);
  ASSERT_EQ(outcome.trace.estimates.size(), 3u);
  EXPECT_EQ(outcome.trace.estimates[1], static_cast<double>(0.9999L));
  EXPECT_GT(outcome.trace.estimates[2], 0.999);
  EXPECT_LT(outcome.trace.estimates[2], 0.9999);
  // The reflected table fails the same way.
  const Outcome reflected = RunTetra(Reflect({4276, 1, 685, 3153}));
  EXPECT_EQ(reflected.faultcode, 1);
  EXPECT_EQ(reflected.rtetra, 0.0);
  EXPECT_TRUE(reflected.trace.zeroDivisor);
}

// Fault code 1 without a zero divisor: the shared count of failed tests
// reaches NITER = 99, here all in the quadrature phase, whose secant steps
// wander where Q is not monotone near r = 1.
// (18417, 54321, 3, 62217) was found in a seeded sample of 16-bit tables.
TEST(Tetra, NinetyNineFailedTestsGiveFaultCodeOne) {
  const Table table{18417, 54321, 3, 62217};
  const Outcome outcome = RunTetra(table);
  EXPECT_EQ(outcome.faultcode, 1);
  EXPECT_EQ(Bits(outcome.rtetra), Bits(0.0));
  EXPECT_FALSE(outcome.trace.zeroDivisor);
  EXPECT_EQ(outcome.trace.seriesEvaluations, 0);
  EXPECT_EQ(outcome.trace.quadratureEvaluations, fenwold::NITER);
  for (const double r : outcome.trace.estimates) {
    EXPECT_GE(r, 0.0);
    EXPECT_LE(r, 0.9999);
  }
  const Outcome reflected = RunTetra(Reflect(table));
  EXPECT_EQ(reflected.faultcode, 1);
  EXPECT_EQ(reflected.rtetra, 0.0);
}

// For a series-phase result the series itself meets the convergence test:
// S(rtetra) is within 1e-6 of p00 (recomputed here from the oriented table).
// Against the independent bivariate normal probability the coefficient
// solves the model equation to 1e-6 plus the series' own error, for tables
// whose thresholds are not zero (see SeriesErrorAtAZeroThreshold).
TEST(Tetra, CoefficientsSolveTheModelEquation) {
  std::mt19937_64 generator(31);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int seriesResults = 0;
  int quadratureResults = 0;
  int quadratureFailures = 0;
  long double worstSeries = 0;
  long double worstModel = 0;
  for (int i = 0; i < 2000; ++i) {
    // Cell proportions of a bivariate normal model, times N, rounded.
    const long double hModel = -2.5 + 5 * unit(generator);
    const long double kModel = -2.5 + 5 * unit(generator);
    const long double rModel = 0.05 + 0.9 * unit(generator);
    const long double N = roundl(1000 + 60000 * unit(generator));
    const long double c00 = roundl(N * fenwold_test::LowerQuadrant(hModel, kModel, rModel));
    const long double row0 = roundl(N * fenwold_test::Phi(kModel));
    const long double col0 = roundl(N * fenwold_test::Phi(hModel));
    const long double c01 = row0 - c00;
    const long double c10 = col0 - c00;
    const long double c11 = N - c00 - c01 - c10;
    if (c00 < 1 || c01 < 1 || c10 < 1 || c11 < 1 || c11 > 65535 || 2 * row0 == N || 2 * col0 == N) {
      continue;
    }
    Table table{static_cast<std::uint16_t>(c00), static_cast<std::uint16_t>(c01),
                static_cast<std::uint16_t>(c10), static_cast<std::uint16_t>(c11)};
    const bool reflect = i % 2 == 1;
    if (reflect) table = Reflect(table);
    const Outcome outcome = RunTetra(table);
    if (outcome.trace.quadratureEvaluations > 0) {
      ++quadratureResults;
    }
    if (outcome.faultcode == 1) {
      // Only in the quadrature phase: a small cell of 1 or 2 makes the
      // colligation large, the iteration passes 0.95 and the quadrature
      // meets Q = 0 or wanders (measured: about 4 in 10 of the sampled
      // tables that reach that phase).
      EXPECT_GT(outcome.trace.quadratureEvaluations, 0) << Name(table);
      ++quadratureFailures;
      continue;
    }
    ASSERT_EQ(outcome.faultcode, 0) << Name(table);
    EXPECT_EQ(outcome.trace.reflected, reflect) << Name(table);
    EXPECT_EQ(outcome.rtetra > 0, !reflect) << Name(table);
    if (outcome.trace.quadratureEvaluations > 0 || outcome.trace.seriesEvaluations == 0) {
      continue;
    }
    ++seriesResults;
    const double r = std::fabs(outcome.rtetra);
    const double p00 = static_cast<double>(c00 / N);
    const double prow = static_cast<double>((c00 + c01) / N);
    const double pcol = static_cast<double>((c00 + c10) / N);
    const double h = outcome.trace.h;
    const double k = outcome.trace.k;
    EXPECT_EQ(h, fenwold::NormalQuantile(pcol)) << Name(table);
    EXPECT_EQ(k, fenwold::NormalQuantile(prow)) << Name(table);
    const double density =
        static_cast<double>(expl(-0.5L * (L{h} * h + L{k} * k)) / fenwold::kTwoPi);
    double S = 0;
    double dS = 0;
    fenwold::TetraSeries(r, h, k, static_cast<double>(L{prow} * pcol), density, S, dS);
    const long double seriesError = fabsl(L{S} - p00);
    EXPECT_LE(seriesError, 1e-6L) << Name(table);
    const long double modelError = fabsl(fenwold_test::LowerQuadrant(h, k, r) - p00);
    EXPECT_LE(modelError, 1.5e-6L) << Name(table) << " r " << r;
    worstSeries = std::max(worstSeries, seriesError);
    worstModel = std::max(worstModel, modelError);
  }
  EXPECT_GT(seriesResults, 1000);
  EXPECT_LE(quadratureFailures, quadratureResults);
  RecordProperty("series_results", std::to_string(seriesResults));
  RecordProperty("quadrature_phase", std::to_string(quadratureResults));
  RecordProperty("quadrature_failures", std::to_string(quadratureFailures));
  RecordProperty("worst_series", fenwold_test::Sci(worstSeries));
  RecordProperty("worst_model", fenwold_test::Sci(worstModel));
}

// A limitation of the method's stopping rule: with prow = 1/2 exactly (k = 0)
// the series can stop early (TetraSeries.StopsEarlyWhenAThresholdIsZero),
// and Tetra accepts a coefficient whose model proportion is off by 3.0e-6,
// three times its tolerance; the exact root of the model equation is 2e-4
// higher.
TEST(Tetra, SeriesErrorAtAZeroThreshold) {
  const Table table{10249, 19751, 14, 29986};
  const Outcome outcome = RunTetra(table);
  ASSERT_EQ(outcome.faultcode, 0);
  ASSERT_EQ(outcome.trace.quadratureEvaluations, 0);
  EXPECT_EQ(outcome.trace.k, 0.0);
  const long double p00 = static_cast<double>(10249.0L / 60000.0L);
  const long double error = fenwold_test::LowerQuadrant(outcome.trace.h, 0.0L, outcome.rtetra) -
                            p00;
  EXPECT_LT(error, -2e-6L);
  EXPECT_GT(error, -4e-6L);
  // The exact root, by bisection on the independent probability.
  long double low = 0.9;
  long double high = 0.95;
  for (int i = 0; i < 60; ++i) {
    const long double mid = (low + high) / 2;
    (fenwold_test::LowerQuadrant(outcome.trace.h, 0.0L, mid) < p00 ? low : high) = mid;
  }
  EXPECT_NEAR(static_cast<double>(low - outcome.rtetra), 2e-4, 5e-5);
  RecordProperty("model_error", fenwold_test::Sci(error));
  RecordProperty("root_minus_rtetra", fenwold_test::Sci(low - outcome.rtetra));
}

}  // namespace
