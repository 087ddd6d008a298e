// SPDX-License-Identifier: MIT
// CountAllPairs: the fourfold table of every pair of items, from the bit
// planes.
//
// Method.  For items i and j on one tile, with o the ones plane and s the
// scored plane, a = |o_i & o_j|, b = |o_i & s_j|, c = |s_i & o_j| and
// d = |s_i & s_j| give n11 = a, n10 = b - a, n01 = c - a and
// n00 = d - b - c + a.  When every case of the tile is scored in item j,
// b and d are item i's ones and scored cases in the tile, so only a and c
// are counted (and the same the other way round); when both items are
// complete only a is.  The sums a, b, c, d are added over the tiles and
// turned into the four cells at the end (CellsFromSums), in exact 32-bit
// integers.
//
// Order and threads.  The pairs are cut into one run of consecutive pair
// indices per thread, of equal length.  Each thread visits the tiles in
// turn and counts all its pairs on a tile before the next, so the tile
// stays in its cache.  Every cell is an exact count, so the result does
// not depend on the thread count or the kernel.  A thread that cannot be
// started leaves its run to the calling thread.
//
// Faults: only the allocation of `counts` can fail (false).
#include "engine/count_pairs.hpp"

#include <atomic>
#include <exception>
#include <new>
#include <thread>

#include "engine/count_kernels.hpp"

namespace fenwold {
namespace {

struct Job {
  const BitPlanes* planes;
  std::uint32_t items;
  const CountFunctions* count;
  std::uint32_t* cells;  // four a pair: its sums a, b, c, d, then its cells
  std::atomic<std::uint64_t>* visits;
  const std::atomic<bool>* cancel;
};

// Adds a, b, c and d of pair (i, j) on the tile to `sums`.
void AddPairOnTile(const CountFunctions& count, const PlaneTile& tile, std::uint32_t i,
                   std::uint32_t j, std::uint32_t* sums) {
  std::uint32_t abcd[4];
  CountPairOnTile(count, tile, i, j, abcd);
  sums[0] += abcd[0];
  sums[1] += abcd[1];
  sums[2] += abcd[2];
  sums[3] += abcd[3];
}

// Counts pairs [begin, end) on every tile; the calling thread's run
// reports progress after each tile.
void CountRun(const Job& shared, std::size_t begin, std::size_t end,
              const CountProgress* progress) {
  // A copy of its own: the calling thread's stack is written near `shared`.
  const Job job = shared;
  const BitPlanes& planes = *job.planes;
  const std::uint32_t n = job.items;
  if (begin >= end) {
    return;
  }
  // The pair of index `begin`.
  std::uint32_t firstI = 0;
  std::size_t rest = begin;
  while (rest >= n - 1 - firstI) {
    rest -= n - 1 - firstI;
    ++firstI;
  }
  const auto firstJ = static_cast<std::uint32_t>(firstI + 1 + rest);
  const std::size_t tiles = planes.tileCount();

  for (std::size_t t = 0; t < tiles; ++t) {
    if (job.cancel != nullptr && job.cancel->load(std::memory_order_relaxed)) {
      return;  // the counts are incomplete, and will not be used
    }
    const PlaneTile& tile = planes.tile(t);
    std::size_t p = begin;
    std::uint32_t i = firstI;
    std::uint32_t j = firstJ;
    // Row by row; rows whose first item has no planes in the tile end it.
    while (p < end && i + 1 < tile.items) {
      const std::size_t rowLeft = n - j;
      const std::size_t take = end - p < rowLeft ? end - p : rowLeft;
      const std::size_t stop = j + take < tile.items ? j + take : tile.items;
      for (std::uint32_t k = j; k < stop; ++k) {
        AddPairOnTile(*job.count, tile, i, k, job.cells + 4 * (p + (k - j)));
      }
      p += take;
      ++i;
      j = i + 1;
    }
    const std::uint64_t visited = job.visits->fetch_add(end - begin) + (end - begin);
    if (progress != nullptr && *progress) {
      (*progress)(visited / tiles);
    }
  }

  for (std::size_t q = begin; q < end; ++q) {
    CellsFromSums(job.cells + 4 * q, 2, 2, job.cells + 4 * q);
  }
}

}  // namespace

unsigned UsefulCountThreads(const BitPlanes& planes, unsigned wanted) {
  // A thread more pays for its start (tens of microseconds) only with
  // about a hundred thousand pair-words (some 50 microseconds) to count.
  constexpr std::uint64_t kPairWordsPerThread = 100000;
  const std::uint64_t pairWords = std::uint64_t{PairTotal(planes.items())} *
                                  ((planes.cases() + 63) / 64);
  const std::uint64_t useful = pairWords / kPairWordsPerThread;
  if (useful < wanted) {
    return useful == 0 ? 1 : static_cast<unsigned>(useful);
  }
  return wanted == 0 ? 1 : wanted;
}

bool CountAllPairs(const BitPlanes& planes, std::uint32_t items, unsigned threads,
                   ContingencyTables& counts, CountKernel kernel, const CountProgress& progress,
                   const std::atomic<bool>* cancel) {
  const std::size_t total = PairTotal(items);
  try {
    counts = ContingencyTables::Fourfold(total);
  } catch (const std::exception&) {  // std::bad_alloc, or std::length_error past max_size()
    return false;
  }
  alignas(64) std::atomic<std::uint64_t> visits{0};
  const Job job{&planes, items, &CountFunctionsOf(kernel), counts.allCells().data(),
                &visits, cancel};
  std::size_t runs = threads == 0 ? 1 : threads;
  if (runs > total) {
    runs = total == 0 ? 1 : total;
  }
  const auto runBegin = [total, runs](std::size_t r) {
    return total / runs * r + (r < total % runs ? r : total % runs);
  };

  std::vector<std::thread> workers;
  std::size_t started = 1;  // run 0 is the calling thread's
  try {
    workers.reserve(runs - 1);
    for (; started < runs; ++started) {
      const std::size_t begin = runBegin(started);
      const std::size_t end = runBegin(started + 1);
      workers.emplace_back([&job, begin, end] { CountRun(job, begin, end, nullptr); });
    }
  } catch (const std::exception&) {
    // No more threads: the calling thread counts the runs not started.
  }
  CountRun(job, runBegin(0), runBegin(1), &progress);
  for (std::size_t r = started; r < runs; ++r) {
    CountRun(job, runBegin(r), runBegin(r + 1), nullptr);
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  if (progress) {
    progress(total);
  }
  return true;
}

}  // namespace fenwold
