// SPDX-License-Identifier: MIT
// Work on threads for the asymptotic covariance core: see parallel.hpp.
#include "acov/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace fenwold::acov {

void ParallelFor(int threads, std::size_t count,
                 const std::function<void(std::size_t index, int worker)>& task) noexcept {
  std::atomic<std::size_t> next{0};
  const auto work = [&](int worker) {
    for (std::size_t index = next.fetch_add(1); index < count; index = next.fetch_add(1)) {
      task(index, worker);
    }
  };
  const std::size_t others = threads > 1 && count > 1
                                 ? std::min<std::size_t>(static_cast<std::size_t>(threads) - 1,
                                                         count - 1)
                                 : 0;
  std::vector<std::thread> started;
  try {
    started.reserve(others);
    for (std::size_t t = 0; t < others; ++t) {
      started.emplace_back(work, static_cast<int>(t) + 1);
    }
  } catch (const std::system_error&) {
    // Fewer threads: those started and the calling one do all the work.
  } catch (const std::bad_alloc&) {
    // Likewise, when the list of threads could not be made.
  }
  work(0);
  for (std::thread& thread : started) {
    thread.join();
  }
}

}  // namespace fenwold::acov
