// SPDX-License-Identifier: MIT
// Prints the bit patterns of NormalQuantile, NormalCdf and Tetra over a large
// seeded sample of arguments and of tables of 16-bit and of 32-bit counts.  Built against the core
// compiled at -O0 and at -O2; the two outputs must be identical.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

#include "normal/normal.hpp"
#include "tetra/tetra.hpp"

namespace {

std::uint64_t Bits(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

int main() {
  std::mt19937_64 generator(20261222);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_real_distribution<double> wide(-40.0, 40.0);
  for (int i = 0; i < 20000; ++i) {
    const double p = unit(generator);
    const double tiny = std::ldexp(unit(generator), -static_cast<int>(generator() % 60));
    const double x = wide(generator);
    std::printf("%016" PRIx64 " %016" PRIx64 " %016" PRIx64 "\n", Bits(fenwold::NormalQuantile(p)),
                Bits(fenwold::NormalQuantile(tiny)), Bits(fenwold::NormalCdf(x)));
  }
  for (int i = 0; i < 20000; ++i) {
    // Counts from small to the full 16-bit range, on a log scale.
    std::uint16_t counts[4];
    for (auto& count : counts) {
      const int bits = static_cast<int>(generator() % 17);
      count = static_cast<std::uint16_t>(generator() & ((1u << bits) - 1u));
    }
    double rtetra = 0;
    std::int16_t faultcode = 0;
    fenwold::Tetra(counts[0], counts[1], counts[2], counts[3], rtetra, faultcode);
    std::printf("%u %u %u %u %d %016" PRIx64 "\n", counts[0], counts[1], counts[2], counts[3],
                faultcode, Bits(rtetra));
  }
  for (int i = 0; i < 20000; ++i) {
    // 32-bit counts, on a log scale up to the full range.
    std::uint32_t counts[4];
    for (auto& count : counts) {
      const std::uint64_t draw = generator();
      count = static_cast<std::uint32_t>((draw >> 6) & ((std::uint64_t{1} << (draw % 33)) - 1));
    }
    double rtetra = 0;
    std::int16_t faultcode = 0;
    fenwold::Tetra(counts[0], counts[1], counts[2], counts[3], rtetra, faultcode);
    std::printf("%u %u %u %u %d %016" PRIx64 "\n", counts[0], counts[1], counts[2], counts[3],
                faultcode, Bits(rtetra));
  }
  return 0;
}
