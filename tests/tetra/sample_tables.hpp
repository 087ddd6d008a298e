// SPDX-License-Identifier: MIT
// Seeded samples of fourfold tables of 16-bit counts, for the tests of the
// tetrachoric core that sweep many tables.  The same seed gives the same
// tables on every machine (std::mt19937_64 is fully specified), so results
// over a sample can be recorded.
#ifndef FENWOLD_TESTS_TETRA_SAMPLE_TABLES_HPP
#define FENWOLD_TESTS_TETRA_SAMPLE_TABLES_HPP

#include <array>
#include <cstdint>
#include <random>

namespace fenwold_test {

// The next table (count00, count01, count10, count11) from `generator`.
// Mode 0: uniform over the whole 16-bit range.  Mode 1: small to large on a
// logarithmic scale, zeros included.  Mode 2: mode 1, then strongly
// associated: small off-diagonal cells, large diagonal ones, which drive the
// iteration into the quadrature phase near r = 1.
inline std::array<std::uint16_t, 4> DrawSampleTable(std::mt19937_64& generator, int mode) {
  std::array<std::uint16_t, 4> counts{};
  for (auto& count : counts) {
    if (mode == 0) {
      count = static_cast<std::uint16_t>(generator() & 0xffffu);
    } else {
      const int bits = static_cast<int>(generator() % 17);
      count = static_cast<std::uint16_t>(generator() & ((1u << bits) - 1u));
    }
  }
  if (mode == 2) {
    counts[1] = static_cast<std::uint16_t>(counts[1] % 8);
    counts[2] = static_cast<std::uint16_t>(counts[2] % 64);
    counts[0] = static_cast<std::uint16_t>(counts[0] | 0x100u);
    counts[3] = static_cast<std::uint16_t>(counts[3] | 0x100u);
  }
  return counts;
}

}  // namespace fenwold_test

#endif
