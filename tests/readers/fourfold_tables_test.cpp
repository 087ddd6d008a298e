// SPDX-License-Identifier: MIT
// ReadFourfoldTables with R x C tables (--input=tables --ordinal): a line's
// rows, columns and counts, every bad line's message, and a file read
// through a pipe into the list of tables, of several sizes in any order
// (the first one of another size than 2 x 2 too), with their lines.
//
// Sources: the expected tables and messages are worked out by hand from
// the rules in readers/fourfold_tables.hpp.  Tolerance: none.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/contingency_tables.hpp"
#include "readers/data_source.hpp"
#include "readers/fourfold_tables.hpp"
#include "support/reader_input.hpp"

namespace fenwold_test {
namespace {

TEST(SizedTableLine, ReadsRowsColumnsAndCounts) {
  struct Case {
    const char* text;
    bool good;
    std::uint32_t rows;
    std::uint32_t columns;
    std::vector<std::uint32_t> cells;  // or the message
    const char* message;
  };
  const Case cases[] = {
      {"3 3 10 2 0 4 8 1 0 2 9", true, 3, 3, {10, 2, 0, 4, 8, 1, 0, 2, 9}, ""},
      {" 2,3, 1 ,2,3\t4,5,4294967295 ", true, 2, 3, {1, 2, 3, 4, 5, 4294967295u}, ""},
      {"02 2 0 0 0 0", true, 2, 2, {0, 0, 0, 0}, ""},
      {"3 2 1 2 3 4 5", false, 0, 0, {}, "expected 6 counts (3 x 2), found 5"},
      {"2 2 1 2 3 4 5", false, 0, 0, {}, "expected 4 counts (2 x 2), found 5"},
      {"1 2 1 2", false, 0, 0, {}, "invalid number of rows '1' (2 to 16)"},
      {"2 17 1", false, 0, 0, {}, "invalid number of columns '17' (2 to 16)"},
      {"x 2 1 2", false, 0, 0, {}, "invalid number of rows 'x' (2 to 16)"},
      {"2 2 1 2 3 -4", false, 0, 0, {}, "count '-4' is negative"},
      {"2 2 1 2 3 4294967296", false, 0, 0, {}, "count '4294967296' is larger than 4294967295"},
      {"2 2 1 2 3 4.0", false, 0, 0, {}, "invalid count '4.0'"},
      {"2 2 1,,2 3 4", false, 0, 0, {}, "an empty field"},
      {"7",
       false,
       0,
       0,
       {},
       "expected the rows and the columns (2 to 16), then the counts row by row; found 1 field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::uint32_t rows = 0;
    std::uint32_t columns = 0;
    std::vector<std::uint32_t> cells;
    bool skip = true;
    std::string message;
    EXPECT_EQ(fenwold::ParseSizedTableLine(c.text, rows, columns, cells, skip, message), c.good);
    EXPECT_FALSE(skip);
    if (c.good) {
      EXPECT_EQ(rows, c.rows);
      EXPECT_EQ(columns, c.columns);
      EXPECT_EQ(cells, c.cells);
    } else {
      EXPECT_EQ(message, c.message);
    }
  }
  for (const char* skipped : {"", "   ", "# 3 3 x", "  #"}) {
    std::uint32_t rows = 0;
    std::uint32_t columns = 0;
    std::vector<std::uint32_t> cells;
    bool skip = false;
    std::string message;
    EXPECT_TRUE(fenwold::ParseSizedTableLine(skipped, rows, columns, cells, skip, message));
    EXPECT_TRUE(skip) << "'" << skipped << "'";
  }
}

struct TablesRead {
  fenwold::TablesReadEnd end;
  fenwold::ContingencyTables tables;
  std::vector<std::uint64_t> lines;
};

TablesRead ReadSized(const std::string& bytes) {
  return ReadThroughPipe(bytes, [](int descriptor) {
    fenwold::DataSource source(descriptor, false, 7);
    TablesRead read;
    read.end = fenwold::ReadFourfoldTables(source, read.tables, read.lines, {}, true);
    return read;
  });
}

TEST(ReadFourfoldTables, ReadsTablesOfEverySizeWithTheirLines) {
  std::string widest = "16 2";
  for (int count = 1; count <= 32; ++count) {
    widest += " " + std::to_string(count);
  }
  const TablesRead read =
      ReadSized("3 3 10 2 0 4 8 1 0 2 9\n# a comment\n\n2 2 1,2,3,4\r\n2 3 0 0 0 5 6 7\r" + widest);
  ASSERT_EQ(read.end.kind, fenwold::TablesReadEnd::Kind::Done) << read.end.message;
  ASSERT_EQ(read.tables.size(), 4u);
  EXPECT_EQ(read.lines, (std::vector<std::uint64_t>{1, 4, 5, 6}));
  const auto cells = [&read](std::size_t t) {
    const fenwold::TableView table = read.tables.table(t);
    return std::to_string(table.rows) + "x" + std::to_string(table.columns) + ":" +
           std::to_string(table.cells[0]) + ".." +
           std::to_string(table.cells[table.rows * table.columns - 1]);
  };
  EXPECT_EQ(cells(0), "3x3:10..9");
  EXPECT_EQ(cells(1), "2x2:1..4");  // (after a first table of another size)
  EXPECT_EQ(cells(2), "2x3:0..7");  // a row of zeros stays
  EXPECT_EQ(cells(3), "16x2:1..32");
}

TEST(ReadFourfoldTables, ABadLineIsNamedAndEndsTheReading) {
  const TablesRead read = ReadSized("2 2 1 2 3 4\n\n3 3 1 2 3\n2 2 1 2 3 4\n");
  EXPECT_EQ(read.end.kind, fenwold::TablesReadEnd::Kind::Malformed);
  EXPECT_EQ(read.end.line, 3u);
  EXPECT_EQ(read.end.message, "expected 9 counts (3 x 3), found 3");
  // Without rows and columns, the same line is a fourfold table's fault.
  const TablesRead fourfold = ReadThroughPipe("3 3 1 2 3\n", [](int descriptor) {
    fenwold::DataSource source(descriptor, false, 7);
    TablesRead fourfoldRead;
    fourfoldRead.end = fenwold::ReadFourfoldTables(source, fourfoldRead.tables, fourfoldRead.lines);
    return fourfoldRead;
  });
  EXPECT_EQ(fourfold.end.message, "expected 4 counts (n00 n01 n10 n11), found 5");
}

}  // namespace
}  // namespace fenwold_test
