// SPDX-License-Identifier: MIT
// The statistics of weighted least squares for factor models and SEM on
// ordinal (and 0/1) items, as lavaan takes them instead of raw data: the
// items' thresholds, the correlations estimated with those thresholds
// fixed, and NACOV, N times their asymptotic covariance matrix (lavaan's
// gamma), over the complete cases.
//
// The statistics, in lavaan's order: the thresholds of item 1, item 2, ...
// (K - 1 each), then the correlations r_21, r_31, ..., r_p1, r_32, ... (the
// lower triangle column by column: pair (i, j), i < j, at PairIndex).  A
// case's influence on each is lavaan's (the outer-product form of the
// two-stage estimator's linearisation); NACOV = (1/N) sum of their outer
// products, within 1e-9 of each row's largest element.  No call throws.
#ifndef FENWOLD_PUBLIC_ACOV_HPP
#define FENWOLD_PUBLIC_ACOV_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fenwold/polychoric.hpp"
#include "fenwold/tetrachoric.hpp"

namespace fenwold {

// One statistic: a threshold (item `item`, its k-th boundary, k from 1) or
// a correlation (items `item` < `other`).
struct AcovStatistic {
  bool correlation = false;
  std::uint32_t item = 0;
  std::uint32_t other = 0;  // the correlation's second item, or the threshold's k
};

struct AcovResult {
  std::size_t items = 0;
  std::uint64_t cases = 0;               // the complete cases the statistics are of
  std::uint64_t leftOut = 0;             // the cases with a missing score, left out
  std::vector<AcovStatistic> statistic;  // q of them, in lavaan's order
  std::vector<double> estimate;          // their values
  // NACOV (q x q, row-major, symmetric), or with `diagonalOnly` its
  // diagonal (q).  NaN in the row and column of a correlation at a limit
  // (|r| = 1: no influence) or without information.
  std::vector<double> nacov;
  PolychoricPairs pairs;  // the complete cases' pairs, with the items' thresholds
};

// The statistics of the cases x items table `scores` (as
// ComputePolychoricPairs takes it; `options.thresholds` must be
// ThresholdsFrom::Item, else InvalidOption), over its complete cases.
// InvalidValue, with `badItem` set, for an item with fewer than two
// categories among the complete cases; InvalidValue (badItem = items) when
// no case is complete; TooManyItems when NACOV of so many statistics cannot
// be held; TooManyCategories, OutOfMemory, Cancelled as
// ComputePolychoricPairs.
Status ComputeAcov(const std::int32_t* scores, std::size_t cases, std::size_t items,
                   std::int32_t missing, const PolychoricOptions& options, bool diagonalOnly,
                   AcovResult& result, std::size_t* badItem = nullptr) noexcept;

// The number of statistics of items of these category counts (sum of K - 1,
// plus p (p - 1) / 2), and the bytes NACOV of them needs while it is
// computed (UINT64_MAX past 64 bits): for a check before the data are read.
std::uint64_t AcovStatistics(const std::vector<int>& categories) noexcept;
std::uint64_t AcovBytes(std::uint64_t statistics, std::uint64_t items, unsigned threads) noexcept;

}  // namespace fenwold

#endif
