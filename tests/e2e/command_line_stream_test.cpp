// SPDX-License-Identifier: MIT
// The streaming reader cut small: the same bytes on standard output and
// standard error for every number of threads, with blocks of digits data
// from 16 bytes up and tiles of a few hundred cases (the test settings
// FENWOLD_TEST_BLOCK_BYTES and FENWOLD_TEST_TILE_BYTES), so that blocks
// end at every kind of place (inside a line, after a CR with its LF in the
// next block) and tiles end inside blocks.  The reference is the run with
// one thread and the default sizes; the warning's and the error's line
// numbers are checked against the lines the data were written with.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/command_line_fixtures.hpp"
#include "e2e/command_line_runner.hpp"
#include "e2e/program_runner.hpp"

namespace fenwold_e2e {
namespace {

struct Setting {
  const char* jobs;
  const char* blockBytes;  // nullptr: the default
  const char* tileBytes;
};

// Threads times block sizes times tile sizes (1: the smallest tile, 512
// cases).
const Setting kSettings[] = {
    {"1", nullptr, nullptr}, {"2", nullptr, nullptr}, {"8", nullptr, nullptr},
    {"1", "16", "1"},        {"3", "17", "1"},        {"8", "61", "4096"},
    {"4", "1000", "1"},      {"5", "4093", nullptr},  {"7", "65536", "1"},
    {"6", nullptr, "1"},
};

RunResult RunWith(const TempDir& dir, const Setting& setting, std::vector<std::string> args) {
  Invocation how;
  if (setting.blockBytes != nullptr) {
    how.environment.push_back(std::string("FENWOLD_TEST_BLOCK_BYTES=") + setting.blockBytes);
  }
  if (setting.tileBytes != nullptr) {
    how.environment.push_back(std::string("FENWOLD_TEST_TILE_BYTES=") + setting.tileBytes);
  }
  args.insert(args.begin(), {"-j", setting.jobs});
  return SpawnCommandLine(dir.Path(), args, "", how);
}

// Every setting gives the reference's exit, output and messages.
void ExpectSameRuns(const TempDir& dir, const std::vector<std::string>& args,
                    const RunResult& reference) {
  for (const Setting& setting : kSettings) {
    SCOPED_TRACE(std::string("-j ") + setting.jobs + ", blocks " +
                 (setting.blockBytes ? setting.blockBytes : "default") + ", tiles " +
                 (setting.tileBytes ? setting.tileBytes : "default"));
    const RunResult run = RunWith(dir, setting, args);
    EXPECT_EQ(run.end.exited, reference.end.exited);
    EXPECT_EQ(run.end.status, reference.end.status);
    EXPECT_TRUE(run.out == reference.out) << "the output differs";
    EXPECT_EQ(run.err, reference.err);
  }
}

// 2500 cases of 40 items with 5% missing digits; every 97th case is 25
// items long, a blank line follows every 50th case, and the line ends
// cycle through LF, CR LF and CR.
std::string MixedDigits() {
  const std::vector<std::string> cases = LatentCases(11, 2500, 40, 0.05);
  const char* ends[] = {"\n", "\r\n", "\r"};
  std::string bytes;
  for (std::size_t c = 0; c < cases.size(); ++c) {
    bytes += c % 97 == 96 ? cases[c].substr(0, 25) : cases[c];
    bytes += ends[c % 3];
    if (c % 50 == 49) bytes += "  \n";
  }
  return bytes;
}

// The one warning about values 2-9 for digits `bytes` read as `name`,
// counted here from the bytes (items are the non-blank bytes of a line;
// lines end at LF, CR LF or CR), or "" when no item holds one.
std::string OrdinalWarning(const std::string& name, const std::string& bytes) {
  std::vector<std::size_t> counts;
  std::size_t item = 0;
  for (const char c : bytes) {
    if (c == '\n' || c == '\r') {
      item = 0;
    } else if (c != ' ') {
      if (item >= counts.size()) counts.resize(item + 1, 0);
      counts[item++] += c >= '2' && c <= '9' ? 1 : 0;
    }
  }
  std::size_t items = 0;
  std::size_t first = 0;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    if (counts[k] != 0 && items++ == 0) first = k;
  }
  if (items == 0) return "";
  return "fenwold: warning: " + name + ": values 2-9 left out as missing in " +
         std::to_string(items) + (items == 1 ? " item: item" : " items; the first, item") +
         std::to_string(first + 1) + (items == 1 ? " has " : ", has ") +
         std::to_string(counts[first]) + "\n";
}

TEST(Streaming, DigitsGiveTheSameBytesForEveryThreadBlockAndTile) {
  TempDir dir;
  dir.WriteFile("in.dat", MixedDigits());
  for (const char* format : {"--format=lower", "--format=csv"}) {
    SCOPED_TRACE(format);
    const RunResult reference = SpawnCommandLine(dir.Path(), {"-j", "1", format, "in.dat"});
    ASSERT_TRUE(ExitedWith(reference.end, 0)) << Visible(reference.err);
    // Case 97 is on line 98 (after the blank line after case 50): 25 of
    // 2500 cases.
    // The values 2-9 of the missing scores: one warning, whatever the split.
    EXPECT_EQ(reference.err,
              "fenwold: warning: in.dat: 25 cases have fewer than 40 items (the first at line "
              "98)\n" +
                  OrdinalWarning("in.dat", MixedDigits()));
    EXPECT_NE(OrdinalWarning("in.dat", MixedDigits()), "");
    ExpectSameRuns(dir, {format, "in.dat"}, reference);
  }
}

TEST(Streaming, TheFirstInvalidItemInTheDataIsTheOneReported) {
  // Invalid items on case 1801 and (later) case 2301: blank lines after
  // every 50th case put case 1801 on line 1801 + 36.
  std::string bytes = MixedDigits();
  std::vector<std::size_t> starts = {0};
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    if (bytes[k] == '\n' || (bytes[k] == '\r' && (k + 1 == bytes.size() || bytes[k + 1] != '\n'))) {
      starts.push_back(k + 1);
    }
  }
  bytes[starts[1800 + 36] + 7] = 'x';
  bytes[starts[2300 + 46] + 2] = '\t';
  TempDir dir;
  dir.WriteFile("in.dat", bytes);
  const RunResult reference = SpawnCommandLine(dir.Path(), {"in.dat"});
  EXPECT_TRUE(ExitedWith(reference.end, 1));
  EXPECT_EQ(reference.err, "fenwold: in.dat:1837: item 8: invalid value 'x'\n");
  ExpectSameRuns(dir, {"in.dat"}, reference);
}

// The hint at a table's header read as digits belongs to the data's first
// line, wherever the blocks are cut; past it an invalid value gets none.
TEST(Streaming, TheHeaderHintIsTheFirstLineOnly) {
  TempDir dir;
  // (Empty lines before the header: --input=csv skips them, and reads the
  // file, which a line of blanks there would make a record.)
  dir.WriteFile("table.txt", "\n\r\nalpha,beta\n1,0\n0,1\n");
  dir.WriteFile("late.txt", MixedDigits() + "alpha\n");
  const RunResult table = SpawnCommandLine(dir.Path(), {"-j", "1", "table.txt"});
  EXPECT_TRUE(ExitedWith(table.end, 1));
  EXPECT_EQ(table.err,
            "fenwold: table.txt:3: item 1: invalid value 'a' (a CSV file? use --input=csv)\n");
  ExpectSameRuns(dir, {"table.txt"}, table);
  const RunResult late = SpawnCommandLine(dir.Path(), {"-j", "1", "late.txt"});
  EXPECT_TRUE(ExitedWith(late.end, 1));
  EXPECT_EQ(late.err, "fenwold: late.txt:2551: item 1: invalid value 'a'\n");
  ExpectSameRuns(dir, {"late.txt"}, late);
}

TEST(Streaming, LongerCasesLateMakeEveryEarlierCaseShorter) {
  std::vector<std::string> cases = LatentCases(12, 1500, 30, 0.1);
  const std::vector<std::string> more = LatentCases(14, 1500, 4, 0.0);
  for (std::size_t c = 1200; c < cases.size(); ++c) cases[c] += more[c];
  TempDir dir;
  dir.WriteFile("in.dat", DigitsText(cases, "\r\n"));
  const RunResult reference = SpawnCommandLine(dir.Path(), {"-j", "1", "--format=csv", "in.dat"});
  ASSERT_TRUE(ExitedWith(reference.end, 0)) << Visible(reference.err);
  EXPECT_EQ(reference.err,
            "fenwold: warning: in.dat: 1200 cases have fewer than 34 items (the first at line "
            "1)\n" +
                OrdinalWarning("in.dat", DigitsText(cases, "\r\n")));
  ExpectSameRuns(dir, {"--format=csv", "in.dat"}, reference);
}

TEST(Streaming, TablesGiveTheSameBytesForEveryThreadAndTile) {
  const std::vector<std::string> cases = LatentCases(13, 2000, 30, 0.2);
  TempDir dir;
  dir.WriteFile("in.csv", TableText(cases, ',', "NA", DefaultNames(30), "\r\n"));
  const RunResult reference = SpawnCommandLine(
      dir.Path(), {"-j", "1", "--input=csv", "--format=csv", "in.csv"});
  ASSERT_TRUE(ExitedWith(reference.end, 0)) << Visible(reference.err);
  ExpectSameRuns(dir, {"--input=csv", "--format=csv", "in.csv"}, reference);
}

TEST(Streaming, StandardInputGivesWhatTheFileGives) {
  TempDir dir;
  const std::string bytes = MixedDigits();
  dir.WriteFile("in.dat", bytes);
  const RunResult file = SpawnCommandLine(dir.Path(), {"-j", "4", "in.dat"});
  ASSERT_TRUE(ExitedWith(file.end, 0));
  Invocation how;
  how.environment.push_back("FENWOLD_TEST_BLOCK_BYTES=333");
  const RunResult piped = SpawnCommandLine(dir.Path(), {"-j", "4", "-"}, bytes, how);
  EXPECT_TRUE(ExitedWith(piped.end, 0));
  EXPECT_TRUE(piped.out == file.out) << "the output differs";
  EXPECT_EQ(piped.err,
            "fenwold: warning: -: 25 cases have fewer than 40 items (the first at line "
            "98)\n" +
                OrdinalWarning("-", bytes));
}

}  // namespace
}  // namespace fenwold_e2e
