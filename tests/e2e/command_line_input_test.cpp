// SPDX-License-Identifier: MIT
// The input rules of the command line, for raw data and for CSV/TSV tables,
// from the list the readers' unit tests use (support/input_rules.hpp).
// Every accepted spelling of the base cases gives the matrix computed here
// in closed form; every refused one ends with status 1, no output and one
// message naming the physical line and the item (or column and name); input
// of fewer than two items or no case is refused with its message.  Besides
// the list: standard input, its name in messages, and shorter cases.  The
// rules of --ordinal and --missing from the same list: every refusal, and
// the 0/1 rules' matrices (the estimates of ordinal items have tests of
// their own); 0/1 data give the same matrix with --ordinal; an item of
// more than 16 categories and a bad line of R x C tables are refused.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/command_line_fixtures.hpp"
#include "e2e/command_line_runner.hpp"
#include "e2e/program_runner.hpp"
#include "e2e/raw_data_fixtures.hpp"
#include "support/input_rules.hpp"

namespace fenwold_e2e {
namespace {

struct InputCase {
  std::string label;
  std::vector<std::string> options;  // before the data
  std::string bytes;                 // in.dat, or standard input
  bool viaStdin = false;             // DATA is "-"
  int status = 0;
  std::string expectedOut;  // the matrix on standard output
  std::string errors;       // a pattern for the whole of standard error
};
void PrintTo(const InputCase& value, std::ostream* out) { *out << value.label; }

class Input : public ::testing::TestWithParam<InputCase> {};

TEST_P(Input, GivesItsMatrixOrItsMessage) {
  const auto& param = GetParam();
  TempDir dir;
  dir.WriteFile("in.dat", param.viaStdin ? std::string() : param.bytes);
  std::vector<std::string> args = param.options;
  args.push_back(param.viaStdin ? "-" : "in.dat");
  RunResult run = SpawnCommandLine(dir.Path(), args, param.viaStdin ? param.bytes : std::string());
  EXPECT_TRUE(ExitedWith(run.end, param.status)) << Visible(run.err);
  EXPECT_EQ(Visible(run.out), Visible(param.expectedOut));
  EXPECT_TRUE(ErrorsMatch(run.err, param.errors));
  EXPECT_TRUE(FolderHolds(dir.Path(), {"in.dat"}));
}

std::string NameOf(const ::testing::TestParamInfo<InputCase>& info) { return info.param.label; }

// A rule's label as a test name: its words capitalised and run together,
// every other character dropped and starting a word.
std::string TestName(const std::string& label) {
  std::string name;
  bool wordStart = true;
  for (const char c : label) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0) {
      name += wordStart ? static_cast<char>(std::toupper(byte)) : c;
      wordStart = false;
    } else {
      wordStart = true;
    }
  }
  return name;
}

const std::vector<std::string>& Base() {
  static const std::vector<std::string> cases = LayoutCases(4);
  return cases;
}

std::string BaseMatrix() { return ExpectedMatrixText(Base(), 4); }

// A refusal: status 1, no matrix, exactly this message.
InputCase Refused(const std::string& label, std::vector<std::string> options,
                  const std::string& bytes, const std::string& message, bool viaStdin = false) {
  return {label, std::move(options), bytes, viaStdin, 1, "", Literal(message) + "\n"};
}

// An acceptance: the base matrix and no message.
InputCase Accepted(const std::string& label, std::vector<std::string> options,
                   const std::string& bytes, bool viaStdin = false) {
  return {label, std::move(options), bytes, viaStdin, 0, BaseMatrix(), ""};
}

// The warning of digits whose missing values are written 2 to 9 (as the
// rules write them): the items holding any, the first with its count; or
// nothing.
std::string OrdinalWarning(const std::vector<std::string>& held) {
  std::vector<size_t> counts;
  for (const std::string& line : held) {
    counts.resize(std::max(counts.size(), line.size()));
    for (size_t i = 0; i < line.size(); ++i) counts[i] += line[i] == '-' ? 1 : 0;
  }
  size_t items = 0;
  size_t first = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    if (counts[i] != 0 && items++ == 0) first = i;
  }
  if (items == 0) return "";
  return "fenwold: warning: in.dat: values 2-9 left out as missing in " + std::to_string(items) +
         (items == 1 ? " item: item" : " items; the first, item") + std::to_string(first + 1) +
         (items == 1 ? " has " : ", has ") + std::to_string(counts[first]) + "\n";
}

// The rules of the shared list as runs of in.dat: the matrix of the cases
// the bytes hold, or the message of the refusal.
std::vector<InputCase> RuleCases(const std::vector<fenwold_test::InputRule>& rules) {
  using fenwold_test::InputKind;
  std::vector<InputCase> cases;
  for (const fenwold_test::InputRule& rule : rules) {
    const bool valueRule = rule.ordinal || !rule.missing.empty();
    if (valueRule && !rule.refused && (rule.ordinal || !rule.spell)) {
      // (The matrix of ordinal items is the estimates' to test; the fixed
      // bytes of a value rule hold too few cases for a matrix.)
      continue;
    }
    std::vector<std::string> options = rule.kind == InputKind::Csv
                                           ? std::vector<std::string>{"--input=csv"}
                                       : rule.kind == InputKind::Tsv
                                           ? std::vector<std::string>{"--input", "tsv"}
                                           : std::vector<std::string>{};
    for (const std::string& option : fenwold_test::ValueOptions(rule)) {
      options.push_back(option);
    }
    const std::string label = TestName(rule.label);
    const std::string bytes = fenwold_test::RuleBytes(rule, Base());
    const std::vector<std::string> held = fenwold_test::HeldCases(rule, Base());
    const size_t items = fenwold_test::HeldItems(rule, Base());
    if (rule.refused) {
      const std::string where = "fenwold: in.dat:" + std::to_string(rule.line) + ": ";
      cases.push_back(Refused(label, options, bytes,
                              rule.kind == InputKind::Digits
                                  ? where + "item " + std::to_string(rule.item) +
                                        ": invalid value " + fenwold_test::ShownByte(rule.byte)
                                  : where + rule.message));
      if (rule.kind == InputKind::Digits && rule.line == 1) {
        // A letter or a quote on the first line may look like a table's
        // header: the hint that may follow has tests of its own.
        std::string& errors = cases.back().errors;
        errors.insert(errors.size() - 1, "(?: \\(a CSV file\\? use --input=csv\\))?");
      }
    } else if (held.empty() && items >= 2) {
      cases.push_back(Refused(label, options, bytes, "fenwold: in.dat: no cases"));
    } else if (items < 2) {
      cases.push_back(Refused(label, options, bytes, "fenwold: in.dat: fewer than two items"));
    } else {
      // (The value rules name every missing digit they write.)
      cases.push_back({label, options, bytes, false, 0, ExpectedMatrixText(held, items),
                       rule.kind == InputKind::Digits && rule.missing.empty()
                           ? Literal(OrdinalWarning(held))
                           : ""});
    }
  }
  return cases;
}

// ---------------------------------------------------------------------------
// Raw data.

INSTANTIATE_TEST_SUITE_P(DigitsRules, Input,
                         ::testing::ValuesIn(RuleCases(fenwold_test::DigitsRules())), NameOf);

std::vector<InputCase> DigitsCases() {
  const std::string lf = DigitsText(Base());

  // Two shorter cases, on line 7 and the last line: the number of variables
  // comes from the longest case, not from the last.
  std::vector<std::string> shorter = Base();
  shorter.insert(shorter.begin() + 6, "00");
  shorter.push_back("11");
  const std::string shorterMatrix = ExpectedMatrixText(shorter, 4);
  const std::string shorterWarning =
      "fenwold: warning: -: 2 cases have fewer than 4 items \\(the first at line 7\\)\n";
  return {
      Accepted("StandardInput", {}, lf, true),
      {"ShorterCasesWarnAndLackItems",
       {},
       DigitsText(shorter),
       true,
       0,
       shorterMatrix,
       shorterWarning},
      {"ShorterCasesQuiet", {"-q"}, DigitsText(shorter), true, 0, shorterMatrix, ""},
      Refused("StandardInputIsNamedDash", {}, "0011\n0?11\n",
              "fenwold: -:2: item 2: invalid value '?'", true),
  };
}

INSTANTIATE_TEST_SUITE_P(Digits, Input, ::testing::ValuesIn(DigitsCases()), NameOf);

// ---------------------------------------------------------------------------
// CSV and TSV tables.

INSTANTIATE_TEST_SUITE_P(TableRules, Input,
                         ::testing::ValuesIn(RuleCases(fenwold_test::TableRules())), NameOf);

std::vector<InputCase> TableCases() {
  return {
      Accepted("CsvOnStandardInput", {"--input=csv"}, fenwold_test::input_rules::CsvPlain(Base()),
               true),
  };
}

INSTANTIATE_TEST_SUITE_P(Tables, Input, ::testing::ValuesIn(TableCases()), NameOf);

// ---------------------------------------------------------------------------
// --ordinal and --missing.

INSTANTIATE_TEST_SUITE_P(ValueDigitsRules, Input,
                         ::testing::ValuesIn(RuleCases(fenwold_test::ValueDigitsRules())), NameOf);
INSTANTIATE_TEST_SUITE_P(ValueTableRules, Input,
                         ::testing::ValuesIn(RuleCases(fenwold_test::ValueTableRules())), NameOf);

std::vector<InputCase> OrdinalCases() {
  const std::string categories =
      "id,age\n1,10\n1,11\n1,12\n1,13\n1,14\n1,15\n1,16\n1,17\n1,18\n1,19\n1,20\n1,21\n1,22\n"
      "1,23\n1,24\n1,25\n1,26\n0,57\n";
  return {
      Refused("AnItemOfMoreThanSixteenCategories", {"--ordinal", "--input=csv"}, categories,
              "fenwold: in.dat: item 'age' has 18 distinct values; ordinal items have at most 16 "
              "(a continuous variable is not ordinal data)"),
      Refused("ABadLineOfRByCTables", {"--ordinal", "--input=tables"},
              "2 2 1 2 3 4\n3 3 1 2 3 4 5 6 7 8\n",
              "fenwold: in.dat:2: expected 9 counts (3 x 3), found 8"),
      Refused("RowsOutsideTwoToSixteen", {"--ordinal", "--input=tables"}, "17 2 1 2\n",
              "fenwold: in.dat:1: invalid number of rows '17' (2 to 16)"),
  };
}

INSTANTIATE_TEST_SUITE_P(Ordinal, Input, ::testing::ValuesIn(OrdinalCases()), NameOf);

// Binary items are ordinal items of two categories: the matrix of 0/1 data
// is the same with --ordinal, byte for byte, in the digits and in a table,
// with missing values ('.' is one only with --ordinal), on one thread and
// on four.
TEST(OrdinalInput, ZeroOneDataGiveTheMatrixOfTheRunWithout) {
  std::vector<std::string> cases = Base();
  cases.insert(cases.end(), {"1--0", "-01-", "0--1"});
  const std::string csv = fenwold_test::input_rules::CsvPlain(cases);
  std::string digits = DigitsText(cases);
  std::replace(digits.begin(), digits.end(), '-', '9');
  for (const std::vector<std::string>& input :
       {std::vector<std::string>{}, std::vector<std::string>{"--input=csv"}}) {
    for (const char* jobs : {"-j1", "-j4"}) {
      for (const char* format : {"--format=lower", "--format=csv"}) {
        TempDir dir;
        dir.WriteFile("in.dat", input.empty() ? digits : csv);
        std::vector<std::string> args = input;
        args.insert(args.end(), {jobs, format, "--missing=9", "in.dat"});
        const RunResult without = SpawnCommandLine(dir.Path(), args);
        args.insert(args.begin(), "--ordinal");
        const RunResult with = SpawnCommandLine(dir.Path(), args);
        EXPECT_TRUE(ExitedWith(without.end, 0)) << Visible(without.err);
        EXPECT_TRUE(ExitedWith(with.end, 0)) << Visible(with.err);
        EXPECT_EQ(with.out, without.out);
        EXPECT_EQ(with.err, without.err);
      }
    }
  }
}

// The hint after an invalid value on the first line of raw data: the input
// format that reads the file, only where it does (a header of two names or
// more and records without a fault, in the data's first 64 KiB), and for
// R's default write.table layout, which no format reads, how to write it.
TEST(FirstLineHint, NamesOnlyAFormatThatReadsTheFile) {
  const std::string rHint =
      " (R's write.table output? Write it with write.csv(x, row.names = FALSE) or "
      "write.table(x, sep = \",\"), and read it with --input=csv)";
  struct Case {
    std::string bytes;
    std::string message;  // after "fenwold: in.dat:"
  };
  const Case cases[] = {
      {"alpha,beta\n1,0\n0,1\n", "1: item 1: invalid value 'a' (a CSV file? use --input=csv)"},
      {"\"x\",\"y\"\n\"1\",0,1\n", "1: item 1: invalid value '\"' (a CSV file? use --input=csv)"},
      {"a\tb\n1\t0\n", "1: item 1: invalid value 'a' (a TSV file? use --input=tsv)"},
      {"a;b;c\n1;0;1\n", "1: item 1: invalid value 'a'"},
      {"a b c\n1 0 1\n", "1: item 1: invalid value 'a'"},
      {"a,b\n1,2\n", "1: item 1: invalid value 'a'"},
      {"1,0,1\n1,1,0\n", "1: item 2: invalid value ','"},
      // (--input=csv reads it, but its header runs past the first 64 KiB.)
      {"a" + std::string(70000, ' ') + ",b\n1,0\n", "1: item 1: invalid value 'a'"},
      {"\"x\" \"y\" \"z\"\n\"1\" 0 1 1\n\"2\" 1 0 1\n", "1: item 1: invalid value '\"'" + rHint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size() < 60 ? c.bytes : "a long line");
    TempDir dir;
    dir.WriteFile("in.dat", c.bytes);
    const RunResult run = SpawnCommandLine(dir.Path(), {"-q", "in.dat"});
    EXPECT_TRUE(ExitedWith(run.end, 1));
    EXPECT_EQ(run.err, "fenwold: in.dat:" + c.message + "\n");
  }
}

}  // namespace
}  // namespace fenwold_e2e
