// SPDX-License-Identifier: MIT
// The library's exact-method calls from the public header only: every
// pair of a table of scores against the single-table call on its counted
// table, the full matrix with NaN for a pair with no coefficient, the
// statuses of bad options, bad scores, too many cases and a cancel flag,
// and the texts of the statuses.
//
// Sources: the tables are counted here from the scores by a plain loop;
// the expected estimates are EstimateTable's on those tables (the two
// calls share the method, so they must agree bit for bit).  Tolerance:
// none.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fenwold/matrix.hpp"
#include "fenwold/tetra.hpp"
#include "fenwold/tetrachoric.hpp"

namespace fenwold_test {
namespace {

using fenwold::EstimateOptions;
using fenwold::FourfoldTable;
using fenwold::Method;
using fenwold::PairEstimate;
using fenwold::PairStatus;
using fenwold::Status;
using fenwold::TetrachoricPairs;

constexpr std::uint8_t kMissing = 9;

// Seeded scores of `items` items: item 0 constant (its pairs have no
// coefficient), item 1 rare (pairs with empty cells), the rest from a
// latent factor, a few scores missing.
std::vector<std::uint8_t> Scores(std::size_t cases, std::size_t items) {
  std::mt19937 random(3);
  std::normal_distribution<double> normal;
  std::vector<std::uint8_t> scores(cases * items);
  for (std::size_t c = 0; c < cases; ++c) {
    const double factor = normal(random);
    for (std::size_t i = 0; i < items; ++i) {
      std::uint8_t value = 0;
      if (i == 0) {
        value = 1;
      } else if (i == 1) {
        value = random() % 40 == 0 ? 1 : 0;
      } else {
        const double latent = 0.7 * factor + 0.7 * normal(random);
        value = latent > 0.3 * static_cast<double>(i % 5) - 0.6 ? 1 : 0;
      }
      scores[c * items + i] = random() % 25 == 0 ? kMissing : value;
    }
  }
  return scores;
}

FourfoldTable Count(const std::vector<std::uint8_t>& scores, std::size_t items, std::size_t i,
                    std::size_t j) {
  FourfoldTable t;
  for (std::size_t at = 0; at < scores.size(); at += items) {
    const std::uint8_t x = scores[at + i];
    const std::uint8_t y = scores[at + j];
    if (x == kMissing || y == kMissing) continue;
    std::uint32_t* cell[2][2] = {{&t.n00, &t.n01}, {&t.n10, &t.n11}};
    ++*cell[x][y];
  }
  return t;
}

bool SameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

TEST(ComputeTetrachoricPairs, EveryPairIsTheSingleTableEstimate) {
  const std::size_t cases = 600;
  const std::size_t items = 7;
  const std::vector<std::uint8_t> scores = Scores(cases, items);
  for (const EstimateOptions& options :
       {EstimateOptions{}, EstimateOptions{Method::Exact, 0.5, 3, nullptr, {}},
        EstimateOptions{Method::Dialogue, 0, 2, nullptr, {}}}) {
    TetrachoricPairs pairs;
    ASSERT_EQ(
        fenwold::ComputeTetrachoricPairs(scores.data(), cases, items, kMissing, options, pairs),
        Status::Ok);
    EXPECT_EQ(pairs.items, items);
    EXPECT_EQ(pairs.cases, cases);
    ASSERT_EQ(pairs.estimate.size(), items * (items - 1) / 2);
    const std::vector<double> matrix = fenwold::CorrelationMatrix(pairs);
    ASSERT_EQ(matrix.size(), items * items);
    for (std::size_t i = 0; i < items; ++i) {
      EXPECT_EQ(matrix[i * items + i], 1.0);
      for (std::size_t j = i + 1; j < items; ++j) {
        const std::size_t p = TetrachoricPairs::PairPosition(i, j, items);
        const FourfoldTable t = Count(scores, items, i, j);
        const FourfoldTable& got = pairs.table[p];
        EXPECT_TRUE(got.n00 == t.n00 && got.n01 == t.n01 && got.n10 == t.n10 && got.n11 == t.n11)
            << "pair " << i << ", " << j;
        PairEstimate expected{};
        ASSERT_EQ(fenwold::EstimateTable(t, options, expected), Status::Ok);
        const PairEstimate& e = pairs.estimate[p];
        EXPECT_EQ(e.status, expected.status) << "pair " << i << ", " << j;
        EXPECT_TRUE(SameNumber(e.r, expected.r) && SameNumber(e.se, expected.se) &&
                    SameNumber(e.threshold1, expected.threshold1) &&
                    SameNumber(e.threshold2, expected.threshold2))
            << "pair " << i << ", " << j;
        EXPECT_EQ(e.n, std::uint64_t{t.n00} + t.n01 + t.n10 + t.n11);
        EXPECT_TRUE(SameNumber(matrix[i * items + j], e.r));
        EXPECT_TRUE(SameNumber(matrix[j * items + i], e.r));
        if (i == 0) {
          EXPECT_EQ(e.status, PairStatus::ZeroMarginal);
        }
      }
    }
  }
}

TEST(ComputeTetrachoricPairs, FaultsAreStatuses) {
  const std::vector<std::uint8_t> scores = Scores(100, 4);
  TetrachoricPairs pairs;
  EstimateOptions bad;
  bad.correct = 1.5;
  EXPECT_EQ(fenwold::ComputeTetrachoricPairs(scores.data(), 100, 4, kMissing, bad, pairs),
            Status::InvalidOption);
  bad.correct = 0.5;
  bad.method = Method::Dialogue;
  EXPECT_EQ(fenwold::ComputeTetrachoricPairs(scores.data(), 100, 4, kMissing, bad, pairs),
            Status::InvalidOption);

  std::vector<std::uint8_t> wrong = scores;
  wrong[57] = 2;
  std::size_t where = 0;
  EXPECT_EQ(fenwold::ComputeTetrachoricPairs(wrong.data(), 100, 4, kMissing, {}, pairs, &where),
            Status::InvalidValue);
  EXPECT_EQ(where, 57u);
  EXPECT_EQ(pairs.items, 0u);
  EXPECT_TRUE(pairs.estimate.empty());

  EXPECT_EQ(
      fenwold::ComputeTetrachoricPairs(scores.data(), std::size_t{1} << 32, 0, kMissing, {}, pairs),
      Status::TooManyCases);

  const std::atomic<bool> cancel{true};
  EstimateOptions cancelled;
  cancelled.cancel = &cancel;
  EXPECT_EQ(fenwold::ComputeTetrachoricPairs(scores.data(), 100, 4, kMissing, cancelled, pairs),
            Status::Cancelled);
  EXPECT_TRUE(pairs.estimate.empty());
}

TEST(EstimateTable, BadOptionGivesNoEstimate) {
  EstimateOptions options;
  options.correct = -1;
  PairEstimate e{};
  EXPECT_EQ(fenwold::EstimateTable({30, 20, 10, 40}, options, e), Status::InvalidOption);
  EXPECT_TRUE(std::isnan(e.r));
  EXPECT_EQ(e.status, PairStatus::ZeroMarginal);
}

// The corrections the library takes: 0, or kSmallestCorrection (1e-9) to
// 1; below the floor (down to the smallest subnormal, which gave r = -1 with
// an infinite se, and 1e-310, which raised a floating-point fault) and
// above 1 InvalidOption, for one table and for a table of scores alike.  A
// valid correction estimates the corrected table: an interior r, a finite
// positive se, status Corrected, no floating-point fault.
TEST(EstimateTable, CorrectionsFromTheFloorToOne) {
  const struct {
    double correct;
    bool valid;
  } cases[] = {
      {5e-324, false},
      {1e-310, false},
      {std::nextafter(fenwold::kSmallestCorrection, 0.0), false},
      {fenwold::kSmallestCorrection, true},
      {0.0, true},
      {0.5, true},
      {1.0, true},
      {std::nextafter(1.0, 2.0), false},
      {-0.0, true},
      {NAN, false},
  };
  const std::vector<std::uint8_t> scores = Scores(100, 4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.correct);
    EstimateOptions options;
    options.correct = c.correct;
    for (const FourfoldTable& table : {FourfoldTable{5, 0, 7, 9}, FourfoldTable{0, 3, 4, 0},
                                       FourfoldTable{4294967295u, 0, 1, 4294967295u}}) {
      PairEstimate e{};
      const Status status = fenwold::EstimateTable(table, options, e);
      EXPECT_EQ(status, c.valid ? Status::Ok : Status::InvalidOption);
      if (!c.valid) {
        EXPECT_TRUE(std::isnan(e.r));
      } else if (c.correct > 0) {
        EXPECT_EQ(e.status, PairStatus::Corrected);
        EXPECT_LE(std::fabs(e.r), 1.0);
        EXPECT_TRUE(std::isfinite(e.se) && e.se > 0) << e.se;
      }
    }
    TetrachoricPairs pairs;
    EXPECT_EQ(fenwold::ComputeTetrachoricPairs(scores.data(), 100, 4, kMissing, options, pairs),
              c.valid ? Status::Ok : Status::InvalidOption);
  }
}

TEST(PairStatusText, AsThePairsFormatWritesThem) {
  EXPECT_STREQ(fenwold::PairStatusText(PairStatus::Ok), "ok");
  EXPECT_STREQ(fenwold::PairStatusText(PairStatus::OneEmptyCell), "one empty cell");
  EXPECT_STREQ(fenwold::PairStatusText(PairStatus::TwoEmptyCells), "two empty cells");
  EXPECT_STREQ(fenwold::PairStatusText(PairStatus::Corrected), "corrected");
  EXPECT_STREQ(fenwold::PairStatusText(PairStatus::ZeroMarginal), "zero marginal");
  EXPECT_STREQ(fenwold::PairStatusText(PairStatus::NoConvergence), "no convergence");
}

// Sizes at the edges: every call returns a status, none throws, and a
// result's sizes agree with its items (a hostile caller's probes: 0 cases,
// items past what can be held, a hand-built result).
struct SizeCase {
  const char* label;
  std::size_t cases;
  std::size_t items;
  Status status;
};
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.label; }

class Sizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(Sizes, GiveAStatusAndConsistentSizes) {
  const SizeCase& c = GetParam();
  const std::uint8_t none = 0;
  TetrachoricPairs pairs;
  ASSERT_EQ(fenwold::ComputeTetrachoricPairs(&none, c.cases, c.items, kMissing, {}, pairs),
            c.status);
  fenwold::TetrachoricMatrix matrix;
  ASSERT_EQ(
      static_cast<int>(
          fenwold::ComputeTetrachoricMatrix(&none, c.cases, c.items, kMissing, 0, matrix)),
      static_cast<int>(c.status == Status::Ok             ? fenwold::MatrixStatus::Ok
                       : c.status == Status::TooManyCases ? fenwold::MatrixStatus::TooManyCases
                                                          : fenwold::MatrixStatus::TooManyItems));
  if (c.status != Status::Ok) {
    EXPECT_EQ(pairs.items, 0u);
    EXPECT_TRUE(pairs.estimate.empty());
    EXPECT_EQ(matrix.items, 0u);
    return;
  }
  // No case: every pair is there, with an empty table and no coefficient.
  ASSERT_EQ(pairs.items, c.items);
  ASSERT_EQ(pairs.estimate.size(), c.items * (c.items - 1) / 2);
  ASSERT_EQ(pairs.table.size(), pairs.estimate.size());
  for (const PairEstimate& e : pairs.estimate) {
    EXPECT_EQ(e.status, PairStatus::ZeroMarginal);
    EXPECT_EQ(e.n, 0u);
  }
  const std::vector<double> full = fenwold::CorrelationMatrix(pairs);
  ASSERT_EQ(full.size(), c.items * c.items);
  ASSERT_EQ(matrix.items, c.items);
  ASSERT_EQ(matrix.faultcode.size(), c.items * (c.items + 1) / 2);
  for (std::size_t i = 0; i < c.items; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_EQ(matrix.faultcode[fenwold::TetrachoricMatrix::Index(i, j)],
                fenwold::kTetraZeroMarginal);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    EdgesOfTheCalls, Sizes,
    ::testing::Values(SizeCase{"NoCaseTwoItems", 0, 2, Status::Ok},
                      SizeCase{"NoCaseFiveItems", 0, 5, Status::Ok},
                      SizeCase{"NoCaseNoItem", 0, 0, Status::Ok},
                      SizeCase{"NoCaseThreeBillionItems", 0, 3000000000u, Status::TooManyItems},
                      SizeCase{"NoCaseItemsPast32Bits", 0, std::size_t{1} << 32,
                               Status::TooManyItems},
                      SizeCase{"CasesPast32Bits", std::size_t{1} << 32, 0, Status::TooManyCases}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.label); });

// A result built by hand that does not hold together gives no matrix
// instead of a crash: items past what n * n can index, estimates missing.
TEST(CorrelationMatrix, OfAResultThatDoesNotHoldTogetherIsEmpty) {
  for (const std::size_t items : {std::size_t{1} << 31, std::size_t{1} << 32, std::size_t{5}}) {
    TetrachoricPairs pairs;
    pairs.items = items;
    EXPECT_TRUE(fenwold::CorrelationMatrix(pairs).empty()) << items;
  }
}

// The poll hook runs on the calling thread and stops the call when it says
// so; a hook that always goes on leaves the results as they are.
TEST(ComputeTetrachoricPairs, PollHookStopsTheCallOrLetsItBe) {
  const std::vector<std::uint8_t> scores = Scores(5000, 12);
  TetrachoricPairs plain;
  ASSERT_EQ(fenwold::ComputeTetrachoricPairs(scores.data(), 5000, 12, kMissing, {}, plain),
            Status::Ok);
  const std::thread::id caller = std::this_thread::get_id();
  bool onCaller = true;
  std::size_t calls = 0;
  EstimateOptions polled;
  polled.threads = 4;
  polled.poll = [&](std::uint64_t, std::uint64_t) {
    onCaller = onCaller && std::this_thread::get_id() == caller;
    ++calls;
    return true;
  };
  TetrachoricPairs same;
  ASSERT_EQ(fenwold::ComputeTetrachoricPairs(scores.data(), 5000, 12, kMissing, polled, same),
            Status::Ok);
  EXPECT_GT(calls, 0u);
  EXPECT_TRUE(onCaller);
  ASSERT_EQ(same.estimate.size(), plain.estimate.size());
  for (std::size_t p = 0; p < plain.estimate.size(); ++p) {
    EXPECT_EQ(std::memcmp(&same.estimate[p].r, &plain.estimate[p].r, sizeof(double)), 0) << p;
  }
  EstimateOptions stopping;
  stopping.poll = [](std::uint64_t, std::uint64_t) { return false; };
  EXPECT_EQ(fenwold::ComputeTetrachoricPairs(scores.data(), 5000, 12, kMissing, stopping, same),
            Status::Cancelled);
  EXPECT_TRUE(same.estimate.empty());
}

}  // namespace
}  // namespace fenwold_test
