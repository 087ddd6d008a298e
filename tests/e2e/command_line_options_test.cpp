// SPDX-License-Identifier: MIT
// The options of the command line: every accepted spelling gives the same
// matrix in the same place; every usage error ends with status 2, a message
// and the hint, and touches nothing; --help and --version.
#include <ostream>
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
const std::string kHint = "Try 'fenwold --help' for more information.\n";

// Four items of closed-form pairs, as raw data and as tables.
const std::vector<std::string>& Cases() {
  static const std::vector<std::string> cases = LayoutCases(4);
  return cases;
}

void PrepareFolder(const TempDir& dir, bool withOutput) {
  dir.WriteFile("in.dat", DigitsText(Cases()));
  dir.WriteFile("-x", DigitsText(Cases()));
  dir.WriteFile("in.csv", TableText(Cases(), ',', "", DefaultNames(4)));
  dir.WriteFile("in.tsv", TableText(Cases(), '\t', "NA", DefaultNames(4)));
  if (withOutput) dir.WriteFile("out.txt", kOldContents);
}

const std::vector<std::string> kPrepared = {"-x", "in.csv", "in.dat", "in.tsv"};

// ---------------------------------------------------------------------------
// Usage errors.

struct UsageCase {
  const char* label;
  std::vector<std::string> args;
  std::string what;  // a pattern for the text after "fenwold: "
};
void PrintTo(const UsageCase& value, std::ostream* out) { *out << value.label; }

class UsageError : public ::testing::TestWithParam<UsageCase> {};

// An existing out.txt and no --force, and a missing DATA in some cases: the
// usage error comes before both.
TEST_P(UsageError, EndsWithStatus2TheMessageAndTheHint) {
  TempDir dir;
  PrepareFolder(dir, true);
  RunResult run = SpawnCommandLine(dir.Path(), GetParam().args);
  EXPECT_TRUE(ExitedWith(run.end, 2));
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(ErrorsMatch(run.err, "fenwold: " + GetParam().what + "\n" + Literal(kHint)));
  EXPECT_EQ(dir.ReadFile("out.txt"), kOldContents);
  std::vector<std::string> expected = kPrepared;
  expected.push_back("out.txt");
  EXPECT_TRUE(FolderHolds(dir.Path(), expected));
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, UsageError,
    ::testing::Values(
        UsageCase{"UnknownLongOption", {"--foo", "in.dat"}, "unrecognized option '--foo'"},
        UsageCase{"UnknownShortOption", {"-z", "in.dat"}, "invalid option -- 'z'"},
        UsageCase{"UnknownShortOptionInAGroup", {"-fz", "in.dat"}, "invalid option -- 'z'"},
        UsageCase{"NoData", {"-q"}, "missing DATA operand"},
        UsageCase{"NoDataAfterTheEndOfOptions", {"-f", "--"}, "missing DATA operand"},
        UsageCase{"TwoData", {"in.dat", "b.dat"}, "extra operand 'b.dat'"},
        UsageCase{"TwoDataAfterTheEndOfOptions", {"--", "in.dat", "-x"}, "extra operand '-x'"},
        UsageCase{"LongOutputWithoutValue",
                  {"in.dat", "--output"},
                  "option '--output' requires an argument"},
        UsageCase{"ShortOutputWithoutValue", {"in.dat", "-o"}, ".*requires an argument.*"},
        UsageCase{
            "FormatWithoutValue", {"in.dat", "--format"}, "option '--format' requires an argument"},
        UsageCase{"NoJobs", {"-j", "0", "in.dat"}, "invalid number of jobs '0'"},
        UsageCase{"JobsNotANumber", {"--jobs=many", "in.dat"}, "invalid number of jobs 'many'"},
        UsageCase{"NegativeJobs", {"--jobs=-2", "in.dat"}, "invalid number of jobs '-2'"},
        UsageCase{"JobsWithATail", {"-j2x", "in.dat"}, "invalid number of jobs '2x'"},
        UsageCase{"EmptyJobs", {"--jobs=", "in.dat"}, "invalid number of jobs ''"},
        UsageCase{"UnknownFormat", {"--format=xml", "in.dat"}, "invalid format 'xml'"},
        UsageCase{
            "UnknownInputFormat", {"--input", "json", "in.dat"}, "invalid input format 'json'"},
        UsageCase{"FlagWithAValue", {"--force=yes", "in.dat"}, "option '--force'.*"},
        // Before the output check (out.txt exists) and before DATA is opened.
        UsageCase{"BeforeTheOutputCheck",
                  {"-o", "out.txt", "in.dat", "--bogus"},
                  "unrecognized option '--bogus'"},
        UsageCase{"BeforeOpeningData", {"missing.dat", "--format=xml"}, "invalid format 'xml'"},
        // The methods and what goes with them.
        UsageCase{"UnknownMethod",
                  {"--method=fast", "in.dat"},
                  "invalid method 'fast' \\(exact or dialogue\\)"},
        UsageCase{"CorrectionAboveOne",
                  {"--correct=1.5", "in.dat"},
                  "invalid correction '1\\.5' \\(a number from 0 to 1\\)"},
        UsageCase{
            "NegativeCorrection", {"--correct=-0.1", "in.dat"}, "invalid correction '-0\\.1'.*"},
        UsageCase{
            "CorrectionNotANumber", {"--correct", "half", "in.dat"}, "invalid correction 'half'.*"},
        UsageCase{"CorrectionWithAnExponent",
                  {"--correct=5e-1", "in.dat"},
                  "invalid correction '5e-1'.*"},
        // Below the smallest correction (the floor of the library's rule),
        // however small; the floor itself is taken (command_line_methods).
        UsageCase{"CorrectionBelowTheFloor",
                  {"--correct=0.0000000009", "in.dat"},
                  "invalid correction '0\\.0000000009': --correct is 0 or at least 0\\.000000001 "
                  "\\(and at most 1\\)"},
        UsageCase{"CorrectionOfTheSmallestDouble",
                  {"--correct=0." + std::string(323, '0') + "5", "in.dat"},
                  "invalid correction '0\\.0+5': --correct is 0 or at least 0\\.000000001.*"},
        UsageCase{"CorrectionOf1e310",
                  {"--correct=0." + std::string(309, '0') + "1", "in.dat"},
                  "invalid correction '0\\.0+1': --correct is 0 or at least 0\\.000000001.*"},
        UsageCase{"CorrectionWithTheDialoguesMethod",
                  {"--correct=0.5", "--method=dialogue", "in.dat"},
                  "--correct needs --method=exact"},
        UsageCase{"SmoothWithPairs",
                  {"--smooth", "--format=pairs", "in.dat"},
                  "--smooth needs a matrix format \\(lower, csv or svg\\), not pairs"},
        UsageCase{"SmoothWithTables",
                  {"--smooth", "--input=tables", "in.dat"},
                  "--smooth needs a matrix, and --input=tables gives none"},
        UsageCase{"SmoothWithTheDialoguesFile",
                  {"--method=dialogue", "--smooth", "in.dat"},
                  "--smooth cannot change the dialogue's file \\(--method=dialogue "
                  "--format=lower\\)"},
        UsageCase{"TablesWithAMatrixFormat",
                  {"--input=tables", "--format=csv", "in.dat"},
                  "--input=tables writes the pairs format only"}),
    [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// --help and --version answer on standard output and do nothing else.

TEST(Help, ShowsTheUsageAndEveryOption) {
  for (const char* flag : {"--help", "-h"}) {
    SCOPED_TRACE(flag);
    TempDir dir;
    RunResult run = SpawnCommandLine(dir.Path(), {flag});
    EXPECT_TRUE(ExitedWith(run.end, 0));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("Usage: fenwold", 0), 0u) << run.out;
    for (const char* option :
         {"--output", "--force", "--format", "--input", "--jobs", "--quiet", "--help", "--version",
          "--method", "--correct", "--smooth", "pairs", "tables", "DATA"}) {
      EXPECT_NE(run.out.find(option), std::string::npos) << option << " not in the usage text";
    }
    EXPECT_TRUE(FolderHolds(dir.Path(), {}));
  }
}

TEST(Version, IsTheProjectVersion) {
  TempDir dir;
  RunResult run = SpawnCommandLine(dir.Path(), {"--version"});
  EXPECT_TRUE(ExitedWith(run.end, 0));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "fenwold " + ProjectVersion() + "\n");
}

// ---------------------------------------------------------------------------
// Accepted spellings.

enum class Destination { StandardOutput, OutTxt };

struct FormCase {
  const char* label;
  std::vector<std::string> args;
  Destination destination;
  bool outputExists = false;  // out.txt holds old contents before the run
  bool dataOnStdin = false;   // the raw data on standard input
  bool csvMatrix = false;     // --format=csv expected
};
void PrintTo(const FormCase& value, std::ostream* out) { *out << value.label; }

class AcceptedForm : public ::testing::TestWithParam<FormCase> {};

TEST_P(AcceptedForm, WritesTheMatrixToItsPlace) {
  const auto& param = GetParam();
  TempDir dir;
  PrepareFolder(dir, param.outputExists);
  RunResult run = SpawnCommandLine(dir.Path(), param.args,
                                   param.dataOnStdin ? DigitsText(Cases()) : std::string());
  EXPECT_TRUE(ExitedWith(run.end, 0)) << Visible(run.err);
  EXPECT_EQ(run.err, "");
  const std::string expected = param.csvMatrix ? ExpectedCsvText(Cases(), DefaultNames(4))
                                               : ExpectedMatrixText(Cases(), 4);
  std::vector<std::string> files = kPrepared;
  if (param.destination == Destination::StandardOutput) {
    EXPECT_EQ(Visible(run.out), Visible(expected));
    EXPECT_FALSE(dir.Exists("out.txt"));
  } else {
    EXPECT_EQ(run.out, "");
    ASSERT_TRUE(dir.Exists("out.txt"));
    EXPECT_EQ(Visible(dir.ReadFile("out.txt")), Visible(expected));
    files.push_back("out.txt");
  }
  EXPECT_TRUE(FolderHolds(dir.Path(), files));
}

const auto kStdout = Destination::StandardOutput;
const auto kOutTxt = Destination::OutTxt;

INSTANTIATE_TEST_SUITE_P(
    Arguments, AcceptedForm,
    ::testing::Values(
        FormCase{"DataOnly", {"in.dat"}, kStdout},
        FormCase{"DashAsOutput", {"-o", "-", "in.dat"}, kStdout},
        FormCase{"LongOutputWithEquals", {"--output=out.txt", "in.dat"}, kOutTxt},
        FormCase{"LongOutputSeparate", {"--output", "out.txt", "in.dat"}, kOutTxt},
        FormCase{"ShortOutputAttached", {"-oout.txt", "in.dat"}, kOutTxt},
        FormCase{"OptionsAfterData", {"in.dat", "-o", "out.txt", "-q"}, kOutTxt},
        FormCase{"GroupedFlags", {"-fq", "-o", "out.txt", "in.dat"}, kOutTxt, true},
        FormCase{"GroupedFlagsEndingWithOutput", {"-qfo", "out.txt", "in.dat"}, kOutTxt, true},
        FormCase{"LongFlags", {"--force", "--quiet", "--output=out.txt", "in.dat"}, kOutTxt, true},
        FormCase{"EndOfOptionsThenADashName", {"--", "-x"}, kStdout},
        FormCase{"OptionsThenEndOfOptions", {"-o", "out.txt", "--", "-x"}, kOutTxt},
        FormCase{"DashIsStandardInput", {"-"}, kStdout, false, true},
        FormCase{"StandardInputToAFile", {"-o", "out.txt", "-"}, kOutTxt, false, true},
        FormCase{"FormatLower", {"--format=lower", "in.dat"}, kStdout},
        FormCase{"FormatCsv", {"--format", "csv", "in.dat"}, kStdout, false, false, true},
        FormCase{"InputDigits", {"--input=digits", "in.dat"}, kStdout},
        FormCase{"InputCsv", {"--input", "csv", "in.csv"}, kStdout},
        FormCase{"InputTsv", {"--input=tsv", "in.tsv"}, kStdout},
        FormCase{"OneJob", {"-j", "1", "in.dat"}, kStdout},
        FormCase{"JobsAttached", {"-j3", "in.dat"}, kStdout},
        FormCase{"JobsLong", {"--jobs=8", "in.dat"}, kStdout},
        FormCase{"JobsLongSeparate", {"--jobs", "2", "in.dat"}, kStdout}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace fenwold_e2e
