// SPDX-License-Identifier: MIT
// EstimateCounts and EstimateAllPairs: the statuses of a table by its
// empty cells and the correction, Tetra's results kept bit for bit under
// Method::Dialogue, the results independent of the number of threads, and
// the cancel flag.
//
// Sources: the limits and the statuses follow from the counts alone; the
// corrected table's coefficient is the exact method's on the table with
// the correction put in the empty cell (the same call on doubles); the
// dialogue's values are Tetra's own on the same table.  Tolerance: none.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/count_pairs.hpp"
#include "engine/pair_estimates.hpp"
#include "exact/exact_tetrachoric.hpp"
#include "fenwold/tetra.hpp"
#include "support/fourfold_tables.hpp"

namespace fenwold_test {
namespace {

using fenwold::EstimatedPair;
using fenwold::Method;
using fenwold::PairCounts;
using fenwold::PairMethod;
using fenwold::PairStatus;

struct StatusCase {
  const char* label;
  PairCounts table;
  double correct;
  PairStatus status;
  double r;  // NaN: no coefficient; 2: an interior value (checked apart)
  bool hasSe;
};
void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.label; }

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
constexpr double kInterior = 2;

class Statuses : public ::testing::TestWithParam<StatusCase> {};

TEST_P(Statuses, FollowFromTheCountedTable) {
  const StatusCase& c = GetParam();
  const EstimatedPair pair = fenwold::EstimateCounts(c.table, {Method::Exact, c.correct});
  EXPECT_EQ(pair.flag, fenwold::FloatingPointFlag::None);
  const fenwold::PairEstimate& e = pair.estimate;
  EXPECT_EQ(e.status, c.status);
  EXPECT_EQ(e.n,
            std::uint64_t{c.table.count00} + c.table.count01 + c.table.count10 + c.table.count11);
  if (std::isnan(c.r)) {
    EXPECT_TRUE(std::isnan(e.r)) << e.r;
  } else if (c.r == kInterior) {
    EXPECT_GT(std::fabs(e.r), 0.0);
    EXPECT_LT(std::fabs(e.r), 1.0);
  } else {
    EXPECT_EQ(e.r, c.r);
  }
  EXPECT_EQ(std::isnan(e.se), !c.hasSe) << e.se;
  EXPECT_EQ(fenwold::HasCoefficient(pair), !std::isnan(c.r));
}

INSTANTIATE_TEST_SUITE_P(
    EstimateCounts, Statuses,
    ::testing::Values(
        StatusCase{"Interior", {30, 20, 10, 40}, 0, PairStatus::Ok, kInterior, true},
        StatusCase{"Independent", {10, 20, 30, 60}, 0, PairStatus::Ok, 0.0, true},
        StatusCase{"EmptyOffDiagonalCell", {5, 0, 3, 9}, 0, PairStatus::OneEmptyCell, 1.0, false},
        StatusCase{"EmptyDiagonalCell", {0, 4, 5, 6}, 0, PairStatus::OneEmptyCell, -1.0, false},
        StatusCase{"BothOffDiagonal", {7, 0, 0, 7}, 0, PairStatus::TwoEmptyCells, 1.0, false},
        StatusCase{"BothDiagonal", {0, 7, 3, 0}, 0, PairStatus::TwoEmptyCells, -1.0, false},
        StatusCase{"ZeroRow", {0, 0, 4, 4}, 0, PairStatus::ZeroMarginal, kNone, false},
        StatusCase{"EmptyTable", {0, 0, 0, 0}, 0, PairStatus::ZeroMarginal, kNone, false},
        StatusCase{"CorrectedOneEmpty", {5, 0, 3, 9}, 0.5, PairStatus::Corrected, kInterior, true},
        StatusCase{"CorrectedTwoEmpty", {7, 0, 0, 7}, 0.5, PairStatus::Corrected, kInterior, true},
        // A zero marginal is not corrected.
        StatusCase{
            "ZeroColumnUncorrected", {0, 3, 0, 4}, 1, PairStatus::ZeroMarginal, kNone, false},
        // A table without an empty cell is not touched by the correction.
        StatusCase{"FullTableUncorrected", {30, 20, 10, 40}, 1, PairStatus::Ok, kInterior, true}),
    [](const auto& info) { return std::string(info.param.label); });

// The corrected table is the table with C in its empty cells: the same
// numbers as the exact method's call on those cells.
TEST(EstimateCounts, CorrectionIsTheCorrectedTablesEstimate) {
  const fenwold::PairEstimate e =
      fenwold::EstimateCounts({5, 0, 3, 9}, {Method::Exact, 0.25}).estimate;
  const fenwold::exact::ExactEstimate x = fenwold::exact::EstimateExact(5, 0.25, 3, 9);
  EXPECT_EQ(e.r, x.r);
  EXPECT_EQ(e.se, x.se);
  EXPECT_EQ(e.threshold1, x.threshold1);
  EXPECT_EQ(e.threshold2, x.threshold2);
  EXPECT_EQ(e.n, 17u);
}

// Seeded tables of every size class, with empty cells among them.
std::vector<PairCounts> SeededTables(std::size_t count) {
  std::mt19937_64 random(11);
  std::vector<PairCounts> tables(count);
  for (PairCounts& t : tables) {
    const std::uint32_t scale = std::uint32_t{1} << (random() % 31);
    const auto cell = [&]() {
      return random() % 9 == 0 ? 0u : static_cast<std::uint32_t>(random() % scale);
    };
    t = {cell(), cell(), cell(), cell()};
  }
  return tables;
}

// Method::Dialogue is Tetra: the same coefficient bits and fault codes.
TEST(EstimateCounts, DialogueMethodIsTetraBitForBit) {
  for (const PairCounts& t : SeededTables(3000)) {
    double rtetra = 0;
    std::int16_t faultcode = 0;
    fenwold::Tetra(t.count00, t.count01, t.count10, t.count11, rtetra, faultcode);
    const fenwold::PairEstimate e = fenwold::EstimateCounts(t, {Method::Dialogue, 0}).estimate;
    const PairStatus expected =
        faultcode == fenwold::kTetraNoConvergence  ? PairStatus::NoConvergence
        : faultcode == fenwold::kTetraZeroMarginal ? PairStatus::ZeroMarginal
        : faultcode == fenwold::kTetraOneEmptyCell ? PairStatus::OneEmptyCell
                                                   : e.status;
    EXPECT_EQ(e.status, expected);
    if (faultcode != fenwold::kTetraNoConvergence && faultcode != fenwold::kTetraZeroMarginal) {
      EXPECT_EQ(std::signbit(e.r), std::signbit(rtetra));
      EXPECT_EQ(e.r, rtetra) << t.count00 << " " << t.count01 << " " << t.count10 << " "
                             << t.count11;
    }
    EXPECT_TRUE(std::isnan(e.se));
  }
}

TEST(EstimateAllPairs, SameResultsOnEveryNumberOfThreads) {
  const fenwold::ContingencyTables tables = TablesOf(SeededTables(5000));
  for (const PairMethod how : {PairMethod{Method::Exact, 0}, PairMethod{Method::Exact, 0.5},
                               PairMethod{Method::Dialogue, 0}}) {
    std::vector<EstimatedPair> one;
    ASSERT_TRUE(fenwold::EstimateAllPairs(tables, how, 1, one, {}));
    for (const unsigned threads : {2u, 7u}) {
      std::vector<EstimatedPair> many;
      ASSERT_TRUE(fenwold::EstimateAllPairs(tables, how, threads, many, {}));
      ASSERT_EQ(many.size(), one.size());
      for (std::size_t p = 0; p < one.size(); ++p) {
        const fenwold::PairEstimate& a = one[p].estimate;
        const fenwold::PairEstimate& b = many[p].estimate;
        EXPECT_TRUE(a.status == b.status && (a.r == b.r || (std::isnan(a.r) && std::isnan(b.r))))
            << "table " << p << " on " << threads << " threads";
      }
    }
  }
}

TEST(EstimateAllPairs, StopsWhenCancelled) {
  const fenwold::ContingencyTables tables = TablesOf(SeededTables(2000));
  std::vector<EstimatedPair> results;
  const std::atomic<bool> cancel{true};
  EXPECT_FALSE(fenwold::EstimateAllPairs(tables, {}, 3, results, {}, &cancel));
  const std::atomic<bool> goOn{false};
  EXPECT_TRUE(fenwold::EstimateAllPairs(tables, {}, 3, results, {}, &goOn));
}

TEST(ValidPairMethod, CorrectionFromZeroToOneWithTheExactMethodOnly) {
  EXPECT_TRUE(fenwold::ValidPairMethod({Method::Exact, 0}));
  EXPECT_TRUE(fenwold::ValidPairMethod({Method::Exact, 1}));
  EXPECT_TRUE(fenwold::ValidPairMethod({Method::Dialogue, 0}));
  EXPECT_FALSE(fenwold::ValidPairMethod({Method::Dialogue, 0.5}));
  EXPECT_FALSE(fenwold::ValidPairMethod({Method::Exact, -0.1}));
  EXPECT_FALSE(fenwold::ValidPairMethod({Method::Exact, 1.5}));
  EXPECT_FALSE(fenwold::ValidPairMethod({Method::Exact, std::nan("")}));
}

}  // namespace
}  // namespace fenwold_test
