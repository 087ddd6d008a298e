// SPDX-License-Identifier: MIT
// StreamTable against the single pass (ReadTable into bit planes, then
// CountAllPairs), on every table rule of the shared list and more: the
// same outcome, line, message, names and tables for blocks from 16 bytes
// up, one to four workers and the smallest tiles, from a file and through
// reads that fail.  The inputs are the quoting corners
// (quoted line ends and separators, doubled quotes at a block's end, a
// quote inside an unquoted row name, a character after a quoted field, an
// unclosed quote), row names, empty lines, every line end, and seeded
// tables of a few thousand records with faults late in them.  Ordinal
// values likewise: the same categories and tables as the single pass, the
// first record's values coded with the rest, and codes of an earlier
// reading (as after a feed that gave up, its blocks read from inside a
// quoted field) gone.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/bit_planes.hpp"
#include "engine/count_pairs.hpp"
#include "engine/pair_sums.hpp"
#include "readers/data_source.hpp"
#include "readers/score_values.hpp"
#include "readers/table_reader.hpp"
#include "readers/table_stream.hpp"
#include "support/category_tables.hpp"
#include "support/input_rules.hpp"
#include "support/reader_input.hpp"

namespace fenwold_test {
namespace {

using fenwold::TableReadEnd;

struct Outcome {
  TableReadEnd end;
  int error = 0;
  std::vector<std::string> names;
  fenwold::PairTables tables;
};

Outcome Serial(int descriptor, char separator) {
  fenwold::DataSource source(descriptor, false, 64);
  fenwold::PlaneBuilder builder;
  Outcome outcome;
  outcome.end = fenwold::ReadTable(source, separator, builder, outcome.names, {});
  outcome.error = source.error();
  TablesOfPlanes(builder, outcome.tables);
  return outcome;
}

// With `fileFeed` a regular file (of more than two blocks) is read by the
// workers at positions, else through the calling thread.
Outcome Streamed(int descriptor, char separator, std::size_t blockBytes, unsigned workers,
                 bool fileFeed) {
  fenwold::StreamSettings settings;
  settings.workers = workers;
  settings.fileFeedWorkers = fileFeed ? 1 : 1000;
  settings.blockBytes = blockBytes;
  settings.tileBytes = 1;
  Outcome outcome;
  fenwold::CountingSinks sinks(settings.tileBytes);
  const fenwold::TableStreamEnd end = fenwold::StreamTable(descriptor, separator, settings, {},
                                                           outcome.names, sinks, {});
  outcome.end = end.end;
  outcome.error = end.error;
  if (end.end.kind == TableReadEnd::Kind::Done) {
    EXPECT_TRUE(sinks.Merge(outcome.tables));
  }
  return outcome;
}

void ExpectSame(const Outcome& streamed, const Outcome& serial) {
  ASSERT_EQ(streamed.end.kind, serial.end.kind) << streamed.end.message;
  EXPECT_EQ(streamed.error, serial.error);
  EXPECT_EQ(streamed.end.line, serial.end.line);
  EXPECT_EQ(streamed.end.message, serial.end.message);
  if (serial.end.kind != TableReadEnd::Kind::Done) {
    return;
  }
  EXPECT_EQ(streamed.names, serial.names);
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

// A table of a few thousand records: a row-name column (quoted now and
// then, with a quoted line end or separator), scores in their written
// forms and missing values, blanks around fields, empty lines, the three
// line ends.
std::string SeededTable(unsigned seed, std::size_t records, char separator,
                        bool quotedLineEnds = true) {
  std::mt19937 random(seed);
  const char* ends[] = {"\n", "\r\n", "\r"};
  const char* scores[] = {"0", "1", "1", "0", "NA", "", "1.0", "01", " 0 ", "\"1\"", ".", "NaN"};
  const std::string sep(1, separator);
  std::string bytes = "" + sep + "a" + sep + "\"b\"" + sep + "c d" + sep + "e\n";
  for (std::size_t r = 0; r < records; ++r) {
    const unsigned kind = random() % 8;
    bytes += kind == 0   ? (quotedLineEnds ? "\"r\r\n" : "\"r ") + std::to_string(r) + "\""
             : kind == 1 ? "\"x" + sep + "\"\"y\"\"\""
                         : "r" + std::to_string(r);
    for (int k = 0; k < 4; ++k) {
      bytes += sep + scores[random() % 12];
    }
    bytes += ends[random() % 3];
    if (random() % 20 == 0) bytes += "\n";
  }
  return bytes;
}

struct Input {
  std::string bytes;
  char separator;
};

std::vector<Input> Inputs() {
  std::vector<Input> inputs = {
      {"", ','},
      {"a,b\n1,0\n0,1\n1,1\n", ','},
      {"a\tb\r1\t0\r0\t1", '\t'},
      {"\xEF\xBB\xBF\n\na,\"b\nc\",d\r\n\r\n1,0,1\r\n,1,\r\n", ','},
      {",a,b\n\"x\ny\",1,0\n\"p\"\"q\",0,0\nz\"w,1,1\n", ','},
      {"a,b\n1,0\n\"1\" x,0\n1,1\n", ','},
      {"a,b\n1,0\n\"1,0\n1,1\n", ','},
      {"a,b\n1,0\n1,0,1\n1\n", ','},
      {"a,b\n1,0\n2,0\n", ','},
      {"a,a\n1,0\n", ','},
      {"\"a\"\"\",b\n\"\"\"\"\"\",1\n", ','},
  };
  // And every table rule of the shared list.
  const Cases given = {"1011", "0110", "1100", "0001", "1110"};
  for (const InputRule& rule : TableRules()) {
    inputs.push_back({RuleBytes(rule, given), rule.kind == InputKind::Tsv ? '\t' : ','});
  }
  inputs.push_back({SeededTable(1, 3000, ','), ','});
  inputs.push_back({SeededTable(2, 2000, '\t'), '\t'});
  std::string late = SeededTable(3, 2500, ',');
  late.insert(late.size() - 30, "7");
  inputs.push_back({late, ','});
  // Quoted row names without line ends in them: every line end ends a
  // record, so that the blocks read at positions are all kept.
  inputs.push_back({SeededTable(6, 1500, ',', false), ','});
  std::string unclosed = SeededTable(4, 1500, ',');
  unclosed.insert(unclosed.size() - 200, "\"");
  inputs.push_back({unclosed, ','});
  return inputs;
}

TEST(StreamTableTest, SameAsTheSinglePassForEveryBlockAndWorkerCount) {
  for (const Input& input : Inputs()) {
    SCOPED_TRACE(input.bytes.size() < 60 ? input.bytes
                                         : "seeded, " + std::to_string(input.bytes.size()));
    const char separator = input.separator;
    const Outcome serial = ReadThroughFile(input.bytes,
                                           [separator](int d) { return Serial(d, separator); });
    for (const std::size_t block :
         {std::size_t{16}, std::size_t{19}, std::size_t{64}, std::size_t{4096}}) {
      for (const unsigned workers : {1u, 4u}) {
        for (const bool fileFeed : {false, true}) {
          SCOPED_TRACE("block " + std::to_string(block) + ", workers " + std::to_string(workers) +
                       (fileFeed ? ", read at positions" : ""));
          const Outcome streamed = ReadThroughFile(
              input.bytes, [=](int d) { return Streamed(d, separator, block, workers, fileFeed); });
          ExpectSame(streamed, serial);
        }
      }
    }
  }
}

TEST(StreamTableTest, AFailedReadIsReportedWhereTheSinglePassMeetsIt) {
  for (const std::string& bytes :
       {std::string("a,b\n1,0\n0,"), std::string("a,b\n1,0\n\"0"), std::string("a,b\n1,x\n0,1"),
        std::string("a,"), SeededTable(5, 200, ',')}) {
    SCOPED_TRACE(bytes.size() < 60 ? bytes : "seeded");
    const Outcome serial = ReadFailingAfter(bytes, [](int d) { return Serial(d, ','); });
    for (const std::size_t block : {std::size_t{16}, std::size_t{100}}) {
      for (const unsigned workers : {1u, 3u}) {
        const Outcome streamed = ReadFailingAfter(
            bytes, [=](int d) { return Streamed(d, ',', block, workers, false); });
        ExpectSame(streamed, serial);
      }
    }
  }
}

struct OrdinalOutcome {
  TableReadEnd end;
  std::string text;  // of a read to the end
};

OrdinalOutcome SerialOrdinal(int descriptor, char separator) {
  fenwold::DataSource source(descriptor, false, 64);
  CodedCases coded;
  fenwold::ValueRules values;
  values.ordinal = true;
  values.codes = &coded.codes();
  std::vector<std::string> names;
  OrdinalOutcome outcome;
  outcome.end = fenwold::ReadTable(source, separator, coded.sink(), names, {}, values);
  outcome.text = outcome.end.kind == TableReadEnd::Kind::Done ? coded.Text() : "";
  return outcome;
}

// With `coded`, the codes begin with values of an earlier reading.
OrdinalOutcome StreamedOrdinal(int descriptor, char separator, std::size_t blockBytes,
                               unsigned workers, bool fileFeed, bool coded) {
  fenwold::StreamSettings settings;
  settings.workers = workers;
  settings.fileFeedWorkers = fileFeed ? 1 : 1000;
  settings.blockBytes = blockBytes;
  settings.tileBytes = 1;
  fenwold::CategoryCodes codes;
  for (std::uint32_t k = 0; coded && k < 6; ++k) {
    std::uint8_t code = 0;
    EXPECT_TRUE(codes.Code(k, -70 - k, code));
  }
  fenwold::ValueRules values;
  values.ordinal = true;
  values.codes = &codes;
  fenwold::CountingSinks sinks(settings.tileBytes, {}, &codes);
  std::vector<std::string> names;
  const fenwold::TableStreamEnd end = fenwold::StreamTable(descriptor, separator, settings, {},
                                                           names, sinks, {}, values);
  OrdinalOutcome outcome{end.end, ""};
  fenwold::PairTables tables;
  if (end.end.kind == TableReadEnd::Kind::Done) {
    EXPECT_TRUE(sinks.Merge(tables));
    outcome.text = CategoryTablesText(tables);
  }
  return outcome;
}

// A table of ordinal values in their written forms (one and two digits,
// signs, fractions of zeros, three digits, missing forms), row names
// quoted now and then with a quoted line end.
std::string SeededOrdinalTable(unsigned seed, std::size_t records) {
  std::mt19937 random(seed);
  const char* values[] = {"0",  "1",   "2",   "3",     "12", "NA",  "",   "-1",
                          "+2", "3.0", "100", "\"2\"", ".",  "NaN", " 4 "};
  std::string bytes = ",a,b,c,d\n";
  for (std::size_t r = 0; r < records; ++r) {
    bytes += random() % 6 == 0 ? "\"r\n" + std::to_string(r) + "\"" : "r" + std::to_string(r);
    for (int k = 0; k < 4; ++k) {
      bytes += std::string(",") + values[random() % 15];
    }
    bytes += random() % 4 == 0 ? "\r\n" : "\n";
  }
  return bytes;
}

TEST(StreamTableTest, OrdinalValuesGiveTheSinglePassCategoriesAndTables) {
  std::vector<std::string> inputs = {SeededOrdinalTable(1, 600),
                                     SeededOrdinalTable(2, 500) + "r,1,2,x,3\n"};
  for (const InputRule& rule : ValueTableRules()) {
    if (rule.ordinal && rule.missing.empty() && rule.kind == InputKind::Csv) {
      inputs.push_back(RuleBytes(rule, OrdinalCases()));
    }
  }
  for (const std::string& bytes : inputs) {
    SCOPED_TRACE(bytes.size() < 60 ? bytes : std::to_string(bytes.size()) + " bytes");
    const OrdinalOutcome serial = ReadThroughFile(bytes,
                                                  [](int d) { return SerialOrdinal(d, ','); });
    for (const std::size_t block : {std::size_t{16}, std::size_t{70}, std::size_t{2048}}) {
      for (const unsigned workers : {1u, 3u}) {
        for (const bool fileFeed : {false, true}) {
          SCOPED_TRACE("block " + std::to_string(block) + ", workers " + std::to_string(workers) +
                       (fileFeed ? ", read at positions" : ""));
          const bool coded = workers == 3;
          const OrdinalOutcome streamed = ReadThroughFile(bytes, [=](int d) {
            return StreamedOrdinal(d, ',', block, workers, fileFeed, coded);
          });
          EXPECT_EQ(streamed.end.kind, serial.end.kind);
          EXPECT_EQ(streamed.end.line, serial.end.line);
          EXPECT_EQ(streamed.end.message, serial.end.message);
          EXPECT_EQ(streamed.text, serial.text);
        }
      }
    }
  }
}

}  // namespace
}  // namespace fenwold_test
