// SPDX-License-Identifier: MIT
// StreamTable: a CSV or TSV table read once and counted as it is read, the
// records parsed on several workers.
//
// The header row and the first record are read first on the calling thread
// (ReadTableStart: the first record settles the records' shape);
// the bytes after it go out in blocks cut at record ends (LastRecordEnd,
// which follows the quotes, so a quoted line end never cuts a block) to
// workers that parse them with ReadTableBlock into builders of their own,
// whose tiles they count at once.  From a regular file, with
// StreamSettings::fileFeedWorkers workers or more, the workers read their
// blocks at positions (FeedFileBlocks), cut at line ends; a block that,
// read from its start, does not end at a record end makes the table be
// read again the first way.  The blocks' outcomes are put back into
// the order of the data: the first fault in the data wins, at its physical
// line; more than kMaximumCases records is a fault where the record beyond
// them ends.  The tables are the same for every number of workers, block
// size and tile size.
#ifndef FENWOLD_READERS_TABLE_STREAM_HPP
#define FENWOLD_READERS_TABLE_STREAM_HPP

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/pair_sums.hpp"
#include "readers/digits_stream.hpp"
#include "readers/table_reader.hpp"

namespace fenwold {

struct TableStreamEnd {
  TableReadEnd end;  // as ReadTable tells it, lines from the start
  int error = 0;     // ReadFailed: the read's errno
  // The header's items are more than the settings' limits let a matrix
  // hold (nothing after the header read, `tables` empty): `names` holds
  // them, or with tooManyItemsAtLeast those before the header was refused.
  bool tooManyItems = false;
  bool tooManyItemsAtLeast = false;
};

// Reads the table of `descriptor` (separator ',' or a tab): the item names
// into `names`, every pair counted into `tables` (left empty after a
// fault).  `progress` (may be empty) gets the bytes read so far.  The
// settings' limits are applied to the header's items as they come and
// before the records are read.
TableStreamEnd StreamTable(int descriptor, char separator, const StreamSettings& settings,
                           std::vector<std::string>& names, PairTables& tables,
                           const std::function<void(std::uint64_t bytes)>& progress);

}  // namespace fenwold

#endif
