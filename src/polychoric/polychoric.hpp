// SPDX-License-Identifier: MIT
// The polychoric correlation of one R x C table (2 <= R, C <= 16): the
// correlation of a standard bivariate normal cut at thresholds into the
// table's categories, by one of three estimands, with its standard error,
// the thresholds and the exact limits; and the thresholds of an item from
// its category counts.
//
// Definitions (the cells pi_ij(r) are the bivariate normal's rectangles
// between consecutive thresholds, L(r) = sum n_ij log pi_ij(r)):
// - Pair: thresholds from the table's own margins, a_i = Phi^-1(cumulative
//   row proportion), b_j likewise; r maximises L (the two-step estimate,
//   Olsson 1979).  A 2 x 2 table gives the exact tetrachoric method's
//   result (exact_tetrachoric.hpp) bit for bit.
// - Item: thresholds given (each item's own, from all its scored cases);
//   r maximises L with them fixed.  A row or column of zeros is a category
//   the pair lacks: it stays in L with count 0.
// - Joint: thresholds and r maximise L together (Olsson's maximum
//   likelihood); a 2 x 2 table is saturated and gives Pair's estimate.
// For Pair and Joint, rows and columns of zeros are left out first: the
// table estimated is the table of the observed categories, and its R - 1
// and C - 1 thresholds are returned.
//
// Limits and exact values.
// - Fewer than two observed rows or columns: no coefficient (ZeroMarginal).
// - Pair and Joint: if every two cells with counts, (i, j) and (k, l),
//   have (k - i)(l - j) >= 0 (a monotone staircase), r = +1; <= 0, r = -1
//   (Limit; a 2 x 2 table keeps the exact method's OneEmptyCell and
//   TwoEmptyCells).  n_ij N = n_i+ n_+j for every cell (decided in whole
//   numbers) gives exactly 0 (Independent).  Only these tables have no
//   interior maximum.
// - Item: L is maximised at r = +1 exactly when L(1) is finite and L rises
//   towards 1: every cell with a count overlaps, on the line x = y, the
//   rectangle of its two categories (the staircase against the items'
//   margins: pi_ij(1) > 0), and the score S(r) = dL/dr is positive as r
//   approaches 1.  With the thresholds fixed, the corner densities vanish
//   at r = 1 (but those with a_i = b_j, which grow as 1 / sqrt(1 - r)), and
//   S(r) is led there by the inner corners of least (a_i - b_j)^2:
//   S ~ sum phi2(a_i, b_j; r) c_ij with
//   c_ij = sum of +-n / pi(1) over the four cells about the corner, so the
//   sign of sum c_ij exp(-a_i b_j / 2) over those corners decides (the next
//   group of corners when they cancel).  r = -1 likewise on the table with
//   its rows reversed.  This takes S to change sign at most once in (0, 1)
//   once the table is oriented so that S(0) > 0 (L unimodal in r, as in
//   every table examined); a table that is not at a limit is solved inside
//   (-1, 1).  Whether it is at a limit thus depends on the counts, not
//   only on where they are: a cell far above its expectation beside an
//   empty one pulls L back from 1 (with thresholds from the table itself,
//   Pair's staircase rule and this one agree).  Independence gives exactly
//   0 when S(0) = 0 exactly: the counts are independent and one item's
//   thresholds are those of the pair's own margin (its normal scores then
//   have mean 0); with other thresholds an independent table is not at 0.
// - A maximum within 1e-30 of +-1, where r rounds to +-1, is given as +-1
//   with no standard error (Interior); no table of 32-bit counts was seen
//   to have one.
// - Transposing a table gives the same coefficient and standard error bit
//   for bit; reversing the rows or the columns (and the thresholds with
//   them, for Item) gives the negated coefficient and the same standard
//   error bit for bit.  A table that one of those reversals leaves
//   unchanged gives exactly 0.
//
// Correction: Options::correct = C in [0, 1] is added to every empty cell
// of the table of observed categories before it is estimated (Pair and
// Joint take their thresholds from the corrected table, Item keeps the
// items'); Estimate::corrected says it changed the table.  A table with a
// zero marginal is not corrected; a corrected table has no empty cell and
// so no limit, and (but for a fourfold one, which the exact method decides)
// is not tested for independence: its estimate is 0 to rounding then.
//
// Standard errors.
// - Pair: the delta method on the cell proportions p_kl = n_kl / N with
//   the thresholds' dependence on them:
//     se^2 = (sum p g^2 - (sum p g)^2) / N,
//     g_kl = -(u_kl + sum_{i>=k} Psi_a_i / phi(a_i)
//              + sum_{j>=l} Psi_b_j / phi(b_j)) / Psi_r,
//   u = pi'/pi, Psi(r; a, b) = sum p u and its partial derivatives at the
//   estimate (a 2 x 2 table: the exact method's).
// - Item: the same formula at the items' thresholds and the Item estimate,
//   the thresholds' dependence taken through the pair's own margins (for
//   complete data, where Item and Pair coincide, it is Pair's).
// - Joint: the square root of the r element of the inverse of the observed
//   information -d^2 L over the thresholds and r.
// None for a limit or a table without a coefficient.
//
// Method: polychoric.cpp (the exact cases, the canonical form of the
// eight symmetries, the orientation), two_step.hpp (the root of S by
// bracketed Newton steps in log(1 - r)), likelihood.hpp (the cells on a
// fast path of absolute accuracy, an off-diagonal one and a careful one of
// relative accuracy in logarithms, each cell where its rounding cannot
// move the root), cell_probability.hpp, normal_logs.hpp and joint.hpp.
//
// Accuracy (tests/polychoric; figures of the current build in
// tests/polychoric/README.md).  Goals: r within 1e-12 of the true
// maximiser, standard errors within 1e-9 relative.  Measured: on the 1500
// tables of tests/polychoric/data with their 40-digit values, r within
// 5.8e-15 (RMS 2.9e-16) and the two-step se within 3.3e-10 relative; the
// joint r within 4.4e-16 and its se within 3.8e-11 (860 tables); on
// fourteen extreme tables against mpmath (a count of 1 beside 4e9,
// categories of proportion 1e-9, 1 - |r| down to 1e-8, 16 x 16, item and
// joint estimates) within the same goals.  The se of a near-staircase is
// nearly as sensitive to the rounding of its inputs as the goal allows:
// one unit in the last place of one threshold moves that of the worst
// public table (1 - r = 1e-6) by 1e-9 relative.
//
// Faults: none are raised; an input outside the contract gives
// InvalidInput with NaN results.  No floating-point exception (invalid,
// division by zero, overflow) for any input; every iteration is bounded.
// Allocation-free (up to about 100 KiB of stack for Pair and Item, 150 KiB
// for Joint); safe to call from many threads at once.
#ifndef FENWOLD_POLYCHORIC_POLYCHORIC_HPP
#define FENWOLD_POLYCHORIC_POLYCHORIC_HPP

#include <cstdint>

namespace fenwold::polychoric {

constexpr int kMaximumCategories = 16;
constexpr int kMaximumThresholds = kMaximumCategories - 1;
// Item thresholds beyond this are refused: no item of fewer than 2^64
// cases has one beyond 9.4, and within it every probability, ratio and
// product of the estimate and its standard error stays far inside the
// range of doubles.
constexpr double kLargestItemThreshold = 12.0;

enum class Thresholds : std::uint8_t { Pair, Item, Joint };

enum class Outcome : std::uint8_t {
  Interior,       // a maximum inside (-1, 1), with its standard error
  Independent,    // exactly 0 by independence, with its standard error
  Limit,          // +1 or -1 (see above), no standard error
  OneEmptyCell,   // a 2 x 2 table (Pair, Joint) with one empty cell: +-1
  TwoEmptyCells,  // a 2 x 2 table (Pair, Joint) with an empty diagonal: +-1
  ZeroMarginal,   // fewer than two observed rows or columns: no coefficient
  InvalidInput,   // outside the contract: nothing
};

// Counts row by row: rows are the first item's categories, columns the
// second's; rows of zeros and columns of zeros are allowed.
struct Table {
  int rows;
  int columns;
  const std::uint32_t* counts;
};

struct Options {
  Thresholds thresholds = Thresholds::Pair;
  double correct = 0.0;  // added to each empty cell, 0 <= correct <= 1
  // Item only: the rows - 1 and columns - 1 thresholds of the two items,
  // finite, increasing, each within +-12 (no item of fewer than 2^64
  // cases has one beyond 9.4).
  const double* itemThresholds1 = nullptr;
  const double* itemThresholds2 = nullptr;
};

// Fields that do not apply are NaN (r for ZeroMarginal and InvalidInput;
// se for the limits too).  rows and columns: the table estimated (Pair,
// Joint: the observed categories; Item: the table as given); thresholds1
// its rows - 1 thresholds of the first item, thresholds2 the columns - 1 of
// the second (Pair: from the table's margins; Item: the items'; Joint: the
// estimated), the rest NaN.
struct Estimate {
  double r;
  double se;
  int rows;
  int columns;
  double thresholds1[kMaximumThresholds];
  double thresholds2[kMaximumThresholds];
  Outcome outcome;
  bool corrected;
};

Estimate EstimatePolychoric(const Table& table, const Options& options) noexcept;

// An item's thresholds from its category counts (categories 2..16, in
// order, each count positive for a category the item has):
// out[k - 1] = Phi^-1(cumulative_k / n), k = 1 .. categories - 1, computed
// from the smaller side so that reversing the categories negates every
// threshold bit for bit.  A zero count repeats the threshold before it (or
// gives -inf / +inf at an end); invalid arguments give NaN.
void ItemThresholds(const std::uint64_t* categoryCounts, int categories, double* out) noexcept;

}  // namespace fenwold::polychoric

#endif
