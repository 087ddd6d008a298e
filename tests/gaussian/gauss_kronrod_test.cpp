// SPDX-License-Identifier: MIT
// The Gauss-Kronrod rule's data: each node and weight the double nearest
// its value computed anew at 60 digits, and the rule exact on polynomials
// to the degrees it is built for.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gaussian/gauss_kronrod.hpp"
#include "support/reference_table.hpp"

namespace {

// data/NAME.tsv.
std::string Table(const char* name) {
  return std::string(FENWOLD_GAUSSIAN_DATA) + "/" + name + ".tsv";
}

using fenwold::gaussian::kronrod15::kGaussWeights;
using fenwold::gaussian::kronrod15::kKronrodWeights;
using fenwold::gaussian::kronrod15::kNodes;
using fenwold_test::ErrorSummary;
using fenwold_test::ReadReferenceTable;
using fenwold_test::ReferenceRow;

// Half a unit in the last place of x (of the smallest normal at 0).
long double HalfUlp(long double x) {
  const double magnitude = std::fmax(static_cast<double>(std::fabs(x)), 2.2250738585072014e-308);
  return 0.5L * (std::nextafter(magnitude, INFINITY) - magnitude);
}

// Source: data/gauss_kronrod.tsv (the zeros of P7 and of the Stieltjes
// polynomial E8 by mpmath's polyroots, the weights from the moment
// equations of degree 0 to 14, at 60 digits; the rule checked there to
// integrate x^j, j <= 22, to 1e-45).  Claim: each entry is the nearest
// double, its error at most half a unit in its last place.
TEST(GaussKronrod, NodesAndWeightsAreTheNearestDoubles) {
  ErrorSummary summary("Gauss-Kronrod entry error / half ulp");
  int kronrod = 0;
  int gauss = 0;
  for (const ReferenceRow& row : ReadReferenceTable(Table("gauss_kronrod"))) {
    // gauss (0 for the Kronrod rule, 1 for the Gauss rule), index, node, weight.
    const auto index = static_cast<int>(row.fields[1]);
    const long double node = row.fields[2];
    const long double weight = row.fields[3];
    const bool isGauss = row.fields[0] != 0;
    ASSERT_GE(index, 0);
    ASSERT_LT(index, isGauss ? 4 : 8);
    const double storedNode = kNodes[isGauss ? 2 * index + 1 : index];
    const double storedWeight = isGauss ? kGaussWeights[index] : kKronrodWeights[index];
    summary.Add((storedNode - node) / HalfUlp(node), row);
    summary.Add((storedWeight - weight) / HalfUlp(weight), row);
    (isGauss ? gauss : kronrod) += 1;
  }
  EXPECT_EQ(kronrod, 8);
  EXPECT_EQ(gauss, 4);
  summary.Check(1.0);
}

// The 15-point rule integrates x^j over [-1, 1] exactly for j <= 22, the
// 7-point rule for j <= 13 (odd j vanish by the symmetry of the stored
// half).  Summed in long double, the error is that of the doubles.  Claim:
// below 3e-16 for every such moment.
TEST(GaussKronrod, RulesIntegratePolynomialsOfTheirDegree) {
  ErrorSummary kronrodSummary("Kronrod 15 moment error, degree 0 to 22");
  ErrorSummary gaussSummary("Gauss 7 moment error, degree 0 to 13");
  for (int degree = 0; degree <= 22; degree += 2) {
    const long double exact = 2.0L / (degree + 1);
    long double kronrod = kKronrodWeights[7] * (degree == 0 ? 1.0L : 0.0L);
    long double gauss = kGaussWeights[3] * (degree == 0 ? 1.0L : 0.0L);
    for (int i = 0; i < 7; ++i) {
      const long double term = 2.0L * std::pow(static_cast<long double>(kNodes[i]), degree);
      kronrod += kKronrodWeights[i] * term;
      if (i % 2 == 1) {
        gauss += kGaussWeights[i / 2] * term;
      }
    }
    ReferenceRow row;
    row.points = {static_cast<double>(degree), static_cast<double>(exact)};
    kronrodSummary.Add(kronrod - exact, row);
    if (degree <= 13) {
      gaussSummary.Add(gauss - exact, row);
    }
  }
  kronrodSummary.Check(3e-16);
  gaussSummary.Check(3e-16);
}

}  // namespace
