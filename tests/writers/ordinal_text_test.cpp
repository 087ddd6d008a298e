// SPDX-License-Identifier: MIT
// The pairs format of tables of any size and the thresholds format, from
// hand-made tables and estimates: the table as estimated (observed
// categories, or the items' whole categories), the thresholds of each
// item, NA where there is none, and the items' cumulative counts.
//
// Sources: the expected texts follow the formats' definitions by hand; the
// thresholds are the library's own quantiles (any double, written
// shortest).  Tolerance: none.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/contingency_tables.hpp"
#include "engine/pair_estimates.hpp"
#include "engine/pair_sums.hpp"
#include "writers/pairs_text.hpp"
#include "writers/thresholds_text.hpp"

namespace fenwold_test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Items a (categories 1, 2, 3) and b (categories 0, 5), one pair: its 3 x
// 2 table has an empty middle row.
fenwold::PairTables Tables() {
  fenwold::PairTables tables;
  tables.items = 2;
  tables.cases = 12;
  tables.ones = {0, 0};
  tables.scored = {10, 11};
  tables.categoryStart = {0, 3, 5};
  tables.categoryValue = {1, 2, 3, 0, 5};
  tables.categoryCount = {4, 1, 5, 6, 5};
  tables.counts = fenwold::ContingencyTables::ItemPairs({3, 2});
  const std::uint32_t cells[6] = {3, 1, 0, 0, 2, 3};
  std::copy(cells, cells + 6, tables.counts.cells(0));
  return tables;
}

TEST(OrdinalPairsText, ShowsTheTableAsEstimatedAndItsThresholds) {
  const fenwold::PairTables tables = Tables();
  fenwold::PairEstimate estimate{0.5, 0.25, kNaN, kNaN, 9, fenwold::PairStatus::Ok};
  fenwold::PairThresholdSet thresholds;
  thresholds.rows = {2};
  thresholds.columns = {2};
  thresholds.start = {0, 3};
  thresholds.values = {-0.5, 0.125, kNaN};
  EXPECT_EQ(fenwold::OrdinalPairsText({"a", "b"}, tables.counts, {estimate}, thresholds, false),
            "item1,item2,n,rows,columns,r,se,status,table,thresholds1,thresholds2\n"
            "a,b,9,2,2,0.5,0.25,ok,3 1/2 3,-0.5,0.125\n");
  // With the items' thresholds the table is the items' whole, and so are
  // the thresholds.
  thresholds.rows = {3};
  thresholds.values = {-0.5, 0.25, 0.125};
  EXPECT_EQ(fenwold::OrdinalPairsText({"a", "b"}, tables.counts, {estimate}, thresholds, true),
            "item1,item2,n,rows,columns,r,se,status,table,thresholds1,thresholds2\n"
            "a,b,9,3,2,0.5,0.25,ok,3 1/0 0/2 3,-0.5 0.25,0.125\n");
  // No coefficient: NA for the numbers and the thresholds.
  estimate = {kNaN, kNaN, kNaN, kNaN, 9, fenwold::PairStatus::ZeroMarginal};
  thresholds.rows = {0};
  thresholds.columns = {0};
  EXPECT_EQ(fenwold::OrdinalPairsText({"a", "b"}, tables.counts, {estimate}, thresholds, false),
            "item1,item2,n,rows,columns,r,se,status,table,thresholds1,thresholds2\n"
            "a,b,9,2,2,NA,NA,zero marginal,3 1/2 3,NA,NA\n");
}

TEST(ThresholdsText, CumulatesEachItemsCategories) {
  const fenwold::PairTables tables = Tables();
  const fenwold::ItemThresholdSet thresholds = fenwold::ItemThresholdsOf(tables);
  ASSERT_EQ(thresholds.values.size(), 3u);
  const auto shortest = [](double value) { return fenwold::ShortestNumber(value); };
  EXPECT_EQ(fenwold::ThresholdsText({"a", "b"}, tables, thresholds),
            "item,k,category,n,cumulative,threshold\n"
            "a,1,1,10,4," +
                shortest(thresholds.values[0]) + "\n" +
                "a,2,2,10,5,0\n" +  // half the cases: exactly 0
                "b,1,0,11,6," + shortest(thresholds.values[2]) + "\n");
  EXPECT_LT(thresholds.values[0], 0);
  EXPECT_GT(thresholds.values[2], 0);
}

}  // namespace
}  // namespace fenwold_test
