// SPDX-License-Identifier: MIT
// The dialogue at a terminal: the terminal echoes the names and the data
// typed, the overwrite key is read alone and unechoed, Ctrl-D ends one line
// read, and the terminal's settings are the same afterwards.  Enter sends CR;
// the terminal shows every line end as CR LF.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/program_runner.hpp"
#include "e2e/raw_data_fixtures.hpp"

namespace fenwold_e2e {
namespace {

const std::string kOldContents = "old contents\r\n";
const std::string kQuestion = "output-file \"out.txt\" exists already. Overwrite? (Y/N) ";
// Time for the program to switch the terminal's mode before the next key.
constexpr Milliseconds kSettle{200};

std::string TypedData(const std::vector<std::string>& cases) {
  std::string typed;
  for (const auto& line : cases) typed += line + "\r";
  return typed;
}

std::string EchoedData(const std::vector<std::string>& cases) {
  std::string echoed;
  for (const auto& line : cases) echoed += line + "\r\n";
  return echoed;
}

void ExpectSettingsRestored(const Conversation& talk) {
  EXPECT_TRUE(SameSettings(talk.SettingsAtStart(), talk.CurrentSettings()))
      << "before: " << DescribeSettings(talk.SettingsAtStart())
      << "\nafter:  " << DescribeSettings(talk.CurrentSettings());
}

TEST(TerminalDialogue, NamesAreEchoedAndTheOverwriteKeyIsNot) {
  TempDir dir;
  dir.WriteFile("in.dat", RawData(MedianSplitPair()));
  dir.WriteFile("out.txt", kOldContents);
  Conversation talk(Channel::Terminal, dir.Path());
  ASSERT_TRUE(talk.WaitFor(kInputPrompt));
  talk.Send("in.dat\r");
  ASSERT_TRUE(talk.WaitFor(kOutputPrompt)) << Visible(talk.Transcript());
  talk.Send("out.txt\r");
  ASSERT_TRUE(talk.WaitFor("(Y/N) ")) << Visible(talk.Transcript());
  talk.Pause(kSettle);
  talk.Send("y");
  ExitInfo end = talk.WaitForExit();
  EXPECT_EQ(Visible(talk.Transcript()),
            Visible(kInputPrompt + "in.dat\r\n" + kOutputPrompt + "out.txt\r\n\r\n" + kQuestion +
                    "\r\n.\r\n" + OnTerminal(Summary(8, 2))));
  EXPECT_TRUE(ExitedWith(end, 0));
  ExpectSettingsRestored(talk);
  EXPECT_EQ(Visible(dir.ReadFile("out.txt")), Visible(kMedianSplitPairMatrix));
}

// With an empty first name the raw data are typed after the key, so any
// byte of the key left unread would show up as an invalid first item.
struct KeyCase {
  const char* label;
  std::string key;
  bool proceeds;
};
void PrintTo(const KeyCase& value, std::ostream* out) { *out << value.label; }

class OverwriteKeyAtTerminal : public ::testing::TestWithParam<KeyCase> {};

TEST_P(OverwriteKeyAtTerminal, IsOneWholeKeyAndNotEchoed) {
  TempDir dir;
  dir.WriteFile("out.txt", kOldContents);
  Conversation talk(Channel::Terminal, dir.Path());
  ASSERT_TRUE(talk.WaitFor(kInputPrompt));
  talk.Send("\r");
  ASSERT_TRUE(talk.WaitFor(kOutputPrompt)) << Visible(talk.Transcript());
  talk.Send("out.txt\r");
  ASSERT_TRUE(talk.WaitFor("(Y/N) ")) << Visible(talk.Transcript());
  talk.Pause(kSettle);
  talk.Send(GetParam().key);
  std::string expected = kInputPrompt + "\r\n" + kOutputPrompt + "out.txt\r\n\r\n" + kQuestion +
                         "\r\n";
  if (GetParam().proceeds) {
    ASSERT_TRUE(talk.WaitFor("\r\n")) << Visible(talk.Transcript());
    talk.Pause(kSettle);
    talk.Send(TypedData(MedianSplitPair()));
    talk.Pause(kSettle);
    talk.Send("\x04");
    expected += EchoedData(MedianSplitPair()) + ".\r\n" + OnTerminal(Summary(8, 2));
  } else {
    expected += "(program stopped)\r\n";
  }
  ExitInfo end = talk.WaitForExit();
  EXPECT_EQ(Visible(talk.Transcript()), Visible(expected));
  EXPECT_TRUE(ExitedWith(end, 0));
  ExpectSettingsRestored(talk);
  EXPECT_EQ(Visible(dir.ReadFile("out.txt")),
            Visible(GetParam().proceeds ? kMedianSplitPairMatrix : kOldContents));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, OverwriteKeyAtTerminal,
    ::testing::Values(KeyCase{"LowerN", "n", false}, KeyCase{"UpperN", "N", false},
                      KeyCase{"LowerY", "y", true}, KeyCase{"Enter", "\r", true},
                      KeyCase{"Escape", "\x1b", true}, KeyCase{"CursorUp", "\x1b[A", true},
                      KeyCase{"FunctionKeyOne", "\x1bOP", true},
                      KeyCase{"FunctionKeyFive", "\x1b[15~", true},
                      KeyCase{"MultibyteCharacter", "\xc3\xa9", true},
                      KeyCase{"CtrlD", "\x04", true}),
    [](const auto& info) { return std::string(info.param.label); });

// Ctrl-D at the first prompt gives the empty name (raw data from the
// terminal) without a line end; the next prompt still waits for the keyboard.
TEST(TerminalDialogue, CtrlDEndsOnlyTheLineBeingRead) {
  TempDir dir;
  Conversation talk(Channel::Terminal, dir.Path());
  ASSERT_TRUE(talk.WaitFor(kInputPrompt));
  talk.Send("\x04");
  ASSERT_TRUE(talk.WaitFor(kOutputPrompt)) << Visible(talk.Transcript());
  talk.Send("out.txt\r");
  talk.Pause(kSettle);
  talk.Send(TypedData(MedianSplitPair()));
  talk.Pause(kSettle);
  talk.Send("\x04");
  ExitInfo end = talk.WaitForExit();
  EXPECT_EQ(Visible(talk.Transcript()),
            Visible(kBothPrompts + "out.txt\r\n" + EchoedData(MedianSplitPair()) + ".\r\n" +
                    OnTerminal(Summary(8, 2))));
  EXPECT_TRUE(ExitedWith(end, 0));
  ExpectSettingsRestored(talk);
  EXPECT_EQ(Visible(dir.ReadFile("out.txt")), Visible(kMedianSplitPairMatrix));
}

// At a terminal the Enter that ends the wait is echoed, so the dots go on at
// the start of the next line.
TEST(TerminalDialogue, WarningWaitsForEnterAndTheDotsGoOnBelow) {
  TempDir dir;
  dir.WriteFile("in.dat", RawData(ZeroCellCases()));
  Conversation talk(Channel::Terminal, dir.Path());
  ASSERT_TRUE(talk.WaitFor(kInputPrompt));
  talk.Send("in.dat\r");
  ASSERT_TRUE(talk.WaitFor(kOutputPrompt));
  talk.Send("out.txt\r");
  ASSERT_TRUE(talk.WaitFor(OnTerminal(kDiagonalWarning))) << Visible(talk.Transcript());
  EXPECT_TRUE(talk.StillRunningAfter(kSettle));
  talk.Send("ignored\r");
  ASSERT_TRUE(talk.WaitFor(OnTerminal(kOffDiagonalWarning))) << Visible(talk.Transcript());
  EXPECT_TRUE(talk.StillRunningAfter(kSettle));
  talk.Send("\r");
  ExitInfo end = talk.WaitForExit();
  EXPECT_EQ(Visible(talk.Transcript()),
            Visible(kInputPrompt + "in.dat\r\n" + kOutputPrompt + "out.txt\r\n" +
                    OnTerminal(kDiagonalWarning) + "ignored\r\n.." +
                    OnTerminal(kOffDiagonalWarning) + "\r\n.\r\n" + OnTerminal(Summary(22, 3))));
  EXPECT_TRUE(ExitedWith(end, 0));
  ExpectSettingsRestored(talk);
  EXPECT_EQ(Visible(dir.ReadFile("out.txt")), Visible(kZeroCellMatrix));
}

}  // namespace
}  // namespace fenwold_e2e
