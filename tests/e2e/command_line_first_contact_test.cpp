// SPDX-License-Identifier: MIT
// What a new user's first runs meet, and names that would break messages:
// the input format taken from DATA's name, the hint at a table read as
// digits, TRUE/FALSE scores, the one warning for values 2-9 in digits,
// bytes of file and item names escaped in messages, csv output names that
// R or pandas would read as missing quoted, and a matrix too large for
// memory refused before the data are read on.  Expected matrices come from
// the closed-form coefficients of the fixtures.
#include <fstream>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/command_line_fixtures.hpp"
#include "e2e/command_line_runner.hpp"
#include "e2e/program_runner.hpp"
#include "e2e/raw_data_fixtures.hpp"

namespace fenwold_e2e {
namespace {

constexpr Milliseconds kQuickTimeout{10000};

const std::vector<std::string>& Cases() {
  static const std::vector<std::string> cases = LayoutCases(4);
  return cases;
}

struct ContactCase {
  const char* label;
  std::string file;  // DATA's name
  std::string bytes;
  std::vector<std::string> args;  // before DATA
  int status;
  std::string out;     // standard output, exactly
  std::string errors;  // pattern for standard error
};
void PrintTo(const ContactCase& value, std::ostream* out) { *out << value.label; }

class FirstContact : public ::testing::TestWithParam<ContactCase> {};

TEST_P(FirstContact, GivesTheMatrixOrASayingMessage) {
  const auto& param = GetParam();
  TempDir dir;
  dir.WriteFile(param.file, param.bytes);
  std::vector<std::string> args = param.args;
  args.push_back(param.file);
  RunResult run = SpawnCommandLine(dir.Path(), args, "", Invocation(), kQuickTimeout);
  EXPECT_TRUE(ExitedWith(run.end, param.status)) << Visible(run.err);
  EXPECT_EQ(Visible(run.out), Visible(param.out));
  EXPECT_TRUE(ErrorsMatch(run.err, param.errors));
}

std::vector<ContactCase> ContactCases() {
  const std::string matrix = ExpectedMatrixText(Cases(), 4);
  const std::vector<std::string> names = {"a", "b", "c", "d"};
  const std::string csv = TableText(Cases(), ',', "", names);
  const std::string tsv = TableText(Cases(), '\t', "", names);
  // The same table with the scores as R and pandas write logical columns.
  std::string logical = "a,b,c,d\n";
  int row = 0;
  for (const auto& line : Cases()) {
    for (size_t i = 0; i < line.size(); ++i) {
      const bool one = line[i] == '1';
      logical += (i > 0 ? "," : "") +
                 std::string(row % 2 == 0 ? (one ? "TRUE" : "FALSE") : (one ? "True" : "False"));
    }
    logical += "\n";
    ++row;
  }
  // Extra cases that score one item at most change no table: values 2-9
  // read as missing leave the matrix as it is.
  std::vector<std::string> ordinal = Cases();
  for (const char* line : {"9919", "2345", "1999", "8880"}) ordinal.push_back(line);
  // An item named with a line end and an escape sequence, constant, so
  // that a message names it.
  std::vector<std::string> constant = Cases();
  for (auto& line : constant) line[1] = '1';
  const std::string awkward = TableText(constant, ',', "", {"a", "\"x\ny\x1b[2J\"", "c", "d"});
  return {
      {"CsvByItsName", "data.csv", csv, {}, 0, matrix, ""},
      {"CsvByItsNameInCapitals", "DATA.CSV", csv, {}, 0, matrix, ""},
      {"TsvByItsName", "data.tsv", tsv, {}, 0, matrix, ""},
      {"TabByItsName", "data.tab", tsv, {}, 0, matrix, ""},
      {"InputOptionHoldsOverTheName",
       "data.csv",
       DigitsText(Cases()),
       {"--input=digits"},
       0,
       matrix,
       ""},
      {"CsvReadAsDigitsGetsAHint",
       "data.txt",
       csv,
       {},
       1,
       "",
       "fenwold: data\\.txt:1: item 1: invalid value 'a' \\(a CSV file\\? use --input=csv\\)\n"},
      {"QuotedHeaderGetsAHint",
       "data.dat",
       "\"a\",\"b\"\n1,0\n",
       {},
       1,
       "",
       "fenwold: data\\.dat:1: item 1: invalid value '\"' \\(a CSV file\\? use --input=csv\\)\n"},
      {"NoHintPastTheFirstLine",
       "data.dat",
       "0101\nabcd\n",
       {},
       1,
       "",
       "fenwold: data\\.dat:2: item 1: invalid value 'a'\n"},
      {"TrueAndFalseAreScores", "data.csv", logical, {}, 0, matrix, ""},
      {"OrdinalDigitsWarnOnce",
       "data.dat",
       DigitsText(ordinal),
       {},
       0,
       matrix,
       "fenwold: warning: data\\.dat: values 2-9 left out as missing in 4 items; the first, "
       "item1, has 3\n"},
      {"OrdinalDigitsQuiet", "data.dat", DigitsText(ordinal), {"-q"}, 0, matrix, ""},
      {"VerboseEndsWithTheCasesAndItems",
       "data.csv",
       csv,
       {"-qv"},
       0,
       matrix,
       "fenwold: " + std::to_string(Cases().size()) + " cases, 4 items\n"},
      {"ItemNameBytesEscaped",
       "data.csv",
       awkward,
       {},
       1,
       "",
       "fenwold: x\\\\ny\\\\x1b\\[2J is 1 in all \\d+ scored cases\n"
       "fenwold: 3 pairs cannot be estimated[^\n]*\n"},
      {"FileNameBytesEscaped",
       "bad\x1b[2J\n.dat",
       "0101\n01a1\n",
       {},
       1,
       "",
       "fenwold: bad\\\\x1b\\[2J\\\\n\\.dat:2: item 3: invalid value 'a'\n"},
  };
}

INSTANTIATE_TEST_SUITE_P(Runs, FirstContact, ::testing::ValuesIn(ContactCases()),
                         [](const auto& info) { return std::string(info.param.label); });

// Names that R's read.csv or pandas' read_csv would take for a missing
// value are quoted in the csv output, so the header and the row names keep
// them (with na.strings / keep_default_na as the README says).
TEST(CsvOutput, QuotesNamesReadAsMissing) {
  TempDir dir;
  const std::vector<std::string> names = {"NA", "None", "NaN", "q4"};
  dir.WriteFile("in.csv", TableText(Cases(), ',', "", names));
  RunResult run = SpawnCommandLine(dir.Path(), {"--format=csv", "in.csv"}, "", Invocation(),
                                   kQuickTimeout);
  EXPECT_TRUE(ExitedWith(run.end, 0)) << Visible(run.err);
  const std::string expected = ExpectedCsvText(Cases(), names);
  std::string quoted = expected;
  for (const std::string name : {"NA", "None", "NaN"}) {
    for (const std::string& at : {"," + name + ",", "\n" + name + ","}) {
      const std::string replacement = at.substr(0, 1) + "\"" + name + "\",";
      for (size_t where = quoted.find(at); where != std::string::npos;
           where = quoted.find(at, where + replacement.size())) {
        quoted.replace(where, at.size(), replacement);
      }
    }
  }
  EXPECT_EQ(Visible(run.out), Visible(quoted));
}

// A line of 200,000 items: its matrix (2e10 pairs) fits in no memory here,
// and the run says so after that line, with status 3, not after reading
// on or running short of memory.
TEST(TooManyItems, AreRefusedBeforeTheDataAreReadOn) {
  std::ifstream overcommit("/proc/sys/vm/overcommit_memory");
  int mode = 0;
  if (overcommit >> mode && mode == 1) {
    GTEST_SKIP() << "every allocation succeeds here (overcommit_memory 1)";
  }
  TempDir dir;
  const std::string line(200000, '1');
  dir.WriteFile("wide.dat", line + "\n" + line + "\n");
  RunResult run = SpawnCommandLine(dir.Path(), {"wide.dat"}, "", Invocation(), kQuickTimeout);
  EXPECT_TRUE(ExitedWith(run.end, 3));
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's allocator says so on standard error when a block
  // cannot be had (the program lets it return null, as the C library's).
  run.err = std::regex_replace(
      run.err, std::regex("==[0-9]+==WARNING: AddressSanitizer failed to allocate[^\n]*\n"), "");
#endif
  EXPECT_TRUE(ErrorsMatch(run.err,
                          "fenwold: too many items: 200000 items need [0-9]+\\.[0-9] GiB for "
                          "the matrix\n"));
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace fenwold_e2e
