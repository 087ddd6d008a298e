// SPDX-License-Identifier: MIT
// The library's statistics for weighted least squares (fenwold/acov.hpp):
// the complete cases taken out, their pairs estimated with the items'
// thresholds (ComputePolychoricPairs), each case's influences by category
// (acov/influences.hpp) and NACOV accumulated over the cases in blocks
// (acov/nacov.hpp), or its diagonal from the tables alone.
//
// No exception leaves a call: memory running short is OutOfMemory.  The
// cancel flag and the poll hook are asked by the estimation and between
// the blocks of cases.
#include <algorithm>
#include <exception>
#include <limits>

#include "acov/influences.hpp"
#include "acov/nacov.hpp"
#include "engine/parallel_runs.hpp"
#include "fenwold/acov.hpp"
#include "fenwold/polychoric.hpp"
#include "library/score_pairs.hpp"

namespace fenwold {
namespace {

constexpr std::size_t kCasesPerBlock = 4096;

}  // namespace

std::uint64_t AcovStatistics(const std::vector<int>& categories) noexcept {
  return acov::StatisticCount(categories);
}

std::uint64_t AcovBytes(std::uint64_t statistics, std::uint64_t items, unsigned threads) noexcept {
  return acov::NacovBytes(statistics, items, static_cast<int>(threads == 0 ? 1 : threads));
}

Status ComputeAcov(const std::int32_t* scores, std::size_t cases, std::size_t items,
                   std::int32_t missing, const PolychoricOptions& options, bool diagonalOnly,
                   AcovResult& result, std::size_t* badItem) noexcept {
  result = AcovResult{};
  if (options.thresholds != ThresholdsFrom::Item) {
    return Status::InvalidOption;
  }
  if (const Status sizes = CheckScoreSizes(cases, items); sizes != Status::Ok) {
    return sizes;
  }
  try {
    // The complete cases: the scores themselves when every case is (no
    // copy), else a copy of those that are.
    std::uint64_t leftOut = 0;
    for (std::size_t c = 0; c < cases; ++c) {
      const std::int32_t* row = scores + c * items;
      leftOut += std::find(row, row + items, missing) != row + items ? 1 : 0;
    }
    std::vector<std::int32_t> copied;
    if (leftOut > 0) {
      copied.reserve((cases - leftOut) * items);
      for (std::size_t c = 0; c < cases; ++c) {
        const std::int32_t* row = scores + c * items;
        if (std::find(row, row + items, missing) == row + items) {
          copied.insert(copied.end(), row, row + items);
        }
      }
    }
    const std::int32_t* complete = leftOut > 0 ? copied.data() : scores;
    const std::size_t completeCases = items == 0 ? 0 : static_cast<std::size_t>(cases - leftOut);
    if (completeCases == 0) {
      if (badItem != nullptr) {
        *badItem = items;
      }
      return Status::InvalidValue;
    }
    AcovResult out;
    out.items = items;
    out.cases = completeCases;
    out.leftOut = leftOut;
    const Status estimated = ComputePolychoricPairs(complete, completeCases, items, missing,
                                                    options, out.pairs, badItem);
    if (estimated != Status::Ok) {
      return estimated;
    }
    // The influences: every item of at least two categories.
    std::vector<acov::ItemStatistics> itemStatistics(items);
    for (std::size_t i = 0; i < items; ++i) {
      const OrdinalItem& item = out.pairs.item[i];
      if (item.categories.size() < 2) {
        if (badItem != nullptr) {
          *badItem = i;
        }
        return Status::InvalidValue;
      }
      itemStatistics[i].counts = item.counts;
      itemStatistics[i].thresholds = item.thresholds;
    }
    std::vector<acov::PairStatistics> pairStatistics(out.pairs.estimate.size());
    for (std::size_t p = 0; p < pairStatistics.size(); ++p) {
      pairStatistics[p].cells = out.pairs.cells.data() + out.pairs.tableStart[p];
      pairStatistics[p].correlation = out.pairs.estimate[p].r;
    }
    const unsigned threads = options.threads > 0 ? options.threads : AvailableProcessors();
    acov::Influences influences;
    switch (acov::Influences::Compute(itemStatistics, pairStatistics, static_cast<int>(threads),
                                      influences)) {
      case acov::Fault::None:
        break;
      case acov::Fault::OutOfMemory:
      case acov::Fault::TooLarge:
        return Status::OutOfMemory;
      default:
        return Status::InvalidValue;  // (not from these tables and estimates)
    }
    // The statistics and their values, in lavaan's order.
    const std::size_t q = influences.statistics();
    out.statistic.reserve(q);
    out.estimate.reserve(q);
    for (std::uint32_t i = 0; i < items; ++i) {
      const std::vector<double>& thresholds = out.pairs.item[i].thresholds;
      for (std::uint32_t k = 0; k < thresholds.size(); ++k) {
        out.statistic.push_back({false, i, k + 1});
        out.estimate.push_back(thresholds[k]);
      }
    }
    for (std::uint32_t i = 0; i < items; ++i) {
      for (std::uint32_t j = i + 1; j < items; ++j) {
        out.statistic.push_back({true, i, j});
        out.estimate.push_back(out.pairs.estimate[PairIndex(i, j, items)].r);
      }
    }
    if (diagonalOnly) {
      out.nacov = influences.Diagonal();
      result = std::move(out);
      return Status::Ok;
    }
    // NACOV over the cases, their codes the places of their values among
    // their items' categories, a block at a time.
    CallStop stop(options.cancel, &options.poll);
    acov::NacovOptions nacovOptions;
    nacovOptions.threads = static_cast<int>(threads);
    acov::NacovAccumulator accumulator(influences, nacovOptions);
    if (accumulator.fault() != acov::Fault::None) {
      return accumulator.fault() == acov::Fault::TooLarge ? Status::TooManyItems
                                                          : Status::OutOfMemory;
    }
    std::vector<std::uint8_t> codes(kCasesPerBlock * items);
    for (std::size_t first = 0; first < completeCases; first += kCasesPerBlock) {
      if (stop.Poll(first, completeCases)) {
        return Status::Cancelled;
      }
      const std::size_t block = std::min(kCasesPerBlock, completeCases - first);
      for (std::size_t c = 0; c < block; ++c) {
        const std::int32_t* row = complete + (first + c) * items;
        for (std::size_t i = 0; i < items; ++i) {
          const std::vector<std::int64_t>& categories = out.pairs.item[i].categories;
          codes[c * items + i] = static_cast<std::uint8_t>(
              std::lower_bound(categories.begin(), categories.end(), row[i]) - categories.begin());
        }
      }
      if (accumulator.Add(codes.data(), block) != acov::Fault::None) {
        return accumulator.fault() == acov::Fault::OutOfMemory ? Status::OutOfMemory
                                                               : Status::InvalidValue;
      }
    }
    if (accumulator.Finish(out.nacov) != acov::Fault::None) {
      return Status::OutOfMemory;
    }
    result = std::move(out);
    return Status::Ok;
  } catch (const std::exception&) {
    result = AcovResult{};
    return Status::OutOfMemory;
  }
}

}  // namespace fenwold
