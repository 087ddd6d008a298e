// SPDX-License-Identifier: MIT
// The library's one route from a table of scores to every pair's estimate,
// shared by ComputeTetrachoricPairs and ComputeTetrachoricMatrix:
// ScoresIntoPlanes, the one check of the scores (0 and 1 are scores, the
// caller's missing value leaves the case out of that item's pairs, any other
// value is InvalidValue at its index), then the engine's
// CountAndEstimatePairs by the method asked for.
//
// Sizes: every pair of `items` items has a table and a result, whatever the
// number of cases (with none, every table is empty); more items than the
// results can be indexed or held is TooManyItems, more than 2^32 - 1 cases
// TooManyCases.  No exception leaves a call: memory running short is
// OutOfMemory, with `out` emptied.
//
// Stopping: the caller's cancel flag (another thread may set it) and its
// poll hook (PollHook, run on the calling thread between cases while the
// planes are built and as the counting and estimation report progress, at
// most every 20 ms) stop the call with Status::Cancelled.
#ifndef FENWOLD_LIBRARY_SCORE_PAIRS_HPP
#define FENWOLD_LIBRARY_SCORE_PAIRS_HPP

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/count_pairs.hpp"
#include "engine/pair_estimates.hpp"
#include "fenwold/tetrachoric.hpp"

namespace fenwold {

struct ScorePairs {
  std::vector<ItemCounts> items;         // every item's totals
  ContingencyTables counts;              // every pair's table, PairIndex order
  std::vector<EstimatedPair> estimates;  // in the same order
};

// What stops a long call: a flag set from anywhere, or the hook's answer.
// Poll is called on the calling thread only.
class CallStop {
 public:
  CallStop(const std::atomic<bool>* cancel, const PollHook* hook) : cancel_(cancel), hook_(hook) {}

  // Whether the call is to stop: the cancel flag at every call, the hook at
  // most every 20 ms (and at the first call).
  bool Poll(std::uint64_t done, std::uint64_t total);
  // The flag the engine's workers test: set once Poll has said stop.
  const std::atomic<bool>* flag() const { return &stopped_; }
  bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

 private:
  const std::atomic<bool>* cancel_;
  const PollHook* hook_;
  std::atomic<bool> stopped_{false};
  std::int64_t lastHook_ = -1;  // steady-clock microseconds of the last hook call
};

// The checks of the sizes alone: TooManyCases, TooManyItems or Ok.
Status CheckScoreSizes(std::size_t cases, std::size_t items) noexcept;

// Every pair of the cases x items table `scores` (case c, item i at
// scores[c * items + i]) counted and estimated by `how` on `threads`
// threads (0: the processors available).  On InvalidValue `badIndex`, when
// not null, gets the first offending position.
Status EstimateScorePairs(const std::uint8_t* scores, std::size_t cases, std::size_t items,
                          std::uint8_t missing, const PairMethod& how, unsigned threads,
                          CallStop& stop, ScorePairs& out, std::size_t* badIndex) noexcept;

}  // namespace fenwold

#endif
