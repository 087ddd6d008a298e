// SPDX-License-Identifier: MIT
// StreamDigits: the command line's digits data, read once and counted as it
// is read: every pair's fourfold table, with memory that does not grow with
// the number of cases.
//
// The calling thread reads blocks cut at line ends (FeedBlocks; from a
// regular file, with fileFeedWorkers workers or more, the workers read
// their blocks at positions, FeedFileBlocks, and a Ctrl-Z before the last
// block makes the data be read again the first way); each
// worker parses its blocks with ReadDigitsBlock into a plane builder of its
// own, whose full tiles it counts at once into its own PairSums and
// reuses.  The blocks' outcomes are put back into the order of the data, so
// that the report is the one a single pass gives: the first fault in the
// data wins (an invalid item, at its physical line; a failed read; memory
// running short; a case beyond 2^32 - 1; a line beyond the limits), the
// line numbers count from the start of the data, and the number of items,
// the cases shorter than the longest and the values 2 to 9 are those of the
// whole data.  After a fault the blocks still unread are not read.  The
// tables are exact counts, the same for every number of workers, block size
// and tile size.
#ifndef FENWOLD_READERS_DIGITS_STREAM_HPP
#define FENWOLD_READERS_DIGITS_STREAM_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/bit_planes.hpp"
#include "engine/pair_sums.hpp"
#include "readers/block_feed.hpp"
#include "readers/digits_data.hpp"

namespace fenwold {

struct StreamSettings {
  unsigned workers = 1;
  std::size_t blockBytes = BlockFeedSettings::kBlockBytes;
  std::size_t tileBytes = PlaneBuilder::kTileBytes;
  DigitsDataLimits limits;  // of the digits data; for a table, its itemsFit after the header
  // From this many workers on, a regular file is read by the workers
  // themselves (FeedFileBlocks); with fewer, the calling thread reading
  // beside them (FeedBlocks) is the faster (measured on 10^6 x 300: about
  // 20% faster at one worker, 25% slower at eight).
  unsigned fileFeedWorkers = 4;
};

struct DigitsStreamEnd {
  DigitsDataEnd data;  // as ReadDigitsData tells it, lines from the start
  int error = 0;       // ReadFailed: the read's errno
  // The first bytes of the data (at most kStartBytes, after a byte order
  // mark), for the hint of a message about the first line; `startWhole`:
  // they are all of the data.
  std::string start;
  bool startWhole = false;

  static constexpr std::size_t kStartBytes = std::size_t{64} * 1024;
};

// Reads the digits data of `descriptor` and counts them into `tables`
// (left empty after a fault).  `progress` (may be empty) gets the bytes
// read so far, on the calling thread.
DigitsStreamEnd StreamDigits(int descriptor, const StreamSettings& settings, PairTables& tables,
                             const std::function<void(std::uint64_t bytes)>& progress);

// Where the last whole line of [begin, end) ends when the data go on after
// `end` (an LF, or a CR that no LF follows), or begin when none does.
const unsigned char* LastLineEnd(const unsigned char* begin, const unsigned char* end);

}  // namespace fenwold

#endif
