// SPDX-License-Identifier: MIT
#include "engine/pair_estimates.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <thread>

#include "engine/parallel_runs.hpp"
#include "exact/exact_tetrachoric.hpp"
#include "normal/normal.hpp"
#include "tetra/tetra.hpp"

namespace fenwold {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The threshold of a proportion `zeros / total` of 0, NaN for an empty
// marginal (all or none of the cases 0).
double Threshold(std::uint64_t zeros, std::uint64_t total) {
  if (zeros == 0 || zeros == total) {
    return kNaN;
  }
  return NormalQuantile(static_cast<double>(zeros) / static_cast<double>(total));
}

// The exact method's estimate in the library's terms.  The status comes
// from the counted table; with a correction the corrected table is the one
// estimated (and its thresholds are the ones given).
PairEstimate Exact(const PairCounts& t, double correct) {
  PairEstimate e{kNaN, kNaN, kNaN, kNaN, 0, PairStatus::Ok};
  const std::uint64_t a = t.count00;
  const std::uint64_t b = t.count01;
  const std::uint64_t c = t.count10;
  const std::uint64_t d = t.count11;
  e.n = a + b + c + d;
  const bool zeroMarginal = (a + b == 0) || (c + d == 0) || (a + c == 0) || (b + d == 0);
  const bool empty = a == 0 || b == 0 || c == 0 || d == 0;
  const bool corrected = !zeroMarginal && empty && correct > 0;
  const auto cell = [correct, corrected](std::uint64_t count) {
    return count == 0 && corrected ? correct : static_cast<double>(count);
  };
  const exact::ExactEstimate x = exact::EstimateExact(cell(a), cell(b), cell(c), cell(d));
  e.r = x.r;
  e.se = x.se;
  e.threshold1 = x.threshold1;
  e.threshold2 = x.threshold2;
  switch (x.outcome) {
    case exact::ExactOutcome::Interior:
    case exact::ExactOutcome::Independent:
      e.status = corrected ? PairStatus::Corrected : PairStatus::Ok;
      break;
    case exact::ExactOutcome::OneEmptyCell:
      e.status = PairStatus::OneEmptyCell;
      break;
    case exact::ExactOutcome::TwoEmptyCells:
      e.status = PairStatus::TwoEmptyCells;
      break;
    case exact::ExactOutcome::ZeroMarginal:
    case exact::ExactOutcome::InvalidCounts:  // not from counts
      e.r = kNaN;
      e.se = kNaN;
      e.status = PairStatus::ZeroMarginal;
      break;
  }
  return e;
}

// Tetra's result in the same terms (it gives no standard error).
PairEstimate Dialogue(const PairCounts& t, double rtetra, std::int16_t faultcode) {
  PairEstimate e{kNaN, kNaN, kNaN, kNaN, 0, PairStatus::Ok};
  const std::uint64_t a = t.count00;
  const std::uint64_t b = t.count01;
  const std::uint64_t c = t.count10;
  e.n = a + b + c + t.count11;
  e.threshold1 = Threshold(a + b, e.n);
  e.threshold2 = Threshold(a + c, e.n);
  switch (faultcode) {
    case kTetraNoConvergence:
      e.status = PairStatus::NoConvergence;
      return e;
    case kTetraZeroMarginal:
      e.status = PairStatus::ZeroMarginal;
      return e;
    case kTetraOneEmptyCell:
      e.status = PairStatus::OneEmptyCell;
      break;
    default: {
      const bool diagonal = (a == 0 && t.count11 == 0) || (b == 0 && c == 0);
      e.status = diagonal ? PairStatus::TwoEmptyCells : PairStatus::Ok;
      break;
    }
  }
  e.r = rtetra;
  return e;
}

}  // namespace

bool ValidCorrection(double correct) {
  return correct == 0 || (correct >= kSmallestCorrection && correct <= 1);
}

bool ValidPairMethod(const PairMethod& how) {
  if (!ValidCorrection(how.correct)) {
    return false;
  }
  return how.method == Method::Exact || how.correct == 0;
}

EstimatedPair EstimateCounts(const PairCounts& table, const PairMethod& how) {
  EstimatedPair result;
  if (how.method == Method::Dialogue) {
    ClearFloatingPointFaults();
    Tetra(table.count00, table.count01, table.count10, table.count11, result.rtetra,
          result.faultcode);
    result.flag = FloatingPointFault();
    result.estimate = Dialogue(table, result.rtetra, result.faultcode);
    return result;
  }
  ClearFloatingPointFaults();
  result.estimate = Exact(table, how.correct);
  result.flag = FloatingPointFault();
  return result;
}

PairEstimate ReportedEstimate(const EstimatedPair& pair) {
  PairEstimate estimate = pair.estimate;
  if (pair.flag != FloatingPointFlag::None) {
    estimate.r = kNaN;
    estimate.se = kNaN;
    estimate.status = PairStatus::NoConvergence;
  }
  return estimate;
}

EstimatedPair EstimateTable(const TableView& table, const PairMethod& how) {
  if (table.rows == 2 && table.columns == 2) {
    return EstimateCounts(FourfoldOf(table), how);
  }
  EstimatedPair none;
  none.estimate = PairEstimate{kNaN, kNaN, kNaN, kNaN, table.total(), PairStatus::ZeroMarginal};
  return none;
}

bool EstimateAllPairs(const ContingencyTables& counts, const PairMethod& how, unsigned threads,
                      std::vector<EstimatedPair>& results,
                      const std::function<void(std::size_t done)>& progress,
                      const std::atomic<bool>* cancel) {
  results.assign(counts.size(), EstimatedPair{});
  return EstimateInRuns(
      counts.size(), threads, 64,
      [&counts, &results, &how](std::size_t first, std::size_t last) {
        for (std::size_t p = first; p < last; ++p) {
          results[p] = EstimateTable(counts.table(p), how);
        }
      },
      progress, cancel);
}

CountAndEstimateEnd CountAndEstimatePairs(const BitPlanes& planes, std::uint32_t items,
                                          const PairMethod& how, unsigned threads,
                                          ContingencyTables& counts,
                                          std::vector<EstimatedPair>& results,
                                          const PairProgress& progress,
                                          const std::atomic<bool>* cancel) {
  if (progress.phase) {
    progress.phase(PairPhase::Counting, PairTotal(items));
  }
  CountProgress counted;
  std::function<void(std::size_t)> estimated;
  if (progress.done) {
    counted = [&progress](std::uint64_t done) { progress.done(done); };
    estimated = [&progress](std::size_t done) { progress.done(done); };
  }
  if (!CountAllPairs(planes, items, UsefulCountThreads(planes, threads), counts, BestCountKernel(),
                     counted, cancel)) {
    return CountAndEstimateEnd::OutOfMemory;
  }
  if (cancel != nullptr && cancel->load()) {
    return CountAndEstimateEnd::Cancelled;
  }
  if (progress.phase) {
    progress.phase(PairPhase::Estimating, counts.size());
  }
  if (!EstimateAllPairs(counts, how, threads, results, estimated, cancel)) {
    return CountAndEstimateEnd::Cancelled;
  }
  return CountAndEstimateEnd::Done;
}

}  // namespace fenwold
