// SPDX-License-Identifier: MIT
// EstimateCounts, EstimateAllPairs and CountAndEstimatePairs: the one
// estimation pipeline of the front ends and the library.  The fourfold
// tables of pairs are estimated by the method asked for (the exact method,
// or Tetra bit for bit), with the empty-cell correction, into one per-pair
// result: the library's estimate (coefficient, standard error, thresholds,
// n, status), Tetra's own coefficient and fault code for the dialogue, and
// the floating-point flag raised.
//
// The statuses come from the counted table:
//   - a row or column of the table empty: ZeroMarginal, no coefficient (r
//     NaN; the threshold of an item with an empty marginal NaN as well);
//   - with a correction C > 0 and an empty cell: C is added to each empty
//     cell and the table is estimated as any other: Corrected;
//   - n01 = n10 = 0 (+1) or n00 = n11 = 0 (-1): TwoEmptyCells;
//   - one empty cell: OneEmptyCell, +1 for n01 or n10, -1 for n00 or n11;
//   - otherwise Ok, the interior estimate (n00 n11 = n01 n10 gives 0).
// Tetra's own codes map onto the same statuses (1: NoConvergence, r NaN);
// it gives no standard error.  Each estimate runs between a clearing and a
// test of the floating-point flags, which are per thread.
//
// The tables are estimated independently, so the results are the same for
// every number of threads.
#ifndef FENWOLD_ENGINE_PAIR_ESTIMATES_HPP
#define FENWOLD_ENGINE_PAIR_ESTIMATES_HPP

#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

#include "engine/bit_planes.hpp"
#include "engine/contingency_tables.hpp"
#include "engine/count_pairs.hpp"
#include "engine/parallel_runs.hpp"
#include "fenwold/tetrachoric.hpp"
#include "polychoric/polychoric.hpp"
#include "tetra/floating_point_faults.hpp"

namespace fenwold {

// How the tables are estimated: the method, the correction added to each
// empty cell (0, or from kSmallestCorrection to 1; Method::Exact only), and
// whose thresholds a table is estimated with (Method::Exact only; the
// pair's own table's, the items', or jointly with the coefficient:
// polychoric/polychoric.hpp).
struct PairMethod {
  Method method = Method::Exact;
  double correct = 0;
  polychoric::Thresholds thresholds = polychoric::Thresholds::Pair;
};

// Whether `correct` is a correction: 0, or from kSmallestCorrection to 1.
// The one rule of the library, the command line and the packages.
bool ValidCorrection(double correct);

// Whether the correction is valid and goes with the method and thresholds.
bool ValidPairMethod(const PairMethod& how);

// One pair's estimate and the first floating-point flag raised during it
// (an estimate with a flag has no coefficient to trust).  With
// Method::Dialogue, `rtetra` and `faultcode` are Tetra's outputs as they
// are (rtetra 0 for fault codes 1 and 2, where the estimate has NaN); with
// the exact method they are 0.
struct EstimatedPair {
  PairEstimate estimate{};
  double rtetra = 0;
  std::int16_t faultcode = 0;
  FloatingPointFlag flag = FloatingPointFlag::None;

  bool floatingPointFault() const { return flag != FloatingPointFlag::None; }
};

// Estimates one fourfold table on the calling thread.
EstimatedPair EstimateCounts(const PairCounts& table, const PairMethod& how);

// What an estimate of a table of any size gives beyond EstimatedPair: the
// size of the table estimated (the pair's observed categories, or with the
// items' thresholds the items' categories) and its thresholds, rows - 1 of
// the first item then columns - 1 of the second (NaN where there are none).
struct TableThresholds {
  std::uint8_t rows = 0;
  std::uint8_t columns = 0;
  double first[polychoric::kMaximumThresholds];
  double second[polychoric::kMaximumThresholds];
};

// Estimates one table on the calling thread.  A 2 x 2 table with the
// pair's own thresholds goes to EstimateCounts (the exact method or Tetra:
// the fourfold results as they are); any other, and any table with the
// items' or joint thresholds, to the polychoric core (items' thresholds:
// `itemThresholds1`, `itemThresholds2`, rows - 1 and columns - 1 of them).
// A table with fewer than two rows or columns has no coefficient
// (ZeroMarginal).  `thresholds` (may be null) gets the estimated table's
// size and thresholds.
EstimatedPair EstimateTable(const TableView& table, const PairMethod& how,
                            const double* itemThresholds1 = nullptr,
                            const double* itemThresholds2 = nullptr,
                            TableThresholds* thresholds = nullptr);

// The items' thresholds from all their scored cases (polychoric::
// ItemThresholds): item k's are values[start[k]] .. values[start[k + 1] - 1],
// one fewer than its categories (0/1 items: one, the quantile of the
// proportion of 0).
struct ItemThresholdSet {
  std::vector<std::size_t> start;
  std::vector<double> values;
  const double* of(std::uint32_t item) const { return values.data() + start[item]; }
};

// Every pair's estimated table size and thresholds, in pair order: pair
// p's first item's thresholds are values[start[p]] .. + rows[p] - 2, then
// the second's.
struct PairThresholdSet {
  std::vector<std::uint8_t> rows;
  std::vector<std::uint8_t> columns;
  std::vector<std::size_t> start;
  std::vector<double> values;
};

// Whether the estimate has a coefficient (a status with one, and no
// floating-point fault).
inline bool HasCoefficient(const EstimatedPair& pair) {
  return pair.flag == FloatingPointFlag::None && pair.estimate.status != PairStatus::ZeroMarginal &&
         pair.estimate.status != PairStatus::NoConvergence;
}

// The estimate as the library and the pairs format give it: a pair with a
// floating-point fault has no coefficient (NoConvergence, r and se NaN).
PairEstimate ReportedEstimate(const EstimatedPair& pair);

// Estimates every table of `counts` into `results` (same order) on up to
// `threads` threads (the calling thread is one of them; fewer when the
// system refuses more).  `progress` (may be empty) is called on the calling
// thread with the number of tables done so far.  When `cancel` is not null
// the workers poll it between runs of tables; once it holds true they stop
// and the call returns false (the results are then incomplete).
// `thresholds` (may be null) gets every table's estimated size and
// thresholds; the items' thresholds need item pairs (EstimateItemPairs).
bool EstimateAllPairs(const ContingencyTables& counts, const PairMethod& how, unsigned threads,
                      std::vector<EstimatedPair>& results,
                      const std::function<void(std::size_t done)>& progress,
                      const std::atomic<bool>* cancel = nullptr,
                      PairThresholdSet* thresholds = nullptr);

// Estimates every pair's table of `counts` (PairIndex order over `items`
// items) as EstimateAllPairs does, each with its two items' thresholds
// from `items` (needed when `how` takes the items' thresholds; may be null
// otherwise); `thresholds` (may be null) gets every pair's estimated table
// size and thresholds.  Memory running short throws std::bad_alloc (before
// any estimate).
bool EstimateItemPairs(const ContingencyTables& counts, std::uint32_t items, const PairMethod& how,
                       const ItemThresholdSet* itemThresholds, unsigned threads,
                       std::vector<EstimatedPair>& results, PairThresholdSet* thresholds,
                       const std::function<void(std::size_t done)>& progress,
                       const std::atomic<bool>* cancel = nullptr);

// The items' thresholds of every item of `tables` (categorised or 0/1).
// Throws std::bad_alloc.
struct PairTables;
ItemThresholdSet ItemThresholdsOf(const PairTables& tables);

// What counting every pair of planes and estimating it came to.
enum class CountAndEstimateEnd { Done, OutOfMemory, Cancelled };

// Counts the fourfold table of every pair of `items` items into `counts`
// (PairIndex order; items past the planes' own are missing in every case,
// so with no case at all every table is empty) on the threads worth
// starting of `threads` (0 counts as 1), then estimates each into `results`
// by `how` on `threads` threads, with the progress hooks.  The results are
// the same for every thread count.
CountAndEstimateEnd CountAndEstimatePairs(const BitPlanes& planes, std::uint32_t items,
                                          const PairMethod& how, unsigned threads,
                                          ContingencyTables& counts,
                                          std::vector<EstimatedPair>& results,
                                          const PairProgress& progress = {},
                                          const std::atomic<bool>* cancel = nullptr);

}  // namespace fenwold

#endif
