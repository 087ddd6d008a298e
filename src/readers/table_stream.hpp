// SPDX-License-Identifier: MIT
// StreamTable: a CSV or TSV table read once, the records parsed on several
// workers into the caller's sinks (StreamBlocks).
//
// The header row and the first record are read first on the calling thread
// (ReadTableStart: the first record settles the records' shape);
// the bytes after it go out in blocks cut at record ends (LastRecordEnd,
// which follows the quotes, so a quoted line end never cuts a block) to
// workers that parse them with ReadTableBlock into their sinks.  From a
// regular file the workers read their blocks at positions, cut at line
// ends; a block that, read from its start, does not end at a record end
// makes the table be read again the first way.  The blocks' outcomes are
// put back into the order of the data: the first fault in the data wins,
// at its physical line; more than kMaximumCases records is a fault where
// the record beyond them ends.  What reaches the sinks is the same for
// every number of workers and block size, up to the order of the cases.
#ifndef FENWOLD_READERS_TABLE_STREAM_HPP
#define FENWOLD_READERS_TABLE_STREAM_HPP

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "readers/digits_data.hpp"
#include "readers/table_reader.hpp"
#include "stream/stream_blocks.hpp"
#include "stream/stream_sinks.hpp"

namespace fenwold {

struct TableStreamEnd {
  TableReadEnd end;  // as ReadTable tells it, lines from the start
  int error = 0;     // ReadFailed: the read's errno
  // The header's items are more than the limits let a matrix hold
  // (nothing after the header read): `names` holds them, or with
  // tooManyItemsAtLeast those before the header was refused.
  bool tooManyItems = false;
  bool tooManyItemsAtLeast = false;
};

// Reads the table of `descriptor` (separator ',' or a tab): the item names
// into `names`, the cases into `sinks` (whose contents are void after a
// fault).  `progress` (may be empty) gets the bytes read so far.  `limits`
// (those of the items of a line of digits) are applied to the header's
// items as they come and before the records are read.  The values are read
// by `rules` (its codes, if any, begun anew whenever the feed starts over,
// and then those of the data read).
TableStreamEnd StreamTable(int descriptor, char separator, const StreamSettings& settings,
                           const DigitsDataLimits& limits, std::vector<std::string>& names,
                           StreamSinks& sinks,
                           const std::function<void(std::uint64_t bytes)>& progress,
                           const ValueRules& rules = ValueRules());

}  // namespace fenwold

#endif
