// SPDX-License-Identifier: MIT
// StreamTable: ReadTableStart (the header and the first record, whose case
// goes into the first worker's builder), then FeedBlocks with LastRecordEnd
// and ReadTableBlock on the workers, the outcomes folded in data order (the
// lines before a block turn its lines into lines of the data).
//
// A record longer than a block is not gathered whole before it is judged:
// each time the block has grown without a record end, the record so far is
// read as its block's reader will read it (the data going on as after a
// failed read), and refused (the cut returns nullptr, the feed hands the
// block as the last) once that meets a fault: a field that is no score,
// one too long to be one, more fields than the header's.
//
// Faults: memory running short in a block or for the tables (OutOfMemory);
// std::bad_alloc from the feed's buffers reaches the caller.
#include "readers/table_stream.hpp"

#include <exception>
#include <memory>
#include <mutex>

#include "readers/block_feed.hpp"
#include "readers/data_source.hpp"
#include "readers/stream_workers.hpp"

namespace fenwold {
namespace {

struct BlockOutcome {
  TableReadEnd end;
  std::uint64_t cases = 0;
  std::uint64_t lines = 0;
  bool last = false;  // the data end with this block
};

class Fold {
 public:
  // `cases`: the records before the blocks (the first one).
  Fold(std::atomic<bool>& stop, std::uint64_t lineBase, std::uint64_t cases)
      : stop_(stop), lineBase_(lineBase), cases_(cases) {}

  void Add(std::uint64_t index, BlockOutcome outcome) {
    const std::lock_guard<std::mutex> lock(mutex_);
    order_.Add(index, std::move(outcome), [this](const BlockOutcome& next) {
      Apply(next);
      return !faulted_;
    });
  }

  bool faulted() const { return faulted_; }
  const TableReadEnd& end() const { return end_; }
  std::uint64_t cases() const { return cases_; }

 private:
  void Apply(const BlockOutcome& outcome) {
    if (cases_ + outcome.cases > kMaximumCases) {
      Fault(TableReadEnd{TableReadEnd::Kind::TooManyCases, 0, {}, 0});
      return;
    }
    if (outcome.end.kind != TableReadEnd::Kind::Done) {
      TableReadEnd fault = outcome.end;
      if (fault.kind == TableReadEnd::Kind::Malformed) {
        fault.line += lineBase_;
      }
      Fault(fault);
      return;
    }
    cases_ += outcome.cases;
    lineBase_ += outcome.lines;
  }

  void Fault(const TableReadEnd& end) {
    end_ = end;
    faulted_ = true;
    stop_.store(true);
  }

  std::atomic<bool>& stop_;
  std::mutex mutex_;
  InDataOrder<BlockOutcome> order_;
  std::uint64_t lineBase_;
  std::uint64_t cases_;
  TableReadEnd end_;
  bool faulted_ = false;
};

// Whether the record that fills [begin, end) (no record ends there) is
// refused already: its block's reader, the data going on after `end`,
// meets a fault in it.
bool RecordRefused(const unsigned char* begin, const unsigned char* end, char separator,
                   const TableHeader& header, const std::vector<std::string>& names) {
  PlaneBuilder scratch;
  std::uint64_t cases = 0;
  return ReadTableBlock(begin, end, true, separator, header, names, scratch, cases).kind ==
         TableReadEnd::Kind::Malformed;
}

}  // namespace

TableStreamEnd StreamTable(int descriptor, char separator, const StreamSettings& settings,
                           std::vector<std::string>& names, PairTables& tables,
                           const std::function<void(std::uint64_t bytes)>& progress) {
  tables = PairTables{};
  TableStreamEnd result;
  DataSource source(descriptor, false, settings.blockBytes);
  TableHeader header;
  std::vector<std::uint8_t> first;
  // (The matrix of the header's items is checked before any record is read.)
  if (!ReadTableStart(source, separator, names, header, first, result.end, &settings.limits)) {
    result.error = source.error();
    result.tooManyItems = header.tooManyNames != 0;
    result.tooManyItemsAtLeast = result.tooManyItems && !header.namesComplete;
    return result;
  }
  FeedPrefix prefix;
  source.Buffered(prefix.begin, prefix.end);
  prefix.ended = source.ended();
  prefix.error = source.error();
  prefix.bytesRead = source.bytesRead();
  // A regular file is read by the workers from the end of the header (the
  // bytes the header's reader read ahead are read again), unless the file
  // feed gives up; anything else through the calling thread, the bytes
  // read ahead first.
  std::uint64_t fileBegin = 0;
  std::uint64_t fileEnd = 0;
  const auto ahead = static_cast<std::uint64_t>(prefix.end - prefix.begin);
  const unsigned count = settings.workers == 0 ? 1 : settings.workers;
  bool fromFile = count >= settings.fileFeedWorkers && !prefix.ended && prefix.error == 0 &&
                  RegularFileRange(descriptor, settings.blockBytes, fileBegin, fileEnd) &&
                  fileBegin >= ahead;
  fileBegin -= fromFile ? ahead : 0;

  BlockFeedSettings feed;
  feed.workers = count;
  feed.blockBytes = settings.blockBytes;
  for (;;) {
    std::vector<std::unique_ptr<StreamWorker>> workers = MakeStreamWorkers(count,
                                                                           settings.tileBytes);
    std::atomic<bool> stop{false};
    Fold fold(stop, header.lineEnds, 1);
    if (!workers[0]->builder.AddCase(first.data(), static_cast<std::uint32_t>(first.size()))) {
      result.end = TableReadEnd{TableReadEnd::Kind::OutOfMemory, 0, {}, 0};
      return result;
    }
    const BlockWork work = [&](unsigned worker, const FeedBlock& block) {
      if (stop.load(std::memory_order_relaxed)) {
        return;
      }
      try {
        BlockOutcome outcome;
        outcome.end = ReadTableBlock(block.begin, block.end, block.readFailedAtEnd, separator,
                                     header, names, workers[worker]->builder, outcome.cases);
        outcome.lines = outcome.end.lineEnds;
        outcome.last = block.last;
        fold.Add(block.index, std::move(outcome));
      } catch (const std::exception&) {
        try {
          fold.Add(block.index,
                   BlockOutcome{TableReadEnd{TableReadEnd::Kind::OutOfMemory, 0, {}, 0}});
        } catch (const std::exception&) {
          stop.store(true);  // the fold is short of memory too: the run cannot go on
        }
      }
    };
    BlockFeedEnd fed;
    if (fromFile) {
      // The cuts are made at line ends; a block that does not end at a
      // record end, read from its start (a quoted field running over the
      // cut), makes the feed give up.  The check sees the byte after the
      // block, so that a CR there is known to end a record.
      const BlockCheck endsAtRecordEnd = [separator](const unsigned char* begin,
                                                     const unsigned char* end) {
        return LastRecordEnd(begin, end + 1, separator) == end;
      };
      const FileFeedEnd file = FeedFileBlocks(descriptor, fileBegin, fileEnd, feed, false,
                                              LastLineEnd, endsAtRecordEnd, work, stop, progress);
      if (file.resync) {
        fromFile = false;
        continue;
      }
      fed = file.end;
    } else {
      const CutFunction cut = [&](const unsigned char* begin, const unsigned char* end) {
        const unsigned char* at = LastRecordEnd(begin, end, separator);
        if (at != begin || begin == end || !RecordRefused(begin, end, separator, header, names)) {
          return at;
        }
        return static_cast<const unsigned char*>(nullptr);
      };
      fed = FeedBlocks(descriptor, feed, cut, work, stop, progress, &prefix);
    }
    result.error = fed.error;
    if (fold.faulted()) {
      result.end = fold.end();
      return result;
    }
    if (stop.load() || !FinishStreamWorkers(workers, tables)) {
      result.end = TableReadEnd{TableReadEnd::Kind::OutOfMemory, 0, {}, 0};
    }
    return result;
  }
}

}  // namespace fenwold
