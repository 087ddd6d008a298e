// SPDX-License-Identifier: MIT
// StreamBlocks, CountingSinks and LastLineEnd.
//
// Faults: memory running short in a block is the format's outcome to fold;
// for the sinks (Begin, End) it ends the run with sinksEnded false;
// std::bad_alloc from the feed's buffers reaches the caller.
#include "stream/stream_blocks.hpp"

#include <exception>

namespace fenwold {

bool CountingSinks::Begin(unsigned workers) {
  try {
    builders_.clear();
    sets_.clear();
    free_.clear();
    builders_.reserve(workers);
    for (unsigned w = 0; w < workers; ++w) {
      builders_.push_back(std::make_unique<PlaneBuilder>(
          tileBytes_, [this](const PlaneTile& tile) { return Count(tile); }, codes_));
    }
    return true;
  } catch (const std::exception&) {
    builders_.clear();
    return false;
  }
}

bool CountingSinks::Count(const PlaneTile& tile) {
  PairSums* sums = nullptr;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    while (free_.empty()) {
      if (sets_.empty() || !oneMoreFits_ || oneMoreFits_(tile.items)) {
        try {
          sets_.push_back(std::make_unique<PairSums>());
        } catch (const std::exception&) {
          return false;
        }
        sums = sets_.back().get();
        break;
      }
      returned_.wait(lock);
    }
    if (sums == nullptr) {
      sums = free_.back();
      free_.pop_back();
    }
  }
  const bool counted = sums->AddTile(tile);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(sums);
  }
  returned_.notify_one();
  return counted;
}

bool CountingSinks::End() {
  bool sound = true;
  for (const std::unique_ptr<PlaneBuilder>& builder : builders_) {
    sound = builder->FinishToSink() && sound;
  }
  return sound;
}

bool CountingSinks::Merge(PairTables& tables) {
  std::vector<PairSums> parts;
  try {
    parts.reserve(sets_.size());
    for (const std::unique_ptr<PairSums>& sums : sets_) {
      parts.push_back(std::move(*sums));
    }
  } catch (const std::exception&) {
    return false;
  }
  builders_.clear();
  sets_.clear();
  free_.clear();
  return MergePairSums(parts, tables, codes_);
}

const unsigned char* LastLineEnd(const unsigned char* begin, const unsigned char* end) {
  for (const unsigned char* at = end; at != begin;) {
    --at;
    if (*at == '\n') {
      return at + 1;
    }
    // A CR with a byte after it that is not an LF (else that LF was
    // found); at the very end an LF may still follow.
    if (*at == '\r' && at + 1 != end) {
      return at + 1;
    }
  }
  return begin;
}

StreamedBlocks StreamBlocks(int descriptor, const StreamSettings& settings,
                            const StreamFormat& format, const BlockFormat& blocks,
                            StreamSinks& sinks,
                            const std::function<void(std::uint64_t bytes)>& progress) {
  const unsigned count = settings.workers == 0 ? 1 : settings.workers;
  BlockFeedSettings feed;
  feed.workers = count;
  feed.blockBytes = settings.blockBytes;
  feed.controlZEnds = format.controlZEnds;
  // A regular file is read by the workers (unless the file feed gives up),
  // from the end of what was read ahead, read again; anything else through
  // the calling thread, the bytes read ahead first.
  const FeedPrefix* prefix = format.prefix;
  const std::uint64_t ahead = prefix == nullptr
                                  ? 0
                                  : static_cast<std::uint64_t>(prefix->end - prefix->begin);
  std::uint64_t fileBegin = 0;
  std::uint64_t fileEnd = 0;
  bool fromFile = count >= settings.fileFeedWorkers &&
                  (prefix == nullptr || (!prefix->ended && prefix->error == 0)) &&
                  RegularFileRange(descriptor, feed.blockBytes, fileBegin, fileEnd) &&
                  fileBegin >= ahead;
  fileBegin -= fromFile ? ahead : 0;
  for (;;) {
    StreamedBlocks streamed;
    std::atomic<bool> stop{false};
    if (!sinks.Begin(count) || !blocks.begin(stop, sinks)) {
      return streamed;
    }
    const BlockWork work = [&blocks, &sinks, &stop](unsigned worker, const FeedBlock& block) {
      if (stop.load(std::memory_order_relaxed)) {
        return;
      }
      try {
        sinks.BlockBegins(worker, block.index);
        blocks.parse(block, sinks.Worker(worker));
      } catch (const std::exception&) {
        try {
          blocks.outOfMemory(block.index);
        } catch (const std::exception&) {
          stop.store(true);  // the fold is short of memory too: the run cannot go on
        }
      }
    };
    if (fromFile) {
      const FileFeedEnd file = FeedFileBlocks(descriptor, fileBegin, fileEnd, feed,
                                              format.byteOrderMark, LastLineEnd,
                                              format.endsAtRecordEnd, work, stop, progress);
      if (file.resync) {
        fromFile = false;
        continue;
      }
      streamed.fed = file.end;
    } else {
      streamed.fed = FeedBlocks(descriptor, feed, format.cut, work, stop, progress, prefix);
    }
    streamed.stopped = stop.load();
    streamed.sinksEnded = !streamed.stopped && sinks.End();
    return streamed;
  }
}

}  // namespace fenwold
