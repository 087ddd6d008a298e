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
#include "tetra/floating_point_faults.hpp"

namespace fenwold {

// How the tables are estimated: the method, and the correction added to
// each empty cell (0, or from kSmallestCorrection to 1; Method::Exact only).
struct PairMethod {
  Method method = Method::Exact;
  double correct = 0;
};

// Whether `correct` is a correction: 0, or from kSmallestCorrection to 1.
// The one rule of the library, the command line and the packages.
bool ValidCorrection(double correct);

// Whether the correction is valid and goes with the method.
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

// Estimates one table on the calling thread: a 2 x 2 table as
// EstimateCounts does.  (Larger tables have no estimator yet: no
// coefficient, ZeroMarginal.)
EstimatedPair EstimateTable(const TableView& table, const PairMethod& how);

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
bool EstimateAllPairs(const ContingencyTables& counts, const PairMethod& how, unsigned threads,
                      std::vector<EstimatedPair>& results,
                      const std::function<void(std::size_t done)>& progress,
                      const std::atomic<bool>* cancel = nullptr);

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
