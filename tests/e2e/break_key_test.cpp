// SPDX-License-Identifier: MIT
// The break key: Ctrl-C stops the program on the spot, with exit status 255
// and the mark "^C" shown once; the terminal's settings are as they were and
// no output file is written.
#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "e2e/program_runner.hpp"
#include "e2e/raw_data_fixtures.hpp"

namespace fenwold_e2e {
namespace {

const std::string kOldContents = "old contents\r\n";
constexpr Milliseconds kSettle{200};

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

struct BreakCase {
  const char* label;
  std::string rawData;  // in.dat
  bool outputExists;    // out.txt holds the old contents
  // Drives the conversation to the moment of the break and returns what the
  // terminal shows up to then.
  std::function<std::string(Conversation&)> reach;
};
void PrintTo(const BreakCase& value, std::ostream* out) { *out << value.label; }

class BreakAtTerminal : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BreakAtTerminal, ExitsWith255AndRestoresTheTerminal) {
  TempDir dir;
  dir.WriteFile("in.dat", GetParam().rawData);
  if (GetParam().outputExists) dir.WriteFile("out.txt", kOldContents);
  Conversation talk(Channel::Terminal, dir.Path());
  std::string shown = GetParam().reach(talk);
  talk.Pause(kSettle);
  talk.Send("\x03");
  ExitInfo end = talk.WaitForExit();
  EXPECT_EQ(Visible(talk.Transcript()), Visible(shown + "^C\r\n"));
  EXPECT_EQ(Occurrences(talk.Transcript(), "^C"), 1u);
  EXPECT_TRUE(ExitedWith(end, 255));
  EXPECT_TRUE(SameSettings(talk.SettingsAtStart(), talk.CurrentSettings()))
      << "before: " << DescribeSettings(talk.SettingsAtStart())
      << "\nafter:  " << DescribeSettings(talk.CurrentSettings());
  if (GetParam().outputExists) {
    EXPECT_EQ(dir.ReadFile("out.txt"), kOldContents);
  } else {
    EXPECT_FALSE(dir.Exists("out.txt"));
  }
}

std::string ReachFirstPrompt(Conversation& talk) {
  EXPECT_TRUE(talk.WaitFor(kInputPrompt));
  return kInputPrompt;
}

std::string ReachSecondPromptHalfTyped(Conversation& talk) {
  EXPECT_TRUE(talk.WaitFor(kInputPrompt));
  talk.Send("in.dat\r");
  EXPECT_TRUE(talk.WaitFor(kOutputPrompt));
  talk.Send("out");
  EXPECT_TRUE(talk.WaitFor("out"));
  return kInputPrompt + "in.dat\r\n" + kOutputPrompt + "out";
}

std::string ReachOverwriteQuestion(Conversation& talk) {
  EXPECT_TRUE(talk.WaitFor(kInputPrompt));
  talk.Send("in.dat\r");
  EXPECT_TRUE(talk.WaitFor(kOutputPrompt));
  talk.Send("out.txt\r");
  EXPECT_TRUE(talk.WaitFor("(Y/N) ")) << Visible(talk.Transcript());
  return kInputPrompt + "in.dat\r\n" + kOutputPrompt + "out.txt\r\n" +
         OnTerminal(OverwriteQuestion("out.txt"));
}

std::string ReachWarningWait(Conversation& talk) {
  EXPECT_TRUE(talk.WaitFor(kInputPrompt));
  talk.Send("in.dat\r");
  EXPECT_TRUE(talk.WaitFor(kOutputPrompt));
  talk.Send("out.txt\r");
  EXPECT_TRUE(talk.WaitFor("rtetra = -1!")) << Visible(talk.Transcript());
  return kInputPrompt + "in.dat\r\n" + kOutputPrompt + "out.txt\r\n" + OnTerminal(kDiagonalWarning);
}

std::string ReachTypedRawData(Conversation& talk) {
  EXPECT_TRUE(talk.WaitFor(kInputPrompt));
  talk.Send("\r");
  EXPECT_TRUE(talk.WaitFor(kOutputPrompt));
  talk.Send("out.txt\r");
  talk.Pause(kSettle);
  talk.Send("00\r0");
  EXPECT_TRUE(talk.WaitFor("00\r\n0")) << Visible(talk.Transcript());
  return kInputPrompt + "\r\n" + kOutputPrompt + "out.txt\r\n00\r\n0";
}

INSTANTIATE_TEST_SUITE_P(
    Moments, BreakAtTerminal,
    ::testing::Values(
        BreakCase{"FirstPrompt", RawData(MedianSplitPair()), false, ReachFirstPrompt},
        BreakCase{"SecondPrompt", RawData(MedianSplitPair()), true, ReachSecondPromptHalfTyped},
        BreakCase{"OverwriteQuestion", RawData(MedianSplitPair()), true, ReachOverwriteQuestion},
        BreakCase{"WarningWait", RawData(ZeroCellCases()), false, ReachWarningWait},
        BreakCase{"TypedRawData", "", false, ReachTypedRawData}),
    [](const auto& info) { return std::string(info.param.label); });

// Without a terminal nothing has echoed the break, so the program writes the
// mark itself.
TEST(BreakThroughPipes, ProgramWritesTheMark) {
  TempDir dir;
  Conversation talk(Channel::Pipes, dir.Path());
  ASSERT_TRUE(talk.WaitFor(kInputPrompt));
  talk.Pause(Milliseconds(100));
  talk.Interrupt();
  ExitInfo end = talk.WaitForExit();
  EXPECT_EQ(Visible(talk.Transcript()), Visible(kInputPrompt + "^C\n"));
  EXPECT_TRUE(ExitedWith(end, 255));
}

}  // namespace
}  // namespace fenwold_e2e
