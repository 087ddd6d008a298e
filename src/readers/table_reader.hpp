// SPDX-License-Identifier: MIT
// ReadTable: a CSV or TSV file of item scores with a header row of item
// names, read straight into the bit planes.
//
// Records follow RFC 4180: fields are separated by the separator (',' or a
// tab), a field in double quotes may hold separators, quotes (doubled) and
// line ends, and a record ends at LF, CR LF or CR outside quotes.  Empty
// lines (no byte before the line end) are skipped anywhere.  Blanks around
// an unquoted field are dropped.
//
// The first record names the items: names must be non-empty, unique,
// compared exactly, and without a NUL byte (which R and pandas would cut
// short or refuse when they read an output back), except that an empty
// name in column 1 marks a column of row names, which is skipped.  The
// next record settles the shape: as many fields as the header, or one more
// when the header has no row-name column (R's write.table writes no name
// for its row names), which makes column 1 row names.  Every later record
// is one case with exactly as many fields.  A field's value is read by the
// ValueRules (score_values.hpp): a 0/1 score is one or more digits,
// optionally followed by a point and one or more zeros, with the value 0 or
// 1 ("0", "1", "01", "1.0", "1.00"), or TRUE or FALSE in any case (1 and 0,
// as R and pandas write logical columns); an ordinal value an integer with
// an optional sign and the same optional fraction ("-2", "+3", "07", "2.0")
// or TRUE/FALSE; a field is missing when it is empty, "NA", "." or "NaN",
// or holds a value the rules read as missing; quotes and blanks around it
// are ignored.  Anything else is an error.  Ordinal values are coded in
// the rules' CategoryCodes before the case reaches the builder.
//
// A field of a score column is read no further than 64 KiB once it can no
// longer begin a score (a field of 10 MB, or one that never ends, is
// refused without being held); such a value, and any invalid one longer
// than that, shows its start only: 'xxxx...' (more than 65536 bytes).
//
// Faults (TableReadEnd): a malformed record, a header problem or an invalid
// score, each with the physical line (from 1), the column (from 1, counting
// the row-name column) and a message; a failed read; memory running short.
#ifndef FENWOLD_READERS_TABLE_READER_HPP
#define FENWOLD_READERS_TABLE_READER_HPP

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/bit_planes.hpp"
#include "readers/data_source.hpp"
#include "readers/digits_data.hpp"
#include "readers/score_values.hpp"

namespace fenwold {

struct TableReadEnd {
  enum class Kind { Done, Malformed, ReadFailed, OutOfMemory, TooManyCases };
  Kind kind = Kind::Done;
  std::uint64_t line = 0;
  std::string message;  // for Malformed: "column 3, item 'q2': invalid value '2'" and the like
  std::uint64_t lineEnds = 0;  // ReadTableBlock: the line ends read
};

// What the header row says of the records.
struct TableHeader {
  std::uint64_t columns = 0;   // fields of every record
  bool rowNames = false;       // column 1 holds row names
  std::uint64_t lineEnds = 0;  // physical line ends up to the end of the header
  // ReadTableStart: the header was refused when it reached this many names
  // (more than the limits let a matrix hold); else 0.
  std::uint64_t tooManyNames = 0;
  bool namesComplete = false;  // tooManyNames: all the header's names (else it had more)
};

// Reads the whole table from `source` into `builder`; `names` receives the
// item names (without the row-name column).  `progress` (may be empty) is
// called after every few thousand records.
TableReadEnd ReadTable(DataSource& source, char separator, CaseSink& builder,
                       std::vector<std::string>& names, const std::function<void()>& progress,
                       const ValueRules& rules = ValueRules());

// The header and the first record alone: the names, the shape of the
// records, and the first record's values in `first` (an item each,
// kMissingScore for a missing score; CaseOfValues makes them a case), the
// source left at the first byte after the first record's line end, and
// header.lineEnds the line ends up to there.  False when the table ends
// there, with `end` its end (Done without a record, Malformed or
// ReadFailed), or when `limits` (may be null) refuse the header's names:
// Done with header.tooManyNames, as they come at the first power of two of
// names from 4096 on whose matrix cannot be held or at one more than the
// most items, or all of them (namesComplete) when their matrix cannot be
// held; before the first record is read.
bool ReadTableStart(DataSource& source, char separator, std::vector<std::string>& names,
                    TableHeader& header, std::vector<std::int64_t>& first, TableReadEnd& end,
                    const DigitsDataLimits* limits, const ValueRules& rules = ValueRules());

// The record pass over the bytes [begin, end), a block in memory that
// begins at a record start, after the first record, into `builder`; lines
// counted from 1 at `begin`, `cases` the records read.  With `readFailedAtEnd` the data went
// on beyond `end` but could not be read.  (TooManyCases is for the caller
// to judge over all blocks.)
TableReadEnd ReadTableBlock(const unsigned char* begin, const unsigned char* end,
                            bool readFailedAtEnd, char separator, const TableHeader& header,
                            const std::vector<std::string>& names, CaseSink& builder,
                            std::uint64_t& cases, const ValueRules& rules = ValueRules());

// What the start of some data, refused as digits on its first line, may
// be instead: [begin, end) the first bytes of the data (`whole`: all of
// them).  Tsv or Csv where --input=tsv or --input=csv reads them under
// `rules` (a header of two names or more, and records without a fault;
// nothing coded); BlankSeparated for a first line of quoted names with
// blanks between (R's write.table by default), which no input format reads.
enum class TableGuess { None, Csv, Tsv, BlankSeparated };
TableGuess GuessTable(const unsigned char* begin, const unsigned char* end, bool whole,
                      const ValueRules& rules = ValueRules());

// The hint for blank-separated quoted names, after a message: how R writes
// a file that --input=csv reads.
extern const char* const kBlankSeparatedHint;

// Where the last whole record of [begin, end) ends when the data go on
// after `end` (begin: none does), reading from a record start with the
// quoting rules above; a block that turns malformed is cut at `end`, so
// that its reader meets the fault.
const unsigned char* LastRecordEnd(const unsigned char* begin, const unsigned char* end,
                                   char separator);

}  // namespace fenwold

#endif
