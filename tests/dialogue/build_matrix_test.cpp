// SPDX-License-Identifier: MIT
// Building the correlation matrix: the order of the pairs, the progress
// dots, where each element goes, and a failed row allocation.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialogue/build_matrix.hpp"
#include "dialogue/matrix_rows_test.hpp"
#include "dialogue/pair_correlation.hpp"
#include "support/cases.hpp"
#include "support/fake_console_test.hpp"
#include "tetra/tetra.hpp"

namespace fenwold_test {
namespace {

using fenwold::Outcome;
using fenwold::dialogue::BuildMatrix;
using fenwold::dialogue::CorrelationMatrix;

class BuildMatrixTest : public MatrixRowsTest {};

// Every combination of `items` values 0 and 1, one case each: every pair of
// items then has the table (n, n, n, n).
std::vector<std::string> AllCombinations(int items) {
  std::vector<std::string> cases;
  for (int bits = 0; bits < (1 << items); ++bits) {
    std::string record;
    for (int i = 0; i < items; ++i) {
      record.push_back(((bits >> i) & 1) != 0 ? '1' : '0');
    }
    cases.push_back(record);
  }
  return cases;
}

std::vector<std::string> WithItem(std::vector<std::string> cases, int item, char value) {
  for (std::string& record : cases) {
    record[static_cast<std::size_t>(item - 1)] = value;
  }
  return cases;
}

std::vector<std::string> FirstItems(std::vector<std::string> cases, std::size_t items) {
  for (std::string& record : cases) {
    record.resize(items);
  }
  return cases;
}

std::string ZeroMarginalReport(int a, int b) {
  char header[40];
  static_cast<void>(
      std::snprintf(header, sizeof header, "\nR[variable%2d, variable%2d]: \n", a, b));
  return header + std::string(
                      "     A negative frequency occured, or a row or column marginal is 0.\n"
                      "Program terminated.\n");
}

struct OrderCase {
  const char* label;
  std::vector<std::string> cases;
  std::string console;
};

std::ostream& operator<<(std::ostream& out, const OrderCase& c) { return out << c.label; }

class VisitingOrder : public BuildMatrixTest, public ::testing::WithParamInterface<OrderCase> {};

// Documented in fenwold(1), DESCRIPTION and MESSAGES, "Computing the
// matrix": item 1 is paired with every later item first, then item 2, and
// so on; so the earliest faulty pair in that order is the one reported,
// after one dot for each pair that came before it.
TEST_P(VisitingOrder, StopsAtTheFirstFaultyPair) {
  SetCases(GetParam().cases);
  const Outcome outcome = BuildMatrix();
  EXPECT_EQ(outcome.kind, Outcome::Kind::Stopped);
  EXPECT_EQ(fake.output, GetParam().console);
}

// Items 2 and 3 are never valid in the same case, so pair (2, 3) has an
// empty table; every other pair is sound unless an item is made constant.
std::vector<std::string> PairTwoThreeEmpty() {
  std::vector<std::string> cases;
  for (std::string record : AllCombinations(4)) {
    record[2] = '9';
    cases.push_back(record);
  }
  for (std::string record : AllCombinations(4)) {
    record[1] = '9';
    cases.push_back(record);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(
    BuildMatrix, VisitingOrder,
    ::testing::Values(
        OrderCase{"SingleCase", {"01101"}, ZeroMarginalReport(1, 2)},
        OrderCase{"FirstItemConstant", WithItem(AllCombinations(5), 1, '1'),
                  ZeroMarginalReport(1, 2)},
        OrderCase{"SecondItemConstant", WithItem(AllCombinations(5), 2, '0'),
                  ZeroMarginalReport(1, 2)},
        OrderCase{"FourthItemConstant", WithItem(AllCombinations(5), 4, '0'),
                  ".." + ZeroMarginalReport(1, 4)},
        OrderCase{"LastItemConstant", WithItem(AllCombinations(5), 5, '1'),
                  "..." + ZeroMarginalReport(1, 5)},
        OrderCase{"PairTwoThreeAfterPairOneFour", PairTwoThreeEmpty(),
                  "..." + ZeroMarginalReport(2, 3)},
        OrderCase{"PairOneFourBeforePairTwoThree", WithItem(PairTwoThreeEmpty(), 4, '0'),
                  ".." + ZeroMarginalReport(1, 4)},
        OrderCase{"ItemsWithoutValidValues", WithItem(WithItem(AllCombinations(4), 3, '9'), 4, '9'),
                  "." + ZeroMarginalReport(1, 3)},
        OrderCase{"LastPair", FirstItems(PairTwoThreeEmpty(), 3), ".." + ZeroMarginalReport(2, 3)}),
    [](const auto& info) { return std::string(info.param.label); });

// Three items over 16 cases, each item 1 in half of them: a pair with k
// cases of 1 in both items has the coefficient sin(2 pi (k/16 - 1/4)).
// Pair (1, 2) has k = 6, sin(pi/4); (1, 3) k = 5, sin(pi/8); (2, 3)
// k = 3, -sin(pi/8).  Their six-byte patterns were worked out from those
// values (their cut bits lie far from one half).
std::vector<std::string> ThreeItems() {
  const std::string first = "1111111100000000";
  const std::string second = "1111110011000000";
  const std::string third = "1110001100111000";
  std::vector<std::string> cases;
  for (std::size_t k = 0; k < first.size(); ++k) {
    cases.push_back({first[k], second[k], third[k]});
  }
  return cases;
}

TEST_F(BuildMatrixTest, FillsTheLowerTriangleOnly) {
  SetCases(ThreeItems());
  fake.allocations.clear();
  ASSERT_TRUE(BuildMatrix().proceeds());
  EXPECT_EQ(fake.output, "...");
  // The rows come first, one block each; the bit planes' blocks follow.
  ASSERT_GE(fake.allocations.size(), std::size_t{3});
  EXPECT_EQ(std::vector<std::size_t>(fake.allocations.begin(), fake.allocations.begin() + 3),
            std::vector<std::size_t>(3, 300));

  const char* const expected[3][3] = {
      {"81 00 00 00 00 00", nullptr, nullptr},
      {"80 FA 33 F3 04 35", "81 00 00 00 00 00", nullptr},
      {"7F 75 35 15 EF 43", "7F 75 35 15 EF C3", "81 00 00 00 00 00"},
  };
  const std::string untouched = Bytes({{kFreshHeapByte, kFreshHeapByte, kFreshHeapByte,
                                        kFreshHeapByte, kFreshHeapByte, kFreshHeapByte}});
  for (int row = 1; row <= 3; ++row) {
    ASSERT_NE(CorrelationMatrix[row - 1], nullptr);
    for (int column = 1; column <= fenwold::dialogue::MAXITEMS; ++column) {
      const std::string bytes = Bytes(CorrelationMatrix[row - 1][column - 1]);
      if (column <= row) {
        EXPECT_EQ(bytes, expected[row - 1][column - 1]) << row << ", " << column;
      } else {
        EXPECT_EQ(bytes, untouched) << row << ", " << column;
      }
    }
  }
  for (int row = 4; row <= fenwold::dialogue::MAXITEMS; ++row) {
    EXPECT_EQ(CorrelationMatrix[row - 1], nullptr);
  }
}

TEST_F(BuildMatrixTest, FiftyItemsMakeTwelveHundredTwentyFiveDots) {
  std::mt19937 generator(50);
  std::vector<std::string> cases(300, std::string(50, '0'));
  for (std::string& record : cases) {
    for (char& item : record) {
      item = (generator() & 1) != 0 ? '1' : '0';
    }
  }
  SetCases(cases);
  fake.allocations.clear();
  ASSERT_TRUE(BuildMatrix().proceeds());
  EXPECT_EQ(fake.output, std::string(1225, '.'));
  // The rows come first, one block each; the bit planes' blocks follow.
  ASSERT_GE(fake.allocations.size(), std::size_t{50});
  EXPECT_EQ(std::vector<std::size_t>(fake.allocations.begin(), fake.allocations.begin() + 50),
            std::vector<std::size_t>(50, 300));
  // Element a of row b holds the coefficient of items a and b.
  for (std::uint16_t a = 1; a < 50; ++a) {
    for (std::uint16_t b = static_cast<std::uint16_t>(a + 1); b <= 50;
         b = static_cast<std::uint16_t>(b + 7)) {
      const fenwold::PairCounts table = RecordLoopTable(a, b);
      double rtetra = 0;
      std::int16_t faultcode = 0;
      fenwold::Tetra(table.count00, table.count01, table.count10, table.count11, rtetra, faultcode);
      fenwold::SixByteReal expected{};
      ASSERT_TRUE(fenwold::ToSixByteReal(rtetra, expected));
      EXPECT_EQ(Bytes(CorrelationMatrix[b - 1][a - 1]), Bytes(expected)) << a << ", " << b;
    }
    EXPECT_EQ(Bytes(CorrelationMatrix[a - 1][a - 1]), "81 00 00 00 00 00");
  }
}

// Documented in fenwold(1), MESSAGES, "Fatal errors": a failed row allocation is error 203 at
// BuildMatrix, before any pair is computed.
TEST_F(BuildMatrixTest, FailedRowAllocationStopsBeforeAnyPair) {
  for (const std::size_t failingRow : {std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
    ReleaseMatrixRows();
    fake.output.clear();
    fake.allocations.clear();
    SetCases(AllCombinations(5));
    fake.allocations.clear();
    fake.refuseAllocation = [this, failingRow](std::size_t) {
      return fake.allocations.size() == failingRow;
    };
    const Outcome outcome = BuildMatrix();
    fake.refuseAllocation = nullptr;
    EXPECT_EQ(outcome.kind, Outcome::Kind::Fatal);
    EXPECT_EQ(outcome.errorNumber, 203);
    EXPECT_STREQ(outcome.place, "BuildMatrix");
    EXPECT_EQ(fake.output, "") << "row " << failingRow;
    EXPECT_EQ(fake.allocations.size(), failingRow);
  }
}

// A refused block of the planes is error 203 at BuildMatrix, after the
// rows and before any pair is computed.
TEST_F(MatrixRowsTest, RefusedPlanesStopBuildMatrixBeforeAnyPair) {
  SetCases({"0110", "1010", "0011", "1101", "0100"});
  fake.allocations.clear();
  fake.refuseAllocation = [this](std::size_t) { return fake.allocations.size() > 4; };
  const fenwold::Outcome outcome = fenwold::dialogue::BuildMatrix();
  fake.refuseAllocation = nullptr;
  EXPECT_EQ(outcome.kind, fenwold::Outcome::Kind::Fatal);
  EXPECT_EQ(outcome.errorNumber, 203);
  EXPECT_STREQ(outcome.place, "BuildMatrix");
  EXPECT_EQ(fake.output, "");
  EXPECT_GT(fake.allocations.size(), 4u);
}

}  // namespace
}  // namespace fenwold_test
