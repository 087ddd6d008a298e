// SPDX-License-Identifier: MIT
// The command line's methods and what comes with them, from outside: the
// exact method by default and the dialogue's on request, the pairs format,
// files of fourfold tables and their bad lines, pairs with no coefficient
// written as NA (planned-missing designs among them), the empty-cell
// correction, the definiteness warning and --smooth.
//
// Reference values: the coefficients of the tables below were computed at
// 40 digits (the root of Phi2 = n00/N, Phi2 as Phi(h) Phi(k) plus the
// integral of the bivariate density over the correlation, by mpmath's
// quadrature and root finder); the closed-form tables follow from the
// rules alone (limits, independence, the median split).
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/command_line_fixtures.hpp"
#include "e2e/command_line_runner.hpp"
#include "e2e/program_runner.hpp"
#include "e2e/raw_data_fixtures.hpp"

namespace fenwold_e2e {
namespace {

const std::string kOldContents = "old contents\n";
const std::string kPairsHeader = "item1,item2,n,n00,n01,n10,n11,r,se,threshold1,threshold2,status";
const std::string kTablesHeader = "line,n,n00,n01,n10,n11,r,se,threshold1,threshold2,status";

// The records of a pairs output, header first, each a map from the header's
// column names to the fields.
std::vector<std::map<std::string, std::string>> PairRecords(const std::string& text) {
  const auto records = ReadCsvRecords(text);
  std::vector<std::map<std::string, std::string>> rows;
  if (records.empty()) {
    ADD_FAILURE() << "no header";
    return rows;
  }
  for (size_t k = 1; k < records.size(); ++k) {
    if (records[k].size() != records[0].size()) {
      ADD_FAILURE() << "record " << k << " has " << records[k].size() << " fields";
      continue;
    }
    std::map<std::string, std::string> row;
    for (size_t f = 0; f < records[0].size(); ++f) row[records[0][f]] = records[k][f];
    rows.push_back(row);
  }
  return rows;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// ---------------------------------------------------------------------------
// A table the dialogue's method does not solve (at a million cases its
// iteration stops with "no convergence") and the exact method does:
// reference 0.99786164132472094 (40 digits), tolerance 1e-12.  On the same
// run, the dialogue's method gives 0.98946 for (148916, 515002, 1, 336081),
// a marginal proportion of 1e-6, where the coefficient is 0.93306.

TEST(Methods, ExactSolvesWhatTheDialoguesMethodCannot) {
  TempDir dir;
  dir.WriteFile("in.txt", "342183 31 29951 154571\n148916 515002 1 336081\n");
  RunResult exact = SpawnCommandLine(dir.Path(), {"--input=tables", "in.txt"});
  ASSERT_TRUE(ExitedWith(exact.end, 0)) << Visible(exact.err);
  EXPECT_EQ(exact.err, "");
  auto rows = PairRecords(exact.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["status"], "ok");
  EXPECT_NEAR(std::strtod(rows[0]["r"].c_str(), nullptr), 0.99786164132472094, 1e-12);
  EXPECT_NEAR(std::strtod(rows[1]["r"].c_str(), nullptr), 0.93306, 1e-5);
  EXPECT_NE(rows[0]["se"], "NA");

  RunResult dialogue = SpawnCommandLine(dir.Path(),
                                        {"--input=tables", "--method=dialogue", "in.txt"});
  ASSERT_TRUE(ExitedWith(dialogue.end, 0)) << Visible(dialogue.err);
  EXPECT_EQ(dialogue.err,
            "fenwold: warning: line 1: no convergence (00=342183 01=31 10=29951 11=154571)\n"
            "fenwold: warning: 1 pair cannot be estimated; written as NA\n");
  rows = PairRecords(dialogue.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["status"], "no convergence");
  EXPECT_EQ(rows[0]["r"], "NA");
  EXPECT_NEAR(std::strtod(rows[1]["r"].c_str(), nullptr), 0.98946, 1e-5);
}

// The default lower file is the exact method's: each value the pairs
// format's r rounded to 7 decimals (through the 40-bit stored value, so
// within 6e-8); with --method=dialogue it is the dialogue's file, and the
// two methods agree to the dialogue's accuracy at this size (3.4e-4).
TEST(Methods, LowerFileOfTheExactMethodByDefault) {
  const size_t items = 12;
  TempDir dir;
  dir.WriteFile("in.dat", DigitsText(LatentCases(4, 2000, items, 0.1)));
  RunResult lower = SpawnCommandLine(dir.Path(), {"in.dat"});
  RunResult pairs = SpawnCommandLine(dir.Path(), {"--format=pairs", "in.dat"});
  RunResult dialogue = SpawnCommandLine(dir.Path(), {"--method=dialogue", "in.dat"});
  ASSERT_TRUE(ExitedWith(lower.end, 0) && ExitedWith(pairs.end, 0) && ExitedWith(dialogue.end, 0));
  EXPECT_EQ(FirstLine(pairs.out), kPairsHeader);
  const auto exact = ReadLowerMatrix(lower.out, items);
  const auto old = ReadLowerMatrix(dialogue.out, items);
  const auto rows = PairRecords(pairs.out);
  ASSERT_EQ(rows.size(), items * (items - 1) / 2);
  size_t p = 0;
  bool differs = false;
  for (size_t i = 1; i <= items; ++i) {
    for (size_t j = i + 1; j <= items; ++j, ++p) {
      const auto& row = rows[p];
      EXPECT_EQ(row.at("item1"), "item" + std::to_string(i));
      EXPECT_EQ(row.at("item2"), "item" + std::to_string(j));
      const FourfoldTable t = Tabulate(LatentCases(4, 2000, items, 0.1), i, j);
      EXPECT_EQ(row.at("n00") + " " + row.at("n01") + " " + row.at("n10") + " " + row.at("n11"),
                std::to_string(t.count00) + " " + std::to_string(t.count01) + " " +
                    std::to_string(t.count10) + " " + std::to_string(t.count11));
      const double r = std::strtod(row.at("r").c_str(), nullptr);
      const double written = std::strtod(exact[j - 1][i - 1].c_str(), nullptr);
      EXPECT_NEAR(written, r, 6e-8) << "pair " << i << ", " << j;
      EXPECT_NEAR(std::strtod(old[j - 1][i - 1].c_str(), nullptr), r, 3.4e-4);
      differs = differs || exact[j - 1][i - 1] != old[j - 1][i - 1];
    }
  }
  EXPECT_TRUE(differs) << "the default is the dialogue's method";
}

// ---------------------------------------------------------------------------
// The pairs format: names quoted as in CSV, the numbers in their shortest
// round-trip form, the statuses of the limits.

TEST(PairsFormat, QuotedNamesShortestNumbersAndStatuses) {
  // a and b: the median split (3, 1, 1, 3) twice, coefficient cos(pi/4);
  // "c,1" is a with its first case changed: (a, c,1) = (7, 1, 0, 8) has one
  // empty cell.
  TempDir dir;
  dir.WriteFile("in.csv",
                "a,b,\"c,1\"\n0,0,1\n0,0,0\n0,0,0\n0,1,0\n1,0,1\n1,1,1\n1,1,1\n1,1,1\n"
                "0,0,0\n0,0,0\n0,0,0\n0,1,0\n1,0,1\n1,1,1\n1,1,1\n1,1,1\n");
  RunResult run = SpawnCommandLine(dir.Path(), {"--input=csv", "--format=pairs", "in.csv"});
  ASSERT_TRUE(ExitedWith(run.end, 0)) << Visible(run.err);
  const auto records = ReadCsvRecords(run.out);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[2][1], "c,1");
  EXPECT_NE(run.out.find(",\"c,1\","), std::string::npos) << "a name with a comma is quoted";
  const auto rows = PairRecords(run.out);
  EXPECT_EQ(rows[0].at("status"), "ok");
  EXPECT_EQ(rows[0].at("n"), "16");
  // The shortest text that reads back to the double: no more digits than
  // that, and the value within 1e-12 of the closed form.
  const std::string& text = rows[0].at("r");
  const double r = std::strtod(text.c_str(), nullptr);
  EXPECT_NEAR(r, std::cos(3.14159265358979323846 / 4), 1e-12);
  char shorter[512];
  static_cast<void>(
      std::snprintf(shorter, sizeof shorter, "%.*g", static_cast<int>(text.size()) - 3, r));
  EXPECT_NE(std::strtod(shorter, nullptr), r) << text << " is not the shortest form";
  EXPECT_EQ(rows[0].at("threshold1"), "0");
  // (a, c,1): one empty cell, +1, no standard error.
  EXPECT_EQ(rows[1].at("status"), "one empty cell");
  EXPECT_EQ(rows[1].at("r"), "1");
  EXPECT_EQ(rows[1].at("se"), "NA");
  EXPECT_NE(rows[1].at("threshold1"), "NA");
}

// ---------------------------------------------------------------------------
// Files of tables.

TEST(TablesInput, LinesOfCountsWithCommentsAndTheirLineNumbers) {
  TempDir dir;
  dir.WriteFile("in.txt",
                "# n00 n01 n10 n11\r\n\r\n25000 10000 10000 25000\r\n  3,1, 1 ,3  \r\n"
                "5\t5\t5\t5\r\n   # a note\r\n0 0 4 4\r\n0 7 7 0\r\n4294967295 1 1 4294967295");
  RunResult run = SpawnCommandLine(dir.Path(), {"--input=tables", "in.txt"});
  ASSERT_TRUE(ExitedWith(run.end, 0)) << Visible(run.err);
  EXPECT_EQ(run.err,
            "fenwold: warning: line 7: zero marginal (00=0 01=0 10=4 11=4)\n"
            "fenwold: warning: 1 pair cannot be estimated; written as NA\n");
  EXPECT_EQ(FirstLine(run.out), kTablesHeader);
  const auto rows = PairRecords(run.out);
  ASSERT_EQ(rows.size(), 6u);
  const char* lines[] = {"3", "4", "5", "7", "8", "9"};
  const char* statuses[] = {"ok", "ok", "ok", "zero marginal", "two empty cells", "ok"};
  for (size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k].at("line"), lines[k]);
    EXPECT_EQ(rows[k].at("status"), statuses[k]);
  }
  // Median splits: -cos(2 pi p00); independence: exactly 0; a limit.
  EXPECT_NEAR(std::strtod(rows[0].at("r").c_str(), nullptr),
              -std::cos(2 * 3.14159265358979323846 * 25000.0 / 70000.0), 1e-12);
  EXPECT_NEAR(std::strtod(rows[1].at("r").c_str(), nullptr), std::cos(3.14159265358979323846 / 4),
              1e-12);
  EXPECT_EQ(rows[2].at("r"), "0");
  EXPECT_EQ(rows[3].at("r"), "NA");
  EXPECT_EQ(rows[3].at("threshold1"), "NA");
  EXPECT_EQ(rows[4].at("r"), "-1");
  EXPECT_EQ(rows[5].at("n"), "8589934592");
}

struct BadTablesCase {
  const char* label;
  std::string data;
  std::string message;  // after "fenwold: in.txt:"
};
void PrintTo(const BadTablesCase& value, std::ostream* out) { *out << value.label; }

class BadTables : public ::testing::TestWithParam<BadTablesCase> {};

// A bad line: status 1, its line and what is wrong, and nothing written
// (the existing output stays as it was).
TEST_P(BadTables, EndWithStatus1AndWriteNothing) {
  TempDir dir;
  dir.WriteFile("in.txt", GetParam().data);
  dir.WriteFile("out.txt", kOldContents);
  RunResult run = SpawnCommandLine(dir.Path(), {"--input=tables", "-f", "-o", "out.txt", "in.txt"});
  EXPECT_TRUE(ExitedWith(run.end, 1));
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "fenwold: in.txt:" + GetParam().message + "\n");
  EXPECT_EQ(dir.ReadFile("out.txt"), kOldContents);
  EXPECT_TRUE(FolderHolds(dir.Path(), {"in.txt", "out.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BadTables,
    ::testing::Values(BadTablesCase{"ThreeFields", "1 2 3 4\n1 2 3\n",
                                    "2: expected 4 counts (n00 n01 n10 n11), found 3"},
                      BadTablesCase{"FiveFields", "# x\n1 2 3 4 5\n",
                                    "2: expected 4 counts (n00 n01 n10 n11), found 5"},
                      BadTablesCase{"NegativeCount", "1 2 -3 4\n", "1: count '-3' is negative"},
                      BadTablesCase{"CountOf2To32", "1 2 3 4\r\n4294967296 1 1 1\r\n",
                                    "2: count '4294967296' is larger than 4294967295"},
                      BadTablesCase{"Letter", "1 2 3 4\r1 2 x 4\r", "2: invalid count 'x'"},
                      BadTablesCase{"DecimalPoint", "1 2 3 4.0\n", "1: invalid count '4.0'"},
                      BadTablesCase{"TwoCommas", "1,,2,3,4\n", "1: an empty field"},
                      BadTablesCase{"CommaAtTheEnd", "1,2,3,4,\n", "1: an empty field"},
                      BadTablesCase{"MinusZero", "1 2 -0 4\n", "1: invalid count '-0'"},
                      BadTablesCase{"LongCount", "1 2 3 " + std::string(70, '7') + "\n",
                                    "1: count '" + std::string(64, '7') +
                                        "...' (70 bytes) is larger than 4294967295"},
                      // A line is kept to 64 KiB (a comment line, whatever its length, is
                      // skipped): one without an end is refused there, not gathered.
                      BadTablesCase{"EndlessLine",
                                    "#" + std::string(100000, 'x') + "\n1 2 3 4\n" +
                                        std::string(200000, ' ') + "1",
                                    "3: a line longer than 65536 bytes (no fourfold table is)"}),
    [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Pairs with no coefficient.

// Items 1-3 given to the first 32 cases only, 4-6 to the last 32 only: the
// nine pairs across the groups have empty tables.  csv and pairs write NA
// with warnings and status 0 (no definiteness check); svg draws grey cells;
// lower fails with the hint.
TEST(NoCoefficient, PlannedMissingDesignIsWrittenAsNa) {
  std::vector<std::string> cases;
  for (const auto& line : LayoutCases(3)) cases.push_back(line + "999");
  for (const auto& line : LayoutCases(3)) cases.push_back("999" + line);
  TempDir dir;
  dir.WriteFile("in.dat", DigitsText(cases));
  // Items 1-3 and 4-6 are missing (written 9) in each other's cases.
  std::string warnings =
      "fenwold: warning: in.dat: values 2-9 left out as missing in 6 items; the first, item1, "
      "has 32\n";
  for (int first = 1; first <= 3; ++first) {
    for (int second = 4; second <= 6; ++second) {
      warnings += "fenwold: warning: item" + std::to_string(first) + " and item" +
                  std::to_string(second) + ": zero marginal (00=0 01=0 10=0 11=0)\n";
    }
  }
  warnings += "fenwold: warning: 9 pairs cannot be estimated; written as NA\n";

  RunResult csv = SpawnCommandLine(dir.Path(), {"--format=csv", "in.dat"});
  ASSERT_TRUE(ExitedWith(csv.end, 0)) << Visible(csv.err);
  EXPECT_EQ(csv.err, warnings);
  const auto records = ReadCsvRecords(csv.out);
  ASSERT_EQ(records.size(), 7u);
  for (size_t i = 1; i <= 6; ++i) {
    for (size_t j = 1; j <= 6; ++j) {
      const bool across = (i <= 3) != (j <= 3);
      EXPECT_EQ(records[i][j] == "NA", across) << i << ", " << j << ": " << records[i][j];
    }
  }
  EXPECT_EQ(records[1][1], "1.0000000");

  RunResult pairs = SpawnCommandLine(dir.Path(), {"--format=pairs", "in.dat"});
  ASSERT_TRUE(ExitedWith(pairs.end, 0));
  EXPECT_EQ(pairs.err, warnings);
  EXPECT_NE(pairs.out.find("item1,item4,0,0,0,0,0,NA,NA,NA,NA,zero marginal\n"), std::string::npos);

  RunResult quiet = SpawnCommandLine(dir.Path(), {"-q", "--format=svg", "in.dat"});
  ASSERT_TRUE(ExitedWith(quiet.end, 0));
  EXPECT_EQ(quiet.err, "");
  EXPECT_NE(quiet.out.find("fill=\"#c0c0c0\""), std::string::npos) << "no grey cell";
  EXPECT_NE(quiet.out.find(">no coefficient</text>"), std::string::npos);
  EXPECT_NE(quiet.out.find("Tetrachoric correlations: 64 cases, 6 items"), std::string::npos);

  RunResult lower = SpawnCommandLine(dir.Path(), {"in.dat"});
  EXPECT_TRUE(ExitedWith(lower.end, 1));
  EXPECT_EQ(lower.out, "");
  EXPECT_NE(lower.err.find("fenwold: 9 pairs cannot be estimated; --format=csv or --format=pairs "
                           "writes such pairs as NA\n"),
            std::string::npos)
      << Visible(lower.err);

  // --smooth needs every coefficient: the pairs without one are the
  // errors of the run, nothing is said to be written as NA.
  RunResult smooth = SpawnCommandLine(dir.Path(), {"--smooth", "--format=csv", "in.dat"});
  EXPECT_TRUE(ExitedWith(smooth.end, 1));
  EXPECT_EQ(smooth.out, "");
  std::string errors =
      "fenwold: warning: in.dat: values 2-9 left out as missing in 6 items; the first, item1, "
      "has 32\n";
  for (int first = 1; first <= 3; ++first) {
    for (int second = 4; second <= 6; ++second) {
      errors += "fenwold: item" + std::to_string(first) + " and item" + std::to_string(second) +
                ": zero marginal (00=0 01=0 10=0 11=0)\n";
    }
  }
  errors += "fenwold: 9 pairs cannot be estimated; --smooth needs a coefficient for every pair\n";
  EXPECT_EQ(smooth.err, errors);
}

// A run that fails for want of a coefficient says why, and not what the
// matrix it will not write would have held (one empty cell, corrected).
TEST(NoCoefficient, AFailingRunGivesItsErrorsAlone) {
  TempDir dir;
  // item1 is constant; item2 and item3 have one empty cell between them.
  dir.WriteFile("in.dat", DigitsText({"100", "111", "100", "110"}));
  RunResult lower = SpawnCommandLine(dir.Path(), {"in.dat"});
  EXPECT_TRUE(ExitedWith(lower.end, 1));
  EXPECT_EQ(lower.err,
            "fenwold: item1 is 1 in all 4 scored cases\n"
            "fenwold: 2 pairs cannot be estimated; --format=csv or --format=pairs writes such "
            "pairs as NA\n");
  RunResult csv = SpawnCommandLine(dir.Path(), {"--format=csv", "in.dat"});
  EXPECT_TRUE(ExitedWith(csv.end, 0));
  EXPECT_NE(csv.err.find("one empty cell"), std::string::npos) << csv.err;
}

// ---------------------------------------------------------------------------
// The empty-cell correction: one warning line for all corrected pairs, and
// their estimates interior.  Items 1 and 2 have one empty cell (n01 = 0),
// item 3 none with either.

TEST(Correction, OneLineForTheCorrectedPairs) {
  std::vector<std::string> cases;
  const char* rows[] = {"000", "001", "100", "101", "111", "110", "111", "001", "000", "110"};
  for (int copy = 0; copy < 3; ++copy) {
    for (const char* row : rows) cases.push_back(row);
  }
  TempDir dir;
  dir.WriteFile("in.dat", DigitsText(cases));
  RunResult plain = SpawnCommandLine(dir.Path(), {"--format=pairs", "in.dat"});
  ASSERT_TRUE(ExitedWith(plain.end, 0));
  EXPECT_EQ(plain.err,
            "fenwold: warning: item1 and item2: one empty cell (00=12 01=0 10=6 11=12), "
            "coefficient +1\n");
  RunResult corrected = SpawnCommandLine(dir.Path(), {"--format=pairs", "--correct=0.5", "in.dat"});
  ASSERT_TRUE(ExitedWith(corrected.end, 0));
  EXPECT_EQ(corrected.err, "fenwold: warning: 1 pair had an empty cell; 0.5 added to it\n");
  const auto rows0 = PairRecords(plain.out);
  const auto rows1 = PairRecords(corrected.out);
  ASSERT_EQ(rows1.size(), 3u);
  EXPECT_EQ(rows1[0].at("status"), "corrected");
  EXPECT_EQ(rows1[0].at("n01"), "0") << "the counted table is written";
  const double r = std::strtod(rows1[0].at("r").c_str(), nullptr);
  EXPECT_GT(r, 0.8);
  EXPECT_LT(r, 1.0);
  EXPECT_NE(rows1[0].at("se"), "NA");
  // The other pairs are not touched by the correction.
  EXPECT_EQ(rows1[1], rows0[1]);
  EXPECT_EQ(rows1[2], rows0[2]);
}

// The smallest correction and the largest through --input=tables: each table
// with an empty cell is estimated corrected, with a finite standard error
// and no fault.  Source of the values: tests/exact/data/near_limits.tsv
// (mpmath, 50 digits); tolerances 1e-12 for r, 1e-9 relative for se.
TEST(Correction, FromTheFloorToOne) {
  TempDir dir;
  dir.WriteFile("in.txt", "5 0 7 9\n0 3 4 0\n4294967295 0 1 4294967295\n");
  for (const char* correct : {"0.000000001", "1"}) {
    SCOPED_TRACE(correct);
    RunResult run = SpawnCommandLine(
        dir.Path(), {"--input=tables", std::string("--correct=") + correct, "in.txt"});
    ASSERT_TRUE(ExitedWith(run.end, 0)) << Visible(run.err);
    EXPECT_EQ(run.err, std::string("fenwold: warning: 3 pairs had an empty cell; ") +
                           (correct[0] == '1' ? "1" : "1e-09") + " added to it\n");
    const auto rows = PairRecords(run.out);
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) {
      EXPECT_EQ(row.at("status"), "corrected");
      const double se = std::strtod(row.at("se").c_str(), nullptr);
      EXPECT_TRUE(std::isfinite(se) && se > 0) << row.at("se");
    }
    if (correct[0] == '0') {
      EXPECT_NEAR(std::strtod(rows[0].at("r").c_str(), nullptr), 0.98790235863690825553, 1e-12);
      EXPECT_NEAR(std::strtod(rows[0].at("se").c_str(), nullptr) / 21.389020739136515674, 1, 1e-9);
      EXPECT_NEAR(std::strtod(rows[1].at("se").c_str(), nullptr) / 1.8608944206644049363e-14, 1,
                  1e-9);
    }
  }
}

// ---------------------------------------------------------------------------
// Positive definiteness: a warning for the matrix formats, and --smooth.
// The five items below give a matrix with a negative eigenvalue (pairs at
// their limits beside interior ones).

std::vector<std::string> NotPositiveDefiniteCases() {
  std::vector<std::string> cases;
  const char* rows[] = {"00110", "11001", "00101", "11010", "00111",
                        "11000", "01101", "10010", "00100", "11011"};
  for (int copy = 0; copy < 4; ++copy) {
    for (const char* row : rows) cases.push_back(row);
  }
  return cases;
}

TEST(Definiteness, WarningForMatrixFormatsAndTheSmoothedMatrix) {
  TempDir dir;
  dir.WriteFile("in.dat", DigitsText(NotPositiveDefiniteCases()));
  const std::string warning =
      "fenwold: warning: the matrix is not positive definite \\(smallest eigenvalue "
      "-[0-9.e-]+, [0-9]+ negative\\); see --smooth and --correct\n";
  for (const char* format : {"--format=lower", "--format=csv", "--format=svg"}) {
    SCOPED_TRACE(format);
    RunResult run = SpawnCommandLine(dir.Path(), {format, "in.dat"});
    ASSERT_TRUE(ExitedWith(run.end, 0));
    EXPECT_TRUE(
        ErrorsMatch(run.err, "(fenwold: warning: [^\n]*one empty cell[^\n]*\n)*" + warning));
  }
  RunResult pairs = SpawnCommandLine(dir.Path(), {"-q", "--format=pairs", "in.dat"});
  EXPECT_EQ(pairs.err, "");

  RunResult plain = SpawnCommandLine(dir.Path(), {"-q", "--format=csv", "in.dat"});
  RunResult smooth = SpawnCommandLine(dir.Path(), {"--smooth", "--format=csv", "in.dat"});
  ASSERT_TRUE(ExitedWith(smooth.end, 0));
  EXPECT_TRUE(ErrorsMatch(smooth.err,
                          "(fenwold: warning: [^\n]*one empty cell[^\n]*\n)*"
                          "fenwold: warning: smoothed: largest change [0-9.e-]+ \\(item[0-9], "
                          "item[0-9]\\)\n"));
  const auto before = ReadCsvRecords(plain.out);
  const auto after = ReadCsvRecords(smooth.out);
  ASSERT_EQ(after.size(), 6u);
  double largest = 0;
  for (size_t i = 1; i <= 5; ++i) {
    EXPECT_EQ(after[i][i], "1.0000000");
    for (size_t j = 1; j <= 5; ++j) {
      EXPECT_EQ(after[i][j], after[j][i]);
      largest = std::max(largest, std::fabs(std::strtod(after[i][j].c_str(), nullptr) -
                                            std::strtod(before[i][j].c_str(), nullptr)));
    }
  }
  EXPECT_GT(largest, 1e-3);
  // The warning names the pair as every message names items: escaped.
  std::vector<std::string> names;
  for (int k = 1; k <= 5; ++k) names.push_back("i\x1b[2J" + std::to_string(k));
  dir.WriteFile("named.csv", TableText(NotPositiveDefiniteCases(), ',', "", names));
  RunResult named = SpawnCommandLine(dir.Path(), {"--smooth", "--format=csv", "named.csv"});
  ASSERT_TRUE(ExitedWith(named.end, 0));
  EXPECT_TRUE(ErrorsMatch(named.err,
                          "(fenwold: warning: [^\n]*one empty cell[^\n]*\n)*"
                          "fenwold: warning: smoothed: largest change [0-9.e-]+ "
                          "\\(i\\\\x1b\\[2J[0-9], i\\\\x1b\\[2J[0-9]\\)\n"))
      << Visible(named.err);
  // A matrix that is positive definite already is written unchanged, with
  // no warning, by either smoothing.
  TempDir other;
  other.WriteFile("in.dat", DigitsText(LatentCases(8, 3000, 6, 0.0)));
  RunResult unsmoothed = SpawnCommandLine(other.Path(), {"--format=csv", "in.dat"});
  EXPECT_EQ(unsmoothed.err, "");
  for (const char* how : {"--smooth", "--smooth=eigen"}) {
    RunResult unchanged = SpawnCommandLine(other.Path(), {how, "--format=csv", "in.dat"});
    ASSERT_TRUE(ExitedWith(unchanged.end, 0)) << how;
    EXPECT_EQ(unchanged.err, "") << how;
    EXPECT_TRUE(unchanged.out == unsmoothed.out)
        << how << ": a positive definite matrix was changed";
  }
}

// --smooth=eigen: the warning says how many eigenvalues were raised, to
// what, and the largest change; the matrix is a correlation matrix and
// differs from the nearest one (--smooth).
TEST(Definiteness, EigenSmoothingSaysWhatItDid) {
  TempDir dir;
  dir.WriteFile("in.dat", DigitsText(NotPositiveDefiniteCases()));
  RunResult eigen = SpawnCommandLine(dir.Path(), {"--smooth=eigen", "--format=csv", "in.dat"});
  ASSERT_TRUE(ExitedWith(eigen.end, 0));
  EXPECT_TRUE(ErrorsMatch(eigen.err,
                          "(fenwold: warning: [^\n]*one empty cell[^\n]*\n)*"
                          "fenwold: warning: smoothed: [1-4] eigenvalues? below 1e-12 raised to "
                          "1e-10, largest change [0-9.e-]+ \\(item[0-9], item[0-9]\\)\n"))
      << Visible(eigen.err);
  RunResult nearest = SpawnCommandLine(dir.Path(), {"-q", "--smooth", "--format=csv", "in.dat"});
  const auto records = ReadCsvRecords(eigen.out);
  ASSERT_EQ(records.size(), 6u);
  for (size_t i = 1; i <= 5; ++i) {
    EXPECT_EQ(records[i][i], "1.0000000");
    for (size_t j = 1; j <= 5; ++j) EXPECT_EQ(records[i][j], records[j][i]);
  }
  EXPECT_NE(eigen.out, nearest.out);
}

}  // namespace
// Whose thresholds: on complete 0/1 data the items' are the pairs' own,
// so --thresholds=item writes the default's pairs bit for bit, and so does
// --thresholds=joint on fourfold tables (saturated); with missing scores
// the items' thresholds differ from the pairs'.  --format=thresholds gives
// each item's, and needs no pair estimated.
TEST(Thresholds, OfTheItemsOfThePairsAndJointOnFourfoldTables) {
  TempDir dir;
  dir.WriteFile("complete.dat", DigitsText({"0110", "1011", "0100", "1111", "0011", "1010"}));
  dir.WriteFile("missing.dat",
                DigitsText({"0110", "1911", "0100", "1191", "0011", "1010", "9101", "0111"}));
  const RunResult pair = SpawnCommandLine(dir.Path(), {"--format=pairs", "complete.dat"});
  ASSERT_TRUE(ExitedWith(pair.end, 0)) << pair.err;
  for (const char* from : {"--thresholds=item", "--thresholds=joint"}) {
    const RunResult other = SpawnCommandLine(dir.Path(), {"--format=pairs", from, "complete.dat"});
    ASSERT_TRUE(ExitedWith(other.end, 0)) << other.err;
    EXPECT_EQ(other.out, pair.out) << from;
  }
  const RunResult pairMissing = SpawnCommandLine(dir.Path(),
                                                 {"-q", "--format=pairs", "missing.dat"});
  const RunResult itemMissing = SpawnCommandLine(
      dir.Path(), {"-q", "--format=pairs", "--thresholds=item", "missing.dat"});
  ASSERT_TRUE(ExitedWith(itemMissing.end, 0)) << itemMissing.err;
  EXPECT_NE(itemMissing.out, pairMissing.out);

  const RunResult thresholds = SpawnCommandLine(dir.Path(),
                                                {"--format=thresholds", "complete.dat"});
  ASSERT_TRUE(ExitedWith(thresholds.end, 0)) << thresholds.err;
  EXPECT_EQ(thresholds.out,
            "item,k,category,n,cumulative,threshold\n"
            "item1,1,0,6,3,0\n"
            "item2,1,0,6,3,0\n"
            "item3,1,0,6,1,-0.967421566101701\n"  // the quantile of 1/6
            "item4,1,0,6,3,0\n");
}

}  // namespace fenwold_e2e
