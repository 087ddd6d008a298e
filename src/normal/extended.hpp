// SPDX-License-Identifier: MIT
// Extended-precision arithmetic conventions of the numerical core.
//
// Every quantity the methods store is a double.  Each right-hand side is
// evaluated in the x87 80-bit format (64-bit significand, round to nearest
// even) with every operand widened first, and rounded to double exactly once,
// at the assignment.  RoundToDouble is that one rounding; the core is
// compiled with -Wfloat-conversion -Werror so no other narrowing can hide.
// Integers widen straight to extended, never through a double, so that
// every 64-bit count stays exact.
#ifndef FENWOLD_NORMAL_EXTENDED_HPP
#define FENWOLD_NORMAL_EXTENDED_HPP

#include <limits>
#include <type_traits>

namespace fenwold {

static_assert(std::numeric_limits<long double>::digits == 64,
              "the numerical core needs the 80-bit extended format for long double");
static_assert(std::numeric_limits<double>::is_iec559, "double must be IEEE binary64");

using Extended = long double;

// Widens a stored double for use as an operand (exact).
inline Extended Ext(double value) { return static_cast<Extended>(value); }

// Widens a count or a counter (exact for every integer of up to 64 bits).
template <typename Integer, typename = std::enable_if_t<std::is_integral_v<Integer>>>
inline Extended Ext(Integer value) {
  return static_cast<Extended>(value);
}

// The single rounding of an extended expression to the stored double.
inline double RoundToDouble(Extended value) { return static_cast<double>(value); }

// 2*pi to the 64-bit significand of the extended format.
constexpr Extended kTwoPi = 6.283185307179586476925286766559L;

}  // namespace fenwold

#endif
