// SPDX-License-Identifier: MIT
// ReportPairs and ReportTables: item totals (or table lines) and pair
// results in, the messages (as the command line words them) and whether
// the run fails out, for the lower format (no NA: a pair with no coefficient fails the
// run) and for the formats that write NA (the same lines as warnings).  Expected texts are the
// messages the end-to-end tests of the command line see on standard error (without the "fenwold: "
// before each); exact byte for byte.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/count_pairs.hpp"
#include "engine/pair_estimates.hpp"
#include "engine/pair_report.hpp"
#include "fenwold/report.hpp"
#include "support/fourfold_tables.hpp"
#include "tetra/floating_point_faults.hpp"

namespace fenwold_test {
namespace {

using fenwold::EstimatedPair;
using fenwold::PairCounts;
using fenwold::PairReport;
using fenwold::PairStatus;

// The cases of one item scored 1 and scored 0 or 1.
struct ItemTotals {
  std::uint64_t ones = 0;
  std::uint64_t scored = 0;
};

// The messages as the command line words them (without "fenwold: ").
std::vector<std::string> Lines(const PairReport& report) {
  std::vector<std::string> lines;
  for (const fenwold::Message& message : report.messages) {
    lines.push_back(message.kind == fenwold::MessageKind::Warning ? "warning: " + message.text
                                                                  : message.text);
  }
  return lines;
}

EstimatedPair Result(PairStatus status, double r = 0.5) {
  EstimatedPair result;
  result.estimate.r = r;
  result.estimate.status = status;
  return result;
}

EstimatedPair FloatingPointFault() {
  EstimatedPair result = Result(PairStatus::Ok);
  result.flag = fenwold::FloatingPointFlag::Overflow;
  return result;
}

// item1, item2, ... for `n` items.
std::vector<std::string> Names(std::size_t n) {
  std::vector<std::string> names;
  for (std::size_t k = 1; k <= n; ++k) {
    names.push_back("item" + std::to_string(k));
  }
  return names;
}

// Pair p's table is (p, 1, 2, 3), so that a line shows whose table it is.
std::vector<PairCounts> Counts(std::size_t pairs) {
  std::vector<PairCounts> counts(pairs);
  for (std::size_t p = 0; p < pairs; ++p) {
    counts[p] = {static_cast<std::uint32_t>(p), 1, 2, 3};
  }
  return counts;
}

PairReport Report(const std::vector<ItemTotals>& items, const std::vector<EstimatedPair>& results,
                  bool quiet, bool writesNa = false, double correct = 0) {
  fenwold::ReportOptions options;
  options.quiet = quiet;
  options.writesNa = writesNa;
  options.correct = correct;
  options.naHint = "--format=csv or --format=pairs writes such pairs as NA";
  std::vector<fenwold::ReportedItem> counted;
  for (const ItemTotals& item : items) {
    counted.push_back(fenwold::ReportedItemOf({item.scored, item.ones}));
  }
  return fenwold::ReportPairs(Names(items.size()), counted, TablesOf(Counts(results.size())),
                              results, options);
}

struct ReportCase {
  const char* label;
  std::vector<ItemTotals> items;       // ones and scored of item1, item2, ...
  std::vector<EstimatedPair> results;  // PairIndex order: (1, 2), (1, 3), (2, 3)
  bool quiet;
  std::vector<std::string> lines;
  bool fails;
};

std::ostream& operator<<(std::ostream& out, const ReportCase& c) { return out << c.label; }

constexpr PairStatus kEstimated = PairStatus::Ok;
constexpr PairStatus kNoConvergence = PairStatus::NoConvergence;
constexpr PairStatus kZeroMarginal = PairStatus::ZeroMarginal;
constexpr PairStatus kOneEmptyCell = PairStatus::OneEmptyCell;
constexpr const char* kHint = "; --format=csv or --format=pairs writes such pairs as NA";

const std::vector<ItemTotals> kVaried = {{5, 10}, {4, 10}, {6, 10}};

class PairReportCases : public ::testing::TestWithParam<ReportCase> {};

TEST_P(PairReportCases, GivesTheLinesAndTheOutcome) {
  const ReportCase& c = GetParam();
  const PairReport report = Report(c.items, c.results, c.quiet);
  EXPECT_EQ(Lines(report), c.lines);
  EXPECT_EQ(report.fails, c.fails);
}

INSTANTIATE_TEST_SUITE_P(
    ReportPairs, PairReportCases,
    ::testing::Values(
        ReportCase{"AllEstimated",
                   kVaried,
                   {Result(kEstimated), Result(kEstimated), Result(kEstimated)},
                   false,
                   {},
                   false},
        ReportCase{"OneEmptyCellWarnsWithTheSignOfTheCoefficient",
                   kVaried,
                   {Result(kEstimated), Result(kOneEmptyCell, 1), Result(kOneEmptyCell, -1)},
                   false,
                   {"warning: item1 and item3: one empty cell (00=1 01=1 10=2 11=3), "
                    "coefficient +1",
                    "warning: item2 and item3: one empty cell (00=2 01=1 10=2 11=3), "
                    "coefficient -1"},
                   false},
        ReportCase{"QuietHidesTheWarnings",
                   kVaried,
                   {Result(kEstimated), Result(kOneEmptyCell, 1), Result(kOneEmptyCell, -1)},
                   true,
                   {},
                   false},
        ReportCase{"FailingPairsShownWithTheirTables",
                   kVaried,
                   {Result(kNoConvergence), FloatingPointFault(), Result(kZeroMarginal)},
                   false,
                   {"item1 and item2: no convergence (00=0 01=1 10=2 11=3)",
                    "item1 and item3: floating-point fault (00=1 01=1 10=2 11=3)",
                    "item2 and item3: zero marginal (00=2 01=1 10=2 11=3)",
                    std::string("3 pairs cannot be estimated") + kHint},
                   true},
        ReportCase{"QuietKeepsTheFailures",
                   kVaried,
                   {Result(kOneEmptyCell, 1), Result(kEstimated), Result(kNoConvergence)},
                   true,
                   {"item2 and item3: no convergence (00=2 01=1 10=2 11=3)",
                    std::string("1 pair cannot be estimated") + kHint},
                   true},
        ReportCase{"ConstantItemNamedOnceForAllItsPairs",
                   {{5, 10}, {10, 10}, {4, 9}},
                   {Result(kZeroMarginal), Result(kEstimated), Result(kZeroMarginal)},
                   false,
                   {"item2 is 1 in all 10 scored cases",
                    std::string("2 pairs cannot be estimated") + kHint},
                   true},
        ReportCase{"BothItemsOfAPairConstant",
                   {{0, 4}, {3, 3}, {2, 5}},
                   {Result(kZeroMarginal), Result(kZeroMarginal), Result(kZeroMarginal)},
                   false,
                   {"item1 is 0 in all 4 scored cases", "item2 is 1 in all 3 scored cases",
                    std::string("3 pairs cannot be estimated") + kHint},
                   true},
        ReportCase{"SingularForOneScoredCase",
                   {{0, 1}, {5, 10}, {3, 10}},
                   {Result(kZeroMarginal), Result(kEstimated), Result(kEstimated)},
                   false,
                   {"item1 is 0 in its only scored case",
                    std::string("1 pair cannot be estimated") + kHint},
                   true},
        ReportCase{"ItemWithoutAScoredCase",
                   {{5, 10}, {5, 10}, {0, 0}},
                   {Result(kEstimated), Result(kZeroMarginal), Result(kZeroMarginal)},
                   false,
                   {"item3 has no scored case", std::string("2 pairs cannot be estimated") + kHint},
                   true},
        // Items varied over all their cases, constant where the other is
        // scored: the pair is shown, not an item.
        ReportCase{"ZeroMarginalOfVariedItemsShowsThePair",
                   kVaried,
                   {Result(kZeroMarginal), Result(kEstimated), Result(kEstimated)},
                   false,
                   {"item1 and item2: zero marginal (00=0 01=1 10=2 11=3)",
                    std::string("1 pair cannot be estimated") + kHint},
                   true}),
    [](const auto& info) { return std::string(info.param.label); });

// Twelve items, 66 pairs with one empty cell: the first ten shown, then
// their number.
TEST(ReportPairs, ShowsTenWarningsThenTheirNumber) {
  const std::vector<ItemTotals> items(12, ItemTotals{5, 10});
  const std::vector<EstimatedPair> results(fenwold::PairTotal(12), Result(kOneEmptyCell, 1));
  const PairReport report = Report(items, results, false);
  ASSERT_EQ(Lines(report).size(), 11u);
  EXPECT_EQ(Lines(report)[9],
            "warning: item1 and item11: one empty cell (00=9 01=1 10=2 11=3), coefficient +1");
  EXPECT_EQ(Lines(report)[10], "warning: 66 pairs with one empty cell in all");
  EXPECT_FALSE(report.fails);
  EXPECT_TRUE(Lines(Report(items, results, true)).empty());
}

// Eight items, 28 pairs that do not converge: the first twenty shown, then
// the number of all.
TEST(ReportPairs, ShowsTwentyFailingPairsThenTheNumberOfAll) {
  const std::vector<ItemTotals> items(8, ItemTotals{5, 10});
  const std::vector<EstimatedPair> results(fenwold::PairTotal(8), Result(kNoConvergence));
  const PairReport report = Report(items, results, false);
  ASSERT_EQ(Lines(report).size(), 21u);
  EXPECT_EQ(Lines(report)[19], "item4 and item6: no convergence (00=19 01=1 10=2 11=3)");
  EXPECT_EQ(Lines(report)[20], std::string("28 pairs cannot be estimated") + kHint);
  EXPECT_TRUE(report.fails);
}

// Formats that write NA: the same lines as warnings, and the run goes on;
// with -q none.
TEST(ReportPairs, PairsWithoutCoefficientAreWarningsWhenWrittenAsNa) {
  const std::vector<ItemTotals> items = {{5, 10}, {10, 10}, {4, 9}};
  const std::vector<EstimatedPair> results = {Result(kZeroMarginal), Result(kNoConvergence),
                                              Result(kZeroMarginal)};
  const PairReport report = Report(items, results, false, true);
  const std::vector<std::string> expected = {
      "warning: item2 is 1 in all 10 scored cases",
      "warning: item1 and item3: no convergence (00=1 01=1 10=2 11=3)",
      "warning: 3 pairs cannot be estimated; written as NA"};
  EXPECT_EQ(Lines(report), expected);
  EXPECT_FALSE(report.fails);
  EXPECT_EQ(report.noCoefficient, 3u);
  const PairReport quiet = Report(items, results, true, true);
  EXPECT_TRUE(Lines(quiet).empty());
  EXPECT_FALSE(quiet.fails);
}

// With a correction the corrected pairs are counted in one line (singular
// or plural), the correction written as given.
TEST(ReportPairs, CorrectedPairsInOneLine) {
  const std::vector<ItemTotals> items(3, ItemTotals{5, 10});
  const auto lines = [&items](std::size_t corrected) {
    std::vector<EstimatedPair> results(3, Result(kEstimated));
    for (std::size_t p = 0; p < corrected; ++p) {
      results[p] = Result(PairStatus::Corrected);
    }
    return Lines(Report(items, results, false, false, 0.5));
  };
  EXPECT_EQ(lines(1),
            std::vector<std::string>{"warning: 1 pair had an empty cell; 0.5 added to it"});
  EXPECT_EQ(lines(3),
            std::vector<std::string>{"warning: 3 pairs had an empty cell; 0.5 added to it"});
  EXPECT_TRUE(lines(0).empty());
}

// Tables are named by their lines.
TEST(ReportTables, NamesTheLines) {
  const std::vector<EstimatedPair> results = {Result(kOneEmptyCell, -1), Result(kZeroMarginal)};
  fenwold::ReportOptions options;
  options.writesNa = true;
  const PairReport report = fenwold::ReportTables({3, 7}, TablesOf({{0, 4, 5, 6}, {0, 0, 2, 2}}),
                                                  results, options);
  const std::vector<std::string> expected = {
      "warning: line 3: one empty cell (00=0 01=4 10=5 11=6), coefficient -1",
      "warning: line 7: zero marginal (00=0 01=0 10=2 11=2)",
      "warning: 1 pair cannot be estimated; written as NA"};
  EXPECT_EQ(Lines(report), expected);
  EXPECT_FALSE(report.fails);
}

}  // namespace
}  // namespace fenwold_test
