// SPDX-License-Identifier: MIT
// The influences of each case on the statistics of weighted least squares
// for ordinal items: the items' thresholds and the correlations estimated
// with those thresholds fixed (two-stage polychoric or tetrachoric), in the
// form lavaan takes for its own, as lookup tables by category (a case's
// influence depends on its categories alone).
//
// For complete cases n = 1..N, item i with K_i categories (codes 0..K_i-1
// in value order), thresholds tau_ik (k = 0..K_i-2, the boundary between
// codes k and k + 1) and cumulative proportions F_ik:
//   psi(tau_ik | c) = ([c <= k] - F_ik) / phi(tau_ik);
// for a pair (i, j) with table proportions p_ab = n_ab / N, cell
// probabilities pi_ab at (r_ij, tau), u_ab = (d pi_ab / dr) / pi_ab:
//   psi(r_ij | a, b) = (u_ab - sum_k H_ik psi(tau_ik | a)
//                            - sum_l H_jl psi(tau_jl | b)) / I_rr,
//   I_rr = sum_ab p_ab u_ab^2,
//   H_ik = sum_ab p_ab u_ab (d pi_ab / d tau_ik) / pi_ab,
// the outer-product form of the two-stage estimator's linearisation.  NACOV
// = (1/N) sum_n psi_n psi_n' (nacov.hpp) is then lavaan's gamma.
//
// Method: each cell's log pi with relative accuracy (rectangle.hpp), and
// every ratio to pi from logarithms: d pi / dr is the four corner densities
// with their signs (Plackett's identity), d pi / d tau_ik the density at
// the threshold times the conditional probability of the other item's
// category there; nothing underflows however small a cell.  F_ik and
// 1 - F_ik come from the counts (so every psi has mean 0 over the cases to
// rounding); tau_ik and r_ij as the caller gives them.  The pairs are
// computed on the threads asked for.
//
// Accuracy: each lookup to about 1e-13 relative where its cells have
// probabilities with that accuracy (rectangle.hpp); tests/acov compares the
// NACOV they make with lavaan's gamma.
//
// Limits and cells without cases:
// - A pair at a limit (|r| = 1) has no influence: the estimate sits on the
//   boundary, where the linearisation does not hold.  Its lookups are 0 and
//   its status Limit; nacov.hpp writes NaN in its statistic's row and
//   column of NACOV and in its diagonal element, so that the caller can say
//   so (lavaan, given such data, moves the estimate inside, to 0.995, with
//   a warning; a front end may do likewise, or refuse).  A pair whose
//   information I_rr is 0 or not finite likewise (NoInformation).
// - A cell with count 0 and probability > 0 has its psi like any other.
// - A cell of probability 0 (its row or column a category that no complete
//   case has: two equal thresholds) can have no case; its psi is 0.
//
// Faults (returned; nothing is printed): see Fault.
#ifndef FENWOLD_ACOV_INFLUENCES_HPP
#define FENWOLD_ACOV_INFLUENCES_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fenwold::acov {

enum class Fault : std::uint8_t {
  None,
  NoItems,                // no item
  BadCategories,          // an item with fewer than 2 or more than 256 categories
  BadThresholds,          // not K - 1 of them, not finite, or descending
  BadCounts,              // not K counts, or totals that differ between items
  NoCases,                // N = 0
  PairsMissing,           // not one table for every pair i < j
  InconsistentTable,      // a table's row or column sums are not its items' counts
  BadCorrelation,         // NaN, or |r| > 1
  OutOfMemory,            // an allocation failed
  TooLarge,               // the matrix has more elements than memory can address
  CodeOutOfRange,         // a case's code is not one of its item's categories
  CasesDifferFromTables,  // the cases added are not those the tables counted
  Finished,               // the accumulator has given its matrix already
};

// One item: its categories' counts among the complete cases and its
// K - 1 thresholds, Phi^-1 of the cumulative proportions of those counts.
struct ItemStatistics {
  std::vector<std::uint64_t> counts;
  std::vector<double> thresholds;
};

// One pair i < j: its K_i x K_j table of the complete cases (row-major,
// item i the rows) and its correlation, estimated with the items'
// thresholds fixed.
struct PairStatistics {
  const std::uint32_t* cells = nullptr;
  double correlation = 0.0;
};

enum class PairStatus : std::uint8_t {
  Interior,       // |r| < 1, with its influences
  Limit,          // |r| = 1: no influence (its NACOV row is NaN)
  NoInformation,  // I_rr = 0 or not finite: no influence (likewise)
};

class Influences {
 public:
  // The influences of p items and their p (p - 1) / 2 pairs, in the
  // engine's order (0,1), (0,2), ..., (0,p-1), (1,2), ...: lavaan's order of
  // the correlations r_21, r_31, ..., r_p1, r_32, ...  Computed on
  // `threads` threads.  On a fault `out` is left empty.
  static Fault Compute(const std::vector<ItemStatistics>& items,
                       const std::vector<PairStatistics>& pairs, int threads,
                       Influences& out) noexcept;

  std::size_t items() const { return categories_.size(); }
  std::size_t pairs() const { return pairStatus_.size(); }
  // q: the thresholds of every item, then the pairs.
  std::size_t statistics() const { return statisticItems_.size(); }
  std::uint64_t cases() const { return cases_; }
  int categories(std::size_t item) const { return categories_[item]; }
  // The category counts of an item, as given.
  const std::vector<std::uint64_t>& counts(std::size_t item) const { return counts_[item]; }

  // The statistic of threshold k of an item, and of a pair.
  std::size_t ThresholdStatistic(std::size_t item, int k) const {
    return firstThreshold_[item] + static_cast<std::size_t>(k);
  }
  std::size_t PairStatistic(std::size_t pair) const { return thresholdCount_ + pair; }
  PairStatus pairStatus(std::size_t pair) const { return pairStatus_[pair]; }

  // Statistic s's lookup: for a threshold of item i, K_i values by code;
  // for a pair (i, j), K_i x K_j values by (code of i) * K_j + code of j.
  const double* Lookup(std::size_t s) const { return lookups_.data() + lookupOffsets_[s]; }
  // The items whose codes index statistic s's lookup (the same item twice
  // for a threshold).
  std::uint32_t FirstItem(std::size_t s) const { return statisticItems_[s].first; }
  std::uint32_t SecondItem(std::size_t s) const { return statisticItems_[s].second; }
  // Whether statistic s has an influence (false for a pair at a limit or
  // without information: its NACOV row and column are NaN).
  bool HasInfluence(std::size_t s) const { return hasInfluence_[s] != 0; }

  // The diagonal of NACOV, (1/N) sum_n psi_n(s)^2, from the tables (a
  // threshold's from its item's counts, a pair's from its table): O(q K^2)
  // time, no pass over the cases; NaN for a statistic without influence.
  const std::vector<double>& Diagonal() const { return diagonal_; }

 private:
  struct ItemsOf {
    std::uint32_t first;
    std::uint32_t second;
  };

  std::uint64_t cases_ = 0;
  std::size_t thresholdCount_ = 0;
  std::vector<int> categories_;
  std::vector<std::vector<std::uint64_t>> counts_;
  std::vector<std::size_t> firstThreshold_;
  std::vector<PairStatus> pairStatus_;
  std::vector<ItemsOf> statisticItems_;
  std::vector<std::size_t> lookupOffsets_;
  std::vector<double> lookups_;
  std::vector<unsigned char> hasInfluence_;
  std::vector<double> diagonal_;
};

}  // namespace fenwold::acov

#endif
