// SPDX-License-Identifier: MIT
// Independent references for the tests of the normal functions: computed
// from the C library's long double erfcl and expl, never from the core.
#ifndef FENWOLD_TESTS_NORMAL_INDEPENDENT_NORMAL_HPP
#define FENWOLD_TESTS_NORMAL_INDEPENDENT_NORMAL_HPP

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace fenwold_test {

constexpr long double kPi = 3.141592653589793238462643383279502884L;

// Phi(z) = P(Z <= z) = erfc(-z/sqrt 2)/2 in long double.
inline long double Phi(long double z) { return 0.5L * erfcl(-z / sqrtl(2.0L)); }

// The standard normal density in long double.
inline long double Density(long double z) { return expl(-0.5L * z * z) / sqrtl(2.0L * kPi); }

// Distance in units in the last place between two finite doubles of the
// same sign (0 when equal).
inline std::int64_t UlpDistance(double a, double b) {
  std::int64_t ia = 0;
  std::int64_t ib = 0;
  std::memcpy(&ia, &a, sizeof ia);
  std::memcpy(&ib, &b, sizeof ib);
  if (ia < 0) ia = std::numeric_limits<std::int64_t>::min() - ia;
  if (ib < 0) ib = std::numeric_limits<std::int64_t>::min() - ib;
  return ia > ib ? ia - ib : ib - ia;
}

inline std::uint64_t Bits(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// A measured figure for RecordProperty, in scientific notation.
inline std::string Sci(long double value, int digits = 3) {
  char text[48];
  static_cast<void>(std::snprintf(text, sizeof text, "%.*Lg", digits, value));
  return text;
}

}  // namespace fenwold_test

#endif
