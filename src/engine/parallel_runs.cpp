// SPDX-License-Identifier: MIT
#include "engine/parallel_runs.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace fenwold {

unsigned AvailableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) {
      return static_cast<unsigned>(count);
    }
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
}

bool EstimateInRuns(std::size_t count, unsigned threads, std::size_t run,
                    const std::function<void(std::size_t first, std::size_t last)>& estimate,
                    const std::function<void(std::size_t done)>& progress,
                    const std::atomic<bool>* cancel) {
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::atomic<bool> stopped{false};
  const auto work = [&](bool reports) {
    for (;;) {
      if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
        stopped.store(true);
        return;
      }
      const std::size_t first = next.fetch_add(run);
      if (first >= count) {
        return;
      }
      const std::size_t last = std::min(first + run, count);
      estimate(first, last);
      const std::size_t total = done.fetch_add(last - first) + (last - first);
      if (reports && progress) {
        progress(total);
      }
    }
  };
  {
    // The workers, joined on every way out.
    struct Workers {
      std::vector<std::thread> threads;
      ~Workers() {
        for (std::thread& worker : threads) {
          worker.join();
        }
      }
    } workers;
    // A thread more pays for its start (tens of microseconds) only with a
    // few hundred tables to estimate (a few microseconds each).
    constexpr std::size_t kTablesPerThread = 256;
    const std::size_t useful = count / kTablesPerThread + 1;
    try {
      workers.threads.reserve(threads);
      for (unsigned k = 1; k < threads && k < useful; ++k) {
        workers.threads.emplace_back(work, false);
      }
    } catch (const std::exception&) {
      // No more threads (the system refused one, or memory ran short): the
      // ones there, and this one, do all the work, with the same results.
    }
    work(true);
  }
  return !stopped.load();
}

}  // namespace fenwold
