// SPDX-License-Identifier: MIT
// The matrix writer: the number field, the layout of the lower triangle and
// creating and writing the output file.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialogue/build_matrix.hpp"
#include "dialogue/case_table.hpp"
#include "dialogue/matrix_rows_test.hpp"
#include "dialogue/write_matrix.hpp"
#include "support/cases.hpp"
#include "support/fake_console_test.hpp"
#include "support/temporary_folder.hpp"
#include "writers/number_field.hpp"
#include "writers/six_byte_real.hpp"

namespace fenwold_test {
namespace {

using fenwold::NumberField;
using fenwold::Outcome;
using fenwold::SixByteReal;

struct FieldCase {
  const char* label;
  SixByteReal value;
  std::string text;
};

std::ostream& operator<<(std::ostream& out, const FieldCase& c) { return out << c.label; }

class Field : public ::testing::TestWithParam<FieldCase> {};

// Documented in fenwold(1), OUTPUT FORMAT: the exact stored value rounded to 7 decimals,
// halfway away from zero, a minus sign for every negative value, blanks in
// front up to 10 characters, a longer text in full.
TEST_P(Field, GivesTheValueRoundedToSevenDecimals) {
  EXPECT_EQ(NumberField(GetParam().value), GetParam().text) << Bytes(GetParam().value);
}

const SixByteReal kLargest{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}};
const SixByteReal kLargestNegative{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
// 2^127 - 2^87, worked out exactly.
const std::string kLargestDigits = "170141183460314489226776631181521715200";

INSTANTIATE_TEST_SUITE_P(
    NumberField, Field,
    ::testing::Values(
        FieldCase{"One", Stored(1.0), " 1.0000000"},
        FieldCase{"MinusOne", Stored(-1.0), "-1.0000000"},
        FieldCase{"Zero", Stored(0.0), " 0.0000000"},
        FieldCase{"ZeroWithASignBit", {{0, 0, 0, 0, 0, 0x80}}, " 0.0000000"},
        FieldCase{"ZeroWithOtherBytes", {{0, 1, 2, 3, 4, 0xFF}}, " 0.0000000"},
        FieldCase{"TinyNegative", Stored(-1e-9), "-0.0000000"},
        FieldCase{"SmallestNegative", {{0x01, 0, 0, 0, 0, 0x80}}, "-0.0000000"},
        FieldCase{"SmallestPositive", {{0x01, 0, 0, 0, 0, 0}}, " 0.0000000"},
        FieldCase{"HalfwayRoundsUp", Stored(std::ldexp(1.0, -8)), " 0.0039063"},
        FieldCase{"HalfwayNegativeRoundsAway", Stored(-std::ldexp(1.0, -8)), "-0.0039063"},
        FieldCase{"ThreeHalfwaySteps", Stored(3 * std::ldexp(1.0, -8)), " 0.0117188"},
        FieldCase{"HalfwayAboveOneHalf", Stored(0.5 + std::ldexp(1.0, -8)), " 0.5039063"},
        FieldCase{"JustBelowHalfway", Stored(std::ldexp(1.0, -8) - std::ldexp(1.0, -40)),
                  " 0.0039062"},
        FieldCase{"JustBelowOneRoundsToOne", Stored(1.0 - std::ldexp(1.0, -30)), " 1.0000000"},
        FieldCase{"JustAboveMinusOne", Stored(-(1.0 - std::ldexp(1.0, -30))), "-1.0000000"},
        FieldCase{"OneUnitBelowOne", Stored(0.99999994), " 0.9999999"},
        FieldCase{"OneTenth", Stored(0.1), " 0.1000000"},
        FieldCase{"Ten", Stored(10.0), "10.0000000"},
        FieldCase{"RoundsUpToTen", Stored(9.99999996), "10.0000000"},
        FieldCase{"MinusTen", Stored(-10.0), "-10.0000000"},
        FieldCase{"HundredsAreNotCut", Stored(123.456), "123.4560000"},
        FieldCase{"Largest", kLargest, kLargestDigits + ".0000000"},
        FieldCase{"LargestNegative", kLargestNegative, "-" + kLargestDigits + ".0000000"}),
    [](const auto& info) { return std::string(info.param.label); });

// The number field worked out in extended precision: |value| * 10^7 is
// exact there (40 significant bits times 5^7 * 2^7 fit in 64), roundl
// rounds halfway away from zero, and printf gives the exact digits.
std::string IndependentField(const SixByteReal& value) {
  const bool negative = value.bytes[0] != 0 && (value.bytes[5] & 0x80) != 0;
  const long double magnitude =
      std::fabs(static_cast<long double>(fenwold::FromSixByteReal(value)));
  const long double rounded = std::round(magnitude * 10000000.0L);
  char buffer[128];
  static_cast<void>(std::snprintf(buffer, sizeof buffer, "%.0Lf", rounded));
  std::string digits = buffer;
  if (digits.size() < 8) {
    digits.insert(0, 8 - digits.size(), '0');
  }
  digits.insert(digits.size() - 7, ".");
  std::string text = (negative ? "-" : "") + digits;
  if (text.size() < 10) {
    text.insert(0, 10 - text.size(), ' ');
  }
  return text;
}

TEST(NumberFieldTest, MatchesAnIndependentRoundingOverASample) {
  std::mt19937_64 generator(1275);
  for (int i = 0; i < 100000; ++i) {
    SixByteReal value{};
    if (i % 2 == 0) {
      // Any six-byte value.
      for (auto& byte : value.bytes) {
        byte = static_cast<std::uint8_t>(generator());
      }
    } else {
      // A value near a rounding boundary of the 7th decimal, within the
      // range of coefficients and a little beyond.
      const double boundary = (static_cast<double>(generator() % 40000000) - 20000000 + 0.5) / 1e7;
      const double offset = std::ldexp(static_cast<double>(generator() % 64) - 32.0, -44);
      value = Stored(boundary + offset);
    }
    ASSERT_EQ(NumberField(value), IndependentField(value)) << Bytes(value);
  }
}

class MatrixTextTest : public MatrixRowsTest {
 protected:
  // Rows 1 to n: 1 on the diagonal, column c of row r c/100 + r/10000 below
  // it, and bytes above it that would show as a long field if written.
  static void FillMatrix(int n) {
    fenwold::dialogue::nvar = static_cast<std::uint16_t>(n);
    for (int r = 1; r <= n; ++r) {
      auto* row = static_cast<SixByteReal*>(fenwold::AllocateBlock(sizeof(SixByteReal) * 50));
      ASSERT_NE(row, nullptr);
      fenwold::dialogue::CorrelationMatrix[r - 1] = row;
      for (int c = 1; c <= 50; ++c) {
        row[c - 1] = c < r ? Stored(Value(r, c)) : c == r ? fenwold::kSixByteOne : kLargest;
      }
    }
  }

  static double Value(int r, int c) { return c == r ? 1.0 : c / 100.0 + r / 10000.0; }

  // The documented layout built from the values: each a field of width 10
  // with 7 decimals and a blank, a CR LF after every 7th value of a row and
  // after its last one.
  static std::string ExpectedText(int n) {
    std::string text;
    for (int r = 1; r <= n; ++r) {
      for (int start = 1; start <= r; start += 7) {
        for (int c = start; c < start + 7 && c <= r; ++c) {
          char field[32];
          static_cast<void>(std::snprintf(field, sizeof field, "%10.7f ", Value(r, c)));
          text += field;
        }
        text += "\r\n";
      }
    }
    return text;
  }
};

TEST_F(MatrixTextTest, TwoVariables) {
  FillMatrix(2);
  EXPECT_EQ(fenwold::dialogue::MatrixText(), " 1.0000000 \r\n 0.0102000  1.0000000 \r\n");
}

TEST_F(MatrixTextTest, LayoutOfRowsAroundSeven) {
  struct Case {
    int nvar;
    std::size_t lines;
    std::size_t values;
  } const cases[] = {{1, 1, 1},     {6, 6, 21},    {7, 7, 28},     {8, 9, 36},
                     {14, 21, 105}, {15, 24, 120}, {50, 204, 1275}};
  for (const Case& c : cases) {
    ReleaseMatrixRows();
    FillMatrix(c.nvar);
    const std::string text = fenwold::dialogue::MatrixText();
    EXPECT_EQ(text, ExpectedText(c.nvar)) << "nvar " << c.nvar;

    std::size_t lines = 0;
    std::size_t values = 0;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find("\r\n", start);
      ASSERT_NE(end, std::string::npos);
      const std::size_t length = end - start;
      EXPECT_EQ(length % 11, 0u) << "line " << lines + 1;
      EXPECT_GE(length, 11u);
      EXPECT_LE(length, 77u);
      values += length / 11;
      ++lines;
      start = end + 2;
    }
    EXPECT_EQ(lines, c.lines) << "nvar " << c.nvar;
    EXPECT_EQ(values, c.values) << "nvar " << c.nvar;
    EXPECT_EQ(text.find("\r\n\r\n"), std::string::npos);
  }
}

class WriteMatrixTest : public MatrixTextTest {
 protected:
  TemporaryFolder folder;
  const std::string twoVariables = " 1.0000000 \r\n 0.0102000  1.0000000 \r\n";
};

TEST_F(WriteMatrixTest, WritesTheWholeTextAndLeavesTheFileOpen) {
  FillMatrix(2);
  fenwold::OutputTextFile file;
  ASSERT_TRUE(fenwold::dialogue::WriteMatrix(folder.PathOf("out.txt"), false, file).proceeds());
  EXPECT_EQ(folder.ReadFile("out.txt"), twoVariables);
  const int closesBefore = fake.closes;
  ASSERT_TRUE(file.Close("main").proceeds());
  EXPECT_EQ(fake.closes, closesBefore + 1);
}

TEST_F(WriteMatrixTest, OverwritesAConfirmedFile) {
  FillMatrix(2);
  folder.WriteFile("out.txt", std::string(500, 'x'));
  fenwold::OutputTextFile file;
  ASSERT_TRUE(fenwold::dialogue::WriteMatrix(folder.PathOf("out.txt"), true, file).proceeds());
  ASSERT_TRUE(file.Close("main").proceeds());
  EXPECT_EQ(folder.ReadFile("out.txt"), twoVariables);
}

// Documented in fenwold(1), THE DIALOGUE: an empty name is the standard
// output, which gets
// the file's own bytes with no line end before them.
TEST_F(WriteMatrixTest, EmptyNameWritesToTheConsole) {
  FillMatrix(2);
  ASSERT_TRUE(fenwold::ConsoleWrite(".", "PairCorrelation").proceeds());
  fenwold::OutputTextFile file;
  ASSERT_TRUE(fenwold::dialogue::WriteMatrix("", true, file).proceeds());
  ASSERT_TRUE(file.Close("main").proceeds());
  EXPECT_EQ(fake.output, "." + twoVariables);
}

TEST_F(WriteMatrixTest, FailuresAreFatalAtWriteMatrix) {
  FillMatrix(2);
  ::mkdir(folder.PathOf("folder").c_str(), 0777);
  folder.WriteFile("existing.txt", "old\r\n");
  struct Case {
    const char* label;
    std::string name;
    bool overwrite;
    std::size_t fileWriteLimit;
    int errorNumber;
  } const cases[] = {
      {"missing folder", folder.PathOf("missing/out.txt"), true, kUnlimited, 3},
      {"folder of that name", folder.PathOf("folder"), true, kUnlimited, 5},
      {"exists, not confirmed", folder.PathOf("existing.txt"), false, kUnlimited, 5},
      {"disk full", folder.PathOf("full.txt"), false, 15, 101},
  };
  for (const Case& c : cases) {
    fake.fileWriteLimit = c.fileWriteLimit;
    fenwold::OutputTextFile file;
    const Outcome written = fenwold::dialogue::WriteMatrix(c.name, c.overwrite, file);
    EXPECT_EQ(written.kind, Outcome::Kind::Fatal) << c.label;
    EXPECT_EQ(written.errorNumber, c.errorNumber) << c.label;
    EXPECT_STREQ(written.place, "WriteMatrix") << c.label;
    static_cast<void>(file.Close("main"));
  }
  EXPECT_EQ(folder.ReadFile("existing.txt"), "old\r\n");
  EXPECT_EQ(folder.ReadFile("full.txt"), twoVariables.substr(0, 15));
  EXPECT_EQ(fake.output, "");
}

TEST_F(WriteMatrixTest, FailedConsoleWriteOfAnEmptyNameIsFatalAtWriteMatrix) {
  FillMatrix(2);
  fake.outputLimit = 5;
  fenwold::OutputTextFile file;
  const Outcome written = fenwold::dialogue::WriteMatrix("", true, file);
  EXPECT_EQ(written.errorNumber, 101);
  EXPECT_STREQ(written.place, "WriteMatrix");
}

}  // namespace
}  // namespace fenwold_test
