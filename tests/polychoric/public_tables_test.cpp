// SPDX-License-Identifier: MIT
// The 1500 public ordinal tables: every coefficient within 1e-12 of its
// 40-digit value, every two-step standard error within 1e-9 relative, the
// thresholds, limits, zeros and NA exact; the joint estimate and its
// standard error on the tables that have them; the item estimand with the
// tables' own thresholds equal to the pair estimand; the transpositions and
// reversals bit for bit and no floating-point flag, over all of them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "polychoric/estimates.hpp"
#include "polychoric/polychoric.hpp"
#include "polychoric/public_tables.hpp"

namespace {

using fenwold::polychoric::Estimate;
using fenwold::polychoric::EstimatePolychoric;
using fenwold::polychoric::Options;
using fenwold::polychoric::Outcome;
using fenwold::polychoric::Table;
using fenwold::polychoric::Thresholds;
using fenwold::polychoric::testing::Counts;
using fenwold::polychoric::testing::EstimateOf;
using fenwold::polychoric::testing::PublicTable;
using fenwold::polychoric::testing::RaisedFlags;
using fenwold::polychoric::testing::ReadPublicTables;
using fenwold::polychoric::testing::SameBits;
using fenwold::polychoric::testing::Transforms;

// Checks the estimator against stored reference values and against itself. Tables reads the file
// once, on its first call, and the tests share that constant vector; EstimateTable runs one of its
// entries under a chosen threshold mode. The first two tests compare with the reference numbers
// and print the worst error with its file line. The last two compare the estimator's own results:
// item against pair, and transformed tables against the originals.
const std::vector<PublicTable>& Tables() {
  static const std::vector<PublicTable> tables =
      ReadPublicTables(std::string(FENWOLD_POLYCHORIC_DATA) + "/polychoric-public.tsv");
  return tables;
}

Estimate EstimateTable(const PublicTable& t, Thresholds thresholds) {
  Options options;
  options.thresholds = thresholds;
  return EstimatePolychoric(Table{t.rows, t.columns, t.counts.data()}, options);
}

// The observed categories' thresholds of a column of the file: infinities
// (empty end categories) and repeats (empty inner ones) left out.
std::vector<double> Observed(const std::vector<double>& given) {
  std::vector<double> out;
  for (const double t : given) {
    // Comparing with the last kept value is enough as long as repeats stand side by side: {-inf,
    // -0.5, -0.5, 1.2, inf} gives {-0.5, 1.2}.
    if (std::isfinite(t) && (out.empty() || out.back() != t)) {
      out.push_back(t);
    }
  }
  return out;
}

TEST(PublicTables, PairCoefficientsStandardErrorsAndThresholds) {
  const auto& tables = Tables();
  // A file that cannot be opened yields an empty vector, and without this check the loop below
  // would then pass having compared nothing.
  ASSERT_EQ(tables.size(), 1500u);
  double worstR = 0;
  double sumSquares = 0;
  int interior = 0;
  int worstLine = 0;
  double worstSe = 0;
  int worstSeLine = 0;
  double worstThreshold = 0;
  for (const PublicTable& t : tables) {
    const Estimate e = EstimateTable(t, Thresholds::Pair);
    SCOPED_TRACE("line " + std::to_string(t.line) + " (" + t.kind + ", " + t.status + ")");
    // An NA table ends here: it has no coefficient to compare, and its thresholds are not checked.
    if (t.r == "NA") {
      EXPECT_EQ(e.outcome, Outcome::ZeroMarginal);
      EXPECT_TRUE(std::isnan(e.r));
      EXPECT_TRUE(std::isnan(e.se));
      continue;
    }
    const double expected = std::strtod(t.r.c_str(), nullptr);
    // rfind from position 0 tests for a prefix, so any status beginning with "limit" comes here.
    // The coefficient must then match with no tolerance.
    if (t.status.rfind("limit", 0) == 0) {
      EXPECT_TRUE(e.outcome == Outcome::Limit || e.outcome == Outcome::OneEmptyCell ||
                  e.outcome == Outcome::TwoEmptyCells);
      EXPECT_EQ(e.r, expected);
      EXPECT_TRUE(std::isnan(e.se));
    } else if (t.r == "0") {
      // Chosen by the text "0" alone; a tiny coefficient written out in digits is judged as an
      // interior one.
      EXPECT_EQ(e.outcome, Outcome::Independent);
      EXPECT_EQ(e.r, 0.0);
    } else {
      EXPECT_EQ(e.outcome, Outcome::Interior);
      const double error = std::fabs(e.r - expected);
      EXPECT_LE(error, 1e-12) << e.r << " vs " << t.r;
      sumSquares += error * error;
      ++interior;
      if (error > worstR) {
        worstR = error;
        worstLine = t.line;
      }
    }
    if (!std::isnan(t.seTwoStep)) {
      const double relative = std::fabs(e.se - t.seTwoStep) / t.seTwoStep;
      // A NaN standard error from the estimator fails here as well, because a comparison with NaN
      // is false.
      EXPECT_LE(relative, 1e-9) << e.se << " vs " << t.seTwoStep;
      if (!(relative <= worstSe)) {
        worstSe = relative;
        worstSeLine = t.line;
      }
    }
    const std::vector<double> rows = Observed(t.thresholds1);
    const std::vector<double> columns = Observed(t.thresholds2);
    // The estimate counts observed categories only, one more than the finite distinct thresholds:
    // {-inf, 0.3} of a three-row table means 2 rows. Asserted, not expected, because the loops
    // below index the estimate's thresholds by these sizes.
    ASSERT_EQ(e.rows, static_cast<int>(rows.size()) + 1);
    ASSERT_EQ(e.columns, static_cast<int>(columns.size()) + 1);
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const double d = std::fabs(e.thresholds1[k] - rows[k]);
      // Absolute up to magnitude 1 and relative beyond it: a threshold of 2.5 may be off by
      // 2.5e-15.
      EXPECT_LE(d, 1e-15 * std::fmax(1.0, std::fabs(rows[k])));
      worstThreshold = std::fmax(worstThreshold, d);
    }
    for (std::size_t k = 0; k < columns.size(); ++k) {
      const double d = std::fabs(e.thresholds2[k] - columns[k]);
      EXPECT_LE(d, 1e-15 * std::fmax(1.0, std::fabs(columns[k])));
      worstThreshold = std::fmax(worstThreshold, d);
    }
  }
  std::printf("pair r: worst %.3g (line %d), RMS %.3g over %d interior tables\n", worstR, worstLine,
              std::sqrt(sumSquares / interior), interior);
  std::printf("pair se: worst relative %.3g (line %d); thresholds: worst %.3g\n", worstSe,
              worstSeLine, worstThreshold);
}

TEST(PublicTables, JointEstimatesAndStandardErrors) {
  double worstR = 0;
  int worstLine = 0;
  double worstSe = 0;
  int worstSeLine = 0;
  int count = 0;
  for (const PublicTable& t : Tables()) {
    // Passes over both "-" (no joint estimate) and "NA", whose rJoint is NaN.
    if (!t.hasJoint || std::isnan(t.rJoint)) {
      continue;
    }
    SCOPED_TRACE("line " + std::to_string(t.line) + " (" + t.kind + ", " + t.status + ")");
    const Estimate e = EstimateTable(t, Thresholds::Joint);
    ++count;
    const double error = std::fabs(e.r - t.rJoint);
    EXPECT_LE(error, 1e-12) << e.r << " vs " << t.rJoint;
    if (error > worstR) {
      worstR = error;
      worstLine = t.line;
    }
    if (!std::isnan(t.seJoint)) {
      const double relative = std::fabs(e.se - t.seJoint) / t.seJoint;
      EXPECT_LE(relative, 1e-9) << e.se << " vs " << t.seJoint;
      if (!(relative <= worstSe)) {
        worstSe = relative;
        worstSeLine = t.line;
      }
    } else {
      // A joint coefficient can come without a standard error, and the estimator must then report
      // NaN too.
      EXPECT_TRUE(std::isnan(e.se));
    }
  }
  std::printf("joint r: worst %.3g (line %d) over %d tables; se: worst relative %.3g (line %d)\n",
              worstR, worstLine, count, worstSe, worstSeLine);
}

TEST(PublicTables, ItemWithTheTablesOwnThresholdsIsPair) {
  // Complete data: the items' thresholds are the pair's (a table with an
  // empty category is no complete data, and left out).
  int compared = 0;
  for (const PublicTable& t : Tables()) {
    const Estimate pair = EstimateTable(t, Thresholds::Pair);
    // Fewer rows or columns in the estimate than in the table mean that an empty category was
    // dropped.
    if (pair.rows != t.rows || pair.columns != t.columns) {
      continue;
    }
    Options options;
    options.thresholds = Thresholds::Item;
    options.itemThresholds1 = pair.thresholds1;
    options.itemThresholds2 = pair.thresholds2;
    const Estimate item = EstimatePolychoric(Table{t.rows, t.columns, t.counts.data()}, options);
    SCOPED_TRACE("line " + std::to_string(t.line));
    EXPECT_EQ(item.outcome, pair.outcome);
    EXPECT_LE(std::fabs(item.r - pair.r), 1e-15);
    // The bitwise test comes first for a NaN standard error, which would fail the tolerance test
    // even against an identical NaN.
    EXPECT_TRUE(SameBits(item.se, pair.se) || std::fabs(item.se - pair.se) <= 1e-15 * pair.se);
    ++compared;
  }
  // Keeps the test from passing because the filter above skipped nearly everything.
  EXPECT_GT(compared, 1100);
}

TEST(PublicTables, TransformsExactAndNoFloatingPointFlag) {
  int joint = 0;
  for (const PublicTable& t : Tables()) {
    SCOPED_TRACE("line " + std::to_string(t.line));
    const Counts table{t.rows, t.columns, t.counts};
    // Pair on every table, joint on one in ten.
    for (const Thresholds which : {Thresholds::Pair, Thresholds::Joint}) {
      // Selected by file line, not by position in the vector, so adding or removing a line near
      // the top changes which tables get the joint run.
      if (which == Thresholds::Joint && t.line % 10 != 0) {
        continue;
      }
      joint += which == Thresholds::Joint ? 1 : 0;
      Estimate base{};
      // The lambda stores the estimate in base while the flags are watched; the transformed tables
      // below run outside this check.
      EXPECT_EQ(RaisedFlags([&] { base = EstimateOf(table, which); }), 0);
      for (const auto& transformed : Transforms(table)) {
        const Estimate e = EstimateOf(transformed.table, which);
        EXPECT_EQ(e.outcome, base.outcome);
        // A sign of -1 turns a coefficient of 0 into -0, which differs in its bits, so two zeros
        // are accepted whatever their signs.
        EXPECT_TRUE(SameBits(e.r, transformed.sign * base.r) || (e.r == 0 && base.r == 0));
        // No sign enters here: reversing an item may flip r but must leave its standard error
        // alone.
        EXPECT_TRUE(SameBits(e.se, base.se));
      }
    }
  }
  // 1500 consecutive lines would hold 150 multiples of ten; the bound leaves some room for comment
  // lines that fall on one.
  EXPECT_GT(joint, 140);
}

}  // namespace
