// SPDX-License-Identifier: MIT
// The fourfold table of a pair of items and the console report of Tetra's
// fault codes.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialogue/build_matrix.hpp"
#include "dialogue/pair_correlation.hpp"
#include "support/cases.hpp"
#include "support/fake_console_test.hpp"
#include "tetra/tetra.hpp"

namespace fenwold_test {
namespace {

using fenwold::Outcome;
using fenwold::PairCounts;
using fenwold::SixByteReal;

// The table of items a < b (from 1) of the CaseTable, as the matrix
// construction counts it.
PairCounts TabulatePair(std::uint16_t a, std::uint16_t b) {
  fenwold::ContingencyTables tables;
  if (!fenwold::dialogue::CountCaseTablePairs(tables)) {
    throw std::runtime_error("no memory for the tables");
  }
  return fenwold::FourfoldOf(
      tables.table(fenwold::PairIndex(a - 1u, b - 1u, fenwold::dialogue::nvar)));
}

// PairCorrelation over a table, estimated as the dialogue estimates it (Tetra).
Outcome PairCorrelation(std::uint16_t a, std::uint16_t b, const PairCounts& table,
                        SixByteReal& result) {
  return fenwold::dialogue::PairCorrelation(
      a, b, fenwold::EstimateCounts(table, {fenwold::Method::Dialogue, 0}), result);
}

std::string Describe(const PairCounts& table) {
  return "(" + std::to_string(table.count00) + ", " + std::to_string(table.count01) + ", " +
         std::to_string(table.count10) + ", " + std::to_string(table.count11) + ")";
}

// Documented in fenwold(1), DESCRIPTION and INPUT FORMAT: a case whose value in either item is not
// 0 or 1 (a digit 2 to 9, or a byte no item was read into) drops out of that pair only.  The counts
// are worked out by hand from the cases.
TEST(CaseTablePairsTest, LeavesOutCasesPairByPair) {
  SetCases({
      "0011",  //
      "0101",  //
      "1091",  // the 9 leaves this case out of every pair with item 3
      "11-0",  // the missing byte, of every pair with item 3
      "1110",  //
      "0000",  //
      "2100",  // the 2, of every pair with item 1
  });
  struct Case {
    std::uint16_t a;
    std::uint16_t b;
    PairCounts expected;
  } const cases[] = {
      {1, 2, {2, 1, 1, 2}},  // 00: cases 1, 6; 01: 2; 10: 3; 11: 4, 5
      {1, 3, {2, 1, 0, 1}},  // 00: 2, 6; 01: 1; 11: 5
      {1, 4, {1, 2, 2, 1}},  // 00: 6; 01: 1, 2; 10: 4, 5; 11: 3
      {2, 3, {1, 1, 2, 1}},  // 00: 6; 01: 1; 10: 2, 7; 11: 5
      {2, 4, {1, 2, 3, 1}},  // 00: 6; 01: 1, 3; 10: 4, 5, 7; 11: 2
      {3, 4, {2, 1, 1, 1}},  // 00: 6, 7; 01: 2; 10: 5; 11: 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(TabulatePair(c.a, c.b)), Describe(c.expected)) << c.a << ", " << c.b;
  }
}

TEST(CaseTablePairsTest, FirstDigitIsTheFirstItem) {
  SetCases(CasesOfTable(4, 3, 2, 1));
  EXPECT_EQ(Describe(TabulatePair(1, 2)), "(4, 3, 2, 1)");
}

TEST(CaseTablePairsTest, NoCasesGiveAnEmptyTable) {
  SetCases({"01"});
  fenwold::dialogue::ncase = 0;
  EXPECT_EQ(Describe(TabulatePair(1, 2)), "(0, 0, 0, 0)");
}

class PairCorrelationTest : public FakeConsoleTest {};

// Cases with `items` items whose items a and b make the given table and
// whose other items are 0.
std::vector<std::string> CasesWithPair(int items, int a, int b, int count00, int count01,
                                       int count10, int count11) {
  std::vector<std::string> cases;
  for (const std::string& pair : CasesOfTable(count00, count01, count10, count11)) {
    std::string record(static_cast<std::size_t>(items), '0');
    record[static_cast<std::size_t>(a - 1)] = pair[0];
    record[static_cast<std::size_t>(b - 1)] = pair[1];
    cases.push_back(record);
  }
  return cases;
}

struct ReportCase {
  const char* label;
  int a;
  int b;
  int table[4];
  Outcome::Kind kind;
  std::string console;
  const char* stored;  // the result's bytes, or nullptr when nothing is stored
};

std::ostream& operator<<(std::ostream& out, const ReportCase& c) { return out << c.label; }

class FaultReport : public PairCorrelationTest, public ::testing::WithParamInterface<ReportCase> {};

// The documented console text of each fault code, on a pipe (no echo, so
// the dot follows the warning on its line).  The tables of codes 2 and 3
// follow from their definition; the table of code 1 meets a zero divisor
// in the secant step.
TEST_P(FaultReport, WritesTheReportOfItsFaultCode) {
  const ReportCase& c = GetParam();
  SetCases(CasesWithPair(10, c.a, c.b, c.table[0], c.table[1], c.table[2], c.table[3]));
  SixByteReal result{{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}};
  const Outcome outcome = PairCorrelation(
      static_cast<std::uint16_t>(c.a), static_cast<std::uint16_t>(c.b),
      TabulatePair(static_cast<std::uint16_t>(c.a), static_cast<std::uint16_t>(c.b)), result);
  EXPECT_EQ(outcome.kind, c.kind);
  EXPECT_EQ(fake.output, c.console);
  if (c.stored != nullptr) {
    EXPECT_EQ(Bytes(result), c.stored);
  }
}

const char kWarning[] = "WARNING: One cell count is zero, rtetra = ";

INSTANTIATE_TEST_SUITE_P(
    PairCorrelation, FaultReport,
    ::testing::Values(
        ReportCase{"NoConvergence",
                   1,
                   2,
                   {4276, 1, 685, 3153},
                   Outcome::Kind::Stopped,
                   "\nR[variable 1, variable 2]: \n"
                   "     Routine did not converge. Try increasing the maximum number\n"
                   "     of iterations (NITER) in procedure 'Tetra'.\n"
                   "Program terminated.\n",
                   nullptr},
        ReportCase{"ZeroMarginal",
                   9,
                   10,
                   {0, 0, 5, 5},
                   Outcome::Kind::Stopped,
                   "\nR[variable 9, variable10]: \n"
                   "     A negative frequency occured, or a row or column marginal is 0.\n"
                   "Program terminated.\n",
                   nullptr},
        ReportCase{"ZeroColumnMarginal",
                   3,
                   7,
                   {5, 0, 5, 0},
                   Outcome::Kind::Stopped,
                   "\nR[variable 3, variable 7]: \n"
                   "     A negative frequency occured, or a row or column marginal is 0.\n"
                   "Program terminated.\n",
                   nullptr},
        ReportCase{"EmptyCellZeroZero",
                   2,
                   5,
                   {0, 5, 6, 7},
                   Outcome::Kind::Proceed,
                   std::string("\nR[variable 2, variable 5]: ") + kWarning + "-1!.",
                   "81 00 00 00 00 80"},
        ReportCase{"EmptyCellOneOne",
                   2,
                   5,
                   {5, 6, 7, 0},
                   Outcome::Kind::Proceed,
                   std::string("\nR[variable 2, variable 5]: ") + kWarning + "-1!.",
                   "81 00 00 00 00 80"},
        ReportCase{"EmptyCellZeroOne",
                   1,
                   10,
                   {5, 0, 6, 7},
                   Outcome::Kind::Proceed,
                   std::string("\nR[variable 1, variable10]: ") + kWarning + "+1!.",
                   "81 00 00 00 00 00"},
        ReportCase{"EmptyCellOneZero",
                   9,
                   10,
                   {5, 6, 0, 7},
                   Outcome::Kind::Proceed,
                   std::string("\nR[variable 9, variable10]: ") + kWarning + "+1!.",
                   "81 00 00 00 00 00"},
        // Half the cases above both medians and equal margins: the
        // coefficient is sin(2 pi (3/8 - 1/4)) = sin(pi/4), 0.70710678118654752.
        ReportCase{
            "NoFault", 1, 2, {3, 1, 1, 3}, Outcome::Kind::Proceed, ".", "80 FA 33 F3 04 35"}),
    [](const auto& info) { return std::string(info.param.label); });

// Documented in fenwold(1), MESSAGES, "Computing the matrix": the wait after a warning reads one
// line and discards it; what follows stays for the next read.
TEST_F(PairCorrelationTest, WarningWaitsForOneLine) {
  SetCases(CasesOfTable(0, 5, 6, 7));
  fake.input = {"typed before Enter\r\nnext line\n"};
  SixByteReal result{};
  ASSERT_TRUE(PairCorrelation(1, 2, TabulatePair(1, 2), result).proceeds());
  EXPECT_EQ(fake.output, std::string("\nR[variable 1, variable 2]: ") + kWarning + "-1!.");
  std::string line;
  bool ended = false;
  ASSERT_TRUE(fenwold::ConsoleReadLine(line, ended, 255, "main").proceeds());
  EXPECT_EQ(line, "next line");
}

TEST_F(PairCorrelationTest, FailedWaitIsErrorHundredAtPairCorrelation) {
  SetCases(CasesOfTable(0, 5, 6, 7));
  fake.inputFailsAtEnd = true;
  SixByteReal result{};
  const Outcome outcome = PairCorrelation(1, 2, TabulatePair(1, 2), result);
  EXPECT_EQ(outcome.kind, Outcome::Kind::Fatal);
  EXPECT_EQ(outcome.errorNumber, 100);
  EXPECT_STREQ(outcome.place, "PairCorrelation");
  EXPECT_EQ(fake.output, std::string("\nR[variable 1, variable 2]: ") + kWarning + "-1!");
}

TEST_F(PairCorrelationTest, FailedConsoleWritesAreErrorHundredOneAtPairCorrelation) {
  struct Case {
    std::vector<std::string> cases;
    std::size_t outputLimit;
  } const cases[] = {
      {CasesOfTable(3, 1, 1, 3), 0},   // the dot
      {CasesOfTable(0, 0, 5, 5), 0},   // the fault report
      {CasesOfTable(0, 5, 6, 7), 0},   // the warning
      {CasesOfTable(0, 5, 6, 7), 73},  // the dot after the warning
  };
  for (const Case& c : cases) {
    fake.output.clear();
    fake.outputLimit = c.outputLimit;
    fenwold::InitializeConsole();
    SetCases(c.cases);
    SixByteReal result{};
    const Outcome outcome = PairCorrelation(1, 2, TabulatePair(1, 2), result);
    EXPECT_EQ(outcome.kind, Outcome::Kind::Fatal);
    EXPECT_EQ(outcome.errorNumber, 101);
    EXPECT_STREQ(outcome.place, "PairCorrelation");
  }
}

// Wiring: the stored value is Tetra's coefficient rounded to the six-byte
// format (both checked on their own in their tests), and one dot.
TEST_F(PairCorrelationTest, StoresTheCoefficientInSixBytes) {
  const int tables[][4] = {{3, 1, 1, 3},     {1, 3, 3, 1}, {40, 10, 20, 30}, {7, 12, 30, 2},
                           {100, 1, 1, 100}, {5, 5, 5, 5}, {1, 1, 1, 1}};
  for (const auto& table : tables) {
    SetCases(CasesOfTable(table[0], table[1], table[2], table[3]));
    double rtetra = 0;
    std::int16_t faultcode = 0;
    fenwold::Tetra(static_cast<std::uint16_t>(table[0]), static_cast<std::uint16_t>(table[1]),
                   static_cast<std::uint16_t>(table[2]), static_cast<std::uint16_t>(table[3]),
                   rtetra, faultcode);
    ASSERT_EQ(faultcode, 0);
    SixByteReal expected{};
    ASSERT_TRUE(fenwold::ToSixByteReal(rtetra, expected));
    SixByteReal result{};
    fake.output.clear();
    ASSERT_TRUE(PairCorrelation(1, 2, TabulatePair(1, 2), result).proceeds());
    EXPECT_EQ(Bytes(result), Bytes(expected))
        << table[0] << " " << table[1] << " " << table[2] << " " << table[3];
    EXPECT_EQ(fake.output, ".");
  }
}

}  // namespace
}  // namespace fenwold_test
