// SPDX-License-Identifier: MIT
// The eight transpositions and reversals of a table give +-r and the same
// standard error bit for bit (polychoric.hpp), here for tables of exactly
// independent counts (n_ij N = n_i+ n_+j), whose coefficient is exactly 0
// without a root being sought: their standard error, too, is computed on
// the one canonical form.  The fuzzer found a 4 x 3 table of equal counts
// and its transpose 3 x 4 a unit in the last place apart.
//
// Source: the definition (a transposed table is the same two items in the
// other order).  Tolerance: none.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "polychoric/polychoric.hpp"

namespace fenwold_test {
namespace {

using fenwold::polychoric::Estimate;
using fenwold::polychoric::EstimatePolychoric;
using fenwold::polychoric::Options;
using fenwold::polychoric::Outcome;
using fenwold::polychoric::Thresholds;

bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Counts {
  int rows;
  int columns;
  std::vector<std::uint32_t> cells;
};

// The table with its rows and columns reversed as asked, then transposed.
Counts Transformed(const Counts& t, bool reverseRows, bool reverseColumns, bool transpose) {
  Counts out{transpose ? t.columns : t.rows, transpose ? t.rows : t.columns, t.cells};
  for (int i = 0; i < t.rows; ++i) {
    for (int j = 0; j < t.columns; ++j) {
      const int r = reverseRows ? t.rows - 1 - i : i;
      const int c = reverseColumns ? t.columns - 1 - j : j;
      const int at = transpose ? c * t.rows + r : r * t.columns + c;
      out.cells[at] = t.cells[i * t.columns + j];
    }
  }
  return out;
}

TEST(Transposition, IndependentTablesKeepTheirStandardErrorBitForBit) {
  // Row margins times column margins.
  const std::vector<std::uint32_t> rows = {1, 2, 3};
  const std::vector<std::uint32_t> columns = {1, 1, 2, 4, 2};
  Counts product{3, 5, {}};
  for (const std::uint32_t a : rows) {
    for (const std::uint32_t b : columns) {
      product.cells.push_back(97 * a * b);
    }
  }
  const Counts tables[] = {{4, 3, std::vector<std::uint32_t>(12, 4754)}, product};
  for (const Counts& table : tables) {
    for (const Thresholds estimand : {Thresholds::Pair, Thresholds::Joint}) {
      Options options;
      options.thresholds = estimand;
      const Estimate base = EstimatePolychoric({table.rows, table.columns, table.cells.data()},
                                               options);
      ASSERT_EQ(base.outcome, Outcome::Independent);
      ASSERT_EQ(base.r, 0.0);
      ASSERT_TRUE(std::isfinite(base.se));
      for (int k = 1; k < 8; ++k) {
        const Counts t = Transformed(table, (k & 1) != 0, (k & 2) != 0, (k & 4) != 0);
        const Estimate e = EstimatePolychoric({t.rows, t.columns, t.cells.data()}, options);
        EXPECT_EQ(e.outcome, Outcome::Independent)
            << table.rows << " x " << table.columns << " " << k;
        EXPECT_EQ(e.r, 0.0);
        EXPECT_TRUE(Same(e.se, base.se)) << table.rows << " x " << table.columns << " transform "
                                         << k << ": " << e.se << " against " << base.se;
      }
    }
  }
}

}  // namespace
}  // namespace fenwold_test
