// SPDX-License-Identifier: MIT
// The asymptotic covariance formats through the program: lavaan's names in
// lavaan's order, the thresholds' block of NACOV in closed form, the
// correlation's variance of two 0/1 items as N se^2 of the pairs format,
// the diagonal form as the matrix's diagonal, the same bytes from a pipe
// and a file and on any number of threads, the complete cases only (with
// the warning of those left out), and the runs that write nothing.
//
// Sources: the thresholds' NACOV, (F_min(k,l) - F_k F_l) / (phi(t_k)
// phi(t_l)) with F the cumulative proportions and t = Phi^-1(F), is the
// covariance of the empirical quantiles (each a proportion's influence
// over the density); for a 2 x 2 table lavaan's influence of r is the
// exact two-stage one, whose variance is the delta method's se^2.
// Tolerance: 1e-12 relative for the closed forms (the program's are
// exact to rounding), 1e-9 for N se^2 (se written shortest, both to 1e-12).
#include <cmath>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/command_line_runner.hpp"
#include "e2e/program_runner.hpp"

namespace fenwold_e2e {
namespace {

// A CSV text as fields (no quoted fields in these tests).
std::vector<std::vector<std::string>> Fields(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
      const std::size_t comma = line.find(',', at);
      fields.push_back(line.substr(at, comma == std::string::npos ? comma : comma - at));
      if (comma == std::string::npos) {
        break;
      }
      at = comma + 1;
    }
    rows.push_back(fields);
  }
  return rows;
}

double Number(const std::string& field) { return field == "NA" ? std::nan("") : std::stod(field); }

// The acov format: the header's names, each row's name and numbers.
struct Acov {
  std::vector<std::string> header;
  std::vector<std::string> names;
  std::vector<std::vector<double>> rows;
};

Acov ParseAcov(const std::string& text) {
  Acov acov;
  const std::vector<std::vector<std::string>> fields = Fields(text);
  if (fields.empty()) {
    return acov;
  }
  acov.header = fields[0];
  for (std::size_t r = 1; r < fields.size(); ++r) {
    acov.names.push_back(fields[r][0]);
    std::vector<double> row;
    for (std::size_t k = 1; k < fields[r].size(); ++k) {
      row.push_back(Number(fields[r][k]));
    }
    acov.rows.push_back(row);
  }
  return acov;
}

double Phi(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }
double Density(double x) { return std::exp(-0.5 * x * x) / std::sqrt(2 * M_PI); }
// Phi^-1 by bisection (to the last bits: enough for a tolerance of 1e-12).
double Quantile(double p) {
  double low = -40;
  double high = 40;
  for (int k = 0; k < 200; ++k) {
    const double middle = 0.5 * (low + high);
    (Phi(middle) < p ? low : high) = middle;
  }
  return 0.5 * (low + high);
}

// Three items of 4, 3 and 2 categories (values 1-4, 0-2, 0/1), related,
// case k from a hash of k; in a CSV table with a header.
std::vector<std::vector<int>> OrdinalCases(std::size_t count) {
  std::vector<std::vector<int>> cases;
  for (std::size_t k = 0; k < count; ++k) {
    const unsigned h = static_cast<unsigned>(k * 2654435761u) >> 8;
    const int a = 1 + static_cast<int>(h % 4);
    const int b = static_cast<int>((a + (h >> 4) % 3) % 3);
    const int c = static_cast<int>(((h >> 9) % 5 + a) > 4 ? 1 : 0);
    cases.push_back({a, b, c});
  }
  return cases;
}

std::string CsvText(const std::vector<std::vector<int>>& cases, std::size_t missingEvery = 0) {
  std::string text = "a,b,c\n";
  for (std::size_t k = 0; k < cases.size(); ++k) {
    for (std::size_t i = 0; i < 3; ++i) {
      text += i > 0 ? "," : "";
      const bool missing = missingEvery > 0 && k % missingEvery == 0 && i == k % 3;
      text += missing ? "NA" : std::to_string(cases[k][i]);
    }
    text += "\n";
  }
  return text;
}

const std::vector<std::string> kAcov = {"--ordinal", "--thresholds=item", "--format=acov"};

TEST(Acov, NamesOrderAndTheThresholdsInClosedForm) {
  TempDir dir;
  const std::vector<std::vector<int>> cases = OrdinalCases(600);
  dir.WriteFile("in.csv", CsvText(cases));
  std::vector<std::string> args = kAcov;
  args.push_back("in.csv");
  const RunResult run = SpawnCommandLine(dir.Path(), args);
  ASSERT_TRUE(ExitedWith(run.end, 0)) << Visible(run.err);
  EXPECT_EQ(run.err, "");
  const Acov csv = ParseAcov(run.out);
  const std::vector<std::string> names = {"a|t1", "a|t2", "a|t3", "b|t1", "b|t2",
                                          "c|t1", "a~~b", "a~~c", "b~~c"};
  std::vector<std::string> header = {""};
  header.insert(header.end(), names.begin(), names.end());
  EXPECT_EQ(csv.header, header);
  ASSERT_EQ(csv.names, names);
  for (std::size_t s = 0; s < names.size(); ++s) {
    ASSERT_EQ(csv.rows[s].size(), names.size());
    for (std::size_t t = 0; t < names.size(); ++t) {
      EXPECT_EQ(csv.rows[s][t], csv.rows[t][s]) << names[s] << " " << names[t];
    }
  }
  // Each item's block of thresholds; thresholds of different items are
  // correlated through the pair's table, not in closed form here.
  const int lowest[3] = {1, 0, 0};
  const int categories[3] = {4, 3, 2};
  std::size_t first = 0;
  for (int item = 0; item < 3; ++item) {
    std::vector<double> cumulative;
    for (int k = 0; k + 1 < categories[item]; ++k) {
      std::size_t atMost = 0;
      for (const std::vector<int>& c : cases) {
        atMost += c[item] <= lowest[item] + k ? 1 : 0;
      }
      cumulative.push_back(static_cast<double>(atMost) / static_cast<double>(cases.size()));
    }
    for (std::size_t k = 0; k < cumulative.size(); ++k) {
      for (std::size_t l = 0; l < cumulative.size(); ++l) {
        const double expected =
            (std::min(cumulative[k], cumulative[l]) - cumulative[k] * cumulative[l]) /
            (Density(Quantile(cumulative[k])) * Density(Quantile(cumulative[l])));
        EXPECT_NEAR(csv.rows[first + k][first + l], expected, 1e-12 * std::fabs(expected))
            << names[first + k] << " " << names[first + l];
      }
    }
    first += cumulative.size();
  }
}

TEST(Acov, TwoZeroOneItemsGiveTheDeltaMethodVariance) {
  TempDir dir;
  std::string text = "x,y\n";
  const int counts[4] = {120, 45, 30, 205};  // n00 n01 n10 n11
  for (int cell = 0; cell < 4; ++cell) {
    for (int k = 0; k < counts[cell]; ++k) {
      text += std::to_string(cell / 2) + "," + std::to_string(cell % 2) + "\n";
    }
  }
  dir.WriteFile("in.csv", text);
  const RunResult acov = SpawnCommandLine(dir.Path(),
                                          {"--thresholds=item", "--format=acov", "in.csv"});
  ASSERT_TRUE(ExitedWith(acov.end, 0)) << Visible(acov.err);
  const RunResult pairs = SpawnCommandLine(dir.Path(),
                                           {"--thresholds=item", "--format=pairs", "in.csv"});
  ASSERT_TRUE(ExitedWith(pairs.end, 0)) << Visible(pairs.err);
  const Acov csv = ParseAcov(acov.out);
  ASSERT_EQ(csv.names, (std::vector<std::string>{"x|t1", "y|t1", "x~~y"}));
  // The pairs format's header names its columns; one row, the pair's.
  const std::vector<std::vector<std::string>> pairRows = Fields(pairs.out);
  ASSERT_EQ(pairRows.size(), 2u);
  std::size_t se = 0;
  while (se < pairRows[0].size() && pairRows[0][se] != "se") {
    ++se;
  }
  ASSERT_LT(se, pairRows[0].size());
  const double variance = 400 * Number(pairRows[1][se]) * Number(pairRows[1][se]);
  EXPECT_NEAR(csv.rows[2][2], variance, 1e-9 * variance);
}

// From a pipe and from a file, on one thread and on four, the same bytes;
// the diagonal form the matrix's diagonal (from the tables rather than the
// cases: the same to rounding).
TEST(Acov, TheSameFromPipeFileAndThreadsAndTheDiagonal) {
  TempDir dir;
  const std::string text = CsvText(OrdinalCases(5000));
  dir.WriteFile("in.csv", text);
  std::vector<std::string> file = kAcov;
  file.insert(file.end(), {"-j", "1", "in.csv"});
  const RunResult one = SpawnCommandLine(dir.Path(), file);
  ASSERT_TRUE(ExitedWith(one.end, 0)) << Visible(one.err);
  // Small blocks, so that the cases fall to the threads in pieces.
  Invocation small;
  small.environment = {"FENWOLD_TEST_BLOCK_BYTES=256"};
  std::vector<std::string> pipe = kAcov;
  pipe.insert(pipe.end(), {"--input=csv", "-j", "4", "-"});
  const RunResult four = SpawnCommandLine(dir.Path(), pipe, text, small);
  ASSERT_TRUE(ExitedWith(four.end, 0)) << Visible(four.err);
  EXPECT_EQ(one.out, four.out);
  std::vector<std::string> threads = kAcov;
  threads.insert(threads.end(), {"-j", "5", "in.csv"});
  const RunResult five = SpawnCommandLine(dir.Path(), threads, "", small);
  ASSERT_TRUE(ExitedWith(five.end, 0)) << Visible(five.err);
  EXPECT_EQ(one.out, five.out);

  const RunResult diagonal = SpawnCommandLine(
      dir.Path(), {"--ordinal", "--thresholds=item", "--format=acov-diagonal", "in.csv"});
  ASSERT_TRUE(ExitedWith(diagonal.end, 0)) << Visible(diagonal.err);
  const Acov full = ParseAcov(one.out);
  const std::vector<std::vector<std::string>> rows = Fields(diagonal.out);
  ASSERT_EQ(rows.size(), full.names.size() + 1);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"statistic", "nacov"}));
  for (std::size_t s = 0; s < full.names.size(); ++s) {
    EXPECT_EQ(rows[s + 1][0], full.names[s]);
    const double expected = full.rows[s][s];
    EXPECT_NEAR(Number(rows[s + 1][1]), expected, 1e-12 * expected) << full.names[s];
  }
}

// A case with a missing score is left out, with one warning saying how
// many: the output is that of the complete cases alone.
TEST(Acov, OnlyTheCompleteCasesWithAWarning) {
  TempDir dir;
  const std::vector<std::vector<int>> cases = OrdinalCases(900);
  dir.WriteFile("gaps.csv", CsvText(cases, 7));
  std::vector<std::vector<int>> complete;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    if (k % 7 != 0) {
      complete.push_back(cases[k]);
    }
  }
  dir.WriteFile("complete.csv", CsvText(complete));
  std::vector<std::string> gaps = kAcov;
  gaps.push_back("gaps.csv");
  const RunResult withGaps = SpawnCommandLine(dir.Path(), gaps);
  ASSERT_TRUE(ExitedWith(withGaps.end, 0)) << Visible(withGaps.err);
  EXPECT_EQ(withGaps.err, "fenwold: warning: " + std::to_string(cases.size() - complete.size()) +
                              " of 900 cases have a missing score and are left out (the "
                              "asymptotic covariance is of the complete cases)\n");
  std::vector<std::string> whole = kAcov;
  whole.push_back("complete.csv");
  const RunResult alone = SpawnCommandLine(dir.Path(), whole);
  ASSERT_TRUE(ExitedWith(alone.end, 0)) << Visible(alone.err);
  EXPECT_EQ(withGaps.out, alone.out);
}

// The runs that cannot give the statistics end with their message and
// status and write nothing.
TEST(Acov, RefusedRunsWriteNothing) {
  struct Case {
    const char* label;
    std::vector<std::string> options;
    std::string data;
    int status;
    std::string errors;  // pattern
  };
  const Case cases[] = {
      {"NeedsItemThresholds",
       {"--ordinal", "--format=acov"},
       "a,b\n1,2\n2,1\n",
       2,
       "fenwold: --format=acov needs --thresholds=item\nTry 'fenwold --help' for more "
       "information.\n"},
      {"NoCompleteCase", kAcov, "a,b\n1,NA\nNA,2\n1,\n", 1,
       "fenwold: in\\.csv: no case has every item scored \\(the asymptotic covariance is of "
       "the complete cases\\)\n"},
      {"ItemOfOneCategoryAmongTheCompleteCases", kAcov, "a,b\n1,2\n2,2\n1,NA\n3,2\n", 1,
       "fenwold: in\\.csv: item b has one category in the 3 complete cases: it has no "
       "threshold\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    dir.WriteFile("in.csv", c.data);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-o", "out.csv", "in.csv"});
    const RunResult run = SpawnCommandLine(dir.Path(), args);
    EXPECT_TRUE(ExitedWith(run.end, c.status)) << Visible(run.err);
    EXPECT_TRUE(ErrorsMatch(run.err, c.errors));
    EXPECT_TRUE(FolderHolds(dir.Path(), {"in.csv"}));
  }
}

}  // namespace
}  // namespace fenwold_e2e
