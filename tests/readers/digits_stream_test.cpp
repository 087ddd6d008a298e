// SPDX-License-Identifier: MIT
// StreamDigits against the single pass (ReadDigitsData into bit planes,
// then CountAllPairs), on every raw data rule of the shared list and more:
// the same outcome, place, shorter cases and tables for blocks from 16
// bytes up, one to five workers and the smallest tiles, from a file (read
// through the calling thread and by the workers at positions) and through
// reads that fail.  The inputs are the digits
// rules' corners (every line end, a CR LF cut between blocks, byte order
// mark, Ctrl-Z, invalid items, lines longer than a block) and a seeded
// file of a few thousand lines of mixed layout.  Ordinal digits likewise:
// the same categories and tables as the single pass, also where a Ctrl-Z
// ends the data before blocks of other categories and longer lines (which
// the workers reading at positions may have read before the feed gives
// up: their categories must not stay, as the codes of an earlier reading
// do not).
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/bit_planes.hpp"
#include "engine/count_pairs.hpp"
#include "engine/pair_sums.hpp"
#include "readers/data_source.hpp"
#include "readers/digits_data.hpp"
#include "readers/digits_stream.hpp"
#include "readers/score_values.hpp"
#include "support/category_tables.hpp"
#include "support/input_rules.hpp"
#include "support/reader_input.hpp"

namespace fenwold_test {
namespace {

using fenwold::DigitsReadEnd;

struct Outcome {
  fenwold::DigitsDataEnd end;
  int error = 0;
  fenwold::PairTables tables;
};

Outcome Serial(int descriptor) {
  fenwold::DataSource source(descriptor, true, 64);
  fenwold::PlaneBuilder builder;
  Outcome outcome;
  outcome.end = fenwold::ReadDigitsData(source, builder, {});
  outcome.error = source.error();
  TablesOfPlanes(builder, outcome.tables);
  return outcome;
}

// With `fileFeed` a regular file (of more than two blocks) is read by the
// workers at positions, else through the calling thread.
Outcome Streamed(int descriptor, std::size_t blockBytes, unsigned workers, bool fileFeed) {
  fenwold::StreamSettings settings;
  settings.workers = workers;
  settings.fileFeedWorkers = fileFeed ? 1 : 1000;
  settings.blockBytes = blockBytes;
  settings.tileBytes = 1;  // the smallest tiles
  Outcome outcome;
  fenwold::CountingSinks sinks(settings.tileBytes);
  const fenwold::DigitsStreamEnd end = fenwold::StreamDigits(
      descriptor, settings, fenwold::DigitsDataLimits(), sinks, {});
  outcome.end = end.data;
  outcome.error = end.error;
  if (end.data.read.kind == DigitsReadEnd::Kind::Done && !end.data.outOfMemory) {
    EXPECT_TRUE(sinks.Merge(outcome.tables));
  }
  return outcome;
}

void ExpectSame(const Outcome& streamed, const Outcome& serial) {
  const DigitsReadEnd& a = streamed.end.read;
  const DigitsReadEnd& b = serial.end.read;
  ASSERT_EQ(a.kind, b.kind);
  EXPECT_EQ(streamed.error, serial.error);
  if (a.kind == DigitsReadEnd::Kind::Invalid) {
    EXPECT_EQ(a.line, b.line);
    EXPECT_EQ(a.item, b.item);
    EXPECT_EQ(a.byte, b.byte);
    return;
  }
  if (a.kind != DigitsReadEnd::Kind::Done) {
    return;
  }
  EXPECT_EQ(streamed.end.longest, serial.end.longest);
  EXPECT_EQ(streamed.end.shorter, serial.end.shorter);
  if (serial.end.shorter > 0) {
    EXPECT_EQ(streamed.end.firstShorterLine, serial.end.firstShorterLine);
  }
  const fenwold::PairTables& s = streamed.tables;
  const fenwold::PairTables& t = serial.tables;
  EXPECT_EQ(s.items, t.items);
  EXPECT_EQ(s.cases, t.cases);
  EXPECT_EQ(s.ones, t.ones);
  EXPECT_EQ(s.scored, t.scored);
  ASSERT_EQ(s.counts.size(), t.counts.size());
  for (std::size_t p = 0; p < s.counts.size(); ++p) {
    const fenwold::PairCounts x = fenwold::FourfoldOf(s.counts.table(p));
    const fenwold::PairCounts y = fenwold::FourfoldOf(t.counts.table(p));
    ASSERT_TRUE(x.count00 == y.count00 && x.count01 == y.count01 && x.count10 == y.count10 &&
                x.count11 == y.count11)
        << "pair " << p;
  }
}

// A few thousand lines: cases of 1 to 40 items (missing digits, blanks
// between items and after the last), blank lines, and the three line ends.
std::string SeededLayout(unsigned seed, std::size_t lines) {
  std::mt19937 random(seed);
  const char* ends[] = {"\n", "\r\n", "\r"};
  std::string bytes;
  for (std::size_t l = 0; l < lines; ++l) {
    const unsigned kind = random() % 10;
    if (kind == 0) {
      bytes += "  ";
    } else {
      const std::size_t items = kind < 8 ? 30 : 1 + random() % 40;
      for (std::size_t k = 0; k < items; ++k) {
        const unsigned digit = random() % 12;
        bytes += static_cast<char>('0' + (digit < 10 ? digit % 2 : digit - 8));
        if (random() % 16 == 0) bytes += ' ';
      }
    }
    bytes += ends[random() % 3];
  }
  return bytes;
}

std::vector<std::string> Inputs() {
  std::vector<std::string> inputs = {
      "",
      "101\n011\n110\n",
      "101\r011\r110\r",
      "101\r\n011\r\n110",
      "101\n\r011\n\r110",
      std::string("\xEF\xBB\xBF") + "101\n1\n10111\n01\n",
      "\xEF\xBB",
      std::string("101\n011\n110\n\x1A") + "abc\n",
      "\x1A",
      "1 \n\t1",
      "11\r\n11\r1x\r\n",
      "1\n\xEF\xBB\xBF",
      "\r\n\r\n111\r\n11\r\n",
      // A CR at the end of every 16-byte block, its LF in the next.
      "0101010101010101\r\n110101010101010\r\n11010101010101\r\n",
      // Lines longer than the blocks.
      std::string(200, '1') + "\n" + std::string(150, '0') + "1\r\n" + std::string(90, '1'),
  };
  std::string invalidLate = SeededLayout(3, 2000);
  invalidLate[invalidLate.size() - 40] = '?';
  // And every raw data rule of the shared list.
  const Cases given = {"1011", "0110", "1100", "0001", "1110"};
  for (const InputRule& rule : DigitsRules()) {
    inputs.push_back(RuleBytes(rule, given));
  }
  inputs.push_back(SeededLayout(1, 3000));
  inputs.push_back(SeededLayout(2, 2500) + "\x1A" + "zz");
  // A Ctrl-Z in the middle: the blocks after it must not count.
  inputs.push_back(SeededLayout(7, 600) + "\x1A" + SeededLayout(8, 600));
  inputs.push_back(invalidLate);
  return inputs;
}

TEST(StreamDigitsTest, SameAsTheSinglePassForEveryBlockAndWorkerCount) {
  for (const std::string& bytes : Inputs()) {
    SCOPED_TRACE(bytes.size() < 60 ? bytes : "seeded, " + std::to_string(bytes.size()) + " bytes");
    const Outcome serial = ReadThroughFile(bytes, Serial);
    for (const std::size_t block :
         {std::size_t{16}, std::size_t{17}, std::size_t{23}, std::size_t{64}, std::size_t{4096}}) {
      for (const unsigned workers : {1u, 2u, 5u}) {
        for (const bool fileFeed : {false, true}) {
          SCOPED_TRACE("block " + std::to_string(block) + ", workers " + std::to_string(workers) +
                       (fileFeed ? ", read at positions" : ""));
          const Outcome streamed = ReadThroughFile(
              bytes, [=](int d) { return Streamed(d, block, workers, fileFeed); });
          ExpectSame(streamed, serial);
        }
      }
    }
  }
}

// The reads deliver 3 bytes at a time and then fail: what the bytes before
// the failure settle wins, else the failure is reported with its code.
TEST(StreamDigitsTest, AFailedReadIsReportedWhereTheSinglePassMeetsIt) {
  for (const std::string& bytes :
       {std::string("101\n01"), std::string("101\n01 "), std::string("1 \n\t1"),
        std::string("101\n011\x1A"), std::string("101\n011\n"), SeededLayout(4, 300)}) {
    SCOPED_TRACE(bytes.size() < 60 ? bytes : "seeded");
    const Outcome serial = ReadFailingAfter(bytes, Serial);
    for (const std::size_t block : {std::size_t{16}, std::size_t{100}}) {
      for (const unsigned workers : {1u, 3u}) {
        const Outcome streamed = ReadFailingAfter(
            bytes, [block, workers](int d) { return Streamed(d, block, workers, false); });
        ExpectSame(streamed, serial);
      }
    }
  }
}

// A file read at positions whose reads fail from a byte in its middle: the
// single pass meets the failure there, and so must the block that holds
// it, whatever the blocks after it did (a fault before it still wins).
TEST(StreamDigitsTest, AFailedReadAtAPositionIsReportedWhereTheSinglePassMeetsIt) {
  std::string invalidEarly = SeededLayout(6, 400);
  invalidEarly[100] = '?';
  for (const std::string& bytes : {SeededLayout(5, 400), invalidEarly}) {
    for (const std::size_t failAt : {bytes.size() / 3, bytes.size() / 2 + 1, bytes.size() - 5}) {
      SCOPED_TRACE("failing at " + std::to_string(failAt));
      const Outcome serial = ReadFailingAfter(bytes, Serial, failAt);
      for (const unsigned workers : {1u, 3u}) {
        const Outcome streamed = ReadFailingAfter(
            bytes, [workers](int d) { return Streamed(d, 64, workers, true); }, failAt, true);
        ExpectSame(streamed, serial);
      }
    }
  }
}

// A line longer than a block is judged each time its block grows, not
// gathered to its end first: an invalid byte, one item beyond the limit, or
// a matrix that stops fitting at a power of two of items ends the read
// there, as the single pass reports it.  The reads fail 4 KiB after that
// place, so a reader that went on to the line's end would report the
// failure instead; each line goes on for 256 KiB.
TEST(StreamDigitsTest, ALineLongerThanABlockIsRefusedBeforeItsEnd) {
  struct Case {
    std::string label;
    std::string bytes;
    std::size_t refusedAt;  // the byte where the line is refused
  };
  const std::string rest(std::size_t{1} << 18, '0');
  const Case cases[] = {
      {"an invalid byte", "0101\n" + std::string(3000, '1') + "x" + rest, 3006},
      {"a NUL at the start", std::string(std::size_t{1} << 18, '\0'), 1},
      {"a NUL after blanks", "  \n   " + std::string(std::size_t{1} << 18, '\0'), 6},
      {"more items than a line may hold", "01\n" + std::string(700, '1') + " " + rest, 704},
      {"a matrix that does not fit", "01\r\n" + rest, 4 + 8192},
  };
  fenwold::DigitsDataLimits limits;
  limits.maximumItems = 600;
  limits.itemsFit = [](std::uint64_t items) { return items < 5000; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::size_t failAt = c.refusedAt + 4096;
    const auto serial = [&limits](int descriptor) {
      fenwold::DataSource source(descriptor, true, 64);
      fenwold::PlaneBuilder builder;
      Outcome outcome;
      outcome.end = fenwold::ReadDigitsData(source, builder, {}, limits);
      outcome.error = source.error();
      return outcome;
    };
    const Outcome single = ReadFailingAfter(c.bytes, serial, failAt);
    EXPECT_EQ(single.error, 0);
    for (const std::size_t block : {std::size_t{64}, std::size_t{256}}) {
      for (const unsigned workers : {1u, 3u}) {
        for (const bool fileFeed : {false, true}) {
          SCOPED_TRACE("block " + std::to_string(block) + ", workers " + std::to_string(workers) +
                       (fileFeed ? ", read at positions" : ""));
          const Outcome streamed = ReadFailingAfter(
              c.bytes,
              [&](int descriptor) {
                fenwold::StreamSettings settings;
                settings.workers = workers;
                settings.fileFeedWorkers = fileFeed ? 1 : 1000;
                settings.blockBytes = block;
                settings.tileBytes = 1;
                Outcome outcome;
                fenwold::CountingSinks sinks(settings.tileBytes);
                const fenwold::DigitsStreamEnd end = fenwold::StreamDigits(descriptor, settings,
                                                                           limits, sinks, {});
                outcome.end = end.data;
                outcome.error = end.error;
                return outcome;
              },
              failAt, fileFeed);
          EXPECT_EQ(streamed.error, 0);
          EXPECT_EQ(streamed.end.read.kind, single.end.read.kind);
          EXPECT_EQ(streamed.end.read.line, single.end.read.line);
          EXPECT_EQ(streamed.end.read.item, single.end.read.item);
          EXPECT_EQ(streamed.end.read.byte, single.end.read.byte);
          EXPECT_EQ(streamed.end.tooManyItems, single.end.tooManyItems);
          EXPECT_EQ(streamed.end.tooManyItemsLine, single.end.tooManyItemsLine);
          EXPECT_EQ(streamed.end.tooWide, single.end.tooWide);
        }
      }
    }
  }
}

// Ordinal digits: the single pass's outcome and tables' text.
struct OrdinalOutcome {
  DigitsReadEnd::Kind kind = DigitsReadEnd::Kind::Done;
  std::uint64_t line = 0;
  std::string text;
};

OrdinalOutcome SerialOrdinal(int descriptor) {
  fenwold::DataSource source(descriptor, true, 64);
  CodedCases coded;
  fenwold::ValueRules values;
  values.ordinal = true;
  values.codes = &coded.codes();
  const fenwold::DigitsDataEnd end = fenwold::ReadDigitsData(source, coded.sink(), {}, {}, values);
  // (The tables only of a read to the end.)
  return {end.read.kind, end.read.line,
          end.read.kind == DigitsReadEnd::Kind::Done ? coded.Text() : ""};
}

// With `coded`, the codes begin with values of an earlier reading (as after
// a feed that gave up): they must go.
OrdinalOutcome StreamedOrdinal(int descriptor, std::size_t blockBytes, unsigned workers,
                               bool fileFeed, bool coded = false) {
  fenwold::StreamSettings settings;
  settings.workers = workers;
  settings.fileFeedWorkers = fileFeed ? 1 : 1000;
  settings.blockBytes = blockBytes;
  settings.tileBytes = 1;
  fenwold::CategoryCodes codes;
  for (std::uint32_t k = 0; coded && k < 12; ++k) {
    std::uint8_t code = 0;
    EXPECT_TRUE(codes.Code(k, 7 + k % 3, code));
  }
  fenwold::ValueRules values;
  values.ordinal = true;
  values.codes = &codes;
  fenwold::CountingSinks sinks(settings.tileBytes, {}, &codes);
  const fenwold::DigitsStreamEnd end = fenwold::StreamDigits(
      descriptor, settings, fenwold::DigitsDataLimits(), sinks, {}, values);
  OrdinalOutcome outcome{end.data.read.kind, end.data.read.line, ""};
  fenwold::PairTables tables;
  if (outcome.kind == DigitsReadEnd::Kind::Done && !end.data.outOfMemory) {
    EXPECT_TRUE(sinks.Merge(tables));
    outcome.text = CategoryTablesText(tables);
  }
  return outcome;
}

// `lines` lines of ordinal digits: `items` items of the digits `from` to
// `to` and now and then a '.', a blank between items in one line of four.
std::string OrdinalLayout(unsigned seed, std::size_t lines, std::size_t items, char from, char to) {
  std::mt19937 random(seed);
  std::string bytes;
  for (std::size_t l = 0; l < lines; ++l) {
    const bool spaced = random() % 4 == 0;
    for (std::size_t k = 0; k < items; ++k) {
      const unsigned pick = random() % 12;
      bytes += pick == 0 ? '.' : static_cast<char>(from + pick % (to - from + 1));
      bytes += spaced ? " " : "";
    }
    bytes += l % 3 == 0 ? "\r\n" : "\n";
  }
  return bytes;
}

TEST(StreamDigitsTest, OrdinalDigitsGiveTheSinglePassCategoriesAndTables) {
  std::vector<std::string> inputs = {
      OrdinalLayout(1, 400, 7, '0', '9'),
      // After the Ctrl-Z: other categories, and longer lines.
      OrdinalLayout(2, 300, 6, '1', '4') + "\x1A" + OrdinalLayout(3, 300, 9, '5', '9'),
      OrdinalLayout(4, 300, 6, '0', '3') + "3-\n",
  };
  for (const InputRule& rule : ValueDigitsRules()) {
    if (rule.ordinal && rule.missing.empty()) {
      inputs.push_back(RuleBytes(rule, OrdinalCases()));
    }
  }
  for (const std::string& bytes : inputs) {
    SCOPED_TRACE(bytes.size() < 60 ? bytes : std::to_string(bytes.size()) + " bytes");
    const OrdinalOutcome serial = ReadThroughFile(bytes, SerialOrdinal);
    for (const std::size_t block : {std::size_t{16}, std::size_t{61}, std::size_t{1024}}) {
      for (const unsigned workers : {1u, 3u}) {
        for (const bool fileFeed : {false, true}) {
          SCOPED_TRACE("block " + std::to_string(block) + ", workers " + std::to_string(workers) +
                       (fileFeed ? ", read at positions" : ""));
          const bool coded = workers == 3;
          const OrdinalOutcome streamed = ReadThroughFile(
              bytes, [=](int d) { return StreamedOrdinal(d, block, workers, fileFeed, coded); });
          EXPECT_EQ(streamed.kind, serial.kind);
          EXPECT_EQ(streamed.line, serial.line);
          EXPECT_EQ(streamed.text, serial.text);
        }
      }
    }
  }
}

}  // namespace
}  // namespace fenwold_test
