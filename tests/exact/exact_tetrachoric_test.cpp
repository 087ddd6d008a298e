// SPDX-License-Identifier: MIT
// EstimateExact: the 3000 public tables with 40-digit values (coefficient
// within 1e-12, standard error within 1e-9 relative, limits and NA exact),
// extreme tables against an independent 50-digit reference, the exact
// limits, bit-exact reflections, and no floating-point exception over a
// seeded sample of 32-bit tables.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "exact/exact_tetrachoric.hpp"
#include "support/reference_table.hpp"

namespace {

using fenwold::exact::EstimateExact;
using fenwold::exact::ExactEstimate;
using fenwold::exact::ExactOutcome;
using fenwold_test::ErrorSummary;
using fenwold_test::ReadReferenceTable;
using fenwold_test::ReferenceRow;

struct Counts {
  double n00, n01, n10, n11;
};

ExactEstimate Estimate(const Counts& t) { return EstimateExact(t.n00, t.n01, t.n10, t.n11); }

bool SameBits(double a, double b) {
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

// The eight reflections of a table with the sign they give the coefficient:
// identity, rows swapped, columns swapped, both, and each transposed.
struct Reflection {
  Counts table;
  double sign;
  bool transposed;
};
std::vector<Reflection> Reflections(const Counts& t) {
  const Counts rows{t.n10, t.n11, t.n00, t.n01};
  const Counts columns{t.n01, t.n00, t.n11, t.n10};
  const Counts both{t.n11, t.n10, t.n01, t.n00};
  std::vector<Reflection> all;
  for (const auto& [table, sign] :
       {std::pair{t, 1.0}, {rows, -1.0}, {columns, -1.0}, {both, 1.0}}) {
    all.push_back({table, sign, false});
    all.push_back({Counts{table.n00, table.n10, table.n01, table.n11}, sign, true});
  }
  return all;
}

// Every reflection gives sign * r and the same standard error, bit for bit.
void ExpectReflectionsExact(const Counts& t) {
  const ExactEstimate base = Estimate(t);
  for (const Reflection& reflection : Reflections(t)) {
    const ExactEstimate e = Estimate(reflection.table);
    EXPECT_EQ(e.outcome, base.outcome);
    if (base.outcome == ExactOutcome::ZeroMarginal) {
      continue;
    }
    EXPECT_TRUE(SameBits(e.r, reflection.sign * base.r) ||
                (base.r == 0 && e.r == 0))  // +0 and -0 for ad = bc
        << t.n00 << ' ' << t.n01 << ' ' << t.n10 << ' ' << t.n11 << ": " << e.r << " vs " << base.r;
    if (!std::isnan(base.se)) {
      EXPECT_TRUE(SameBits(e.se, base.se)) << e.se << " vs " << base.se;
    }
  }
}

struct PublicTable {
  Counts counts;
  std::string r;
  std::string se;
};

std::vector<PublicTable> ReadPublicTables() {
  std::ifstream in(FENWOLD_EXACT_DATA "/public.tsv");
  std::vector<PublicTable> tables;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    PublicTable t;
    std::string kind;
    fields >> t.counts.n00 >> t.counts.n01 >> t.counts.n10 >> t.counts.n11 >> t.r >> t.se >> kind;
    tables.push_back(t);
  }
  return tables;
}

// Source: tests/exact/data/public.tsv (40-digit values).  Tolerances: 1e-12
// absolute for r, 1e-9 relative for se; limits, 0 and NA exactly.
TEST(ExactTetrachoric, PublicTablesWithinTheirTolerances) {
  const std::vector<PublicTable> tables = ReadPublicTables();
  ASSERT_EQ(tables.size(), 3000u);
  ErrorSummary rErrors("public tables, r error");
  ErrorSummary seErrors("public tables, se relative error");
  for (const PublicTable& t : tables) {
    const ExactEstimate e = Estimate(t.counts);
    SCOPED_TRACE(std::to_string(t.counts.n00) + " " + std::to_string(t.counts.n01) + " " +
                 std::to_string(t.counts.n10) + " " + std::to_string(t.counts.n11));
    if (t.r == "NA") {
      EXPECT_EQ(e.outcome, ExactOutcome::ZeroMarginal);
      EXPECT_TRUE(std::isnan(e.r));
      EXPECT_TRUE(std::isnan(e.se));
      continue;
    }
    ReferenceRow row;
    row.points = {t.counts.n00, t.counts.n01, t.counts.n10, t.counts.n11};
    const double r = std::stod(t.r);
    if (t.r == "1.0" || t.r == "-1.0" || t.r == "0.0") {
      EXPECT_EQ(e.r, r);
    }
    rErrors.Add(e.r - std::stold(t.r), row);
    if (t.se == "NA") {
      EXPECT_TRUE(std::isnan(e.se));
      EXPECT_TRUE(e.outcome == ExactOutcome::OneEmptyCell ||
                  e.outcome == ExactOutcome::TwoEmptyCells);
    } else {
      seErrors.Add(e.se / std::stold(t.se) - 1, row);
    }
  }
  // (The standard errors are given to 15 digits.)
  rErrors.Check(1e-12);
  seErrors.Check(1e-9);
}

TEST(ExactTetrachoric, PublicTablesReflectExactly) {
  for (const PublicTable& t : ReadPublicTables()) {
    ExpectReflectionsExact(t.counts);
  }
}

// Extreme tables.  Source: an independent route, the conditional integral
// int phi(x) Phi((k - r x)/s) dx over x < h and bisection in r, at 50 digits
// with mpmath; tolerance 1e-12.
struct ExtremeCase {
  Counts counts;
  double r;
  const char* what;
};
const ExtremeCase kExtremeCases[] = {
    {{4294000000, 193000, 193000, 4294000000}, 0.99999999003169660442, "r within 1e-8 of 1"},
    {{193000, 4294000000, 4294000000, 193000}, -0.99999999003169660442, "r within 1e-8 of -1"},
    {{4000000000, 50, 3000, 290000000}, 0.99999999999422539713, "r within 6e-12 of 1"},
    {{4294967294, 4294967295, 4294967293, 4294967294},
     2.1288242696482293394e-20,
     "ad - bc = 1, N near 2^34"},
    {{4294967295, 4294967294, 4294967294, 4294967293},
     -2.1288242696482293394e-20,
     "ad - bc = -1, N near 2^34"},
    {{1, 2147483648, 1, 2147483649}, 4.6493261211942828464e-11, "ad - bc = 1, marginal 5e-10"},
    {{5, 12, 4294967295, 4294967295}, -0.089180479798609917990, "marginal 2e-9"},
    {{1, 17, 20, 4294967295}, 0.80374685118153902593, "both marginals below 5e-9"},
    {{4294967295, 123456789, 987654321, 4294967295}, 0.96270993306162570680, "N near 2^34"},
    {{17, 4294967295, 3, 4294967295}, 0.16970414874508496240, "marginal 2.3e-9"},
    {{3, 1, 4294967295, 4294967295}, 0.10686360173140618070, "marginal 4.7e-10"},
};

TEST(ExactTetrachoric, ExtremeTablesAgainstAnIndependentReference) {
  for (const ExtremeCase& c : kExtremeCases) {
    const ExactEstimate e = Estimate(c.counts);
    EXPECT_EQ(e.outcome, ExactOutcome::Interior) << c.what;
    EXPECT_NEAR(e.r, c.r, 1e-12) << c.what;
    EXPECT_TRUE(std::isfinite(e.se) && e.se > 0) << c.what;
    ExpectReflectionsExact(c.counts);
  }
}

// Tables whose coefficient lies within 1e-12 to 1e-19 of +-1, and tables
// corrected by the smallest correction, 1e-9.  Source: data/near_limits.tsv
// (make_near_limits.py: r from Phi2(h, k; r) = n00 / N on the table's
// smaller side, a conditional integral, and the standard error from its
// definition, at 50 digits with mpmath).  Tolerances: r within 1e-12, se
// within 1e-9 relative (the thresholds' difference taken as the difference
// of the rounded thresholds left 5.3e-9 here).
TEST(ExactTetrachoric, NearLimitTablesAgainstHighPrecision) {
  ErrorSummary rErrors("near-limit tables, r error");
  ErrorSummary seErrors("near-limit tables, se relative error");
  const std::vector<ReferenceRow> rows = ReadReferenceTable(FENWOLD_EXACT_DATA "/near_limits.tsv",
                                                            7);
  ASSERT_GE(rows.size(), 10u);
  for (const ReferenceRow& row : rows) {
    const Counts counts{row.points[0], row.points[1], row.points[2], row.points[3]};
    const ExactEstimate e = Estimate(counts);
    EXPECT_EQ(e.outcome, ExactOutcome::Interior) << "line " << row.line;
    rErrors.Add(e.r - row.fields[4], row);
    seErrors.Add(e.se / row.fields[6] - 1, row);
    ExpectReflectionsExact(counts);
  }
  rErrors.Check(1e-12);
  seErrors.Check(1e-9);
}

// The limits, decided exactly on the counts.
TEST(ExactTetrachoric, LimitsAndNoCoefficient) {
  constexpr double kBig = 4294967295.0;
  const struct {
    Counts counts;
    ExactOutcome outcome;
    double r;
  } cases[] = {
      {{0, 5, 7, 9}, ExactOutcome::OneEmptyCell, -1.0},
      {{5, 0, 7, 9}, ExactOutcome::OneEmptyCell, 1.0},
      {{5, 7, 0, 9}, ExactOutcome::OneEmptyCell, 1.0},
      {{5, 7, 9, 0}, ExactOutcome::OneEmptyCell, -1.0},
      {{kBig, 0, 1, kBig}, ExactOutcome::OneEmptyCell, 1.0},
      {{3, 0, 0, 4}, ExactOutcome::TwoEmptyCells, 1.0},
      {{0, 3, 4, 0}, ExactOutcome::TwoEmptyCells, -1.0},
      {{0, 0, 4, 5}, ExactOutcome::ZeroMarginal, NAN},
      {{0, 3, 0, 5}, ExactOutcome::ZeroMarginal, NAN},
      {{0, 0, 0, 5}, ExactOutcome::ZeroMarginal, NAN},
      {{0, 0, 0, 0}, ExactOutcome::ZeroMarginal, NAN},
      {{6, 2, 6, 2}, ExactOutcome::Independent, 0.0},
      {{kBig, kBig, kBig, kBig}, ExactOutcome::Independent, 0.0},
      // ad - bc = 1 where the rounded products are equal.
      {{kBig - 1, kBig, kBig - 2, kBig - 1}, ExactOutcome::Interior, NAN},
      {{-1, 2, 3, 4}, ExactOutcome::InvalidCounts, NAN},
      {{NAN, 2, 3, 4}, ExactOutcome::InvalidCounts, NAN},
      {{INFINITY, 2, 3, 4}, ExactOutcome::InvalidCounts, NAN},
  };
  for (const auto& c : cases) {
    const ExactEstimate e = Estimate(c.counts);
    SCOPED_TRACE(std::to_string(c.counts.n00) + " " + std::to_string(c.counts.n01) + " " +
                 std::to_string(c.counts.n10) + " " + std::to_string(c.counts.n11));
    EXPECT_EQ(e.outcome, c.outcome);
    if (!std::isnan(c.r)) {
      EXPECT_EQ(e.r, c.r);
    }
    switch (c.outcome) {
      case ExactOutcome::Interior:
      case ExactOutcome::Independent:
        EXPECT_TRUE(std::isfinite(e.se) && e.se > 0);
        break;
      case ExactOutcome::OneEmptyCell:
      case ExactOutcome::TwoEmptyCells:
        EXPECT_TRUE(std::isnan(e.se));
        EXPECT_TRUE(std::isfinite(e.threshold1) && std::isfinite(e.threshold2));
        break;
      default:
        EXPECT_TRUE(std::isnan(e.r) && std::isnan(e.se));
    }
  }
  // A zero marginal keeps the other item's threshold.
  const ExactEstimate e = Estimate({0, 9502, 0, 5498});
  EXPECT_TRUE(std::isnan(e.threshold2));
  EXPECT_NEAR(e.threshold1, 0.34104903626446359029, 1e-15);
}

// Thresholds: k and h are the quantiles of the first and second item's
// proportion of 0, antisymmetric bit for bit.  Source: mpmath, 1e-15.
TEST(ExactTetrachoric, Thresholds) {
  const ExactEstimate e = Estimate({1, 2, 3, 4});  // 3/10 and 4/10
  EXPECT_NEAR(e.threshold1, -0.52440051270804081597, 1e-15);
  EXPECT_NEAR(e.threshold2, -0.25334710313579979880, 1e-15);
  const ExactEstimate swapped = Estimate({3, 4, 1, 2});
  EXPECT_TRUE(SameBits(swapped.threshold1, -e.threshold1));
  EXPECT_TRUE(SameBits(swapped.threshold2, e.threshold2));
}

// No invalid operation, division by zero or overflow over a seeded sample
// of 32-bit tables (cells log-uniform from 0 to 2^32 - 1, a quarter of them
// empty) and of the same tables with 1, 0.5, 1e-6 or the smallest
// correction, 1e-9, added to the empty cells.
TEST(ExactTetrachoric, NoFloatingPointExceptionOverASampleOf32BitTables) {
  std::mt19937_64 engine(13);
  std::uniform_real_distribution<double> logCount(0.0, 32.0 * std::log(2.0));
  std::bernoulli_distribution empty(0.25);
  const auto draw = [&] {
    return empty(engine) ? 0.0 : std::fmin(4294967295.0, std::floor(std::exp(logCount(engine))));
  };
  for (int i = 0; i < 20000; ++i) {
    const Counts t{draw(), draw(), draw(), draw()};
    for (const double correction : {0.0, 1.0, 0.5, 1e-6, 1e-9}) {
      const auto fix = [&](double n) { return n == 0 ? correction : n; };
      const bool marginal = (t.n00 + t.n01) * (t.n10 + t.n11) * (t.n00 + t.n10) * (t.n01 + t.n11) ==
                            0;
      const Counts c = marginal ? t : Counts{fix(t.n00), fix(t.n01), fix(t.n10), fix(t.n11)};
      std::feclearexcept(FE_ALL_EXCEPT);
      const ExactEstimate e = Estimate(c);
      const int raised = std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
      ASSERT_EQ(raised, 0) << c.n00 << ' ' << c.n01 << ' ' << c.n10 << ' ' << c.n11;
      if (e.outcome == ExactOutcome::Interior) {
        ASSERT_TRUE(std::fabs(e.r) <= 1.0 && std::isfinite(e.se));
      }
    }
  }
}

}  // namespace
