// SPDX-License-Identifier: MIT
// ParseCommandLine: argument vectors and the options they give, or the usage
// error they make.  Expected values from the synopsis and option table of
// the command-line mode (GNU conventions: grouped short options, attached
// or separate values, --name=value, unambiguous prefixes, "--").
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_line.hpp"

namespace fenwold_test {
namespace {

using fenwold::CommandLine;
using fenwold::InputFormat;
using fenwold::OutputFormat;

CommandLine Line(const std::string& data) {
  CommandLine line;
  line.data = data;
  return line;
}

// Every field of the options: the structured binding names them all, so a
// field added to CommandLine does not compile here until it is compared.
void ExpectSame(const CommandLine& actual, const CommandLine& expected) {
  const auto& [data, output, force, format, formatGiven, input, method, correct, correctGiven,
               smooth, smoothing, ordinal, missing, thresholds, thresholdsGiven, jobs, quiet,
               verbose, help, version] = actual;
  EXPECT_EQ(data, expected.data);
  EXPECT_EQ(output, expected.output);
  EXPECT_EQ(force, expected.force);
  EXPECT_EQ(format, expected.format);
  EXPECT_EQ(formatGiven, expected.formatGiven);
  EXPECT_EQ(input, expected.input);
  EXPECT_EQ(method, expected.method);
  EXPECT_EQ(correct, expected.correct);
  EXPECT_EQ(correctGiven, expected.correctGiven);
  EXPECT_EQ(smooth, expected.smooth);
  EXPECT_EQ(smoothing, expected.smoothing);
  EXPECT_EQ(ordinal, expected.ordinal);
  EXPECT_EQ(missing, expected.missing);
  EXPECT_EQ(thresholds, expected.thresholds);
  EXPECT_EQ(thresholdsGiven, expected.thresholdsGiven);
  EXPECT_EQ(jobs, expected.jobs);
  EXPECT_EQ(quiet, expected.quiet);
  EXPECT_EQ(verbose, expected.verbose);
  EXPECT_EQ(help, expected.help);
  EXPECT_EQ(version, expected.version);
}

std::string Joined(const std::vector<std::string>& arguments) {
  std::string joined;
  for (const std::string& argument : arguments) {
    joined += " [" + argument + "]";
  }
  return joined;
}

TEST(ParseCommandLineTest, AcceptedArgumentsGiveTheirOptions) {
  struct Case {
    std::vector<std::string> arguments;
    CommandLine expected;
  };
  std::vector<Case> cases;
  const auto add = [&cases](std::vector<std::string> arguments, auto change) {
    CommandLine expected = Line("in.dat");
    change(expected);
    cases.push_back({std::move(arguments), expected});
  };
  const auto none = [](CommandLine&) {};
  add({"in.dat"}, none);
  add({"-"}, [](CommandLine& l) { l.data = "-"; });
  add({"-o", "out.txt", "in.dat"}, [](CommandLine& l) { l.output = "out.txt"; });
  add({"in.dat", "-o", "out.txt"}, [](CommandLine& l) { l.output = "out.txt"; });
  add({"-oout.txt", "in.dat"}, [](CommandLine& l) { l.output = "out.txt"; });
  add({"--output=out.txt", "in.dat"}, [](CommandLine& l) { l.output = "out.txt"; });
  add({"--output", "out.txt", "in.dat"}, [](CommandLine& l) { l.output = "out.txt"; });
  add({"-o", "-", "in.dat"}, none);
  // A value that looks like an option is still the value.
  add({"-o", "-f", "in.dat"}, [](CommandLine& l) { l.output = "-f"; });
  add({"-fq", "in.dat"}, [](CommandLine& l) { l.force = l.quiet = true; });
  add({"-fqo", "out.txt", "in.dat"}, [](CommandLine& l) {
    l.force = l.quiet = true;
    l.output = "out.txt";
  });
  add({"-qj4", "in.dat"}, [](CommandLine& l) {
    l.quiet = true;
    l.jobs = 4;
  });
  add({"in.dat", "--jobs", "12", "--force", "--quiet"}, [](CommandLine& l) {
    l.jobs = 12;
    l.force = l.quiet = true;
  });
  const auto given = [](OutputFormat format) {
    return [format](CommandLine& l) {
      l.format = format;
      l.formatGiven = true;
    };
  };
  add({"--format=csv", "in.dat"}, given(OutputFormat::Csv));
  add({"--format", "lower", "in.dat"}, given(OutputFormat::Lower));
  add({"--format=csv", "--format=lower", "in.dat"}, given(OutputFormat::Lower));  // the last holds
  add({"--method=dialogue", "in.dat"},
      [](CommandLine& l) { l.method = fenwold::Method::Dialogue; });
  add({"--correct=0.5", "in.dat"}, [](CommandLine& l) {
    l.correct = 0.5;
    l.correctGiven = true;
  });
  add({"--ordinal", "--missing=9", "--missing", "-9,+99,007", "in.dat"}, [](CommandLine& l) {
    l.ordinal = true;
    l.missing = {9, -9, 99, 7};
  });
  add({"--thresholds=item", "--format=thresholds", "in.dat"}, [](CommandLine& l) {
    l.thresholds = fenwold::ThresholdsFrom::Item;
    l.thresholdsGiven = true;
    l.format = OutputFormat::Thresholds;
    l.formatGiven = true;
  });
  add({"--thresholds=item", "--format=acov-diagonal", "-qv", "in.dat"}, [](CommandLine& l) {
    l.thresholds = fenwold::ThresholdsFrom::Item;
    l.thresholdsGiven = true;
    l.format = OutputFormat::AcovDiagonal;
    l.formatGiven = true;
    l.quiet = l.verbose = true;
  });
  add({"--smooth", "--format=csv", "in.dat"}, [](CommandLine& l) {
    l.smooth = true;
    l.format = OutputFormat::Csv;
    l.formatGiven = true;
  });
  add({"--input=csv", "in.dat"}, [](CommandLine& l) { l.input = InputFormat::Csv; });
  add({"--input", "tsv", "in.dat"}, [](CommandLine& l) { l.input = InputFormat::Tsv; });
  add({"--input=digits", "in.dat"}, none);
  add({"--forc", "--qu", "in.dat"}, [](CommandLine& l) { l.force = l.quiet = true; });
  add({"--", "-x"}, [](CommandLine& l) { l.data = "-x"; });
  add({"-f", "--", "-o"}, [](CommandLine& l) {
    l.data = "-o";
    l.force = true;
  });
  add({"--", "-"}, [](CommandLine& l) { l.data = "-"; });
  // --smooth takes its HOW only after '=' (the next argument stays DATA).
  add({"--smooth", "in.dat"}, [](CommandLine& l) { l.smooth = true; });
  add({"--smooth=nearest", "in.dat"}, [](CommandLine& l) { l.smooth = true; });
  add({"--smo=eigen", "in.dat"}, [](CommandLine& l) {
    l.smooth = true;
    l.smoothing = fenwold::SmoothingMethod::Eigen;
  });
  add({"--smooth=eigen", "--smooth", "in.dat"}, [](CommandLine& l) { l.smooth = true; });
  // --help and --version need no DATA and take any operands.
  add({"--help"}, [](CommandLine& l) {
    l.data.clear();
    l.help = true;
  });
  add({"-h", "a", "b"}, [](CommandLine& l) {
    l.data.clear();
    l.help = true;
  });
  add({"--version"}, [](CommandLine& l) {
    l.data.clear();
    l.version = true;
  });

  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.arguments));
    CommandLine line;
    std::string error;
    ASSERT_TRUE(fenwold::ParseCommandLine(c.arguments, line, error)) << error;
    ExpectSame(line, c.expected);
  }
}

TEST(ParseCommandLineTest, UsageErrorsNameWhatIsWrong) {
  struct Case {
    std::vector<std::string> arguments;
    const char* named;  // a part of the message
  };
  const Case cases[] = {
      {{}, "missing DATA"},
      {{"-q"}, "missing DATA"},
      {{"a.dat", "b.dat"}, "'b.dat'"},
      {{"--", "a.dat", "b.dat"}, "'b.dat'"},
      {{"-x", "in.dat"}, "'x'"},
      {{"-fx", "in.dat"}, "'x'"},
      {{"--bogus", "in.dat"}, "'--bogus'"},
      {{"--f", "in.dat"}, "ambiguous"},  // --force or --format
      {{"in.dat", "-o"}, "'o'"},
      {{"in.dat", "--output"}, "'--output'"},
      {{"--force=yes", "in.dat"}, "'--force'"},
      // An empty FILE names no file (the standard output is -).
      {{"--output=", "in.dat"}, "invalid output file ''"},
      {{"-o", "", "in.dat"}, "invalid output file ''"},
      {{"--jobs=0", "in.dat"}, "'0'"},
      {{"-j", "x", "in.dat"}, "'x'"},
      {{"--jobs=", "in.dat"}, "''"},
      {{"-j-1", "in.dat"}, "'-1'"},
      {{"--jobs=2x", "in.dat"}, "'2x'"},
      {{"--jobs=99999999999999999999", "in.dat"}, "'99999999999999999999'"},
      {{"--format=xml", "in.dat"}, "'xml'"},
      {{"--format=CSV", "in.dat"}, "'CSV'"},
      {{"--input=json", "in.dat"}, "'json'"},
      {{"--missing=x", "in.dat"}, "'x'"},
      {{"--missing=2.5", "in.dat"}, "'2.5'"},
      {{"--missing=9,", "in.dat"}, "'9,'"},
      {{"--missing=99999999999999999999", "in.dat"}, "'99999999999999999999'"},
      {{"--thresholds=global", "in.dat"}, "'global'"},
      {{"--ordinal", "--method=dialogue", "in.dat"}, "--ordinal needs --method=exact"},
      {{"--thresholds=item", "--method=dialogue", "in.dat"}, "--thresholds needs"},
      {{"--format=thresholds", "--input=tables", "in.dat"}, "writes the pairs format only"},
      {{"--smooth", "--format=thresholds", "in.dat"}, "not thresholds"},
      {{"--format=acov", "in.dat"}, "--format=acov needs --thresholds=item"},
      {{"--format=acov-diagonal", "--thresholds=joint", "in.dat"},
       "--format=acov-diagonal needs --thresholds=item"},
      {{"--format=acov", "--thresholds=item", "--smooth", "in.dat"}, "not acov"},
      {{"--format=acov", "--input=tables", "in.dat"}, "writes the pairs format only"},
      {{"--smooth=psych", "in.dat"}, "invalid smoothing 'psych' (nearest or eigen)"},
      {{"--smooth=", "in.dat"}, "invalid smoothing ''"},
      {{"--smooth", "eigen", "in.dat"}, "extra operand 'in.dat'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.arguments));
    CommandLine line;
    std::string error;
    EXPECT_FALSE(fenwold::ParseCommandLine(c.arguments, line, error));
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace fenwold_test
