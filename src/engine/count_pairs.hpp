// SPDX-License-Identifier: MIT
// The fourfold tables of every pair of 0/1 items, counted on bit planes.
#ifndef FENWOLD_ENGINE_COUNT_PAIRS_HPP
#define FENWOLD_ENGINE_COUNT_PAIRS_HPP

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/bit_planes.hpp"
#include "engine/contingency_tables.hpp"
#include "fenwold/tetrachoric.hpp"

namespace fenwold {

// PairIndex and PairTotal, the one pair index: fenwold/tetrachoric.hpp.

// How the bits are counted: a portable bit-twiddling count, the popcount
// instruction, 256-bit vectors, or 512-bit vectors with their popcount
// instruction.  The results are the same.
enum class CountKernel { Portable, Popcount, Avx2, Avx512 };

// Whether this processor runs the kernel (Portable: always).
bool KernelAvailable(CountKernel kernel);

// The fastest kernel this processor runs.
CountKernel BestCountKernel();

// Called now and then from the calling thread with a measure of the pairs
// done so far, which grows to n (n - 1) / 2 (the visits of a pair to each
// tile, divided by the number of tiles).
using CountProgress = std::function<void(std::uint64_t done)>;

// The threads worth starting to count the planes' pairs, at most `wanted`:
// fewer when the work is too small to pay for their start.
unsigned UsefulCountThreads(const BitPlanes& planes, unsigned wanted);

// Counts the fourfold table of every pair of `items` items into `counts`
// (n (n - 1) / 2 tables in PairIndex order; items at or past the planes'
// own are missing in every case, and the planes must not have more), with `threads`
// worker threads (0 counts as 1; the calling thread is one of them).  A
// kernel this processor does not run is replaced by BestCountKernel().
// The counts are the same for every thread count and kernel.  With
// `cancel` (may be null) set, the threads stop before their next tile and
// the counts are incomplete (the caller tests the flag).  Returns false
// only when memory for `counts` ran short.
bool CountAllPairs(const BitPlanes& planes, std::uint32_t items, unsigned threads,
                   ContingencyTables& counts, CountKernel kernel = BestCountKernel(),
                   const CountProgress& progress = {}, const std::atomic<bool>* cancel = nullptr);

}  // namespace fenwold

#endif
