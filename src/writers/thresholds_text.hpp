// SPDX-License-Identifier: MIT
// The thresholds format: every item's thresholds from all its scored cases,
// as psych's tau and lavaan's sample thresholds hold them, one CSV row per
// item and category boundary:
//
//   item,k,category,n,cumulative,threshold
//
// k = 1 .. K - 1 for an item of K categories; category the value at or
// below which `cumulative` counts the item's scored cases (n of them);
// threshold Phi^-1(cumulative / n) in the shortest form that reads back to
// the same double.  An item with fewer than two categories has no row.
// LF line ends, a header row, names quoted as in the CSV matrix.  Faults:
// none but memory running short (std::bad_alloc).
#ifndef FENWOLD_WRITERS_THRESHOLDS_TEXT_HPP
#define FENWOLD_WRITERS_THRESHOLDS_TEXT_HPP

#include <string>
#include <vector>

#include "engine/pair_estimates.hpp"
#include "engine/pair_sums.hpp"

namespace fenwold {

std::string ThresholdsText(const std::vector<std::string>& names, const PairTables& tables,
                           const ItemThresholdSet& thresholds);

}  // namespace fenwold

#endif
