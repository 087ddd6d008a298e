// SPDX-License-Identifier: MIT
// The cell probabilities of the asymptotic covariance core: log Phi
// intervals and bivariate normal rectangles against mpmath at 50 digits
// (tests/acov/data, made by make_rectangles.py), and identities (a table's
// cells sum to 1, transposing and reflecting a cell, the derivatives the
// influences are built from against differences of the logarithms).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "acov/log_normal.hpp"
#include "acov/rectangle.hpp"

namespace {

using fenwold::acov::Correlation;
using fenwold::acov::LogConditionalInterval;
using fenwold::acov::LogDensity;
using fenwold::acov::LogLowerTail;
using fenwold::acov::LogNormalInterval;
using fenwold::acov::LogRectangle;

constexpr double kInf = std::numeric_limits<double>::infinity();

double Number(const std::string& field) {
  if (field == "inf") {
    return kInf;
  }
  if (field == "-inf") {
    return -kInf;
  }
  return std::stod(field);
}

// The rows of a reference table, its header skipped: each row's fields as
// doubles but the last, kept as long double (the 25-digit reference).
struct ReferenceRow {
  std::vector<double> fields;
  long double reference;
};

std::vector<ReferenceRow> ReadTable(const std::string& name) {
  std::ifstream in(std::string(FENWOLD_ACOV_DATA) + "/" + name);
  std::vector<ReferenceRow> rows;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> parts;
    for (std::string part; std::getline(fields, part, '\t');) {
      parts.push_back(part);
    }
    ReferenceRow row;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      row.fields.push_back(Number(parts[i]));
    }
    row.reference = std::stold(parts.back());
    rows.push_back(row);
  }
  return rows;
}

// Source: intervals.tsv (mpmath, 50 digits).  Tolerance on the logarithm:
// 3e-15 of its magnitude plus 1e-15 (measured: below 2e-16 of the
// magnitude plus 4e-16, the thin intervals included).
TEST(LogNormal, IntervalsAgainstMpmath) {
  const std::vector<ReferenceRow> rows = ReadTable("intervals.tsv");
  ASSERT_GT(rows.size(), 70u);
  for (const ReferenceRow& row : rows) {
    const double got = LogNormalInterval(row.fields[0], row.fields[1], row.fields[2]);
    const double reference = static_cast<double>(row.reference);
    EXPECT_NEAR(got, reference, 1e-15 + 3e-15 * std::fabs(reference))
        << row.fields[0] << " " << row.fields[1];
  }
}

TEST(LogNormal, LowerTailEdgesAndEmptyIntervals) {
  EXPECT_EQ(LogLowerTail(-kInf), -kInf);
  EXPECT_EQ(LogLowerTail(kInf), 0.0);
  EXPECT_TRUE(std::isnan(LogLowerTail(std::nan(""))));
  EXPECT_EQ(LogNormalInterval(1.0, 1.0, 0.0), -kInf);
  EXPECT_EQ(LogNormalInterval(2.0, 1.0, -1.0), -kInf);
  // A huge argument: the exponent overflows to -inf, no NaN.
  EXPECT_EQ(LogLowerTail(-1e200), -kInf);
}

// Source: rectangles.tsv (mpmath, 50 digits, integrated over x and over
// y, the two agreeing to 1e-20): random cells of random tables and hard
// ones (thin, in the far tails, r within 1e-8 of +-1, down to 1e-43000000).
// Tolerance on log P: 2e-13 plus 1e-15 of its magnitude (measured: 4e-14
// plus 2e-16 of the magnitude, the latter the exponent's rounding).
TEST(Rectangle, CellsAgainstMpmath) {
  const std::vector<ReferenceRow> rows = ReadTable("rectangles.tsv");
  ASSERT_GT(rows.size(), 70u);
  for (const ReferenceRow& row : rows) {
    const std::vector<double>& f = row.fields;
    const Correlation c(f[4]);
    const double got = LogRectangle(f[0], f[1], f[2], f[3], c);
    const double reference = static_cast<double>(row.reference);
    EXPECT_NEAR(got, reference, 2e-13 + 1e-15 * std::fabs(reference))
        << f[0] << " " << f[1] << " " << f[2] << " " << f[3] << " r " << f[4];
  }
}

// log-sum-exp of a table's cells.
double LogTotal(const std::vector<double>& a, const std::vector<double>& b, double r) {
  const Correlation c(r);
  std::vector<double> logs;
  double largest = -kInf;
  for (std::size_t i = 0; i + 1 < a.size(); ++i) {
    for (std::size_t j = 0; j + 1 < b.size(); ++j) {
      logs.push_back(LogRectangle(a[i], a[i + 1], b[j], b[j + 1], c));
      largest = std::max(largest, logs.back());
    }
  }
  long double sum = 0;
  for (const double l : logs) {
    sum += std::exp(static_cast<long double>(l - largest));
  }
  return largest + static_cast<double>(std::log(sum));
}

TEST(Rectangle, TableCellsSumToOne) {
  const std::vector<double> a = {-kInf, -2.1, -0.7, 0.0, 0.4, 1.9, kInf};
  const std::vector<double> b = {-kInf, -1.2, 0.3, 2.6, kInf};
  for (const double r : {-0.999999, -0.9, -0.3, 0.0, 1e-9, 0.5, 0.95, 0.99999999}) {
    EXPECT_NEAR(LogTotal(a, b, r), 0.0, 1e-14) << r;
  }
}

TEST(Rectangle, TransposedAndReflectedCellsAgree) {
  const double r = 0.83;
  const Correlation c(r);
  const Correlation reflected(-r);
  const double cell = LogRectangle(-0.3, 0.9, 1.1, 2.5, c);
  EXPECT_NEAR(LogRectangle(1.1, 2.5, -0.3, 0.9, c), cell, 1e-14);
  // (X, Y) -> (X, -Y) turns r into -r and the interval of Y around.
  EXPECT_NEAR(LogRectangle(-0.3, 0.9, -2.5, -1.1, reflected), cell, 1e-14);
  EXPECT_EQ(LogRectangle(0.5, 0.5, -1.0, 1.0, c), -kInf);
}

// Plackett's identity d pi / dr = the corners' densities with their signs,
// and d pi / dx1 = phi(x1) P(y0 < Y <= y1 | x1): against central
// differences of log pi (step 1e-5; tolerance 1e-8 relative, the
// difference's own error).
TEST(Rectangle, DerivativesAgreeWithDifferences) {
  const double x0 = -0.4;
  const double x1 = 0.7;
  const double y0 = -1.3;
  const double y1 = 0.2;
  for (const double r : {-0.6, 0.35, 0.9}) {
    const Correlation c(r);
    const double logPi = LogRectangle(x0, x1, y0, y1, c);
    const double h = 1e-5;
    const double slopeR = (LogRectangle(x0, x1, y0, y1, Correlation(r + h)) -
                           LogRectangle(x0, x1, y0, y1, Correlation(r - h))) /
                          (2 * h);
    const double u = (std::exp(c.LogBivariateDensity(x1, y1) - logPi) -
                      std::exp(c.LogBivariateDensity(x0, y1) - logPi) -
                      std::exp(c.LogBivariateDensity(x1, y0) - logPi) +
                      std::exp(c.LogBivariateDensity(x0, y0) - logPi));
    EXPECT_NEAR(u, slopeR, 1e-8 * std::fabs(slopeR) + 1e-9) << r;
    const double slopeX1 =
        (LogRectangle(x0, x1 + h, y0, y1, c) - LogRectangle(x0, x1 - h, y0, y1, c)) / (2 * h);
    const double ratio = std::exp(LogDensity(x1) + LogConditionalInterval(x1, y0, y1, c) - logPi);
    EXPECT_NEAR(ratio, slopeX1, 1e-8 * std::fabs(slopeX1)) << r;
  }
}

}  // namespace
