// SPDX-License-Identifier: MIT
// StreamBlocks: the one skeleton of every streaming reader.  The data of a
// descriptor go out in blocks cut at record ends to `workers` threads,
// each block parsed by the format into the worker's case sink (the
// caller's StreamSinks) and its outcome folded by the format in the order
// of the data.
//
// The calling thread reads the blocks (FeedBlocks), except from a regular
// file with fileFeedWorkers workers or more, which the workers read at
// positions themselves (FeedFileBlocks, cut at line ends); where such a cut
// may be wrong the file feed gives up and the data are read again the
// first way, the sinks and the fold begun anew (a Ctrl-Z before the last
// block, or a block the format's check says does not end at a record end).
// After a fault of the fold the blocks still unread are not read.
#ifndef FENWOLD_STREAM_STREAM_BLOCKS_HPP
#define FENWOLD_STREAM_STREAM_BLOCKS_HPP

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/bit_planes.hpp"
#include "stream/block_feed.hpp"
#include "stream/stream_sinks.hpp"

namespace fenwold {

struct StreamSettings {
  unsigned workers = 1;
  std::size_t blockBytes = BlockFeedSettings::kBlockBytes;
  std::size_t tileBytes = PlaneBuilder::kTileBytes;
  // From this many workers on, a regular file is read by the workers
  // themselves (FeedFileBlocks); with fewer, the calling thread reading
  // beside them (FeedBlocks) is the faster (measured on 10^6 x 300: about
  // 20% faster at one worker, 25% slower at eight).
  unsigned fileFeedWorkers = 4;
};

// What a format tells the skeleton.
struct StreamFormat {
  // Where the last whole record of a block ends (FeedBlocks' cut).
  CutFunction cut;
  // With the file feed, whether a block read from its start ends at a
  // record end (may be empty: every line end ends a record).
  BlockCheck endsAtRecordEnd;
  bool controlZEnds = false;   // a Ctrl-Z ends the data
  bool byteOrderMark = false;  // one at the start of a file is skipped (file feed)
  // Bytes already read from the descriptor (a header and what was read
  // beyond it), to go first (may be null: none).
  const FeedPrefix* prefix = nullptr;
};

// How the format parses and folds.  `begin` starts a fold anew (the stop
// flag is the feed's: a fault sets it) once the sinks have begun, and may
// put cases read before the blocks into them (false: memory ran short);
// `parse` parses one block into the sink and folds its outcome;
// `outOfMemory` folds the outcome of a block that ran short of memory
// while parsed.  `parse` and `outOfMemory` are
// called on the workers' threads (the fold serialises itself) and may
// throw std::bad_alloc; if `outOfMemory` throws too, the run stops.
struct BlockFormat {
  std::function<bool(std::atomic<bool>& stop, StreamSinks& sinks)> begin;
  std::function<void(const FeedBlock& block, CaseSink& sink)> parse;
  std::function<void(std::uint64_t index)> outOfMemory;
};

struct StreamedBlocks {
  BlockFeedEnd fed;         // errno of a failed read, bytes read
  bool stopped = false;     // the feed was stopped (a fault of the fold, or memory)
  bool sinksEnded = false;  // every block done and the sinks ended soundly
};

// Streams `descriptor` (positioned at the data) as above.  `progress` (may
// be empty) gets the bytes read so far, on the calling thread.  Memory
// running short for the feed's buffers throws std::bad_alloc.
StreamedBlocks StreamBlocks(int descriptor, const StreamSettings& settings,
                            const StreamFormat& format, const BlockFormat& blocks,
                            StreamSinks& sinks,
                            const std::function<void(std::uint64_t bytes)>& progress);

// Where the last whole line of [begin, end) ends when the data go on after
// `end` (an LF, or a CR that no LF follows), or begin when none does.
const unsigned char* LastLineEnd(const unsigned char* begin, const unsigned char* end);

}  // namespace fenwold

#endif
