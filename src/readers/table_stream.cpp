// SPDX-License-Identifier: MIT
// StreamTable: ReadTableHeader, then StreamBlocks with LastRecordEnd and
// ReadTableBlock on the workers, the outcomes folded in data order (the
// lines before a block turn its lines into lines of the data).
//
// Faults: memory running short in a block or for the sinks (OutOfMemory);
// std::bad_alloc from the feed's buffers reaches the caller.
#include "readers/table_stream.hpp"

#include <memory>
#include <mutex>

#include "readers/data_source.hpp"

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
  Fold(std::atomic<bool>& stop, std::uint64_t lineBase) : stop_(stop), lineBase_(lineBase) {}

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
  std::uint64_t cases_ = 0;
  TableReadEnd end_;
  bool faulted_ = false;
};

}  // namespace

TableStreamEnd StreamTable(int descriptor, char separator, const StreamSettings& settings,
                           const std::function<bool(std::uint32_t items)>& itemsFit,
                           std::vector<std::string>& names, StreamSinks& sinks,
                           const std::function<void(std::uint64_t bytes)>& progress) {
  TableStreamEnd result;
  DataSource source(descriptor, false, settings.blockBytes);
  TableHeader header;
  if (!ReadTableHeader(source, separator, names, header, result.end)) {
    result.error = source.error();
    return result;
  }
  // The matrix of so many items checked before any record is read (the
  // planes number their items in 32 bits).
  if (names.size() >= 2 && itemsFit &&
      (names.size() > 0xFFFFFFFFu || !itemsFit(static_cast<std::uint32_t>(names.size())))) {
    result.tooManyItems = true;
    return result;
  }
  FeedPrefix prefix;
  source.Buffered(prefix.begin, prefix.end);
  prefix.ended = source.ended();
  prefix.error = source.error();
  prefix.bytesRead = source.bytesRead();

  StreamFormat format;
  format.cut = [separator](const unsigned char* begin, const unsigned char* end) {
    return LastRecordEnd(begin, end, separator);
  };
  // With the file feed the cuts are made at line ends; a block that does
  // not end at a record end, read from its start (a quoted field running
  // over the cut), makes the feed give up.  The check sees the byte after
  // the block, so that a CR there is known to end a record.
  format.endsAtRecordEnd = [separator](const unsigned char* begin, const unsigned char* end) {
    return LastRecordEnd(begin, end + 1, separator) == end;
  };
  format.prefix = &prefix;
  std::unique_ptr<Fold> fold;
  BlockFormat blocks;
  blocks.begin = [&fold, &header](std::atomic<bool>& stop) {
    fold = std::make_unique<Fold>(stop, header.lineEnds);
  };
  blocks.parse = [&](const FeedBlock& block, CaseSink& sink) {
    BlockOutcome outcome;
    outcome.end = ReadTableBlock(block.begin, block.end, block.readFailedAtEnd, separator, header,
                                 names, sink, outcome.cases);
    outcome.lines = outcome.end.lineEnds;
    outcome.last = block.last;
    fold->Add(block.index, std::move(outcome));
  };
  blocks.outOfMemory = [&fold](std::uint64_t index) {
    fold->Add(index, BlockOutcome{TableReadEnd{TableReadEnd::Kind::OutOfMemory, 0, {}, 0}});
  };
  const StreamedBlocks streamed = StreamBlocks(descriptor, settings, format, blocks, sinks,
                                               progress);
  result.error = streamed.fed.error;
  if (fold != nullptr && fold->faulted()) {
    result.end = fold->end();
    return result;
  }
  if (fold == nullptr || !streamed.sinksEnded) {
    result.end = TableReadEnd{TableReadEnd::Kind::OutOfMemory, 0, {}, 0};
  }
  return result;
}

}  // namespace fenwold
