// SPDX-License-Identifier: MIT
// The asymptotic covariance core's one way of running work on threads: the
// indices 0 .. count - 1 handed out one at a time (an atomic counter) to
// the calling thread and up to threads - 1 others started for the call.
// A thread that cannot be started is not a fault: the threads that run
// take its share, the calling thread at least.  The task must not throw.
#ifndef FENWOLD_ACOV_PARALLEL_HPP
#define FENWOLD_ACOV_PARALLEL_HPP

#include <cstddef>
#include <functional>

namespace fenwold::acov {

// task(index, worker) for every index, worker in [0, threads) naming the
// thread that runs it (each worker's own buffers); returns when all ran.
void ParallelFor(int threads, std::size_t count,
                 const std::function<void(std::size_t index, int worker)>& task) noexcept;

}  // namespace fenwold::acov

#endif
