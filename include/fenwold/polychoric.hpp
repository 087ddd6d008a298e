// SPDX-License-Identifier: MIT
// Polychoric correlations of ordinal items: every pair of a table of
// integer scores (each item's distinct values its ordered categories, at
// most 16), its R x C table, coefficient, standard error, thresholds and
// status; the items' thresholds; one R x C table on its own.  0/1 items are
// the two-category case: their coefficients are those of
// ComputeTetrachoricPairs, bit for bit.
//
// Whose thresholds a pair's coefficient is estimated with:
//   Pair:  the pair's own table's (the two-step estimate; a category no
//          case of the pair has is left out of its table);
//   Item:  each item's own, from all its scored cases (the same as Pair for
//          complete data);
//   Joint: estimated with the coefficient (maximum likelihood; its standard
//          error from the inverse observed information).
// Each within 1e-12 of its true maximiser; standard errors within 1e-9
// relative.  No call throws: every fault, out of memory included, is a
// returned status.
#ifndef FENWOLD_PUBLIC_POLYCHORIC_HPP
#define FENWOLD_PUBLIC_POLYCHORIC_HPP

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fenwold/report.hpp"
#include "fenwold/tetrachoric.hpp"

namespace fenwold {

// The most categories an ordinal item may have.
constexpr std::size_t kMostOrdinalCategories = 16;

enum class ThresholdsFrom : std::uint8_t { Pair, Item, Joint };

struct PolychoricOptions {
  ThresholdsFrom thresholds = ThresholdsFrom::Pair;
  // Added to each empty cell of a pair's table of observed categories
  // before it is estimated (0, or from kSmallestCorrection to 1): with Pair
  // and Joint the thresholds come from the corrected table.
  double correct = 0.0;
  unsigned threads = 0;  // 0: the processors available; the results are the same
  const std::atomic<bool>* cancel = nullptr;
  PollHook poll;  // as EstimateOptions::poll
};

// One ordinal item over all its scored cases.
struct OrdinalItem {
  std::vector<std::int64_t> categories;  // its distinct values, increasing
  std::vector<std::uint64_t> counts;     // its cases in each
  std::vector<double> thresholds;        // Phi^-1 of the cumulative proportions, K - 1 of them
  std::uint64_t scored = 0;
};

// Every pair (i, j), i < j, at PairIndex(i, j, items).
struct PolychoricPairs {
  std::size_t items = 0;
  std::uint64_t cases = 0;
  std::vector<OrdinalItem> item;
  // Pair p's table: item i's categories (rows) by item j's (columns), every
  // category each item has (a row or column of zeros where the pair's cases
  // lack it), row-major at cells[tableStart[p]].
  std::vector<std::size_t> tableStart;
  std::vector<std::uint32_t> cells;
  // r, se, n and status; threshold1 and threshold2 the first threshold of
  // each item in the table as estimated (NaN where there is none).
  std::vector<PairEstimate> estimate;
  // The table as estimated: rows[p] x columns[p] (the pair's observed
  // categories; with ThresholdsFrom::Item the items' categories) and its
  // thresholds at thresholds[thresholdStart[p]]: rows - 1 of the first
  // item, then columns - 1 of the second.
  std::vector<std::uint8_t> rows;
  std::vector<std::uint8_t> columns;
  std::vector<std::size_t> thresholdStart;
  std::vector<double> thresholds;
};

// Every pair of the cases x items table `scores` (case c, item i at
// scores[c * items + i]): `missing` marks a missing score, any other value
// is a category of its item.  InvalidOption for a bad correction;
// TooManyCategories for an item of more than kMostOrdinalCategories distinct
// values (`badItem`, when not null, gets the first such item);
// TooManyCases, TooManyItems, OutOfMemory, Cancelled as
// ComputeTetrachoricPairs.
Status ComputePolychoricPairs(const std::int32_t* scores, std::size_t cases, std::size_t items,
                              std::int32_t missing, const PolychoricOptions& options,
                              PolychoricPairs& result, std::size_t* badItem = nullptr) noexcept;

// One table on its own: `rows` x `columns` counts (2 to 16 each) row by
// row; with ThresholdsFrom::Item the two items' thresholds (rows - 1 and
// columns - 1 of them, finite, increasing, each within +-12: no item of
// fewer than 2^64 cases has one beyond 9.4).  The estimate's rows, columns
// and thresholds are those of the table as estimated.  InvalidOption (the
// estimate reset) for sizes, counts, thresholds or a correction outside
// these.
struct TableEstimate {
  PairEstimate estimate{};
  std::size_t rows = 0;
  std::size_t columns = 0;
  std::vector<double> thresholds1;
  std::vector<double> thresholds2;
};
Status EstimatePolychoricTable(std::size_t rows, std::size_t columns, const std::uint32_t* counts,
                               const PolychoricOptions& options, const double* itemThresholds1,
                               const double* itemThresholds2, TableEstimate& estimate) noexcept;

// The full symmetric matrix of the coefficients, as for tetrachoric pairs.
std::vector<double> CorrelationMatrix(const PolychoricPairs& pairs) noexcept;

// The report of the pairs, as for tetrachoric pairs (a larger table shown
// row by row, "(table 5 0 2/3 9 1)"; a table at a limit a warning).
Status ReportPairs(const PolychoricPairs& pairs, const std::vector<std::string>& names,
                   const ReportOptions& options, PairReport& report) noexcept;

}  // namespace fenwold

#endif
