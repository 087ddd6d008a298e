// SPDX-License-Identifier: MIT
// The library's calls of polychoric correlations (fenwold/polychoric.hpp),
// on the engine the command line runs: the scores coded per item
// (CategoryCodes, shared by the threads), each thread's run of cases into
// planes of categories and its own pair sums, merged into every pair's R x
// C table in the order of the values; the items' thresholds; every pair
// estimated by the polychoric core (EstimateItemPairs).  The results are the
// same for any number of threads.
//
// No exception leaves a call: memory running short is OutOfMemory, with
// `result` emptied.  The cancel flag and the poll hook are asked between
// runs of cases and by the estimation.
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <thread>

#include "engine/bit_planes.hpp"
#include "engine/category_codes.hpp"
#include "engine/pair_estimates.hpp"
#include "engine/pair_report.hpp"
#include "engine/pair_sums.hpp"
#include "engine/parallel_runs.hpp"
#include "fenwold/polychoric.hpp"
#include "library/score_pairs.hpp"
#include "polychoric/polychoric.hpp"

namespace fenwold {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

polychoric::Thresholds CoreThresholds(ThresholdsFrom from) {
  switch (from) {
    case ThresholdsFrom::Item:
      return polychoric::Thresholds::Item;
    case ThresholdsFrom::Joint:
      return polychoric::Thresholds::Joint;
    case ThresholdsFrom::Pair:
      break;
  }
  return polychoric::Thresholds::Pair;
}

// The thresholds the core takes for an item (polychoric.hpp): finite,
// increasing, within its largest.
bool ValidItemThresholds(const double* t, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    if (!std::isfinite(t[k]) || std::fabs(t[k]) > polychoric::kLargestItemThreshold ||
        (k > 0 && !(t[k] > t[k - 1]))) {
      return false;
    }
  }
  return true;
}

PairMethod MethodOf(const PolychoricOptions& options) {
  PairMethod how;
  how.correct = options.correct;
  how.thresholds = CoreThresholds(options.thresholds);
  return how;
}

// The cases [first, last) coded and counted into `sums`; false when memory
// ran short, `tooMany` set for an item of too many categories.
// The calling thread's run polls `stop`; the others look at its flag.
bool CountRun(const std::int32_t* scores, std::size_t first, std::size_t last, std::size_t items,
              std::int32_t missing, CategoryCodes& codes, PairSums& sums, CallStop& stop,
              bool polls, bool& tooMany) {
  PlaneBuilder builder(
      PlaneBuilder::kTileBytes, [&sums](const PlaneTile& tile) { return sums.AddTile(tile); },
      &codes);
  std::vector<std::uint8_t> row(items);
  for (std::size_t c = first; c < last; ++c) {
    if (c % 4096 == 0 && (polls ? stop.Poll(c, last) : stop.stopped())) {
      return true;  // the caller sees the stop
    }
    const std::int32_t* values = scores + c * items;
    for (std::size_t i = 0; i < items; ++i) {
      row[i] = kMissingValue;
      if (values[i] != missing && !codes.Code(static_cast<std::uint32_t>(i), values[i], row[i])) {
        tooMany = true;  // counted; the case misses the item
        row[i] = kMissingValue;
      }
    }
    if (!builder.AddCase(row.data(), static_cast<std::uint32_t>(items))) {
      return false;
    }
  }
  return builder.FinishToSink();
}

}  // namespace

Status ComputePolychoricPairs(const std::int32_t* scores, std::size_t cases, std::size_t items,
                              std::int32_t missing, const PolychoricOptions& options,
                              PolychoricPairs& result, std::size_t* badItem) noexcept {
  result = PolychoricPairs{};
  const PairMethod how = MethodOf(options);
  if (!ValidPairMethod(how)) {
    return Status::InvalidOption;
  }
  if (const Status sizes = CheckScoreSizes(cases, items); sizes != Status::Ok) {
    return sizes;
  }
  CallStop stop(options.cancel, &options.poll);
  try {
    // Runs of cases on threads, each into sums of its own.
    CategoryCodes codes;
    const unsigned wanted = options.threads > 0 ? options.threads : AvailableProcessors();
    const std::size_t runs = std::max<std::size_t>(1,
                                                   std::min<std::size_t>(wanted, cases / 4096 + 1));
    std::vector<PairSums> sums(runs);
    std::vector<char> sound(runs, 1);
    std::vector<char> tooMany(runs, 0);
    const auto run = [&](std::size_t r, bool polls) {
      bool many = false;
      sound[r] = CountRun(scores, cases * r / runs, cases * (r + 1) / runs, items, missing, codes,
                          sums[r], stop, polls, many)
                     ? 1
                     : 0;
      tooMany[r] = many ? 1 : 0;
    };
    {
      std::vector<std::thread> threads;
      try {
        for (std::size_t r = 1; r < runs; ++r) {
          threads.emplace_back(run, r, false);
        }
      } catch (const std::exception&) {
        // No more threads: the runs not started are counted here.
      }
      run(0, true);
      for (std::size_t r = threads.size() + 1; r < runs; ++r) {
        run(r, true);
      }
      for (std::thread& thread : threads) {
        thread.join();
      }
    }
    if (stop.stopped()) {
      return Status::Cancelled;
    }
    if (std::find(sound.begin(), sound.end(), 0) != sound.end()) {
      return Status::OutOfMemory;
    }
    if (std::find(tooMany.begin(), tooMany.end(), 1) != tooMany.end()) {
      for (std::uint32_t i = 0; i < items; ++i) {
        if (codes.overflowed(i)) {
          if (badItem != nullptr) {
            *badItem = i;
          }
          break;
        }
      }
      return Status::TooManyCategories;
    }
    PairTables tables;
    if (!MergePairSums(sums, tables, &codes)) {
      return Status::OutOfMemory;
    }
    sums.clear();
    // Items past those any case had (no case, or trailing items never
    // scored) have no categories.
    if (tables.items < items) {
      const std::size_t known = tables.categoryStart.empty() ? 0 : tables.categoryStart.back();
      tables.categoryStart.resize(items + 1, known);
      tables.ones.resize(items, 0);
      tables.scored.resize(items, 0);
      std::vector<std::uint32_t> categories(items);
      for (std::uint32_t k = 0; k < items; ++k) {
        categories[k] =
            static_cast<std::uint32_t>(tables.categoryStart[k + 1] - tables.categoryStart[k]);
      }
      ContingencyTables wider = ContingencyTables::ItemPairs(categories);
      for (std::uint32_t i = 0; i < tables.items; ++i) {
        for (std::uint32_t j = i + 1; j < tables.items; ++j) {
          const TableView from = tables.counts.table(PairIndex(i, j, tables.items));
          std::copy(from.cells, from.cells + std::size_t{from.rows} * from.columns,
                    wider.cells(PairIndex(i, j, items)));
        }
      }
      tables.counts = std::move(wider);
      tables.items = static_cast<std::uint32_t>(items);
    }
    tables.cases = cases;
    const ItemThresholdSet itemThresholds = ItemThresholdsOf(tables);
    std::vector<EstimatedPair> estimates;
    PairThresholdSet pairThresholds;
    std::uint64_t total = tables.counts.size();
    if (!EstimateItemPairs(
            tables.counts, tables.items, how, &itemThresholds,
            options.threads > 0 ? options.threads : AvailableProcessors(), estimates,
            &pairThresholds, [&stop, total](std::size_t done) { stop.Poll(done, total); },
            stop.flag())) {
      return Status::Cancelled;
    }
    // Once more at the end, as ComputeTetrachoricPairs asks: a flag set
    // before a call with nothing to poll for (no case, no pair), or a hook
    // that said stop at the last table, still stops it.
    if (stop.Poll(total, total)) {
      return Status::Cancelled;
    }

    PolychoricPairs out;
    out.items = items;
    out.cases = cases;
    out.item.resize(items);
    for (std::uint32_t k = 0; k < items; ++k) {
      OrdinalItem& item = out.item[k];
      const std::size_t begin = tables.categoryStart[k];
      const std::size_t end = tables.categoryStart[k + 1];
      item.categories.assign(tables.categoryValue.begin() + static_cast<std::ptrdiff_t>(begin),
                             tables.categoryValue.begin() + static_cast<std::ptrdiff_t>(end));
      item.counts.assign(tables.categoryCount.begin() + static_cast<std::ptrdiff_t>(begin),
                         tables.categoryCount.begin() + static_cast<std::ptrdiff_t>(end));
      item.thresholds.assign(itemThresholds.of(k),
                             itemThresholds.of(k) + (end - begin > 0 ? end - begin - 1 : 0));
      item.scored = tables.scored[k];
    }
    out.tableStart.assign(tables.counts.size() + 1, 0);
    for (std::size_t p = 0; p < tables.counts.size(); ++p) {
      const TableView t = tables.counts.table(p);
      out.tableStart[p + 1] = out.tableStart[p] + std::size_t{t.rows} * t.columns;
    }
    out.cells = tables.counts.allCells();
    out.estimate.resize(estimates.size());
    for (std::size_t p = 0; p < estimates.size(); ++p) {
      out.estimate[p] = ReportedEstimate(estimates[p]);
    }
    out.rows = std::move(pairThresholds.rows);
    out.columns = std::move(pairThresholds.columns);
    out.thresholdStart = std::move(pairThresholds.start);
    out.thresholds = std::move(pairThresholds.values);
    result = std::move(out);
    return Status::Ok;
  } catch (const std::exception&) {
    result = PolychoricPairs{};
    return Status::OutOfMemory;
  }
}

Status EstimatePolychoricTable(std::size_t rows, std::size_t columns, const std::uint32_t* counts,
                               const PolychoricOptions& options, const double* itemThresholds1,
                               const double* itemThresholds2, TableEstimate& estimate) noexcept {
  estimate = TableEstimate{};
  estimate.estimate = PairEstimate{kNaN, kNaN, kNaN, kNaN, 0, PairStatus::ZeroMarginal};
  const PairMethod how = MethodOf(options);
  const bool items = how.thresholds == polychoric::Thresholds::Item;
  if (!ValidPairMethod(how) || rows < 2 || columns < 2 || rows > kMostOrdinalCategories ||
      columns > kMostOrdinalCategories || counts == nullptr ||
      (items && (itemThresholds1 == nullptr || itemThresholds2 == nullptr))) {
    return Status::InvalidOption;
  }
  // Region: items' thresholds the core refuses (which it would give as a
  // table of no coefficient, ZeroMarginal, with Ok): refused here.
  if (items && (!ValidItemThresholds(itemThresholds1, rows - 1) ||
                !ValidItemThresholds(itemThresholds2, columns - 1))) {
    return Status::InvalidOption;
  }
  try {
    const TableView table{static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(columns),
                          counts};
    TableThresholds thresholds;
    const EstimatedPair pair = EstimateTable(table, how, itemThresholds1, itemThresholds2,
                                             &thresholds);
    estimate.estimate = ReportedEstimate(pair);
    estimate.rows = thresholds.rows;
    estimate.columns = thresholds.columns;
    // (rows - 1 first: a table of 16 rows has all 15 thresholds, and
    // first + 16 would be past the end of the array.)
    if (thresholds.rows > 0) {
      estimate.thresholds1.assign(thresholds.first, thresholds.first + (thresholds.rows - 1));
    }
    if (thresholds.columns > 0) {
      estimate.thresholds2.assign(thresholds.second, thresholds.second + (thresholds.columns - 1));
    }
    return Status::Ok;
  } catch (const std::exception&) {
    return Status::OutOfMemory;
  }
}

std::vector<double> CorrelationMatrix(const PolychoricPairs& pairs) noexcept {
  TetrachoricPairs view;
  view.items = pairs.items;
  try {
    view.estimate = pairs.estimate;
  } catch (const std::exception&) {
    return {};
  }
  return CorrelationMatrix(view);
}

Status ReportPairs(const PolychoricPairs& pairs, const std::vector<std::string>& names,
                   const ReportOptions& options, PairReport& report) noexcept {
  report = PairReport{};
  const std::size_t n = pairs.items;
  if (n > 0xFFFFFFFFu || names.size() != n || pairs.item.size() != n ||
      pairs.estimate.size() != PairTotal(n) ||
      pairs.tableStart.size() != pairs.estimate.size() + 1) {
    return Status::InvalidValue;
  }
  try {
    std::vector<std::uint32_t> categories(n);
    std::vector<ReportedItem> items(n);
    for (std::size_t k = 0; k < n; ++k) {
      const OrdinalItem& item = pairs.item[k];
      categories[k] = static_cast<std::uint32_t>(item.categories.size());
      items[k] = {item.scored, item.categories.size() <= 1,
                  item.categories.size() == 1 ? item.categories[0] : 0};
    }
    ContingencyTables counts = ContingencyTables::ItemPairs(categories);
    if (counts.allCells().size() != pairs.cells.size()) {
      return Status::InvalidValue;
    }
    counts.allCells() = pairs.cells;
    std::vector<EstimatedPair> results(pairs.estimate.size());
    for (std::size_t p = 0; p < results.size(); ++p) {
      results[p].estimate = pairs.estimate[p];
    }
    report = ReportPairs(names, items, counts, results, options);
    return Status::Ok;
  } catch (const std::exception&) {
    report = PairReport{};
    return Status::OutOfMemory;
  }
}

}  // namespace fenwold
