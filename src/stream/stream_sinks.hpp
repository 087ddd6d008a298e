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

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/bit_planes.hpp"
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
  // Every block is done: the workers' cases are all in.  False when memory
  // ran short (now, or in a sink before).
  virtual bool End() = 0;
};

// Every pair of the cases counted, in memory that does not grow with them.
class CountingSinks final : public StreamSinks {
 public:
  explicit CountingSinks(std::size_t tileBytes = PlaneBuilder::kTileBytes)
      : tileBytes_(tileBytes) {}

  bool Begin(unsigned workers) override;
  CaseSink& Worker(unsigned worker) override { return workers_[worker]->builder; }
  bool End() override;

  // After End: the sums of all workers merged into `tables`.  False when
  // memory ran short.
  bool Merge(PairTables& tables);

 private:
  struct Counter {
    explicit Counter(std::size_t tileBytes)
        : builder(tileBytes, [this](const PlaneTile& tile) { return sums.AddTile(tile); }) {}

    PairSums sums;
    PlaneBuilder builder;
  };

  std::size_t tileBytes_;
  std::vector<std::unique_ptr<Counter>> workers_;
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
