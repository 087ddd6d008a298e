// SPDX-License-Identifier: MIT
// ReadFourfoldTables: a file of fourfold tables, one a line.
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
TablesReadEnd ReadFourfoldTables(DataSource& source, ContingencyTables& tables,
                                 std::vector<std::uint64_t>& lines,
                                 const std::function<void()>& progress = {});

// The table of one line's text (no line end), for the reader and its
// tests: returns false with `message` set for a bad line, and sets `skip`
// for a line with no table.
bool ParseTableLine(const std::string& text, PairCounts& table, bool& skip, std::string& message);

}  // namespace fenwold

#endif
