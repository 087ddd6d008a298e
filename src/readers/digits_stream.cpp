// SPDX-License-Identifier: MIT
// StreamDigits: StreamBlocks with a line-end cut, ReadDigitsBlock on the
// workers, and the blocks' outcomes folded in the order of the data.
//
// Folding.  A block tells its physical lines, its cases, its longest case,
// its cases shorter than that and the line of the first of them (lines from
// 1 in the block), and per item its values 2 to 9, which add up.  Block by block, in order, the
// lines before a block turn its lines into lines of the data; a block with a longer case makes
// every earlier case shorter (the first of them at the data's first case); a block whose cases are
// all shorter than the longest so far adds them all. The first block with a fault ends the fold,
// and the feed stops: a line of too many items (at its line of the data) or one whose matrix would
// not fit is such a fault, as in a single pass.
//
// A line longer than a block is not gathered whole before it is judged:
// each time the block has grown without a line end, the line so far is
// refused (the cut returns nullptr, and the feed hands the block as the
// last, marked as going on) once it holds a byte that is no item, more
// items than a line may hold, or more than the matrix can hold.  The
// block's reader then meets the fault where a single pass meets it (the
// invalid item, the item beyond the limit, the power of two of items that
// does not fit), or, for a matrix that no longer fitted at the cut only,
// the end of the block inside the line: the cut's count stands then.
//
// Faults: memory running short in a block or for the sinks (outOfMemory);
// std::bad_alloc from the feed's buffers reaches the caller.
#include "readers/digits_stream.hpp"

#include <algorithm>
#include <memory>
#include <mutex>

namespace fenwold {
namespace {

struct BlockOutcome {
  DigitsDataEnd data;
  std::uint64_t lines = 0;
  bool last = false;  // the data end with this block
};

class Fold {
 public:
  explicit Fold(std::atomic<bool>& stop) : stop_(stop) {}

  void Add(std::uint64_t index, const BlockOutcome& outcome) {
    const std::lock_guard<std::mutex> lock(mutex_);
    order_.Add(index, outcome, [this](const BlockOutcome& next) {
      Apply(next);
      return !faulted_;
    });
  }

  bool faulted() const { return faulted_; }
  const DigitsDataEnd& end() const { return end_; }

 private:
  void Fault(const DigitsDataEnd& data) {
    end_ = data;
    faulted_ = true;
    stop_.store(true);
  }

  void Apply(const BlockOutcome& outcome) {
    const DigitsDataEnd& block = outcome.data;
    const bool done = block.read.kind == DigitsReadEnd::Kind::Done && !block.outOfMemory &&
                      !block.tooManyCases && !block.tooManyItems && block.tooWide == 0;
    const std::uint64_t begun = done ? block.cases : block.read.caseNumber;
    if (end_.cases + begun > kMaximumCases) {
      DigitsDataEnd tooMany;
      tooMany.read.kind = DigitsReadEnd::Kind::Stopped;
      tooMany.tooManyCases = true;
      Fault(tooMany);
      return;
    }
    if (!done) {
      DigitsDataEnd fault = block;
      if (fault.read.kind == DigitsReadEnd::Kind::Invalid) {
        fault.read.line += lineBase_;
        fault.read.caseNumber += end_.cases;
      }
      if (fault.tooManyItems) {
        fault.tooManyItemsLine += lineBase_;
      }
      Fault(fault);
      return;
    }
    if (block.cases != 0) {
      if (end_.cases == 0) {
        end_.longest = block.longest;
        end_.shorter = block.shorter;
        end_.firstShorterLine = block.shorter > 0 ? lineBase_ + block.firstShorterLine : 0;
        end_.firstCaseLine = lineBase_ + block.firstCaseLine;
      } else if (block.longest > end_.longest) {
        end_.longest = block.longest;
        end_.shorter = end_.cases + block.shorter;
        end_.firstShorterLine = end_.firstCaseLine;
      } else if (block.longest == end_.longest) {
        if (end_.shorter == 0 && block.shorter > 0) {
          end_.firstShorterLine = lineBase_ + block.firstShorterLine;
        }
        end_.shorter += block.shorter;
      } else {
        if (end_.shorter == 0) {
          end_.firstShorterLine = lineBase_ + block.firstCaseLine;
        }
        end_.shorter += block.cases;
      }
      end_.cases += block.cases;
      if (block.ordinal.size() > end_.ordinal.size()) {
        end_.ordinal.resize(block.ordinal.size());
      }
      for (std::size_t k = 0; k < block.ordinal.size(); ++k) {
        end_.ordinal[k] += block.ordinal[k];
      }
    }
    lineBase_ += outcome.lines;
  }

  std::atomic<bool>& stop_;
  std::mutex mutex_;
  InDataOrder<BlockOutcome> order_;
  std::uint64_t lineBase_ = 0;
  DigitsDataEnd end_;
  bool faulted_ = false;
};

}  // namespace

namespace {

// The judgement of a line that fills a block, by the feed's cut.
struct LongLine {
  bool refused = false;
  std::uint64_t items = 0;  // refused for its matrix: the power of two of items that does not fit
};

// The cut for FeedBlocks: LastLineEnd, and nullptr for a line without an
// end in the block that is refused already (above), noted in `judged`.
const unsigned char* CutOrRefuse(const unsigned char* begin, const unsigned char* end,
                                 const DigitsDataLimits& limits, bool pointIsItem,
                                 LongLine& judged) {
  const unsigned char* cut = LastLineEnd(begin, end);
  if (cut != begin || begin == end) {
    return cut;
  }
  const unsigned char* at = pointIsItem ? SkipItemsAndBlanks<true>(begin, end)
                                        : SkipItemsAndBlanks<false>(begin, end);
  const std::uint64_t items = CountItems(begin, at);
  if (at != end && (*at == '\r' || *at == '\n')) {
    return cut;  // (a CR at the very end, which an LF may follow)
  }
  // (The matrix at the powers of two of items, as the block's reader asks.)
  const std::uint64_t tooWide = FirstItemsThatDoNotFit(0, items, limits);
  if (at != end || items > limits.maximumItems || tooWide != 0) {
    judged.refused = true;
    judged.items = tooWide;
    return nullptr;
  }
  return cut;
}

}  // namespace

DigitsStreamEnd StreamDigits(int descriptor, const StreamSettings& settings,
                             const DigitsDataLimits& limits, StreamSinks& sinks,
                             const std::function<void(std::uint64_t bytes)>& progress,
                             const ValueRules& values) {
  LongLine judged;
  std::string start;
  bool startWhole = false;
  StreamFormat format;
  format.cut = [&limits, &values, &judged](const unsigned char* begin, const unsigned char* end) {
    return CutOrRefuse(begin, end, limits, values.ordinal, judged);
  };
  format.controlZEnds = true;
  format.byteOrderMark = true;
  std::unique_ptr<Fold> fold;
  BlockFormat blocks;
  blocks.begin = [&fold, &judged, &values](std::atomic<bool>& stop, StreamSinks&) {
    fold = std::make_unique<Fold>(stop);
    judged = LongLine{};
    if (values.codes != nullptr) {
      // (The blocks of a feed given up may have been read past the end of
      // the data, a Ctrl-Z: their values are none of the data's.)
      values.codes->Clear();
    }
    return true;
  };
  blocks.parse = [&](const FeedBlock& block, CaseSink& sink) {
    if (block.index == 0) {
      // (Only this worker touches them, and only the caller after the feed.)
      const auto size = static_cast<std::size_t>(block.end - block.begin);
      const std::size_t kept = std::min(size, DigitsStreamEnd::kStartBytes);
      start.assign(reinterpret_cast<const char*>(block.begin), kept);
      startWhole = kept == size && block.last && !block.readFailedAtEnd;
    }
    BlockOutcome outcome;
    outcome.data = ReadDigitsBlock(block.begin, block.end, block.readFailedAtEnd, sink, limits,
                                   values);
    outcome.lines = outcome.data.read.lineEnds;
    outcome.last = block.last;
    fold->Add(block.index, outcome);
  };
  blocks.outOfMemory = [&fold](std::uint64_t index) {
    BlockOutcome outcome;
    outcome.data.read.kind = DigitsReadEnd::Kind::Stopped;
    outcome.data.outOfMemory = true;
    fold->Add(index, outcome);
  };
  const StreamedBlocks streamed = StreamBlocks(descriptor, settings, format, blocks, sinks,
                                               progress);
  DigitsStreamEnd end;
  end.error = streamed.fed.error;
  if (fold == nullptr) {  // the sinks could not begin
    end.data.read.kind = DigitsReadEnd::Kind::Stopped;
    end.data.outOfMemory = true;
    return end;
  }
  end.start = std::move(start);
  end.startWhole = startWhole;
  end.data = fold->end();
  SummariseOrdinal(end.data);
  if (fold->faulted() && judged.refused && judged.items != 0 &&
      end.data.read.kind == DigitsReadEnd::Kind::ReadFailed && streamed.fed.error == 0) {
    // The block's reader met its end inside the refused line: its matrix
    // did not fit at the cut.
    end.data.read.kind = DigitsReadEnd::Kind::Stopped;
    end.data.tooWide = judged.items;
    end.data.tooWideAtLeast = true;
  }
  if (!fold->faulted() && !streamed.sinksEnded) {
    end.data.read.kind = DigitsReadEnd::Kind::Stopped;
    end.data.outOfMemory = true;
  }
  return end;
}

}  // namespace fenwold
