// SPDX-License-Identifier: MIT
// ReadTable: small CSV and TSV files through a pipe (and, for failed reads,
// through a replacement System).  The input rules come from the shared list
// (support/input_rules.hpp), the per-item counts expected computed from the
// cases each rule spells; here besides: the fourfold tables over missing
// values (worked out by hand) and failed reads.  The rules of --ordinal and
// --missing too: the tables of the categories (or the columns of 0/1
// scores) against those counted from the values the rule's cases hold, and
// the record scanners against the field reader on ordinal values.
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/bit_planes.hpp"
#include "engine/count_pairs.hpp"
#include "readers/data_source.hpp"
#include "readers/record_windows.hpp"
#include "readers/score_values.hpp"
#include "readers/table_reader.hpp"
#include "support/category_tables.hpp"
#include "support/fourfold_tables.hpp"
#include "support/input_rules.hpp"
#include "support/reader_input.hpp"

namespace fenwold_test {
namespace {

using fenwold::TableReadEnd;

struct TableRead {
  TableReadEnd end;
  Names names;
  int error = 0;  // the source's error code
  // "cases N:" and per item "ones/scored"; with one case, the item's value.
  std::string columns;
  std::vector<fenwold::PairCounts> pairs;
};

TableRead ReadFrom(int descriptor, char separator, std::size_t blockSize) {
  fenwold::DataSource source(descriptor, false, blockSize);
  fenwold::PlaneBuilder builder;
  TableRead read;
  read.end = fenwold::ReadTable(source, separator, builder, read.names, {});
  read.error = source.error();
  fenwold::BitPlanes planes;
  if (FinishPlanes(builder, planes, read.columns)) {
    fenwold::ContingencyTables tables;
    EXPECT_TRUE(fenwold::CountAllPairs(planes, planes.items(), 1, tables));
    read.pairs = FourfoldTablesOf(tables);
  }
  return read;
}

// The bytes through a pipe (small enough for the pipe's buffer).
TableRead ReadCsv(const std::string& bytes, char separator = ',', std::size_t blockSize = 5) {
  return ReadThroughPipe(bytes, [separator, blockSize](int descriptor) {
    return ReadFrom(descriptor, separator, blockSize);
  });
}

// The bytes in reads of 3, then a failed read.
TableRead ReadCsvFailing(const std::string& bytes, std::size_t blockSize) {
  return ReadFailingAfter(
      bytes, [blockSize](int descriptor) { return ReadFrom(descriptor, ',', blockSize); });
}

std::string PairsText(const std::vector<fenwold::PairCounts>& pairs) {
  std::string text;
  for (const fenwold::PairCounts& pair : pairs) {
    text += std::to_string(pair.count00) + " " + std::to_string(pair.count01) + " " +
            std::to_string(pair.count10) + " " + std::to_string(pair.count11) + "\n";
  }
  return text;
}

struct ValueRead {
  TableReadEnd end;
  Names names;
  std::string text;   // ordinal: the tables' text; else the columns
  std::string pairs;  // 0/1 scores: the fourfold tables
};

// The bytes through a pipe, read by `values` (its codes those of the read).
ValueRead ReadValues(const std::string& bytes, char separator, std::size_t blockSize,
                     fenwold::ValueRules values) {
  return ReadThroughPipe(bytes, [&](int descriptor) {
    fenwold::DataSource source(descriptor, false, blockSize);
    ValueRead read;
    if (values.ordinal) {
      CodedCases coded;
      values.codes = &coded.codes();
      read.end = fenwold::ReadTable(source, separator, coded.sink(), read.names, {}, values);
      read.text = coded.Text();
    } else {
      fenwold::PlaneBuilder builder;
      read.end = fenwold::ReadTable(source, separator, builder, read.names, {}, values);
      fenwold::BitPlanes planes;
      if (FinishPlanes(builder, planes, read.text)) {
        fenwold::ContingencyTables tables;
        EXPECT_TRUE(fenwold::CountAllPairs(planes, planes.items(), 1, tables));
        read.pairs = PairsText(FourfoldTablesOf(tables));
      }
    }
    return read;
  });
}

fenwold::ValueRules RulesOf(const InputRule& rule) {
  fenwold::ValueRules values;
  values.ordinal = rule.ordinal;
  values.missing = rule.missing;
  return values;
}

// Every table rule of the shared list, and every rule of --ordinal and
// --missing, at block sizes that cut fields, line ends and byte order marks
// anywhere, and one that holds the file.
TEST(ReadTableTest, FollowsEveryTableRule) {
  std::vector<InputRule> rules = TableRules();
  for (const InputRule& rule : ValueTableRules()) {
    rules.push_back(rule);
  }
  for (const InputRule& rule : rules) {
    const Cases given = rule.ordinal ? OrdinalCases()
                                     : Cases{"1011", "0110", "1100", "0001", "1110"};
    const std::string bytes = RuleBytes(rule, given);
    const Cases held = HeldCases(rule, given);
    const std::string expected = rule.ordinal ? ExpectedCategoryTablesText(RuleValues(rule, held),
                                                                           HeldItems(rule, given))
                                              : ExpectedColumns(held, HeldItems(rule, given));
    const char separator = rule.kind == InputKind::Tsv ? '\t' : ',';
    for (const std::size_t block : {std::size_t{4}, std::size_t{5}, std::size_t{1} << 20}) {
      SCOPED_TRACE(rule.label + ", block " + std::to_string(block));
      const ValueRead read = ReadValues(bytes, separator, block, RulesOf(rule));
      if (rule.refused) {
        EXPECT_EQ(read.end.kind, TableReadEnd::Kind::Malformed);
        EXPECT_EQ(read.end.line, rule.line);
        EXPECT_EQ(read.end.message, rule.message);
      } else {
        EXPECT_EQ(read.end.kind, TableReadEnd::Kind::Done) << read.end.message;
        EXPECT_EQ(read.names, rule.names);
        EXPECT_EQ(read.text, expected);
      }
    }
  }
}

TEST(ReadTableTest, FourfoldTablesOverCasesWithMissingValues) {
  // Items a, b, c over five cases; c is missing in two of them.
  const TableRead read = ReadCsv("a,b,c\n1,1,1\n1,0,NA\n0,1,0\n0,0,\n1,1,0\n");
  ASSERT_EQ(read.end.kind, TableReadEnd::Kind::Done);
  ASSERT_EQ(read.pairs.size(), 3u);
  const auto expect = [&read](std::size_t pair, std::uint32_t c00, std::uint32_t c01,
                              std::uint32_t c10, std::uint32_t c11) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    EXPECT_EQ(read.pairs[pair].count00, c00);
    EXPECT_EQ(read.pairs[pair].count01, c01);
    EXPECT_EQ(read.pairs[pair].count10, c10);
    EXPECT_EQ(read.pairs[pair].count11, c11);
  };
  expect(0, 1, 1, 1, 2);  // a, b
  expect(1, 1, 0, 1, 1);  // a, c
  expect(2, 0, 0, 2, 1);  // b, c
}

// The source reads a whole block ahead, so the failure is known before the
// bytes in front of it are read: what those bytes settle must still win,
// and a field cut by the failure is not a complete field.
// Logical columns as R (TRUE/FALSE) and pandas (True/False) write them, in
// any case and quoted or not, are the scores 1 and 0: the same tables as the
// digits.
TEST(ReadTableTest, TrueAndFalseAreOneAndZero) {
  const TableRead digits = ReadCsv("a,b,c\n1,1,1\n1,0,NA\n0,1,0\n0,0,\n1,1,0\n");
  const TableRead logical = ReadCsv(
      "a,b,c\nTRUE,True,true\n\"TRUE\",FALSE,NA\nFALSE,tRuE,False\nfalse, FALSE ,\n"
      "True,\"true\",0\n");
  ASSERT_EQ(logical.end.kind, TableReadEnd::Kind::Done) << logical.end.message;
  EXPECT_EQ(logical.columns, digits.columns);
  ASSERT_EQ(logical.pairs.size(), digits.pairs.size());
  for (std::size_t p = 0; p < digits.pairs.size(); ++p) {
    SCOPED_TRACE("pair " + std::to_string(p));
    EXPECT_EQ(logical.pairs[p].count00, digits.pairs[p].count00);
    EXPECT_EQ(logical.pairs[p].count01, digits.pairs[p].count01);
    EXPECT_EQ(logical.pairs[p].count10, digits.pairs[p].count10);
    EXPECT_EQ(logical.pairs[p].count11, digits.pairs[p].count11);
  }
}

TEST(ReadTableTest, AFailedReadIsReportedWhereTheReaderMeetsIt) {
  struct Case {
    const char* label;
    std::string bytes;  // then the read fails
    TableReadEnd::Kind kind;
    std::uint64_t line;
  };
  using Kind = TableReadEnd::Kind;
  const Case cases[] = {
      {"after whole records", "a,b\n1,0\n", Kind::ReadFailed, 0},
      {"within the header", "a,b", Kind::ReadFailed, 0},
      {"within a record", "a,b\n1", Kind::ReadFailed, 0},
      {"within a score", "a,b\n1,Na", Kind::ReadFailed, 0},
      {"within a name that would repeat one", "a,a", Kind::ReadFailed, 0},
      {"after a separator", "a,b\n1,", Kind::ReadFailed, 0},
      {"within a quoted field", "a,b\n1,\"0", Kind::ReadFailed, 0},
      {"after a closing quote", "a,b\n1,\"0\"", Kind::ReadFailed, 0},
      {"after a complete short record", "a,b\n1\n", Kind::Malformed, 2},
      {"after a character after a quote", "a,b\n1,\"0\"x", Kind::Malformed, 2},
      {"after an invalid score", "a,b\n1,2\n", Kind::Malformed, 2},
      {"after a field too many", "a,b\n1,0,1,", Kind::Malformed, 2},
  };
  for (const Case& c : cases) {
    for (const std::size_t block : {std::size_t{4}, std::size_t{64}}) {
      SCOPED_TRACE(std::string(c.label) + ", block " + std::to_string(block));
      const TableRead read = ReadCsvFailing(c.bytes, block);
      EXPECT_EQ(read.end.kind, c.kind) << read.end.message;
      EXPECT_EQ(read.end.line, c.line);
      if (c.kind == Kind::ReadFailed) {
        EXPECT_EQ(read.error, EIO);
      }
    }
  }
}

// The kinds of fields of a wide table: those a plain file holds, the rarer
// ones, and faults.
struct FieldKinds {
  std::vector<const char*> plain;
  std::vector<const char*> rarer;
  std::vector<const char*> faults;
};

// A table of 40 wide records (longer than the vector scanner's window of
// 64 bytes, so that its windows begin at every offset of a record) of
// fields of `kinds`, seeded by `next`; a fault at field `fault` of all
// (none when negative).
template <class Next>
std::string WideTable(bool rowNames, int items, int fault, const FieldKinds& kinds, Next& next) {
  const char* const lineEnds[] = {"\n", "\r\n", "\r"};
  const auto pick = [&next](const std::vector<const char*>& from) {
    return from[next(static_cast<std::uint32_t>(from.size()))];
  };
  std::string bytes = rowNames ? "\"\"" : "";
  for (int item = 0; item < items; ++item) {
    bytes += (item == 0 && !rowNames ? "" : ",") + std::string("q") + std::to_string(item);
  }
  bytes += "\n";
  for (int record = 0; record < 40; ++record) {
    if (rowNames) {
      bytes += next(2) == 0 ? "\"r" + std::to_string(record) + "\","
                            : "r" + std::to_string(record) + ",";
    }
    for (int item = 0; item < items; ++item) {
      if (item != 0) {
        bytes += ",";
      }
      if (record * items + item == fault) {
        bytes += pick(kinds.faults);
      } else {
        bytes += next(30) == 0 ? pick(kinds.rarer) : pick(kinds.plain);
      }
    }
    bytes += next(8) == 0 ? lineEnds[next(3)] : "\n";
  }
  return bytes;
}

// Wide tables read three ways: by the field reader alone (blocks of 4
// bytes hold no whole record), by the portable scanner and by the vector
// scanner (where the processor has it; else the portable one again).  All
// three must agree on the outcome, its line and message, the names and
// every count.  Each table also comes with a fault put into one record, at
// every kind of place.  0/1 scores, and ordinal values (one or two digits
// and the missing forms on the scanners' first pass, others on the pass of
// every value).
TEST(ReadTableTest, TheRecordScannersReadWhatTheFieldReaderReads) {
  const FieldKinds scores = {{"0", "1", "NA", "1", "0", ""},
                             {"1.0", " 0", "TRUE", "\"1\"", "01", "NaN", ".", "0 "},
                             {"2", "x", "\"0\"x", "1,0", "a\"b"}};
  const FieldKinds ordinal = {
      {"0", "1", "2", "3", "4", "5", "9", "12", "57", "NA", "", ".", "NaN", "99"},
      {"123", "-4", "+5", "07", "3.0", "TRUE", "\"8\"", " 9", "6 "},
      {"2.5", "x", "\"0\"x", "1,0", "a\"b", "1e3", "N", "NAN"}};
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  for (const bool ordinalValues : {false, true}) {
    fenwold::ValueRules values;
    values.ordinal = ordinalValues;
    for (const bool rowNames : {false, true}) {
      for (int table = 0; table < 12; ++table) {
        const int items = 20 + static_cast<int>(next(80));
        const int fault = table % 3 == 0
                              ? -1
                              : static_cast<int>(next(40 * static_cast<std::uint32_t>(items)));
        const std::string bytes = WideTable(rowNames, items, fault,
                                            ordinalValues ? ordinal : scores, next);
        SCOPED_TRACE(std::string(ordinalValues ? "ordinal " : "") + "table " +
                     std::to_string(table) + (rowNames ? " with row names" : "") + ": " +
                     bytes.substr(0, 200));
        const ValueRead byFields = ReadValues(bytes, ',', 4, values);
        for (const bool portable : {true, false}) {
          SCOPED_TRACE(portable ? "portable scanner" : "vector scanner");
          fenwold::UsePortableRecordScan(portable);
          const ValueRead scanned = ReadValues(bytes, ',', std::size_t{1} << 20, values);
          fenwold::UsePortableRecordScan(false);
          EXPECT_EQ(scanned.end.kind, byFields.end.kind);
          EXPECT_EQ(scanned.end.line, byFields.end.line);
          EXPECT_EQ(scanned.end.message, byFields.end.message);
          EXPECT_EQ(scanned.names, byFields.names);
          EXPECT_EQ(scanned.text, byFields.text);
          EXPECT_EQ(scanned.pairs, byFields.pairs);
        }
        if (fault < 0) {
          EXPECT_EQ(byFields.end.kind, TableReadEnd::Kind::Done) << byFields.end.message;
        }
      }
    }
  }
}

}  // namespace
}  // namespace fenwold_test
