// SPDX-License-Identifier: MIT
// The threads of the engine: how many processors this process may use, and
// EstimateInRuns, which shares runs of independent work out over threads,
// the calling thread among them, with progress on the calling thread and a
// cancel flag; the phases of counting and estimating for a progress line.
//
// Work done in runs of independent items gives the same results for every
// number of threads.  A thread the system refuses leaves its share to the
// others (the calling thread always works), so no call fails for want of
// threads.
#ifndef FENWOLD_ENGINE_PARALLEL_RUNS_HPP
#define FENWOLD_ENGINE_PARALLEL_RUNS_HPP

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace fenwold {

// The number of processors this process may run on (at least 1).
unsigned AvailableProcessors();

// Calls `estimate(first, last)` for runs of `run` indices that cover
// [0, count), taken in turn by up to `threads` threads (the calling thread
// is one of them; only as many as a few hundred tables a thread are worth
// starting, and fewer when the system refuses more).  `progress` (may be
// empty) is called on the calling thread with the number done so far.
// With `cancel` (may be null) set, the runs not begun are left undone and
// the result is false.  `estimate` must not throw.
bool EstimateInRuns(std::size_t count, unsigned threads, std::size_t run,
                    const std::function<void(std::size_t first, std::size_t last)>& estimate,
                    const std::function<void(std::size_t done)>& progress,
                    const std::atomic<bool>* cancel);

// The two phases of CountAndEstimatePairs, for a progress report.
enum class PairPhase { Counting, Estimating };

// Hooks of CountAndEstimatePairs, each may be empty, called on the calling
// thread: `phase` at the start of a phase with its total (the number of
// pairs), `done` now and then within it with the work done so far.
struct PairProgress {
  std::function<void(PairPhase phase, std::uint64_t total)> phase;
  std::function<void(std::uint64_t done)> done;
};

}  // namespace fenwold

#endif
