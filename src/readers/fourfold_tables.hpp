// SPDX-License-Identifier: MIT
// ReadFourfoldTables: a file of fourfold tables, one a line, or of R x C
// tables (ordinal items).
//
// A line holds four decimal counts n00 n01 n10 n11, each 0 to 4294967295,
// separated by blanks or tabs, with at most one comma in each separator
// (so "1 2 3 4", "1,2,3,4" and "1, 2, 3, 4" are the same table).  Blanks
// around the counts are ignored; empty lines, lines of blanks, and lines
// whose first other character is '#' are skipped.  Lines end at LF, CR LF
// or CR.  The first bad line ends the reading with its number and what is
// wrong with it: another number of fields than four, an empty field, a
// negative count, a count above 4294967295, anything but digits, or more
// than 64 KiB in a line that is no comment (refused there, not gathered
// whole: a line without an end, /dev/zero, is not held).
//
// R x C tables: a line holds the rows R and the columns C (each 2 to 16),
// then the R C counts row by row ("3 3 10 2 0 4 8 1 0 2 9"), separated as
// above; a row or column of zeros stays in the table (a category the
// pair's cases lack).  Another number of counts, R or C outside 2 to 16 or
// not a number, or a bad count is a bad line.
#ifndef FENWOLD_READERS_FOURFOLD_TABLES_HPP
#define FENWOLD_READERS_FOURFOLD_TABLES_HPP

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/contingency_tables.hpp"
#include "readers/data_source.hpp"

namespace fenwold {

struct TablesReadEnd {
  enum class Kind { Done, Malformed, ReadFailed };
  Kind kind = Kind::Done;
  std::uint64_t line = 0;  // of a Malformed line, from 1
  std::string message;     // what is wrong with it (its bytes escaped)
};

// Reads every table of `source` into `tables`, with the number of its line
// in `lines`.  `progress` (may be empty) is called now and then.  Memory
// running short throws std::bad_alloc.
// With `rowsAndColumns`, R x C tables.
TablesReadEnd ReadFourfoldTables(DataSource& source, ContingencyTables& tables,
                                 std::vector<std::uint64_t>& lines,
                                 const std::function<void()>& progress = {},
                                 bool rowsAndColumns = false);

// The table of one line's text (no line end), for the reader and its
// tests: returns false with `message` set for a bad line, and sets `skip`
// for a line with no table.
bool ParseTableLine(const std::string& text, PairCounts& table, bool& skip, std::string& message);

// The same for an R x C table: its rows, columns and cells (row by row).
bool ParseSizedTableLine(const std::string& text, std::uint32_t& rows, std::uint32_t& columns,
                         std::vector<std::uint32_t>& cells, bool& skip, std::string& message);

}  // namespace fenwold

#endif
