// SPDX-License-Identifier: MIT
// Extreme tables against an independent 40-digit reference
// (data/extremes.tsv, from data/make_extremes.py with python3-mpmath): a
// count of 1 beside 4e9, categories of proportion 1e-9, r within 1e-8 of
// +1 and -1, a 16 x 16 table, item thresholds with a category the pair
// lacks and near the pair's own, the item estimand inside where the pair
// estimand is at a limit, and the joint estimate; each within 1e-12 (r),
// 1e-9 relative (se) and 1e-10 (joint thresholds), and each of its eight
// transpositions and reversals exact.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "polychoric/estimates.hpp"
#include "polychoric/polychoric.hpp"

namespace {

using fenwold::polychoric::Estimate;
using fenwold::polychoric::Outcome;
using fenwold::polychoric::Thresholds;
using fenwold::polychoric::testing::Counts;
using fenwold::polychoric::testing::EstimateOf;
using fenwold::polychoric::testing::Fields;
using fenwold::polychoric::testing::SameBits;
using fenwold::polychoric::testing::Transforms;
using fenwold::polychoric::testing::Values;

struct Reference {
  std::string name;
  Thresholds which;
  Counts table;
  double r;
  double se;
  std::vector<double> joint;  // the joint thresholds (rows', then columns')
};

std::vector<Reference> References() {
  std::vector<Reference> references;
  std::ifstream in(std::string(FENWOLD_POLYCHORIC_DATA) + "/extremes.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    const std::vector<std::string> f = Fields(line);
    Reference ref;
    ref.name = f[0];
    ref.which = f[1] == "pair"   ? Thresholds::Pair
                : f[1] == "item" ? Thresholds::Item
                                 : Thresholds::Joint;
    ref.table.rows = std::stoi(f[2]);
    ref.table.columns = std::stoi(f[3]);
    for (const unsigned long n : Values<unsigned long>(f[4])) {
      ref.table.cells.push_back(static_cast<std::uint32_t>(n));
    }
    if (f[5] != "-") {
      const std::vector<double> t = Values<double>(f[5]);
      ref.table.thresholds1.assign(t.begin(), t.begin() + ref.table.rows - 1);
      ref.table.thresholds2.assign(t.begin() + ref.table.rows - 1, t.end());
    }
    ref.r = std::strtod(f[6].c_str(), nullptr);
    ref.se = std::strtod(f[7].c_str(), nullptr);
    if (f[8] != "-") {
      ref.joint = Values<double>(f[8]);
    }
    references.push_back(ref);
  }
  return references;
}

TEST(PolychoricExtremes, AgainstAnIndependentReference) {
  const std::vector<Reference> references = References();
  ASSERT_GE(references.size(), 13u);
  double worstR = 0;
  double worstSe = 0;
  double worstThreshold = 0;
  for (const Reference& ref : references) {
    SCOPED_TRACE(ref.name);
    const Estimate e = EstimateOf(ref.table, ref.which);
    EXPECT_EQ(e.outcome, Outcome::Interior);
    EXPECT_NEAR(e.r, ref.r, 1e-12);
    EXPECT_NEAR(e.se, ref.se, 1e-9 * ref.se);
    worstR = std::fmax(worstR, std::fabs(e.r - ref.r));
    worstSe = std::fmax(worstSe, std::fabs(e.se - ref.se) / ref.se);
    for (std::size_t k = 0; k < ref.joint.size(); ++k) {
      const int rows = e.rows - 1;
      const double got = static_cast<int>(k) < rows ? e.thresholds1[k] : e.thresholds2[k - rows];
      EXPECT_NEAR(got, ref.joint[k], 1e-10);
      worstThreshold = std::fmax(worstThreshold, std::fabs(got - ref.joint[k]));
    }
    for (const auto& transformed : Transforms(ref.table)) {
      const Estimate t = EstimateOf(transformed.table, ref.which);
      EXPECT_TRUE(SameBits(t.r, transformed.sign * e.r));
      EXPECT_TRUE(SameBits(t.se, e.se));
    }
  }
  std::printf("extremes: r within %.2g, se within %.2g relative, joint thresholds within %.2g\n",
              worstR, worstSe, worstThreshold);
}

}  // namespace
