// SPDX-License-Identifier: MIT
// The library's statistics for weighted least squares, from the public
// headers only: the statistics in lavaan's order with their values, NACOV
// and its diagonal, the complete cases, and the faults.
//
// Sources: for two 0/1 items NACOV_rr / N is the delta-method variance of
// the fourfold table's coefficient with the thresholds from the same table
// (the two forms coincide for 2 x 2 tables), which ComputeTetrachoricPairs
// gives as se; the diagonal call's values are the full matrix's diagonal.
// Tolerance: 1e-9 relative for the identity, none for the diagonal.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "fenwold/acov.hpp"
#include "fenwold/tetrachoric.hpp"

namespace fenwold_test {
namespace {

using fenwold::AcovResult;
using fenwold::PolychoricOptions;
using fenwold::Status;
using fenwold::ThresholdsFrom;

constexpr std::int32_t kMissing = -1;

// Seeded ordinal scores of `items` items (item k of k % 3 + 2 categories)
// from one factor, a few missing.
std::vector<std::int32_t> Scores(std::size_t cases, std::size_t items, std::uint32_t seed,
                                 int everyMissing) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal;
  std::vector<std::int32_t> scores(cases * items);
  for (std::size_t c = 0; c < cases; ++c) {
    const double factor = normal(random);
    for (std::size_t i = 0; i < items; ++i) {
      const int categories = static_cast<int>(i % 3) + 2;
      const double latent = 0.7 * factor + 0.7 * normal(random);
      int category = static_cast<int>(std::floor((latent + 1.2) * categories / 2.4));
      category = std::max(0, std::min(categories - 1, category));
      scores[c * items + i] = everyMissing > 0 && random() % everyMissing == 0 ? kMissing
                                                                               : category;
    }
  }
  return scores;
}

PolychoricOptions ItemThresholds() {
  PolychoricOptions options;
  options.thresholds = ThresholdsFrom::Item;
  return options;
}

TEST(ComputeAcov, TwoZeroOneItemsGiveTheFourfoldVariance) {
  const std::size_t cases = 5000;
  std::vector<std::int32_t> scores = Scores(cases, 2, 3, 0);
  for (std::int32_t& score : scores) {
    score = score > 0 ? 1 : 0;
  }
  AcovResult acov;
  ASSERT_EQ(fenwold::ComputeAcov(scores.data(), cases, 2, kMissing, ItemThresholds(), false, acov),
            Status::Ok);
  ASSERT_EQ(acov.statistic.size(), 3u);  // two thresholds, one correlation
  EXPECT_FALSE(acov.statistic[0].correlation);
  EXPECT_TRUE(acov.statistic[2].correlation);
  ASSERT_EQ(acov.nacov.size(), 9u);
  std::vector<std::uint8_t> bytes(scores.begin(), scores.end());
  fenwold::TetrachoricPairs pairs;
  ASSERT_EQ(fenwold::ComputeTetrachoricPairs(bytes.data(), cases, 2, 9, {}, pairs), Status::Ok);
  const double se = pairs.estimate[0].se;
  EXPECT_NEAR(acov.nacov[8] / static_cast<double>(cases), se * se, 1e-9 * se * se);
  EXPECT_EQ(acov.estimate[2], pairs.estimate[0].r);
}

TEST(ComputeAcov, TheDiagonalIsTheMatrixsAndOnlyCompleteCasesCount) {
  const std::size_t cases = 3000;
  const std::size_t items = 5;
  const std::vector<std::int32_t> scores = Scores(cases, items, 7, 40);
  AcovResult full;
  ASSERT_EQ(
      fenwold::ComputeAcov(scores.data(), cases, items, kMissing, ItemThresholds(), false, full),
      Status::Ok);
  AcovResult diagonal;
  ASSERT_EQ(
      fenwold::ComputeAcov(scores.data(), cases, items, kMissing, ItemThresholds(), true, diagonal),
      Status::Ok);
  const std::size_t q = full.statistic.size();
  // Thresholds: 1 + 2 + 3 + 1 + 2, then 10 correlations.
  EXPECT_EQ(q, 9u + 10u);
  ASSERT_EQ(full.nacov.size(), q * q);
  ASSERT_EQ(diagonal.nacov.size(), q);
  for (std::size_t s = 0; s < q; ++s) {
    EXPECT_NEAR(diagonal.nacov[s], full.nacov[s * q + s], 1e-12 * full.nacov[s * q + s]) << s;
    for (std::size_t t = 0; t < q; ++t) {
      EXPECT_EQ(full.nacov[s * q + t], full.nacov[t * q + s]);
    }
  }
  EXPECT_GT(full.leftOut, 0u);
  EXPECT_EQ(full.cases + full.leftOut, cases);
  EXPECT_EQ(full.pairs.cases, full.cases);
  // The correlations in lavaan's order: (1,2), (1,3), ..., (2,3), ...
  EXPECT_EQ(full.statistic[9].item, 0u);
  EXPECT_EQ(full.statistic[9].other, 1u);
  EXPECT_EQ(full.statistic[13].item, 1u);
  EXPECT_EQ(full.statistic[13].other, 2u);
}

TEST(ComputeAcov, FaultsAreStatuses) {
  std::vector<std::int32_t> scores = Scores(200, 3, 5, 0);
  AcovResult acov;
  EXPECT_EQ(fenwold::ComputeAcov(scores.data(), 200, 3, kMissing, {}, false, acov),
            Status::InvalidOption);
  std::size_t bad = 99;
  std::vector<std::int32_t> constant = scores;
  for (std::size_t c = 0; c < 200; ++c) {
    constant[c * 3 + 1] = 4;
  }
  EXPECT_EQ(
      fenwold::ComputeAcov(constant.data(), 200, 3, kMissing, ItemThresholds(), false, acov, &bad),
      Status::InvalidValue);
  EXPECT_EQ(bad, 1u);
  std::vector<std::int32_t> none = scores;
  for (std::size_t c = 0; c < 200; ++c) {
    none[c * 3 + c % 3] = kMissing;
  }
  EXPECT_EQ(
      fenwold::ComputeAcov(none.data(), 200, 3, kMissing, ItemThresholds(), false, acov, &bad),
      Status::InvalidValue);
  EXPECT_EQ(bad, 3u);
}

}  // namespace
}  // namespace fenwold_test
