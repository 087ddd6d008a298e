// SPDX-License-Identifier: MIT
// FeedBlocks: the bytes of a data file or stream, read once on the calling
// thread, cut into blocks that end at a record end, and handed to worker
// threads that parse (and count) the blocks side by side.
//
// The calling thread fills a block as far as the reads go (a pipe that
// delivers a few KiB a read still gives whole blocks), asks `cut` where the
// last whole record of the block ends, hands the block up to there to the
// next free worker and carries the rest over to the next block.  A record
// longer than a block makes the block grow.  A UTF-8 byte order mark at the
// very start is skipped; with `controlZEnds` a Ctrl-Z ends the data (and a
// read failing beyond it does not count).  A failed read ends the data: the
// bytes before it go out as the last block, marked.
//
// Blocks are numbered in the order of the data, so that the workers'
// results can be put back into that order.  Memory: `workers` + 2 blocks,
// reused, of `blockBytes` each (more only for records longer than that).
// Workers are started as blocks wait for them (a small input starts one or
// two); a worker that cannot be started leaves the work to the others, and
// with none started the calling thread parses each block itself.
#ifndef FENWOLD_STREAM_BLOCK_FEED_HPP
#define FENWOLD_STREAM_BLOCK_FEED_HPP

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace fenwold {

struct FeedBlock {
  std::uint64_t index = 0;  // from 0, in the order of the data
  const unsigned char* begin = nullptr;
  const unsigned char* end = nullptr;
  bool last = false;             // the data end with this block
  bool readFailedAtEnd = false;  // the read after the last block failed
};

struct BlockFeedSettings {
  static constexpr std::size_t kBlockBytes = std::size_t{512} * 1024;

  unsigned workers = 1;  // threads that run `work` (0 counts as 1)
  std::size_t blockBytes = kBlockBytes;
  bool controlZEnds = false;
};

// Where the last whole record of [begin, end) ends, the data going on
// after `end`: a pointer into (begin, end], or begin when no record ends
// there.  `begin` is always the start of a record.  nullptr: no record ends
// there, and the one begun is refused already (FeedBlocks hands the block
// as the last, marked readFailedAtEnd, and reads no more).
using CutFunction =
    std::function<const unsigned char*(const unsigned char* begin, const unsigned char* end)>;
// One block on worker `worker` (< the workers asked for); one block at a
// time per worker.  It must not throw.
using BlockWork = std::function<void(unsigned worker, const FeedBlock& block)>;

// Bytes already read from the descriptor (by a reader of the first
// records), to go first: [begin, end) begins at a record start; `ended`
// when those reads met the end of the data, `error` a failure there.
struct FeedPrefix {
  const unsigned char* begin = nullptr;
  const unsigned char* end = nullptr;
  bool ended = false;
  int error = 0;
  std::uint64_t bytesRead = 0;
};

struct BlockFeedEnd {
  int error = 0;            // errno of a failed read
  std::uint64_t bytes = 0;  // bytes read
};

// Reads `descriptor` to its end (or until `stop` comes true) and has every
// block worked on; returns when every block handed out is done.  `progress`
// (may be empty) gets the bytes read so far after each block, on the
// calling thread.  Memory running short throws std::bad_alloc, once the
// workers have stopped.
BlockFeedEnd FeedBlocks(int descriptor, const BlockFeedSettings& settings, const CutFunction& cut,
                        const BlockWork& work, const std::atomic<bool>& stop,
                        const std::function<void(std::uint64_t bytes)>& progress,
                        const FeedPrefix* prefix = nullptr);

// FeedFileBlocks: the bytes [begin, end) of a regular file (offsets), read
// by the workers themselves, each block with positioned reads (pread) into
// a buffer of its own, so that the copying out of the file is shared as the
// parsing is.  The calling thread only cuts: it reads the last 4 KiB (if
// need be 64 KiB) before each block's nominal end and cuts the block after
// the last record end there (`cut`, which never returns nullptr here; a
// block without one grows, up to 16 nominal blocks: a longer record makes
// the feed give up, below).  With `byteOrderMark` a
// UTF-8 byte order mark at `begin` is skipped.  The descriptor's position
// is left as it was.
//
// The blocks, their numbering, the work and its order are those of
// FeedBlocks, with one difference: a block's cut is found without reading
// the blocks before it.  Where that could be wrong the feed gives up,
// `resync` set, and the caller reads the data again with FeedBlocks
// (whatever the workers did is void): when `check` (may be empty) says that
// a block, read from its start, does not end at a record end (a quoted
// field running over the cut, in CSV), when, with `controlZEnds`, a
// Ctrl-Z turns up before the last block, or at a record longer than 16
// blocks (which FeedBlocks judges as it grows).  A failed read ends the data at
// that block (marked as FeedBlocks marks it), and so does a file that has
// become shorter.
//
// RegularFileRange: the offsets from the descriptor's position to the end
// of a regular file, when the range is worth sharing out that way (more
// than two blocks); false for anything else (a pipe, a terminal, a small
// file), which FeedBlocks reads.
bool RegularFileRange(int descriptor, std::size_t blockBytes, std::uint64_t& begin,
                      std::uint64_t& end);

using BlockCheck = std::function<bool(const unsigned char* begin, const unsigned char* end)>;

struct FileFeedEnd {
  BlockFeedEnd end;
  bool resync = false;
};

FileFeedEnd FeedFileBlocks(int descriptor, std::uint64_t begin, std::uint64_t end,
                           const BlockFeedSettings& settings, bool byteOrderMark,
                           const CutFunction& cut, const BlockCheck& check, const BlockWork& work,
                           const std::atomic<bool>& stop,
                           const std::function<void(std::uint64_t bytes)>& progress);

}  // namespace fenwold

#endif
