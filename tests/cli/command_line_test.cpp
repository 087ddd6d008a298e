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

void ExpectSame(const CommandLine& actual, const CommandLine& expected) {
  EXPECT_EQ(actual.data, expected.data);
  EXPECT_EQ(actual.output, expected.output);
  EXPECT_EQ(actual.force, expected.force);
  EXPECT_EQ(actual.format, expected.format);
  EXPECT_EQ(actual.input, expected.input);
  EXPECT_EQ(actual.jobs, expected.jobs);
  EXPECT_EQ(actual.quiet, expected.quiet);
  EXPECT_EQ(actual.help, expected.help);
  EXPECT_EQ(actual.version, expected.version);
  EXPECT_EQ(actual.smooth, expected.smooth);
  EXPECT_EQ(actual.smoothing, expected.smoothing);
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
  add({"--format=csv", "in.dat"}, [](CommandLine& l) { l.format = OutputFormat::Csv; });
  add({"--format", "lower", "in.dat"}, none);
  add({"--format=csv", "--format=lower", "in.dat"}, none);  // the last one holds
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
