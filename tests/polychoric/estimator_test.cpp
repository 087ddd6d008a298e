// SPDX-License-Identifier: MIT
// EstimatePolychoric's contract: invalid input, zero marginals, the exact
// limits and zeros of each estimand, the fourfold table through the exact
// method bit for bit, the correction, the item estimand against the pair
// estimand where they coincide and its own limit rule, the symmetries bit
// for bit, ItemThresholds, and no floating-point exception over a seeded
// sample of tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "exact/exact_tetrachoric.hpp"
#include "gaussian/univariate_normal.hpp"
#include "polychoric/estimates.hpp"
#include "polychoric/polychoric.hpp"

namespace {

using fenwold::polychoric::Estimate;
using fenwold::polychoric::EstimatePolychoric;
using fenwold::polychoric::ItemThresholds;
using fenwold::polychoric::Options;
using fenwold::polychoric::Outcome;
using fenwold::polychoric::Table;
using fenwold::polychoric::Thresholds;
using fenwold::polychoric::testing::Counts;
using fenwold::polychoric::testing::EstimateOf;
using fenwold::polychoric::testing::RaisedFlags;
using fenwold::polychoric::testing::SameBits;
using fenwold::polychoric::testing::Transforms;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr Thresholds kOwnThresholds[2] = {Thresholds::Pair, Thresholds::Joint};

// The table's own thresholds, as Pair returns them.
Counts WithOwnThresholds(Counts t) {
  const Estimate e = EstimateOf(t, Thresholds::Pair);
  t.thresholds1.assign(e.thresholds1, e.thresholds1 + t.rows - 1);
  t.thresholds2.assign(e.thresholds2, e.thresholds2 + t.columns - 1);
  return t;
}

TEST(PolychoricContract, InvalidInputGivesNothing) {
  const std::uint32_t cells[4] = {1, 2, 3, 4};
  const double increasing[1] = {0.0};
  const double nan[1] = {kNaN};
  const double far[1] = {12.5};
  struct Case {
    Table table;
    Options options;
  };
  Options item;
  item.thresholds = Thresholds::Item;
  item.itemThresholds1 = increasing;
  item.itemThresholds2 = increasing;
  Options badCorrection;
  badCorrection.correct = 1.5;
  Options nanCorrection;
  nanCorrection.correct = kNaN;
  Options noThresholds;
  noThresholds.thresholds = Thresholds::Item;
  Options nanThreshold = item;
  nanThreshold.itemThresholds2 = nan;
  Options farThreshold = item;
  farThreshold.itemThresholds1 = far;
  Options badEstimand;
  badEstimand.thresholds = static_cast<Thresholds>(7);
  const Case cases[] = {{{1, 4, cells}, {}},
                        {{2, 17, cells}, {}},
                        {{2, 2, nullptr}, {}},
                        {{2, 2, cells}, badCorrection},
                        {{2, 2, cells}, nanCorrection},
                        {{2, 2, cells}, noThresholds},
                        {{2, 2, cells}, nanThreshold},
                        {{2, 2, cells}, farThreshold},
                        {{2, 2, cells}, badEstimand}};
  for (const Case& c : cases) {
    const Estimate e = EstimatePolychoric(c.table, c.options);
    EXPECT_EQ(e.outcome, Outcome::InvalidInput);
    EXPECT_TRUE(std::isnan(e.r));
    EXPECT_TRUE(std::isnan(e.se));
  }
  // Item thresholds must increase.
  const double flat[2] = {0.5, 0.5};
  const std::uint32_t nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  Options unordered = item;
  unordered.itemThresholds1 = flat;
  unordered.itemThresholds2 = flat;
  EXPECT_EQ(EstimatePolychoric({3, 3, nine}, unordered).outcome, Outcome::InvalidInput);
}

TEST(PolychoricContract, FewerThanTwoObservedCategoriesHaveNoCoefficient) {
  // The second item constant in the pair's cases (one observed column),
  // and a table with no case at all.
  const Counts constant{3, 3, {0, 5, 0, 0, 7, 0, 0, 2, 0}, {-0.5, 0.5}, {-0.5, 0.5}};
  const Counts empty{2, 3, {0, 0, 0, 0, 0, 0}, {0.0}, {-0.5, 0.5}};
  for (const Thresholds which : {Thresholds::Pair, Thresholds::Item, Thresholds::Joint}) {
    for (const Counts& t : {constant, empty}) {
      const Estimate e = EstimateOf(t, which, 0.5);
      EXPECT_EQ(e.outcome, Outcome::ZeroMarginal);
      EXPECT_TRUE(std::isnan(e.r));
      EXPECT_TRUE(std::isnan(e.se));
      EXPECT_FALSE(e.corrected);  // a zero marginal is not corrected
    }
  }
  // Pair: the observed categories' thresholds, the three rows' two.
  const Estimate e = EstimateOf(constant, Thresholds::Pair);
  EXPECT_EQ(e.rows, 3);
  EXPECT_EQ(e.columns, 1);
  EXPECT_EQ(e.thresholds1[0], fenwold::gaussian::QuantileOfCounts(5, 9));
  EXPECT_EQ(e.thresholds1[1], fenwold::gaussian::QuantileOfCounts(12, 2));
}

TEST(PolychoricContract, StaircasesAreLimitsAndIndependenceIsExactlyZero) {
  // A monotone staircase with a row and a column of zeros between its
  // categories, its antitone mirror, and tables with n_ij N = n_i+ n_+j.
  const Counts staircase{4, 5, {30, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 6, 0, 0, 0, 0, 25}};
  const Counts antitone{3, 3, {0, 0, 9, 0, 4, 3, 11, 0, 0}};
  for (const Thresholds which : kOwnThresholds) {
    const Estimate up = EstimateOf(staircase, which);
    EXPECT_EQ(up.outcome, Outcome::Limit);
    EXPECT_EQ(up.r, 1.0);
    EXPECT_TRUE(std::isnan(up.se));
    EXPECT_EQ(up.rows, 3);  // the observed categories
    EXPECT_EQ(up.columns, 4);
    const Estimate down = EstimateOf(antitone, which);
    EXPECT_EQ(down.outcome, Outcome::Limit);
    EXPECT_EQ(down.r, -1.0);
  }
  const Counts independent{3, 4, {2, 4, 6, 8, 3, 6, 9, 12, 5, 10, 15, 20}};
  const Counts withEmptyRow{4, 3, {1, 2, 1, 0, 0, 0, 3, 6, 3, 2, 4, 2}};
  for (const Counts& t : {independent, withEmptyRow}) {
    for (const Thresholds which : kOwnThresholds) {
      const Estimate e = EstimateOf(t, which);
      EXPECT_EQ(e.outcome, Outcome::Independent);
      EXPECT_TRUE(SameBits(e.r, 0.0));
      EXPECT_TRUE(std::isfinite(e.se) && e.se > 0);
    }
  }
  {
    // Item with the table's own thresholds is Pair; with other thresholds
    // an independent table is not at 0, unless one item's are its own.
    const Counts own = WithOwnThresholds(independent);
    EXPECT_EQ(EstimateOf(own, Thresholds::Item).r, 0.0);
    Counts other = own;
    for (double& v : other.thresholds1) {
      v += 0.1;
    }
    const Estimate oneOwn = EstimateOf(other, Thresholds::Item);
    EXPECT_EQ(oneOwn.outcome, Outcome::Independent);
    EXPECT_EQ(oneOwn.r, 0.0);
    for (double& v : other.thresholds2) {
      v -= 0.1;
    }
    const Estimate neither = EstimateOf(other, Thresholds::Item);
    EXPECT_EQ(neither.outcome, Outcome::Interior);
    EXPECT_NE(neither.r, 0.0);
    EXPECT_LT(std::fabs(neither.r), 0.2);
  }
}

TEST(PolychoricContract, FourfoldTablesAreTheExactMethodsBitForBit) {
  const std::vector<std::vector<std::uint32_t>> tables = {
      {40, 10, 12, 38}, {1, 4000000000u, 3000000000u, 1}, {5, 0, 7, 9}, {0, 3, 4, 0},
      {12, 6, 8, 4},    {4294967295u, 1, 2, 4294967295u}};
  for (const std::vector<std::uint32_t>& cells : tables) {
    const fenwold::exact::ExactEstimate x = fenwold::exact::EstimateExact(cells[0], cells[1],
                                                                          cells[2], cells[3]);
    for (const Thresholds which : kOwnThresholds) {
      const Estimate e = EstimateOf(Counts{2, 2, cells, {}, {}}, which);
      EXPECT_TRUE(SameBits(e.r, x.r));
      EXPECT_TRUE(SameBits(e.se, x.se));
      EXPECT_TRUE(SameBits(e.thresholds1[0], x.threshold1));
      EXPECT_TRUE(SameBits(e.thresholds2[0], x.threshold2));
    }
    // The same fourfold table inside a 3 x 4 with empty categories.
    const Counts padded{3, 4, {0, 0, 0, 0, cells[0], 0, cells[1], 0, cells[2], 0, cells[3], 0}};
    const Estimate e = EstimateOf(padded, Thresholds::Pair);
    EXPECT_TRUE(SameBits(e.r, x.r));
    EXPECT_TRUE(SameBits(e.se, x.se));
    EXPECT_EQ(e.rows, 2);
    EXPECT_EQ(e.columns, 2);
    // Item with the table's own thresholds: the exact method too.
    const Estimate i = EstimateOf(WithOwnThresholds(Counts{2, 2, cells, {}, {}}), Thresholds::Item);
    EXPECT_TRUE(SameBits(i.r, x.r));
  }
  // The statuses of the exact method stay.
  EXPECT_EQ(EstimateOf(Counts{2, 2, {5, 0, 7, 9}}, Thresholds::Pair).outcome,
            Outcome::OneEmptyCell);
  EXPECT_EQ(EstimateOf(Counts{2, 2, {0, 3, 4, 0}}, Thresholds::Joint).outcome,
            Outcome::TwoEmptyCells);
}

TEST(PolychoricContract, CorrectionFillsTheObservedCategoriesEmptyCells) {
  // A staircase (a limit uncorrected) with a row of zeros the correction
  // must not fill.
  const Counts t{4, 3, {20, 5, 0, 0, 0, 0, 0, 18, 4, 0, 0, 30}};
  const Estimate plain = EstimateOf(t, Thresholds::Pair);
  ASSERT_EQ(plain.outcome, Outcome::Limit);
  const Estimate corrected = EstimateOf(t, Thresholds::Pair, 0.5);
  EXPECT_TRUE(corrected.corrected);
  EXPECT_EQ(corrected.outcome, Outcome::Interior);
  EXPECT_GT(corrected.r, 0.9);
  EXPECT_LT(corrected.r, 1.0);
  EXPECT_EQ(corrected.rows, 3);
  // Thresholds from the corrected margins: rows 25.5, 22.5, 31, columns
  // 21, 23.5, 34.5 (three filled cells).
  EXPECT_EQ(corrected.thresholds1[0], fenwold::gaussian::QuantileOfCounts(25.5, 53.5));
  EXPECT_EQ(corrected.thresholds2[1], fenwold::gaussian::QuantileOfCounts(44.5, 34.5));
  // A correction of 1 is the table with ones in its empty cells.
  const Estimate byOne = EstimateOf(t, Thresholds::Pair, 1.0);
  const Estimate ones = EstimateOf(Counts{3, 3, {20, 5, 1, 1, 18, 4, 1, 1, 30}}, Thresholds::Pair);
  EXPECT_NEAR(byOne.r, ones.r, 1e-14);
  EXPECT_NEAR(byOne.se, ones.se, 1e-13 * ones.se);
  // A table without an empty cell is not corrected; a fourfold one goes
  // to the exact method with the filled cell.
  const Estimate full = EstimateOf(Counts{3, 3, {5, 2, 1, 2, 6, 2, 1, 3, 7}}, Thresholds::Pair,
                                   0.5);
  EXPECT_FALSE(full.corrected);
  const Estimate fourfold = EstimateOf(Counts{2, 2, {5, 0, 7, 9}}, Thresholds::Pair, 0.25);
  EXPECT_TRUE(fourfold.corrected);
  EXPECT_TRUE(SameBits(fourfold.r, fenwold::exact::EstimateExact(5, 0.25, 7, 9).r));
  // Item: the observed categories only; the thresholds stay the items'.
  const Counts item{3, 3, {10, 0, 0, 0, 0, 0, 0, 3, 12}, {-0.4, 0.3}, {-0.6, 0.2}};
  const Estimate e = EstimateOf(item, Thresholds::Item, 0.5);
  EXPECT_TRUE(e.corrected);
  EXPECT_EQ(e.thresholds1[0], -0.4);
  EXPECT_EQ(e.thresholds2[1], 0.2);
  EXPECT_EQ(e.outcome, Outcome::Interior);
}

TEST(PolychoricContract, ItemEqualsPairWithTheTablesOwnThresholds) {
  // With complete data the items' thresholds are the pair's: the same
  // estimate bit for bit; one unit in the last place away (the general
  // path), within rounding.
  const std::vector<Counts> tables = {
      {3, 4, {30, 12, 4, 1, 9, 40, 22, 6, 2, 11, 35, 28}},
      {5, 5, {412, 230, 98, 31,  5,   240, 420, 330, 150, 31,  101, 322, 520,
              390, 120, 30, 150, 380, 560, 330, 6,   35,  140, 350, 620}},
      {2, 2, {70, 20, 15, 95}},
      {3, 3, {1, 0, 0, 0, 7, 2, 0, 0, 9}}};  // a staircase: +1
  for (const Counts& t : tables) {
    const Estimate pair = EstimateOf(t, Thresholds::Pair);
    const Counts own = WithOwnThresholds(t);
    const Estimate item = EstimateOf(own, Thresholds::Item);
    EXPECT_TRUE(SameBits(item.r, pair.r));
    EXPECT_TRUE(SameBits(item.se, pair.se));
    Counts nudged = own;
    for (double& v : nudged.thresholds1) {
      v = std::nextafter(v, 1.0);
    }
    const Estimate general = EstimateOf(nudged, Thresholds::Item);
    EXPECT_NEAR(general.r, pair.r, 1e-14);
    if (std::isfinite(pair.se)) {
      EXPECT_NEAR(general.se, pair.se, 1e-12 * pair.se);
    }
  }
}

TEST(PolychoricContract, ItemLimitsFollowTheLikelihood) {
  // A staircase against the items' margins: thresholds that put every
  // count's categories on the line x = y, and L rising to 1 (the corner
  // (0.4, 0.3) leads, between cells with counts on its diagonal only).
  const Counts staircase{3, 3, {20, 0, 0, 4, 15, 0, 0, 0, 30}, {-0.9, 0.4}, {-0.7, 0.3}};
  const Estimate up = EstimateOf(staircase, Thresholds::Item);
  EXPECT_EQ(up.outcome, Outcome::Limit);
  EXPECT_EQ(up.r, 1.0);
  EXPECT_TRUE(std::isnan(up.se));
  // Reversed rows: -1.
  const Counts reversed{3, 3, {0, 0, 30, 4, 15, 0, 20, 0, 0}, {-0.4, 0.9}, {-0.7, 0.3}};
  EXPECT_EQ(EstimateOf(reversed, Thresholds::Item).r, -1.0);
  // A count in a cell whose categories miss the line x = y (row
  // (-inf, -0.9] against column (0.3, inf)): L(1) = -inf, inside.
  const Counts missing{3, 3, {20, 0, 2, 4, 15, 0, 0, 0, 30}, {-0.9, 0.4}, {-0.7, 0.3}};
  const Estimate inside = EstimateOf(missing, Thresholds::Item);
  EXPECT_EQ(inside.outcome, Outcome::Interior);
  EXPECT_LT(inside.r, 1.0);
  // One empty cell (a limit for Pair): the counts pull L back from 1.
  const Counts pulled{2, 2, {10, 0, 400, 10}, {-1.0}, {0.0}};
  const Estimate back = EstimateOf(pulled, Thresholds::Item);
  EXPECT_EQ(back.outcome, Outcome::Interior);
  EXPECT_LT(back.r, 0.0);
  // ... and where they do not, the limit.
  const Counts kept{2, 2, {10, 0, 4, 10}, {-1.0}, {0.0}};
  EXPECT_EQ(EstimateOf(kept, Thresholds::Item).outcome, Outcome::Limit);
}

TEST(PolychoricContract, TranspositionsAndReversalsAreExact) {
  std::vector<Counts> tables = {
      {3, 4, {30, 12, 4, 1, 9, 40, 22, 6, 2, 11, 35, 28}},
      {4, 3, {1, 2, 1, 0, 0, 0, 3, 6, 3, 2, 4, 2}},  // independent, a zero row
      {3, 3, {4000000000u, 500000000u, 0, 1, 4000000000u, 0, 0, 0, 4000000000u}},
      {5, 2, {0, 9, 1, 7, 5, 5, 8, 1, 12, 0}},
      {3, 3, {3, 9, 3, 5, 0, 5, 3, 9, 3}}};  // symmetric: exactly 0
  Counts item = tables[0];
  item.thresholds1 = {-0.9, 0.1};
  item.thresholds2 = {-1.2, -0.1, 0.8};
  tables.push_back(item);
  // A 16 x 16 table of small counts.
  Counts big{16, 16, {}};
  std::mt19937 engine(16);
  for (int i = 0; i < 16; ++i) {
    for (int j = 0; j < 16; ++j) {
      const int d = i - j;
      big.cells.push_back(static_cast<std::uint32_t>(
          std::uniform_int_distribution<int>(0, d * d < 9 ? 40 : 2)(engine)));
    }
  }
  tables.push_back(big);
  for (const Counts& t : tables) {
    const Thresholds kinds[3] = {Thresholds::Pair, Thresholds::Joint, Thresholds::Item};
    for (const Thresholds which : kinds) {
      if ((which == Thresholds::Item) != !t.thresholds1.empty()) {
        continue;
      }
      const Estimate base = EstimateOf(t, which);
      for (const auto& [table, sign, transposed, reverseRows, reverseColumns] : Transforms(t)) {
        const Estimate e = EstimateOf(table, which);
        EXPECT_EQ(e.outcome, base.outcome);
        EXPECT_TRUE(SameBits(e.r, sign * base.r) || (e.r == 0 && base.r == 0))
            << e.r << " vs " << base.r;
        EXPECT_TRUE(SameBits(e.se, base.se)) << e.se << " vs " << base.se;
        if (which == Thresholds::Joint && base.outcome == Outcome::Interior) {
          // The estimated thresholds follow the transform.
          const double* first = transposed ? base.thresholds2 : base.thresholds1;
          for (int k = 0; k + 1 < e.rows; ++k) {
            const double expected = reverseRows ? -first[e.rows - 2 - k] : first[k];
            EXPECT_TRUE(SameBits(e.thresholds1[k], expected) ||
                        (e.thresholds1[k] == 0 && expected == 0));
          }
        }
      }
    }
  }
  EXPECT_EQ(EstimateOf(tables[4], Thresholds::Pair).r, 0.0);
}

TEST(PolychoricContract, ItemThresholdsFromCategoryCounts) {
  const std::uint64_t counts[5] = {12, 0, 40, 7, 1};
  double out[4];
  ItemThresholds(counts, 5, out);
  EXPECT_EQ(out[0], fenwold::gaussian::QuantileOfCounts(12, 48));
  EXPECT_EQ(out[1], out[0]);  // an empty category repeats the threshold
  EXPECT_EQ(out[2], fenwold::gaussian::QuantileOfCounts(52, 8));
  EXPECT_EQ(out[3], fenwold::gaussian::QuantileOfCounts(59, 1));
  // Reversed categories negate every threshold bit for bit.
  const std::uint64_t reversed[5] = {1, 7, 40, 0, 12};
  double back[4];
  ItemThresholds(reversed, 5, back);
  for (int k = 0; k < 4; ++k) {
    EXPECT_TRUE(SameBits(back[k], -out[3 - k]));
  }
  // The pair's thresholds of a table are its margins' item thresholds.
  const Counts t{3, 3, {5, 2, 1, 2, 6, 2, 1, 3, 7}};
  const Estimate e = EstimateOf(t, Thresholds::Pair);
  const std::uint64_t rows[3] = {8, 10, 11};
  double fromRows[2];
  ItemThresholds(rows, 3, fromRows);
  EXPECT_TRUE(SameBits(fromRows[0], e.thresholds1[0]));
  EXPECT_TRUE(SameBits(fromRows[1], e.thresholds1[1]));
  double invalid[2] = {0, 0};
  ItemThresholds(nullptr, 3, invalid);
  EXPECT_TRUE(std::isnan(invalid[0]));
}

TEST(PolychoricContract, NoFloatingPointExceptionOverASeededSample) {
  // Tables of every shape from 2 x 2 to 16 x 16 with counts from 0 to
  // 2^32 - 1, sparse and dense, and random item thresholds.
  std::mt19937_64 engine(20240717);
  std::uniform_int_distribution<int> side(2, 16);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int interior = 0;
  for (int trial = 0; trial < 400; ++trial) {
    Counts t{side(engine), side(engine), {}};
    const double scale = std::exp(unit(engine) * std::log(4294967295.0));
    const double sparsity = unit(engine);
    for (int k = 0; k < t.rows * t.columns; ++k) {
      const double u = unit(engine);
      t.cells.push_back(u < sparsity ? 0u : static_cast<std::uint32_t>(scale * unit(engine)));
    }
    double last = -3.0;
    for (int i = 0; i + 1 < t.rows; ++i) {
      last += 0.05 + unit(engine);
      t.thresholds1.push_back(last);
    }
    last = -2.5;
    for (int j = 0; j + 1 < t.columns; ++j) {
      last += 0.05 + unit(engine);
      t.thresholds2.push_back(last);
    }
    for (const Thresholds which : {Thresholds::Pair, Thresholds::Item, Thresholds::Joint}) {
      if (which == Thresholds::Joint && t.rows * t.columns > 64) {
        continue;  // (the joint estimate of the largest tables is slow)
      }
      Estimate e{};
      const int raised = RaisedFlags([&] { e = EstimateOf(t, which, trial % 3 == 0 ? 0.5 : 0.0); });
      EXPECT_EQ(raised, 0) << "trial " << trial;
      if (e.outcome != Outcome::ZeroMarginal) {
        EXPECT_GE(e.r, -1.0);
        EXPECT_LE(e.r, 1.0);
      }
      if (e.outcome == Outcome::Interior) {
        ++interior;
        EXPECT_TRUE(std::isfinite(e.se) || std::fabs(e.r) == 1.0) << "trial " << trial;
      }
    }
  }
  EXPECT_GT(interior, 300);
}

}  // namespace
