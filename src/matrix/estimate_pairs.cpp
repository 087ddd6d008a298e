#include "matrix/estimate_pairs.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "tetra/floating_point_faults.hpp"
#include "tetra/tetra.hpp"

namespace fenwold {

void EstimatePairs(const std::vector<PairCounts>& counts, unsigned threads,
                   std::vector<PairResult>& results,
                   const std::function<void(std::size_t done)>& progress) {
  results.assign(counts.size(), PairResult{});
  // Threads take runs of this many tables in turn.
  constexpr std::size_t kRun = 16;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  const auto work = [&counts, &results, &next, &done, &progress](bool reports) {
    for (;;) {
      const std::size_t first = next.fetch_add(kRun);
      if (first >= counts.size()) {
        return;
      }
      const std::size_t last = std::min(first + kRun, counts.size());
      for (std::size_t p = first; p < last; ++p) {
        const PairCounts& table = counts[p];
        PairResult& result = results[p];
        ClearFloatingPointFaults();
        Tetra(table.count00, table.count01, table.count10, table.count11, result.rtetra,
              result.faultcode);
        result.floatingPointFault = FloatingPointFault() != decltype(FloatingPointFault()){};
      }
      const std::size_t total = done.fetch_add(last - first) + (last - first);
      if (reports && progress) {
        progress(total);
      }
    }
  };
  std::vector<std::thread> workers;
  const std::size_t useful = counts.size() / kRun + 1;
  for (unsigned k = 1; k < threads && k < useful; ++k) {
    try {
      workers.emplace_back(work, false);
    } catch (const std::system_error&) {
      break;  // fewer threads give the same results
    }
  }
  work(true);
  for (std::thread& worker : workers) {
    worker.join();
  }
}

}  // namespace fenwold
