// SPDX-License-Identifier: MIT
// The library's single-table call over the 1500 public R x C tables with
// their 40-digit values: the two-step estimate (ThresholdsFrom::Pair) and
// the joint one where the set has it, each r within 1e-12 and each
// standard error within 1e-9 relative; limits, zeros and NA exact.
//
// Sources: tests/polychoric/data/polychoric-public.tsv (50-digit
// arithmetic; its README).  Tolerance: as above.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fenwold/polychoric.hpp"
#include "support/polychoric_public_tables.hpp"

namespace fenwold_test {
namespace {

void ExpectValue(const std::string& expectedR, const std::string& expectedSe,
                 const fenwold::PairEstimate& estimate) {
  if (expectedR == "NA") {
    EXPECT_TRUE(std::isnan(estimate.r));
  } else if (expectedR == "1" || expectedR == "-1" || expectedR == "0") {
    EXPECT_EQ(estimate.r, std::stod(expectedR));
  } else {
    EXPECT_NEAR(estimate.r, std::stod(expectedR), 1e-12);
  }
  if (expectedSe == "NA") {
    EXPECT_TRUE(std::isnan(estimate.se));
  } else {
    const double se = std::stod(expectedSe);
    EXPECT_NEAR(estimate.se, se, 1e-9 * se);
  }
}

TEST(EstimatePolychoricTable, EveryPublicTableToItsFortyDigitValue) {
  const std::vector<PublicOrdinalTable> tables = ReadPublicOrdinalTables(FENWOLD_POLYCHORIC_DATA);
  ASSERT_EQ(tables.size(), 1500u);
  std::size_t joint = 0;
  for (const PublicOrdinalTable& t : tables) {
    SCOPED_TRACE("polychoric-public.tsv:" + std::to_string(t.line) + " (" + t.status + ")");
    fenwold::PolychoricOptions options;
    fenwold::TableEstimate estimate;
    ASSERT_EQ(fenwold::EstimatePolychoricTable(static_cast<std::size_t>(t.rows),
                                               static_cast<std::size_t>(t.columns), t.counts.data(),
                                               options, nullptr, nullptr, estimate),
              fenwold::Status::Ok);
    ExpectValue(t.r, t.se, estimate.estimate);
    if (t.rJoint != "-") {
      ++joint;
      options.thresholds = fenwold::ThresholdsFrom::Joint;
      ASSERT_EQ(fenwold::EstimatePolychoricTable(
                    static_cast<std::size_t>(t.rows), static_cast<std::size_t>(t.columns),
                    t.counts.data(), options, nullptr, nullptr, estimate),
                fenwold::Status::Ok);
      ExpectValue(t.rJoint, t.seJoint, estimate.estimate);
    }
  }
  EXPECT_GT(joint, 100u);
}

}  // namespace
}  // namespace fenwold_test
