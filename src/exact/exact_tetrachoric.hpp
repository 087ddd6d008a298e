// SPDX-License-Identifier: MIT
// The tetrachoric coefficient of one fourfold table by the exact method:
// the r in (-1, 1) with Phi2(h, k; r) = n00 / N, k and h the normal
// quantiles of the first and second item's proportion of 0, with its
// delta-method standard error, the two thresholds and the exact limits.
//
// Accuracy: within 1e-12 of the true root for every table of counts below
// 2^32 with non-zero marginals, and of such counts with a correction of
// 1e-9 to 1 in the empty cells; the standard error within 1e-9 relative
// (measured on 3000 tables with 40-digit values: r within 6e-16, se within
// 1.6e-14, the values' own 15 digits; on 18 tables whose r lies within
// 1e-4 to 1e-19 of +-1 or that carry the correction 1e-9, against mpmath
// at 50 digits: r within 1.5e-16, se within 3.3e-15; tests/exact).  The
// eight reflections of a table (rows swapped, columns swapped, transposed,
// and their products) give the reflected coefficient bit for bit, and the
// same standard error.  No floating-point exception (invalid, division by
// zero, overflow) for any input.  The iteration always ends (at most 100
// steps, bracketed).
#ifndef FENWOLD_EXACT_EXACT_TETRACHORIC_HPP
#define FENWOLD_EXACT_EXACT_TETRACHORIC_HPP

#include <cstdint>

namespace fenwold::exact {

enum class ExactOutcome : std::uint8_t {
  Interior,       // a root in (-1, 1), with its standard error
  Independent,    // n00 n11 = n01 n10: r is exactly 0, with its standard error
  OneEmptyCell,   // exactly one empty cell: +1 (n01 or n10), -1 (n00 or n11)
  TwoEmptyCells,  // n01 = n10 = 0: +1; n00 = n11 = 0: -1
  ZeroMarginal,   // a row or column of the table is empty: no coefficient
  InvalidCounts,  // a count is negative, infinite or NaN: nothing
};

// Fields that do not apply are NaN: r for ZeroMarginal; se for the limits
// and ZeroMarginal; a threshold whose item has an empty marginal.  All are
// NaN for InvalidCounts.
struct ExactEstimate {
  double r;
  double se;
  double threshold1;  // k = Phi^-1((n00 + n01) / N), the first item's
  double threshold2;  // h = Phi^-1((n00 + n10) / N), the second item's
  ExactOutcome outcome;
};

// The estimate of the table (n00, n01, n10, n11): n00 is "both 0", the
// first digit the first item's value.  The counts are non-negative whole
// numbers below 2^32, or such counts with a correction from 1e-9 to 1
// (kSmallestCorrection; the engine refuses smaller ones) added to the empty
// cells; the limits and the sign of n00 n11 - n01 n10 are decided exactly
// on them.  (Cells far below 1e-9 are outside the contract: their products
// underflow and the estimate is the limit's.)
ExactEstimate EstimateExact(double n00, double n01, double n10, double n11) noexcept;

}  // namespace fenwold::exact

#endif
