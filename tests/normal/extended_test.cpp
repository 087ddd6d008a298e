// SPDX-License-Identifier: MIT
// Tests of the widening of integers: they reach the extended format exactly,
// without a detour through a double.
#include <gtest/gtest.h>

#include <cstdint>

#include "normal/extended.hpp"

namespace {

using fenwold::Ext;

// Each value minus a part that a double holds exactly leaves a remainder
// that a double would have lost (2^53 + 1 and above).
TEST(Extended, IntegersWidenExactly) {
  struct Case {
    std::uint64_t value;
    long double high;  // exact in a double
    long double low;   // value - high
  };
  const Case cases[] = {
      {0xffffffffu, 4294967295.0L, 0.0L},
      {(std::uint64_t{1} << 53) + 1, 9007199254740992.0L, 1.0L},
      {(std::uint64_t{1} << 34) - 3, 17179869181.0L, 0.0L},
      // (2^32 - 1)^2, the largest product of two 32-bit counts.
      {0xfffffffe00000001u, 18446744065119617024.0L, 1.0L},
      {0xffffffffffffffffu, 18446744073709549568.0L, 2047.0L},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ext(c.value) - c.high, c.low) << c.value;
  }
  EXPECT_EQ(Ext(std::uint32_t{0xffffffffu}), 4294967295.0L);
  EXPECT_EQ(Ext(std::int16_t{-32768}), -32768.0L);
  EXPECT_EQ(Ext(std::int64_t{-9007199254740993}) + 9007199254740992.0L, -1.0L);
}

}  // namespace
