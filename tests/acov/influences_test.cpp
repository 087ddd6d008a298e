// SPDX-License-Identifier: MIT
// The influences: every psi has mean 0 over the cases at the two-stage
// estimate; for a 2 x 2 table NACOV_rr / N is the exact method's
// delta-method se^2 (the two forms coincide there); the lookups do not
// depend on the threads; limits, empty categories and the faults of
// inconsistent input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "acov/influences.hpp"
#include "acov/ordinal_data.hpp"
#include "exact/exact_tetrachoric.hpp"
#include "gaussian/univariate_normal.hpp"

namespace {

using fenwold::acov::Fault;
using fenwold::acov::Influences;
using fenwold::acov::ItemStatistics;
using fenwold::acov::PairStatistics;
using fenwold::acov::PairStatus;
using fenwold::acov::testing::OneFactorData;
using fenwold::acov::testing::OrdinalData;

// sum over a statistic's lookup of count x psi, and of count x psi^2.
struct Moments {
  double mean;
  double square;
};

Moments MomentsOf(const OrdinalData& data, const Influences& f, std::size_t s) {
  const std::size_t p = data.items;
  double sum = 0.0;
  double square = 0.0;
  for (std::size_t c = 0; c < data.cases(); ++c) {
    const std::uint32_t first = f.FirstItem(s);
    const std::uint32_t second = f.SecondItem(s);
    const std::uint8_t* codes = data.codes.data() + c * p;
    const double psi = f.Lookup(
        s)[first == second ? codes[first] : codes[first] * f.categories(second) + codes[second]];
    sum += psi;
    square += psi * psi;
  }
  const double n = static_cast<double>(data.cases());
  return {sum / n, square / n};
}

TEST(Influences, HaveMeanZeroAndTheTablesDiagonal) {
  const OrdinalData data = OneFactorData(1500, {2, 3, 5, 4}, 11);
  Influences f;
  ASSERT_EQ(Influences::Compute(data.itemStatistics, data.pairs, 2, f), Fault::None);
  ASSERT_EQ(f.statistics(), 1u + 2u + 4u + 3u + 6u);
  for (std::size_t s = 0; s < f.statistics(); ++s) {
    const Moments m = MomentsOf(data, f, s);
    // The mean against the influence's spread: 1e-12 for the thresholds
    // (rounding), 1e-8 for the correlations (the root is found to about
    // 1e-12 in r; its score's slope is N I_rr).
    EXPECT_LT(std::fabs(m.mean), 1e-8 * std::sqrt(m.square)) << s;
    if (s < 10) {
      EXPECT_LT(std::fabs(m.mean), 1e-12 * std::sqrt(m.square)) << s;
    }
    EXPECT_NEAR(f.Diagonal()[s], m.square, 1e-12 * m.square) << s;
  }
}

// Source: the exact method's standard error (estimation.md's delta method
// with the thresholds from the same table), which for a 2 x 2 table is
// the outer-product form; tolerance 1e-9 relative, the contract of both.
TEST(Influences, FourfoldTableGivesTheExactStandardError) {
  const struct {
    std::uint32_t n00, n01, n10, n11;
  } tables[] = {{40, 10, 12, 38},
                {5, 200, 30, 765},
                {1000, 1, 2, 3000},
                {7, 3, 2, 9},
                {123456, 65432, 23456, 98765}};
  for (const auto& t : tables) {
    const fenwold::exact::ExactEstimate e = fenwold::exact::EstimateExact(t.n00, t.n01, t.n10,
                                                                          t.n11);
    ASSERT_EQ(e.outcome, fenwold::exact::ExactOutcome::Interior);
    const std::uint64_t n = std::uint64_t{t.n00} + t.n01 + t.n10 + t.n11;
    const std::vector<ItemStatistics> items = {{{t.n00 + t.n01, t.n10 + t.n11}, {e.threshold1}},
                                               {{t.n00 + t.n10, t.n01 + t.n11}, {e.threshold2}}};
    const std::vector<std::uint32_t> cells = {t.n00, t.n01, t.n10, t.n11};
    Influences f;
    ASSERT_EQ(Influences::Compute(items, {{cells.data(), e.r}}, 1, f), Fault::None);
    const double variance = f.Diagonal()[2] / static_cast<double>(n);
    EXPECT_NEAR(variance, e.se * e.se, 1e-9 * e.se * e.se) << t.n00 << " " << t.n01;
  }
}

TEST(Influences, LookupsDoNotDependOnTheThreads) {
  const OrdinalData data = OneFactorData(400, {3, 3, 4, 2, 5, 3}, 5);
  Influences one;
  Influences eight;
  ASSERT_EQ(Influences::Compute(data.itemStatistics, data.pairs, 1, one), Fault::None);
  ASSERT_EQ(Influences::Compute(data.itemStatistics, data.pairs, 8, eight), Fault::None);
  for (std::size_t s = 0; s < one.statistics(); ++s) {
    const int size = one.FirstItem(s) == one.SecondItem(s)
                         ? one.categories(one.FirstItem(s))
                         : one.categories(one.FirstItem(s)) * one.categories(one.SecondItem(s));
    for (int k = 0; k < size; ++k) {
      EXPECT_EQ(one.Lookup(s)[k], eight.Lookup(s)[k]) << s << " " << k;
    }
  }
}

TEST(Influences, LimitPairHasNoInfluence) {
  // Item 2 repeats item 1: the staircase against the same margins, r = 1.
  const std::vector<std::uint64_t> counts = {30, 50, 20};
  const double t1 = fenwold::gaussian::QuantileOfCounts(30, 70);
  const double t2 = fenwold::gaussian::QuantileOfCounts(80, 20);
  const std::vector<ItemStatistics> items = {{counts, {t1, t2}}, {counts, {t1, t2}}};
  const std::vector<std::uint32_t> cells = {30, 0, 0, 0, 50, 0, 0, 0, 20};
  for (const double r : {1.0, -1.0}) {
    Influences f;
    ASSERT_EQ(Influences::Compute(items, {{cells.data(), r}}, 1, f), Fault::None);
    EXPECT_EQ(f.pairStatus(0), PairStatus::Limit);
    EXPECT_FALSE(f.HasInfluence(4));
    EXPECT_TRUE(std::isnan(f.Diagonal()[4]));
    EXPECT_TRUE(f.HasInfluence(0));
    EXPECT_FALSE(std::isnan(f.Diagonal()[0]));
  }
}

TEST(Influences, EmptyMiddleCategoryIsACellWithoutCases) {
  // The middle category has no complete case: its two thresholds are
  // equal and its row of cells has probability 0.
  const std::vector<std::uint64_t> rowCounts = {40, 0, 60};
  const std::vector<std::uint64_t> columnCounts = {55, 45};
  const double tau = fenwold::gaussian::QuantileOfCounts(40, 60);
  const std::vector<ItemStatistics> items = {
      {rowCounts, {tau, tau}}, {columnCounts, {fenwold::gaussian::QuantileOfCounts(55, 45)}}};
  const std::vector<std::uint32_t> cells = {30, 10, 0, 0, 25, 35};
  Influences f;
  ASSERT_EQ(Influences::Compute(items, {{cells.data(), 0.4}}, 1, f), Fault::None);
  const std::size_t s = f.PairStatistic(0);
  for (int k = 0; k < 6; ++k) {
    EXPECT_TRUE(std::isfinite(f.Lookup(s)[k])) << k;
  }
  EXPECT_EQ(f.Lookup(s)[2], 0.0);
  EXPECT_EQ(f.Lookup(s)[3], 0.0);
  EXPECT_GT(f.Diagonal()[s], 0.0);
}

TEST(Influences, InconsistentInputIsAFault) {
  const std::vector<std::uint64_t> counts = {60, 40};
  const double tau = fenwold::gaussian::QuantileOfCounts(60, 40);
  const std::vector<std::uint32_t> cells = {45, 15, 15, 25};
  const std::vector<std::uint32_t> otherCells = {44, 16, 15, 25};
  const ItemStatistics good = {counts, {tau}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    std::vector<ItemStatistics> items;
    std::vector<PairStatistics> pairs;
    Fault fault;
  } cases[] = {
      {{}, {}, Fault::NoItems},
      {{{{100}, {}}, good}, {{cells.data(), 0.3}}, Fault::BadCategories},
      {{{counts, {}}, good}, {{cells.data(), 0.3}}, Fault::BadThresholds},
      {{{counts, {nan}}, good}, {{cells.data(), 0.3}}, Fault::BadThresholds},
      {{{{30, 30, 40}, {0.5, -0.5}}, good}, {{cells.data(), 0.3}}, Fault::BadThresholds},
      {{{{61, 40}, {tau}}, good}, {{cells.data(), 0.3}}, Fault::BadCounts},
      {{{{0, 0}, {tau}}, {{0, 0}, {tau}}}, {{cells.data(), 0.3}}, Fault::NoCases},
      {{good, good}, {}, Fault::PairsMissing},
      {{good, good}, {{otherCells.data(), 0.3}}, Fault::InconsistentTable},
      {{good, good}, {{nullptr, 0.3}}, Fault::InconsistentTable},
      {{good, good}, {{cells.data(), nan}}, Fault::BadCorrelation},
      {{good, good}, {{cells.data(), 1.5}}, Fault::BadCorrelation},
  };
  for (const auto& c : cases) {
    Influences f;
    EXPECT_EQ(Influences::Compute(c.items, c.pairs, 1, f), c.fault) << static_cast<int>(c.fault);
    EXPECT_EQ(f.statistics(), 0u);
  }
  Influences f;
  EXPECT_EQ(Influences::Compute({good, good}, {{cells.data(), 0.3}}, 1, f), Fault::None);
}

}  // namespace
