// SPDX-License-Identifier: MIT
// Where the streamed cases go, and the putting back into data order of the
// blocks' outcomes.
//
// StreamSinks is what the caller of a streaming reader passes in: one case
// sink per worker (each block a worker parses goes into its sink), begun
// anew whenever the feed starts over (what the workers did before is
// void), and ended once every block is done.  CountingSinks is the usual
// one: each worker has a plane builder whose full tiles go straight into
// its own PairSums (and are then reused); at the end the last tiles are
// counted and all sums merged into the tables.  Another caller can keep the
// cases, or count something else, without the readers knowing.
#ifndef FENWOLD_STREAM_STREAM_SINKS_HPP
#define FENWOLD_STREAM_STREAM_SINKS_HPP

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/bit_planes.hpp"
#include "engine/category_codes.hpp"
#include "engine/pair_sums.hpp"

namespace fenwold {

class StreamSinks {
 public:
  virtual ~StreamSinks() = default;
  // One sink per worker, 0 .. workers - 1, anything held before dropped.
  // False when memory ran short.
  virtual bool Begin(unsigned workers) = 0;
  // The sink of a worker, used by that worker's thread alone.
  virtual CaseSink& Worker(unsigned worker) = 0;
  // The worker's next cases are those of block `index` (from 0, in the
  // order of the data), up to its next call; cases put in before a
  // worker's first call (a first record read with a header) come before
  // every block.  On the worker's thread.
  virtual void BlockBegins(unsigned /*worker*/, std::uint64_t /*index*/) {}
  // Every block is done: the workers' cases are all in.  False when memory
  // ran short (now, or in a sink before).
  virtual bool End() = 0;
};

// Every pair of the cases counted, in memory that does not grow with them.
// Each worker has a plane builder; its full tiles are counted into a set of
// pair sums taken from a pool: a set of its own while memory allows one
// more set (`oneMoreFits`, asked with the tile's items before a set is
// added; empty: always), else the first set another worker has put back.
// So a matrix whose sums fit once but not once per worker is still counted,
// on every worker, the counting of a tile waiting its turn.  The tables are
// the same for every split of the tiles over the sets.
class CountingSinks final : public StreamSinks {
 public:
  // With `codes` the cases are coded categories (CategoryCodes) and the
  // tables theirs, in the order of the categories' values.
  explicit CountingSinks(std::size_t tileBytes = PlaneBuilder::kTileBytes,
                         std::function<bool(std::uint32_t items)> oneMoreFits = {},
                         const CategoryCodes* codes = nullptr)
      : tileBytes_(tileBytes), oneMoreFits_(std::move(oneMoreFits)), codes_(codes) {}

  bool Begin(unsigned workers) override;
  CaseSink& Worker(unsigned worker) override { return *builders_[worker]; }
  bool End() override;

  // After End: the sums of all sets merged into `tables`.  False when
  // memory ran short.
  bool Merge(PairTables& tables);

  // The sets of sums the last run made (for tests).
  std::size_t sets() const { return sets_.size(); }

 private:
  bool Count(const PlaneTile& tile);

  std::size_t tileBytes_;
  std::function<bool(std::uint32_t items)> oneMoreFits_;
  const CategoryCodes* codes_;
  std::vector<std::unique_ptr<PlaneBuilder>> builders_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<PairSums>> sets_;
  std::vector<PairSums*> free_;
};

// The blocks' outcomes, which the workers finish out of order, taken in
// the order of the data: `apply` gets each in turn, up to the one that ends
// the data (its `last`) or until `apply` returns false (a fault); later
// outcomes are dropped.  The caller serialises the calls.
template <class Outcome>
class InDataOrder {
 public:
  template <class Apply>
  void Add(std::uint64_t index, Outcome outcome, const Apply& apply) {
    if (done_) {
      return;
    }
    pending_.emplace(index, std::move(outcome));
    for (auto next = pending_.find(next_); next != pending_.end() && !done_;
         next = pending_.find(next_)) {
      done_ = !apply(next->second) || next->second.last;
      pending_.erase(next);
      ++next_;
    }
  }

 private:
  std::map<std::uint64_t, Outcome> pending_;  // done out of order
  std::uint64_t next_ = 0;
  bool done_ = false;
};

}  // namespace fenwold

#endif
