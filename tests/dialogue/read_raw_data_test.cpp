// SPDX-License-Identifier: MIT
// Reading the raw data: the accepted forms of a line, the end of the data,
// the stops with their exact console text, and the fatal faults.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/console.hpp"
#include "console/text_file.hpp"
#include "dialogue/case_table.hpp"
#include "dialogue/read_raw_data.hpp"
#include "support/cases.hpp"
#include "support/fake_console_test.hpp"

namespace fenwold_test {
namespace {

using fenwold::Outcome;

constexpr char kRawData[] = "raw.dat";

// Case k's record as text: a digit per stored value, '-' for a byte that
// holds no item (0xFF), '?' for anything else.
std::string Record(std::uint16_t k) {
  std::string text;
  for (const std::uint8_t value : fenwold::dialogue::CaseTable[k - 1].item) {
    text.push_back(value <= 9                        ? static_cast<char>('0' + value)
                   : value == fenwold::kMissingValue ? '-'
                                                     : '?');
  }
  return text;
}

std::string Padded(const std::string& items) {
  return items + std::string(fenwold::dialogue::MAXITEMS - items.size(), '-');
}

std::string Repeated(const std::string& text, int count) {
  std::string repeated;
  for (int i = 0; i < count; ++i) {
    repeated += text;
  }
  return repeated;
}

const std::string kFiftyItems = Repeated("0123456789", 5);

class ReadRawDataTest : public FakeConsoleTest {
 protected:
  Outcome Read(const std::string& bytes) {
    FakeSystem::File source;
    source.content = bytes;
    return Read(source);
  }
  Outcome Read(const FakeSystem::File& source) {
    fake.files[kRawData] = source;
    fake.closes = 0;
    fenwold::InputTextFile file;
    const Outcome opened = file.Open(kRawData, "main");
    EXPECT_TRUE(opened.proceeds());
    const Outcome read = fenwold::dialogue::ReadRawData(file);
    EXPECT_EQ(fake.closes, 1) << "the raw data file is closed once";
    return read;
  }
};

struct AcceptedCase {
  const char* label;
  std::string bytes;
  std::vector<std::string> cases;  // the items of each case
};

std::ostream& operator<<(std::ostream& out, const AcceptedCase& c) { return out << c.label; }

class AcceptedRawData : public ReadRawDataTest,
                        public ::testing::WithParamInterface<AcceptedCase> {};

// Documented in fenwold(1), INPUT FORMAT: every non-empty line is a case of single digits,
// optionally separated and preceded by blanks; a line ends at CR with one
// LF after it; Ctrl-Z or the physical end ends the data; a file that starts
// with an empty line has an empty case 1.
TEST_P(AcceptedRawData, GivesTheCasesOfItsLines) {
  const AcceptedCase& c = GetParam();
  const Outcome read = Read(c.bytes);
  ASSERT_EQ(read.kind, Outcome::Kind::Proceed);
  EXPECT_EQ(fake.output, "");
  ASSERT_EQ(fenwold::dialogue::ncase, c.cases.size());
  EXPECT_EQ(fenwold::dialogue::nvar, c.cases.back().size());
  for (std::size_t k = 1; k <= c.cases.size(); ++k) {
    EXPECT_EQ(Record(static_cast<std::uint16_t>(k)), Padded(c.cases[k - 1])) << "case " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ReadRawData, AcceptedRawData,
    ::testing::Values(
        AcceptedCase{"SeparatedByBlanks", "0 1 1 0\r\n", {"0110"}},
        AcceptedCase{"WithoutBlanks", "0110\r\n", {"0110"}},
        AcceptedCase{"LeadingBlanks", "  0 1 1 0\r\n", {"0110"}},
        AcceptedCase{"SeveralBlanks", "0   1  1 0\r\n", {"0110"}},
        AcceptedCase{"LoneCrEndsALine", "01\r10\r", {"01", "10"}},
        AcceptedCase{"NoLineEndAtTheEnd", "01\r\n10", {"01", "10"}},
        AcceptedCase{"ControlZAfterTheLastLine", "01\r\n10\r\n\x1a", {"01", "10"}},
        AcceptedCase{"ControlZAfterTheLastItem", "01\r\n10\x1a", {"01", "10"}},
        AcceptedCase{"ControlZMidLine",
                     "01\r\n1\x1a"
                     "0x\r\n11\r\n",
                     {"01", "1"}},
        AcceptedCase{"EmptyLinesBetweenAndAfter", "01\r\n\r\n\r\r\n10\r\n\r\n", {"01", "10"}},
        AcceptedCase{"LeadingEmptyLine", "\r\n01\r\n10\r\n", {"", "01", "10"}},
        AcceptedCase{"DigitsTwoToNine", "0123456789\r\n9 8\r\n", {"0123456789", "98"}},
        AcceptedCase{"LastCaseShorter", "0110\r\n01\r\n", {"0110", "01"}},
        AcceptedCase{"LongerAfterShorter", "01\r\n0110\r\n", {"01", "0110"}},
        AcceptedCase{"FiftyItems", kFiftyItems + "\r\n", {kFiftyItems}},
        AcceptedCase{"ManyBlanks", " 0 1" + std::string(200, ' ') + "1\r\n", {"011"}},
        AcceptedCase{"EmptyFile", "", {""}}, AcceptedCase{"OnlyEmptyLines", "\r\n\r\n\r", {""}},
        AcceptedCase{"ControlZFirst",
                     "\x1a"
                     "01\r\n",
                     {""}}),
    [](const auto& info) { return std::string(info.param.label); });

struct StopCase {
  const char* label;
  std::string bytes;
  std::string console;
};

std::ostream& operator<<(std::ostream& out, const StopCase& c) { return out << c.label; }

class RawDataStop : public ReadRawDataTest, public ::testing::WithParamInterface<StopCase> {};

std::string InvalidValue(int k, int item, const std::string& text) {
  return "\ainvalid value at case " + std::to_string(k) + ", item " + std::to_string(item) +
         "\nread: |" + text + "|\n(program aborted)\n";
}

const std::string kItemLimit = "More than maximum of 50 items read!\n(program stopped)\n";

// Documented in fenwold(1), MESSAGES, "Reading the raw data": the stop
// lines, byte for byte; the file is closed after them.
TEST_P(RawDataStop, WritesTheStopLinesAndStops) {
  const Outcome read = Read(GetParam().bytes);
  EXPECT_EQ(read.kind, Outcome::Kind::Stopped);
  EXPECT_EQ(fake.output, GetParam().console);
}

INSTANTIATE_TEST_SUITE_P(
    ReadRawData, RawDataStop,
    ::testing::Values(
        StopCase{"TrailingBlank", "0 1 \r\n1 0\r\n", InvalidValue(1, 3, "")},
        StopCase{"TrailingBlankAtTheEnd", "0 1 ", InvalidValue(1, 3, "")},
        StopCase{"BlankBeforeControlZ", "0 1 \x1a", InvalidValue(1, 3, "")},
        StopCase{"LineFeedOnlyLines", "0 1\n1 0\n", InvalidValue(1, 3, "\n")},
        StopCase{"LineFeedAfterTheLineEnd", "01\r\n\n10\r\n", InvalidValue(2, 1, "\n")},
        StopCase{"Tab", "0\t1\r\n", InvalidValue(1, 2, "\t")},
        StopCase{"LetterInCaseTwo", "01\r\n0x\r\n", InvalidValue(2, 2, "x")},
        StopCase{"OnlyBlanks", "01\r\n   \r\n", InvalidValue(2, 1, "")},
        StopCase{"AfterALeadingEmptyLine", "\r\n0a", InvalidValue(2, 2, "a")},
        StopCase{"FiftyOneItems", kFiftyItems + "1\r\n", kItemLimit},
        StopCase{"FiftyOneItemsWithBlanks", "0 " + Repeated("1 ", 50) + "\r\n", kItemLimit},
        StopCase{"FiftyFirstItemInvalid", kFiftyItems + "x\r\n", kItemLimit},
        StopCase{"FiftyFirstItemEmpty", kFiftyItems + " \r\n", kItemLimit},
        StopCase{"FiftyFirstItemInCaseTwo", "01\r\n" + kFiftyItems + "0", kItemLimit}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ReadRawDataTest, InvalidValueIsStoredAsZero) {
  ASSERT_EQ(Read("0 1\r\n1 x 1\r\n").kind, Outcome::Kind::Stopped);
  EXPECT_EQ(Record(2), Padded("10"));
  EXPECT_EQ(fenwold::dialogue::ncase, 2);
  EXPECT_EQ(fenwold::dialogue::nvar, 2);
}

// Documented in fenwold(1), INPUT FORMAT and MESSAGES: a file of 15000 cases is
// read in full, and the line that would open case 15001 ends the run with
// the case-limit lines, none of its items looked at.
TEST_F(ReadRawDataTest, CaseLimit) {
  const std::string cases = Repeated("0 1\r\n", 14999) + "1 0\r\n";
  ASSERT_EQ(Read(cases + "\r\n\r\n").kind, Outcome::Kind::Proceed);
  EXPECT_EQ(fenwold::dialogue::ncase, 15000);
  EXPECT_EQ(fenwold::dialogue::nvar, 2);
  EXPECT_EQ(Record(1), Padded("01"));
  EXPECT_EQ(Record(15000), Padded("10"));

  fake.probes.clear();
  ASSERT_EQ(Read(cases + "x 1\r\n").kind, Outcome::Kind::Stopped);
  EXPECT_EQ(fake.output, "More than maximum number of 15000 cases read!\n(program stopped)\n");
  // One probe for each of cases 2 to 15000, none for the refused case.
  EXPECT_EQ(fake.probes.size(), 14999u);
}

TEST_F(ReadRawDataTest, CaseLimitComesBeforeTheMemoryTest) {
  fake.probesBeforeShortage = 14999;
  ASSERT_EQ(Read(Repeated("01\r\n", 15001)).kind, Outcome::Kind::Stopped);
  EXPECT_EQ(fake.output, "More than maximum number of 15000 cases read!\n(program stopped)\n");
}

// Documented in fenwold(1), MESSAGES, "Reading the raw data", as memory
// running short; the threshold is the program's own: every case but the
// first is begun only while a block of more than 21847 bytes is free.
TEST_F(ReadRawDataTest, MemoryStop) {
  struct Case {
    std::size_t probesBeforeShortage;
    std::size_t largestFreeBlockWhenShort;
    bool stops;
    std::string console;
  } const cases[] = {
      {0, 21847, true, "Not enough memory for Fenwold: 1 cases read.\n(program aborted)\n"},
      {0, 21848, false, ""},
      {2, 0, true, "Not enough memory for Fenwold: 3 cases read.\n(program aborted)\n"},
      {3, 0, false, ""},
  };
  for (const Case& c : cases) {
    fake.output.clear();
    fake.probes.clear();
    fake.probesBeforeShortage = c.probesBeforeShortage;
    fake.largestFreeBlockWhenShort = c.largestFreeBlockWhenShort;
    const Outcome read = Read("01\r\n10\r\n\r\n11\r\n00\r\n");
    EXPECT_EQ(read.kind, c.stops ? Outcome::Kind::Stopped : Outcome::Kind::Proceed)
        << c.probesBeforeShortage << " " << c.largestFreeBlockWhenShort;
    EXPECT_EQ(fake.output, c.console);
    for (const std::size_t bytes : fake.probes) {
      EXPECT_EQ(bytes, fenwold::dialogue::MINFREEBLOCK);
    }
  }
}

TEST_F(ReadRawDataTest, NoMemoryTestForTheFirstCase) {
  fake.largestFreeBlock = 0;
  ASSERT_EQ(Read("\r\n\r\n").kind, Outcome::Kind::Proceed);
  ASSERT_EQ(Read("0 1 1 0\r\n").kind, Outcome::Kind::Proceed);
  EXPECT_TRUE(fake.probes.empty());
}

// Documented in fenwold(1), MESSAGES, "Fatal errors": a failed read or
// close of the raw data file and a failed allocation of the case records
// are fatal at ReadRawData.
TEST_F(ReadRawDataTest, FailedReadIsErrorHundred) {
  const std::string bytes = "0 1\r\n1 0\r\n";
  for (std::size_t failAfter = 0; failAfter <= bytes.size(); ++failAfter) {
    const Outcome read = Read({bytes, 1, failAfter, EIO, false});
    EXPECT_EQ(read.kind, Outcome::Kind::Fatal) << "after " << failAfter << " bytes";
    EXPECT_EQ(read.errorNumber, 100);
    EXPECT_STREQ(read.place, "ReadRawData");
    EXPECT_EQ(fake.output, "");
  }
}

TEST_F(ReadRawDataTest, FailedCloseIsErrorHundred) {
  for (const std::string bytes : {"0 1\r\n1 0\r\n", "0 1 \r\n"}) {
    fake.output.clear();
    const Outcome read = Read({bytes, kUnlimited, kUnlimited, EIO, true});
    EXPECT_EQ(read.kind, Outcome::Kind::Fatal) << bytes;
    EXPECT_EQ(read.errorNumber, 100);
    EXPECT_STREQ(read.place, "ReadRawData");
  }
  // The stop's lines were written before the close failed.
  EXPECT_EQ(fake.output, InvalidValue(1, 3, ""));
}

TEST_F(ReadRawDataTest, FailedStopMessageIsErrorHundredOne) {
  fake.outputLimit = 0;
  const Outcome read = Read("0 x\r\n");
  EXPECT_EQ(read.kind, Outcome::Kind::Fatal);
  EXPECT_EQ(read.errorNumber, 101);
  EXPECT_STREQ(read.place, "ReadRawData");
}

TEST_F(ReadRawDataTest, FailedAllocationIsErrorTwoHundredThree) {
  ReleaseCaseTable();
  fake.refuseAllocation = [](std::size_t) { return true; };
  const Outcome read = Read("0 1\r\n");
  fake.refuseAllocation = nullptr;
  EXPECT_EQ(read.kind, Outcome::Kind::Fatal);
  EXPECT_EQ(read.errorNumber, 203);
  EXPECT_STREQ(read.place, "ReadRawData");
  EXPECT_EQ(fake.output, "");
  EXPECT_EQ(fenwold::dialogue::CaseTable, nullptr);
}

// Documented in fenwold(1), THE DIALOGUE: raw data from the standard input; typed at a
// terminal, Enter's LF ends a line and a read of nothing (Ctrl-D) ends the
// data, after which the console reads from the keyboard again.
TEST_F(ReadRawDataTest, TypedAtATerminal) {
  fake.terminal = true;
  StartConsole();
  fake.input = {"0 1\n", "\n", "1 0\n", "1", "", "answer\n"};
  fenwold::InputTextFile file;
  ASSERT_TRUE(file.Open("", "main").proceeds());
  ASSERT_EQ(fenwold::dialogue::ReadRawData(file).kind, Outcome::Kind::Proceed);
  EXPECT_EQ(fenwold::dialogue::ncase, 3);
  EXPECT_EQ(fenwold::dialogue::nvar, 1);
  EXPECT_EQ(Record(1), Padded("01"));
  EXPECT_EQ(Record(2), Padded("10"));
  EXPECT_EQ(Record(3), Padded("1"));
  EXPECT_EQ(fake.closes, 0);  // the standard input stays open

  std::string line;
  bool ended = false;
  ASSERT_TRUE(fenwold::ConsoleReadLine(line, ended, 255, "main").proceeds());
  EXPECT_EQ(line, "answer");
}

TEST_F(ReadRawDataTest, FromAPipe) {
  fake.input = {"0 1\r\n1 0\r\n", "1 1\n"};
  fenwold::InputTextFile file;
  ASSERT_TRUE(file.Open("", "main").proceeds());
  EXPECT_EQ(fenwold::dialogue::ReadRawData(file).kind, Outcome::Kind::Stopped);
  // On a pipe an LF alone is no line end.
  EXPECT_EQ(fake.output, InvalidValue(3, 3, "\n"));
  EXPECT_EQ(fake.closes, 0);
}

}  // namespace
}  // namespace fenwold_test
