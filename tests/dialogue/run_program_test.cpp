// SPDX-License-Identifier: MIT
// Whole dialogues through the console, standard input a pipe: every way a
// run ends, with the console bytes as main would leave them (a fatal error
// reported after RunProgram returns) and the output file's bytes.
#include <fcntl.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialogue/matrix_rows_test.hpp"
#include "dialogue/run_program.hpp"
#include "support/fake_console_test.hpp"
#include "support/temporary_folder.hpp"

namespace fenwold_test {
namespace {

using fenwold::Outcome;

const std::string kPrompts = "Name of raw data file = Name of output file   = ";
const std::string kSummary = "\n16 cases with 3 variables analyzed.\n";

// Three items over 16 cases, each item 1 in half of them: the coefficient of
// a pair with k cases of 1 in both is sin(2 pi (k/16 - 1/4)): k = 6 for
// items 1 and 2 (sin(pi/4) = 0.70710678), k = 5 for 1 and 3 (sin(pi/8) =
// 0.38268343) and k = 3 for 2 and 3 (-sin(pi/8)).
std::string ThreeItemsData(const std::string& lineEnd = "\r\n") {
  const std::string first = "1111111100000000";
  const std::string second = "1111110011000000";
  const std::string third = "1110001100111000";
  std::string bytes;
  for (std::size_t k = 0; k < first.size(); ++k) {
    bytes += std::string{first[k], ' ', second[k], ' ', third[k]} + lineEnd;
  }
  return bytes;
}

const std::string kThreeItemsMatrix =
    " 1.0000000 \r\n"
    " 0.7071068  1.0000000 \r\n"
    " 0.3826834 -0.3826834  1.0000000 \r\n";

std::string Question(const std::string& name) {
  return "\noutput-file \"" + name + "\" exists already. Overwrite? (Y/N) \n";
}

struct DialogueCase {
  const char* label;
  std::optional<std::string> rawData;         // the file "in.dat", if there is one
  std::optional<std::string> existingOutput;  // out.txt before the run
  std::string input;                          // "{out}" stands for out.txt's path
  Outcome::Kind kind;
  std::string console;
  std::optional<std::string> outputAfter;  // out.txt after the run; none: not there
};

std::ostream& operator<<(std::ostream& out, const DialogueCase& c) { return out << c.label; }

class RunProgramTest : public MatrixRowsTest {
 protected:
  std::string Expand(std::string text) const {
    for (const auto& [mark, value] :
         {std::pair<std::string, std::string>{"{out}", out}, {"{folder}", folder.PathOf("")}}) {
      for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
        text.replace(at, mark.size(), value);
        at += value.size();
      }
    }
    return text;
  }

  // What main does: run, then finish the run.  The exit status is 0 but
  // after a fatal error, whose number it is.
  static Outcome RunAsMain() {
    const Outcome outcome = fenwold::dialogue::RunProgram();
    const int status = fenwold::dialogue::FinishRun(outcome);
    EXPECT_EQ(status, outcome.kind == Outcome::Kind::Fatal ? outcome.errorNumber : 0);
    return outcome;
  }

  TemporaryFolder folder;
  const std::string out = folder.PathOf("out.txt");
};

class Dialogue : public RunProgramTest, public ::testing::WithParamInterface<DialogueCase> {};

// The dialogue of the manual page: on a pipe nothing is echoed, so the prompts and
// the question share lines with what follows them.
TEST_P(Dialogue, EndsWithItsMessagesAndFile) {
  const DialogueCase& c = GetParam();
  if (c.rawData) {
    fake.files["in.dat"].content = *c.rawData;
  }
  if (c.existingOutput) {
    folder.WriteFile("out.txt", *c.existingOutput);
  }
  fake.input = {Expand(c.input)};
  const Outcome outcome = RunAsMain();
  EXPECT_EQ(outcome.kind, c.kind);
  EXPECT_EQ(fake.output, Expand(c.console));
  if (c.outputAfter) {
    ASSERT_TRUE(folder.Exists("out.txt"));
    EXPECT_EQ(folder.ReadFile("out.txt"), *c.outputAfter);
  } else {
    EXPECT_FALSE(folder.Exists("out.txt"));
  }
}

const std::string kOld = "old contents\r\n";

INSTANTIATE_TEST_SUITE_P(
    RunProgram, Dialogue,
    ::testing::Values(
        DialogueCase{"MissingRawData", std::nullopt, std::nullopt, "missing.dat\n{out}\n",
                     Outcome::Kind::Stopped,
                     "Name of raw data file = \ninput-file \"missing.dat\" does not exist!\n"
                     "(program stopped)\n",
                     std::nullopt},
        DialogueCase{"NameKeepsItsBlanks", ThreeItemsData(), std::nullopt, " in.dat\n",
                     Outcome::Kind::Stopped,
                     "Name of raw data file = \ninput-file \" in.dat\" does not exist!\n"
                     "(program stopped)\n",
                     std::nullopt},
        DialogueCase{"RawDataIsAFolder", std::nullopt, std::nullopt, "{folder}\n",
                     Outcome::Kind::Stopped,
                     "Name of raw data file = \ninput-file \"{folder}\" does not exist!\n"
                     "(program stopped)\n",
                     std::nullopt},
        DialogueCase{"NewOutputFile", ThreeItemsData(), std::nullopt, "in.dat\r\n{out}\r\n",
                     Outcome::Kind::Proceed, kPrompts + "..." + kSummary, kThreeItemsMatrix},
        DialogueCase{"DeclinedWithN", ThreeItemsData(), kOld, "in.dat\n{out}\nn",
                     Outcome::Kind::Stopped, kPrompts + Question("{out}") + "(program stopped)\n",
                     kOld},
        DialogueCase{"DeclinedWithCapitalN", ThreeItemsData(), kOld, "in.dat\n{out}\nNy",
                     Outcome::Kind::Stopped, kPrompts + Question("{out}") + "(program stopped)\n",
                     kOld},
        DialogueCase{"EndOfInputDeclines", ThreeItemsData(), kOld, "in.dat\n{out}\n",
                     Outcome::Kind::Stopped, kPrompts + Question("{out}") + "(program stopped)\n",
                     kOld},
        DialogueCase{"ConfirmedWithY", ThreeItemsData(), kOld, "in.dat\n{out}\ny",
                     Outcome::Kind::Proceed, kPrompts + Question("{out}") + "..." + kSummary,
                     kThreeItemsMatrix},
        DialogueCase{"ConfirmedWithEnter", ThreeItemsData(), kOld, "in.dat\n{out}\n\n",
                     Outcome::Kind::Proceed, kPrompts + Question("{out}") + "..." + kSummary,
                     kThreeItemsMatrix},
        DialogueCase{"FewerThanTwoVariables", "0 1\r\n1\r\n", kOld, "in.dat\n{out}\nY",
                     Outcome::Kind::Stopped,
                     kPrompts + Question("{out}") +
                         "Mininum number of variables must be two!\n(program stopped)\n",
                     kOld},
        DialogueCase{"NoItems", "\r\n\r\n", std::nullopt, "in.dat\n{out}\n", Outcome::Kind::Stopped,
                     kPrompts + "Mininum number of variables must be two!\n(program stopped)\n",
                     std::nullopt},
        DialogueCase{"ReaderStop", "0 1 \r\n", std::nullopt, "in.dat\n{out}\n",
                     Outcome::Kind::Stopped,
                     kPrompts + "\ainvalid value at case 1, item 3\nread: ||\n(program aborted)\n",
                     std::nullopt},
        DialogueCase{"FaultStopKeepsAConfirmedFile", "0 1\r\n0 1\r\n", kOld, "in.dat\n{out}\ny",
                     Outcome::Kind::Stopped,
                     kPrompts + Question("{out}") +
                         "\nR[variable 1, variable 2]: \n"
                         "     A negative frequency occured, or a row or column marginal is 0.\n"
                         "Program terminated.\n",
                     kOld},
        DialogueCase{"WarningGoesOnAfterALine", "0 1\r\n0 1\r\n0 1\r\n1 0\r\n1 1\r\n1 1\r\n",
                     std::nullopt, "in.dat\n{out}\ntyped at the warning\n", Outcome::Kind::Proceed,
                     kPrompts + "\nR[variable 1, variable 2]: WARNING: One cell count is zero, "
                                "rtetra = -1!.\n6 cases with 2 variables analyzed.\n",
                     " 1.0000000 \r\n-1.0000000  1.0000000 \r\n"},
        DialogueCase{"MatrixToTheStandardOutput", ThreeItemsData(), std::nullopt, "in.dat\n\ny",
                     Outcome::Kind::Proceed,
                     kPrompts + Question("") + "..." + kThreeItemsMatrix + kSummary, std::nullopt},
        DialogueCase{"RawDataFromTheStandardInput", std::nullopt, std::nullopt,
                     "\n{out}\n" + ThreeItemsData(), Outcome::Kind::Proceed,
                     kPrompts + "..." + kSummary, kThreeItemsMatrix},
        DialogueCase{"MissingOutputFolder", ThreeItemsData(), std::nullopt,
                     "in.dat\n{folder}missing/out.txt\n", Outcome::Kind::Fatal,
                     kPrompts + "...\nRuntime error 003 at WriteMatrix.\n", std::nullopt},
        DialogueCase{"OutputIsAFolder", ThreeItemsData(), std::nullopt, "in.dat\n{folder}\n",
                     Outcome::Kind::Fatal, kPrompts + "...\nRuntime error 005 at WriteMatrix.\n",
                     std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

// Documented in fenwold(1), THE DIALOGUE: at a terminal an empty first name reads the raw data
// from the keyboard after the output file's name; Enter ends a line and
// Ctrl-D the data.  The terminal echoes, so the console holds only what the
// program writes.
TEST_F(RunProgramTest, RawDataTypedAtATerminal) {
  fake.terminal = true;
  StartConsole();
  fake.input = {"\n", out + "\n"};
  const std::string data = ThreeItemsData("\n");
  for (std::size_t start = 0; start < data.size(); start += 6) {
    fake.input.push_back(data.substr(start, 6));  // one typed line per read
  }
  fake.input.push_back("");
  const Outcome outcome = RunAsMain();
  EXPECT_EQ(outcome.kind, Outcome::Kind::Proceed);
  EXPECT_EQ(fake.output, kPrompts + "..." + kSummary);
  ASSERT_TRUE(folder.Exists("out.txt"));
  EXPECT_EQ(folder.ReadFile("out.txt"), kThreeItemsMatrix);
}

TEST_F(RunProgramTest, FailedOpenOfTheRawDataIsFatalAtMain) {
  fake.files["in.dat"].content = ThreeItemsData();
  // The existence test succeeds; the open for reading that follows fails.
  fake.openError = [](const std::string&, int flags) {
    return (flags & O_NONBLOCK) != 0 ? 0 : EMFILE;
  };
  fake.input = {"in.dat\n" + out + "\n"};
  const Outcome outcome = RunAsMain();
  EXPECT_EQ(outcome.errorNumber, 4);
  EXPECT_EQ(fake.output, "Name of raw data file = \nRuntime error 004 at main.\n");
}

TEST_F(RunProgramTest, FailedWriteIsReportedBeforeAnySummary) {
  fake.files["in.dat"].content = ThreeItemsData();
  fake.fileWriteLimit = 20;
  fake.input = {"in.dat\n" + out + "\n"};
  const Outcome outcome = RunAsMain();
  EXPECT_EQ(outcome.errorNumber, 101);
  EXPECT_EQ(fake.output, kPrompts + "...\nRuntime error 101 at WriteMatrix.\n");
  EXPECT_EQ(folder.ReadFile("out.txt"), kThreeItemsMatrix.substr(0, 20));
}

TEST_F(RunProgramTest, FailedCloseOfTheOutputIsFatalAtMainAfterTheSummary) {
  fake.files["in.dat"].content = ThreeItemsData();
  fake.realClosesFail = true;
  fake.input = {"in.dat\n" + out + "\n"};
  const Outcome outcome = RunAsMain();
  EXPECT_EQ(outcome.errorNumber, 101);
  EXPECT_EQ(fake.output, kPrompts + "..." + kSummary + "Runtime error 101 at main.\n");
  EXPECT_EQ(folder.ReadFile("out.txt"), kThreeItemsMatrix);
}

TEST_F(RunProgramTest, FailedPromptIsFatalAtMain) {
  fake.outputLimit = 0;
  const Outcome outcome = RunAsMain();
  EXPECT_EQ(outcome.errorNumber, 101);
  EXPECT_STREQ(outcome.place, "main");
  EXPECT_EQ(fake.errorOutput, "Runtime error 101 at main.\n");
}

}  // namespace
}  // namespace fenwold_test
