// SPDX-License-Identifier: MIT
#include "engine/pair_estimates.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <thread>

#include "engine/pair_sums.hpp"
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
  return how.method == Method::Exact ||
         (how.correct == 0 && how.thresholds == polychoric::Thresholds::Pair);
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

EstimatedPair EstimateTable(const TableView& table, const PairMethod& how,
                            const double* itemThresholds1, const double* itemThresholds2,
                            TableThresholds* thresholds) {
  const bool fourfold = table.rows == 2 && table.columns == 2;
  if (fourfold &&
      (how.method == Method::Dialogue || how.thresholds == polychoric::Thresholds::Pair)) {
    EstimatedPair pair = EstimateCounts(FourfoldOf(table), how);
    if (thresholds != nullptr) {
      // The thresholds of the table as estimated: of the observed
      // categories (an empty row or column: a category the pair lacks).
      const PairEstimate& e = pair.estimate;
      thresholds->rows = std::isnan(e.threshold1) ? 1 : 2;
      thresholds->columns = std::isnan(e.threshold2) ? 1 : 2;
      thresholds->first[0] = e.threshold1;
      thresholds->second[0] = e.threshold2;
    }
    return pair;
  }
  EstimatedPair result;
  PairEstimate& e = result.estimate;
  e = PairEstimate{kNaN, kNaN, kNaN, kNaN, table.total(), PairStatus::ZeroMarginal};
  if (thresholds != nullptr) {
    thresholds->rows = 0;
    thresholds->columns = 0;
  }
  if (table.rows < 2 || table.columns < 2) {
    return result;  // an item with fewer than two categories: constant
  }
  polychoric::Options options;
  options.thresholds = how.thresholds;
  options.correct = how.correct;
  options.itemThresholds1 = itemThresholds1;
  options.itemThresholds2 = itemThresholds2;
  ClearFloatingPointFaults();
  const polychoric::Estimate x = polychoric::EstimatePolychoric(
      {static_cast<int>(table.rows), static_cast<int>(table.columns), table.cells}, options);
  result.flag = FloatingPointFault();
  e.r = x.r;
  e.se = x.se;
  e.threshold1 = x.rows >= 2 ? x.thresholds1[0] : kNaN;
  e.threshold2 = x.columns >= 2 ? x.thresholds2[0] : kNaN;
  switch (x.outcome) {
    case polychoric::Outcome::Interior:
    case polychoric::Outcome::Independent:
      e.status = x.corrected ? PairStatus::Corrected : PairStatus::Ok;
      break;
    case polychoric::Outcome::Limit:
      e.status = PairStatus::Limit;
      break;
    case polychoric::Outcome::OneEmptyCell:
      e.status = PairStatus::OneEmptyCell;
      break;
    case polychoric::Outcome::TwoEmptyCells:
      e.status = PairStatus::TwoEmptyCells;
      break;
    case polychoric::Outcome::ZeroMarginal:
    case polychoric::Outcome::InvalidInput:  // not from counts and items' thresholds
      e.r = kNaN;
      e.se = kNaN;
      e.status = PairStatus::ZeroMarginal;
      break;
  }
  if (thresholds != nullptr && e.status != PairStatus::ZeroMarginal) {
    thresholds->rows = static_cast<std::uint8_t>(x.rows);
    thresholds->columns = static_cast<std::uint8_t>(x.columns);
    std::copy(x.thresholds1, x.thresholds1 + polychoric::kMaximumThresholds, thresholds->first);
    std::copy(x.thresholds2, x.thresholds2 + polychoric::kMaximumThresholds, thresholds->second);
  }
  return result;
}

namespace {

// Items i < j of pair p of n items (PairIndex's inverse).
void PairItems(std::size_t p, std::uint32_t n, std::uint32_t& i, std::uint32_t& j) {
  // Row i holds pairs [PairIndex(i, i + 1), PairIndex(i + 1, i + 2)); a
  // guess from the quadratic, then the exact step to its row.
  const double m = 2.0 * n - 1.0;
  const double root = std::sqrt(std::max(0.0, m * m - 8.0 * static_cast<double>(p)));
  auto guess = static_cast<std::int64_t>((m - root) / 2.0);
  guess = std::max<std::int64_t>(0, std::min<std::int64_t>(guess, std::int64_t{n} - 2));
  auto row = static_cast<std::uint32_t>(guess);
  while (row > 0 && PairIndex(row, row + 1, n) > p) {
    --row;
  }
  while (row + 2 < n && PairIndex(row + 1, row + 2, n) <= p) {
    ++row;
  }
  i = row;
  j = static_cast<std::uint32_t>(row + 1 + (p - PairIndex(row, row + 1, n)));
}

}  // namespace

ItemThresholdSet ItemThresholdsOf(const PairTables& tables) {
  ItemThresholdSet set;
  set.start.assign(std::size_t{tables.items} + 1, 0);
  for (std::uint32_t k = 0; k < tables.items; ++k) {
    const std::uint32_t categories = tables.categorised() ? tables.categories(k) : 2;
    set.start[k + 1] = set.start[k] + (categories > 0 ? categories - 1 : 0);
  }
  set.values.assign(set.start[tables.items], kNaN);
  for (std::uint32_t k = 0; k < tables.items; ++k) {
    const std::uint32_t categories = tables.categorised() ? tables.categories(k) : 2;
    if (categories < 2) {
      continue;  // constant, or never scored: no thresholds
    }
    if (tables.categorised()) {
      polychoric::ItemThresholds(tables.categoryCount.data() + tables.categoryStart[k],
                                 static_cast<int>(categories), set.values.data() + set.start[k]);
    } else {
      const std::uint64_t counts[2] = {tables.scored[k] - tables.ones[k], tables.ones[k]};
      polychoric::ItemThresholds(counts, 2, set.values.data() + set.start[k]);
    }
  }
  return set;
}

namespace {

// EstimateItemPairs and EstimateAllPairs: every table on threads, with its
// items' thresholds when the tables are those of item pairs (`items` > 0).
bool EstimateTables(const ContingencyTables& counts, std::uint32_t items, const PairMethod& how,
                    const ItemThresholdSet* itemThresholds, unsigned threads,
                    std::vector<EstimatedPair>& results, PairThresholdSet* thresholds,
                    const std::function<void(std::size_t done)>& progress,
                    const std::atomic<bool>* cancel) {
  results.assign(counts.size(), EstimatedPair{});
  if (thresholds != nullptr) {
    thresholds->rows.assign(counts.size(), 0);
    thresholds->columns.assign(counts.size(), 0);
    thresholds->start.assign(counts.size() + 1, 0);
    for (std::size_t p = 0; p < counts.size(); ++p) {
      const TableView table = counts.table(p);
      const std::size_t room = (table.rows > 0 ? table.rows - 1 : 0) +
                               (table.columns > 0 ? table.columns - 1 : 0);
      thresholds->start[p + 1] = thresholds->start[p] + room;
    }
    thresholds->values.assign(thresholds->start[counts.size()], kNaN);
  }
  return EstimateInRuns(
      counts.size(), threads, 64,
      [&](std::size_t first, std::size_t last) {
        std::uint32_t i = 0;
        std::uint32_t j = 0;
        if (items > 0) {
          PairItems(first, items, i, j);
        }
        for (std::size_t p = first; p < last; ++p) {
          const TableView table = counts.table(p);
          const bool withItems = items > 0 && itemThresholds != nullptr;
          TableThresholds estimated;
          results[p] = EstimateTable(table, how, withItems ? itemThresholds->of(i) : nullptr,
                                     withItems ? itemThresholds->of(j) : nullptr,
                                     thresholds != nullptr ? &estimated : nullptr);
          if (thresholds != nullptr) {
            thresholds->rows[p] = estimated.rows;
            thresholds->columns[p] = estimated.columns;
            double* out = thresholds->values.data() + thresholds->start[p];
            const int first1 = estimated.rows > 0 ? estimated.rows - 1 : 0;
            const int first2 = estimated.columns > 0 ? estimated.columns - 1 : 0;
            std::copy(estimated.first, estimated.first + first1, out);
            std::copy(estimated.second, estimated.second + first2, out + first1);
          }
          if (items > 0 && ++j == items) {
            ++i;
            j = i + 1;
          }
        }
      },
      progress, cancel);
}

}  // namespace

bool EstimateItemPairs(const ContingencyTables& counts, std::uint32_t items, const PairMethod& how,
                       const ItemThresholdSet* itemThresholds, unsigned threads,
                       std::vector<EstimatedPair>& results, PairThresholdSet* thresholds,
                       const std::function<void(std::size_t done)>& progress,
                       const std::atomic<bool>* cancel) {
  return EstimateTables(counts, items, how, itemThresholds, threads, results, thresholds, progress,
                        cancel);
}

bool EstimateAllPairs(const ContingencyTables& counts, const PairMethod& how, unsigned threads,
                      std::vector<EstimatedPair>& results,
                      const std::function<void(std::size_t done)>& progress,
                      const std::atomic<bool>* cancel, PairThresholdSet* thresholds) {
  return EstimateTables(counts, 0, how, nullptr, threads, results, thresholds, progress, cancel);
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
