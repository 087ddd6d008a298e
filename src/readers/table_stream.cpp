// SPDX-License-Identifier: MIT
// StreamTable: ReadTableStart (the header and the first record, whose case
// goes into the first worker's sink), then StreamBlocks with LastRecordEnd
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
// Faults: memory running short in a block or for the sinks (OutOfMemory);
// std::bad_alloc from the feed's buffers reaches the caller.
#include "readers/table_stream.hpp"

#include <exception>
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
                   const TableHeader& header, const std::vector<std::string>& names,
                   const ValueRules& unrecorded) {
  // The cases go nowhere, and their values are not coded (the record is
  // read again whole): only the reader's verdict counts.
  class Discard final : public CaseSink {
   public:
    bool AddCase(const std::uint8_t* /*values*/, std::uint32_t /*count*/) override { return true; }
  } scratch;
  std::uint64_t cases = 0;
  return ReadTableBlock(begin, end, true, separator, header, names, scratch, cases, unrecorded)
             .kind == TableReadEnd::Kind::Malformed;
}

}  // namespace

TableStreamEnd StreamTable(int descriptor, char separator, const StreamSettings& settings,
                           const DigitsDataLimits& limits, std::vector<std::string>& names,
                           StreamSinks& sinks,
                           const std::function<void(std::uint64_t bytes)>& progress,
                           const ValueRules& rules) {
  TableStreamEnd result;
  DataSource source(descriptor, false, settings.blockBytes);
  TableHeader header;
  std::vector<std::int64_t> first;
  const ValueRules unrecorded = Unrecorded(rules);
  // (The matrix of the header's items is checked before any record is read.)
  if (!ReadTableStart(source, separator, names, header, first, result.end, &limits, rules)) {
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

  StreamFormat format;
  // The cut at the last record end; a record that fills the block without
  // an end is refused there once its block's reader would refuse it.
  format.cut = [&](const unsigned char* begin, const unsigned char* end) {
    const unsigned char* at = LastRecordEnd(begin, end, separator);
    if (at != begin || begin == end ||
        !RecordRefused(begin, end, separator, header, names, unrecorded)) {
      return at;
    }
    return static_cast<const unsigned char*>(nullptr);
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
  // The first record, read with the header, goes into the first worker's
  // sink, its values coded first (after the codes are begun anew: the
  // blocks of a feed given up may have been read from inside a quoted
  // field, their values none of the data's).
  blocks.begin = [&fold, &header, &first, &rules](std::atomic<bool>& stop, StreamSinks& begun) {
    fold = std::make_unique<Fold>(stop, header.lineEnds, 1);
    if (rules.codes != nullptr) {
      rules.codes->Clear();
    }
    std::vector<std::uint8_t> row;
    try {
      ValueCoder coder(rules, ValueCoder::kFieldsTable);
      CaseOfValues(first, rules, &coder, row);
    } catch (const std::exception&) {
      return false;  // memory ran short
    }
    return begun.Worker(0).AddCase(row.data(), static_cast<std::uint32_t>(row.size()));
  };
  blocks.parse = [&](const FeedBlock& block, CaseSink& sink) {
    BlockOutcome outcome;
    outcome.end = ReadTableBlock(block.begin, block.end, block.readFailedAtEnd, separator, header,
                                 names, sink, outcome.cases, rules);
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
