// SPDX-License-Identifier: MIT
// The library's polychoric calls from the public headers only: 0/1 scores
// give ComputeTetrachoricPairs's results bit for bit; every pair of ordinal
// scores (odd values, missing scores, a category first met late, a
// constant item) is the single-table call on its table counted here, with
// the pair's own or the items' thresholds; the items' categories, counts
// and thresholds; the faults as statuses.
//
// Sources: the tables and the items' counts are counted here by a plain
// loop; the expected estimates are EstimatePolychoricTable's on those
// tables (the calls share the core, so they must agree bit for bit).
// Tolerance: none.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fenwold/normal.hpp"
#include "fenwold/polychoric.hpp"
#include "fenwold/tetrachoric.hpp"

namespace fenwold_test {
namespace {

using fenwold::PolychoricOptions;
using fenwold::PolychoricPairs;
using fenwold::Status;
using fenwold::ThresholdsFrom;

constexpr std::int32_t kMissing = -999;

bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Seeded scores: item k takes k % 4 + 2 values spread out (negative, far
// apart), from a latent factor; item 2 its largest value only in the last
// tenth of the cases; item 3 constant; a few scores missing.
std::vector<std::int32_t> Scores(std::size_t cases, std::size_t items, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal;
  std::vector<std::int32_t> scores(cases * items);
  for (std::size_t c = 0; c < cases; ++c) {
    const double factor = normal(random);
    for (std::size_t i = 0; i < items; ++i) {
      const int categories = static_cast<int>(i % 4) + 2;
      const double latent = 0.6 * factor + 0.8 * normal(random);
      int category = static_cast<int>(std::floor((latent + 1.5) * categories / 3.0));
      category = std::max(0, std::min(categories - 1, category));
      if (i == 2 && category == categories - 1 && c < cases * 9 / 10) {
        category = categories - 2;
      }
      std::int32_t value = category * 7 - 5;
      if (i == 3) {
        value = 4;
      }
      scores[c * items + i] = random() % 20 == 0 ? kMissing : value;
    }
  }
  return scores;
}

TEST(ComputePolychoricPairs, ZeroOneScoresGiveTheTetrachoricResults) {
  const std::size_t cases = 3000;
  const std::size_t items = 6;
  std::vector<std::int32_t> scores = Scores(cases, items, 5);
  std::vector<std::uint8_t> bytes(scores.size());
  for (std::size_t k = 0; k < scores.size(); ++k) {
    scores[k] = scores[k] == kMissing ? kMissing : (scores[k] > 0 ? 1 : 0);
    bytes[k] = scores[k] == kMissing ? 9 : static_cast<std::uint8_t>(scores[k]);
  }
  fenwold::TetrachoricPairs tetrachoric;
  ASSERT_EQ(fenwold::ComputeTetrachoricPairs(bytes.data(), cases, items, 9, {}, tetrachoric),
            Status::Ok);
  for (const unsigned threads : {1u, 4u}) {
    PolychoricOptions options;
    options.threads = threads;
    PolychoricPairs pairs;
    ASSERT_EQ(
        fenwold::ComputePolychoricPairs(scores.data(), cases, items, kMissing, options, pairs),
        Status::Ok);
    ASSERT_EQ(pairs.estimate.size(), tetrachoric.estimate.size());
    for (std::size_t p = 0; p < pairs.estimate.size(); ++p) {
      const fenwold::PairEstimate& a = pairs.estimate[p];
      const fenwold::PairEstimate& b = tetrachoric.estimate[p];
      EXPECT_TRUE(Same(a.r, b.r) && Same(a.se, b.se) && a.status == b.status && a.n == b.n)
          << "pair " << p << ": " << a.r << " and " << b.r;
    }
  }
}

TEST(ComputePolychoricPairs, EveryPairIsTheSingleTableEstimate) {
  const std::size_t cases = 4000;
  const std::size_t items = 6;
  const std::vector<std::int32_t> scores = Scores(cases, items, 11);
  for (const ThresholdsFrom from : {ThresholdsFrom::Pair, ThresholdsFrom::Item}) {
    PolychoricOptions options;
    options.thresholds = from;
    options.threads = 3;
    PolychoricPairs pairs;
    ASSERT_EQ(
        fenwold::ComputePolychoricPairs(scores.data(), cases, items, kMissing, options, pairs),
        Status::Ok);
    // The items: their values in order, their counts.
    for (std::size_t i = 0; i < items; ++i) {
      std::vector<std::int32_t> values;
      for (std::size_t c = 0; c < cases; ++c) {
        if (scores[c * items + i] != kMissing) {
          values.push_back(scores[c * items + i]);
        }
      }
      std::vector<std::int32_t> distinct = values;
      std::sort(distinct.begin(), distinct.end());
      distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
      const fenwold::OrdinalItem& item = pairs.item[i];
      ASSERT_EQ(item.categories.size(), distinct.size()) << "item " << i;
      for (std::size_t k = 0; k < distinct.size(); ++k) {
        EXPECT_EQ(item.categories[k], distinct[k]);
        EXPECT_EQ(item.counts[k], static_cast<std::uint64_t>(
                                      std::count(values.begin(), values.end(), distinct[k])));
      }
      EXPECT_EQ(item.thresholds.size(), distinct.empty() ? 0 : distinct.size() - 1);
      EXPECT_EQ(item.scored, values.size());
    }
    // The pairs: their tables, and the single-table call on each.
    std::size_t p = 0;
    for (std::size_t i = 0; i < items; ++i) {
      for (std::size_t j = i + 1; j < items; ++j, ++p) {
        const auto& a = pairs.item[i].categories;
        const auto& b = pairs.item[j].categories;
        std::vector<std::uint32_t> table(a.size() * b.size(), 0);
        for (std::size_t c = 0; c < cases; ++c) {
          const std::int32_t x = scores[c * items + i];
          const std::int32_t y = scores[c * items + j];
          if (x != kMissing && y != kMissing) {
            const auto r = std::lower_bound(a.begin(), a.end(), x) - a.begin();
            const auto s = std::lower_bound(b.begin(), b.end(), y) - b.begin();
            ++table[static_cast<std::size_t>(r) * b.size() + static_cast<std::size_t>(s)];
          }
        }
        ASSERT_TRUE(
            std::equal(table.begin(), table.end(),
                       pairs.cells.begin() + static_cast<std::ptrdiff_t>(pairs.tableStart[p])))
            << "pair " << p;
        if (a.size() < 2 || b.size() < 2) {
          EXPECT_EQ(pairs.estimate[p].status, fenwold::PairStatus::ZeroMarginal);
          continue;
        }
        fenwold::TableEstimate single;
        ASSERT_EQ(fenwold::EstimatePolychoricTable(a.size(), b.size(), table.data(), options,
                                                   pairs.item[i].thresholds.data(),
                                                   pairs.item[j].thresholds.data(), single),
                  Status::Ok);
        EXPECT_TRUE(Same(pairs.estimate[p].r, single.estimate.r)) << "pair " << p;
        EXPECT_TRUE(Same(pairs.estimate[p].se, single.estimate.se)) << "pair " << p;
        EXPECT_EQ(pairs.estimate[p].status, single.estimate.status) << "pair " << p;
        EXPECT_EQ(pairs.rows[p], single.rows);
        EXPECT_EQ(pairs.columns[p], single.columns);
      }
    }
    const std::vector<double> matrix = fenwold::CorrelationMatrix(pairs);
    ASSERT_EQ(matrix.size(), items * items);
    EXPECT_TRUE(Same(matrix[0 * items + 1], pairs.estimate[0].r));
  }
}

TEST(ComputePolychoricPairs, FaultsAreStatuses) {
  std::vector<std::int32_t> scores;
  for (std::int32_t c = 0; c < 40; ++c) {
    scores.push_back(c % 3);
    scores.push_back(c);  // 40 distinct values: no ordinal item
  }
  PolychoricPairs pairs;
  std::size_t bad = 99;
  EXPECT_EQ(fenwold::ComputePolychoricPairs(scores.data(), 40, 2, kMissing, {}, pairs, &bad),
            Status::TooManyCategories);
  EXPECT_EQ(bad, 1u);
  EXPECT_TRUE(pairs.estimate.empty());
  PolychoricOptions bad_correction;
  bad_correction.correct = 2;
  EXPECT_EQ(fenwold::ComputePolychoricPairs(scores.data(), 40, 2, kMissing, bad_correction, pairs),
            Status::InvalidOption);
  // A flag set before the call stops it, with cases to read or none, pairs
  // to estimate or none.
  const std::atomic<bool> cancel{true};
  PolychoricOptions cancelled;
  cancelled.cancel = &cancel;
  for (const auto& [cases, items] :
       {std::pair<std::size_t, std::size_t>{40, 1}, {40, 2}, {0, 3}, {0, 1}, {0, 0}}) {
    EXPECT_EQ(
        fenwold::ComputePolychoricPairs(scores.data(), cases, items, kMissing, cancelled, pairs),
        Status::Cancelled)
        << cases << " cases, " << items << " items";
    EXPECT_TRUE(pairs.estimate.empty());
  }
  fenwold::TableEstimate single;
  const std::uint32_t one[2] = {3, 4};
  EXPECT_EQ(fenwold::EstimatePolychoricTable(1, 2, one, {}, nullptr, nullptr, single),
            Status::InvalidOption);
  PolychoricOptions items;
  items.thresholds = ThresholdsFrom::Item;
  const std::uint32_t four[4] = {3, 4, 5, 6};
  EXPECT_EQ(fenwold::EstimatePolychoricTable(2, 2, four, items, nullptr, nullptr, single),
            Status::InvalidOption);
  // Items' thresholds that are not finite, not increasing or beyond +-12
  // (a table of every cell observed once came back Ok as a table of no
  // coefficient, ZeroMarginal; the fuzzer found it): refused, the estimate
  // reset.  Within 12 they are estimated.
  const std::uint32_t table[15] = {7, 2, 7, 4, 1, 9867, 12224, 13571, 3, 5, 3, 7, 2, 14679, 8};
  const double first[2] = {-2.0, -1.5};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::array<double, 4> second;
    Status status;
  };
  const Case cases[] = {
      {"beyond 12", {9.3, 10.2, 11.2, 12.5}, Status::InvalidOption},
      {"below -12", {-12.5, 0.0, 0.5, 1.0}, Status::InvalidOption},
      {"not increasing", {-1.0, 0.5, 0.5, 1.0}, Status::InvalidOption},
      {"NaN", {-1.0, nan, 0.5, 1.0}, Status::InvalidOption},
      {"infinite",
       {-1.0, 0.0, 0.5, std::numeric_limits<double>::infinity()},
       Status::InvalidOption},
      {"within 12", {9.3, 10.2, 11.2, 12.0}, Status::Ok},
  };
  for (const Case& c : cases) {
    fenwold::TableEstimate estimate;
    estimate.rows = 99;
    EXPECT_EQ(
        fenwold::EstimatePolychoricTable(3, 5, table, items, first, c.second.data(), estimate),
        c.status)
        << c.what;
    if (c.status != Status::Ok) {
      EXPECT_TRUE(std::isnan(estimate.estimate.r)) << c.what;
      EXPECT_EQ(estimate.rows, 0u) << c.what;
      EXPECT_TRUE(estimate.thresholds1.empty() && estimate.thresholds2.empty()) << c.what;
    } else {
      EXPECT_NE(estimate.estimate.status, fenwold::PairStatus::ZeroMarginal) << c.what;
      EXPECT_EQ(estimate.rows, 3u) << c.what;
      EXPECT_EQ(estimate.columns, 5u) << c.what;
    }
  }
}

// A table of the most categories: the estimate's thresholds are all 15 of
// each such item (the pair's: Phi^-1 of the cumulative proportions of the
// rows, within 1e-12; the items': those given; joint: 15 increasing).  (The
// pointer once formed one past the end of the array of 15 is a finding of
// clang's UndefinedBehaviorSanitizer, not GCC's: the fuzz corpus's
// polychoric_table_sixteen_rows_thresholds is that case.)
TEST(EstimatePolychoricTable, SixteenCategoriesGiveFifteenThresholds) {
  std::vector<std::uint32_t> counts(16 * 3);
  for (std::size_t k = 0; k < counts.size(); ++k) {
    counts[k] = static_cast<std::uint32_t>(3 + (k * 7) % 11);
  }
  std::vector<double> items1(15);
  for (std::size_t k = 0; k < items1.size(); ++k) {
    items1[k] = -2 + 0.25 * static_cast<double>(k);
  }
  const double items2[2] = {-0.5, 0.5};
  for (const ThresholdsFrom from :
       {ThresholdsFrom::Pair, ThresholdsFrom::Item, ThresholdsFrom::Joint}) {
    PolychoricOptions options;
    options.thresholds = from;
    fenwold::TableEstimate estimate;
    ASSERT_EQ(fenwold::EstimatePolychoricTable(16, 3, counts.data(), options, items1.data(), items2,
                                               estimate),
              Status::Ok);
    ASSERT_EQ(estimate.rows, 16u);
    ASSERT_EQ(estimate.thresholds1.size(), 15u);
    ASSERT_EQ(estimate.thresholds2.size(), 2u);
    EXPECT_TRUE(std::is_sorted(estimate.thresholds1.begin(), estimate.thresholds1.end()));
    if (from == ThresholdsFrom::Item) {
      EXPECT_EQ(estimate.thresholds1, items1);
    }
    if (from == ThresholdsFrom::Pair) {
      double total = 0;
      for (const std::uint32_t count : counts) {
        total += count;
      }
      double below = 0;
      for (std::size_t r = 0; r < 15; ++r) {
        below += counts[r * 3] + counts[r * 3 + 1] + counts[r * 3 + 2];
        const double expected = fenwold::NormalQuantile(below / total);
        EXPECT_NEAR(estimate.thresholds1[r], expected, 1e-12 * (1 + std::fabs(expected))) << r;
      }
    }
  }
}

}  // namespace
}  // namespace fenwold_test
