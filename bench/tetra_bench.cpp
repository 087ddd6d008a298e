// SPDX-License-Identifier: MIT
// Nanoseconds per Tetra call over a fixed set of tables whose coefficients
// run from 0 to the clamp at 0.9999 and whose marginal proportions run from
// 0.02 to 0.98.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tetra/tetra.hpp"

namespace {

struct Table {
  std::uint32_t count00, count01, count10, count11;
};

// Tables of 2000 cases: for each pair of marginals, cell 00 moves from its
// value under independence towards its largest possible value, which takes
// the coefficient from 0 to 1.
std::vector<Table> MakeTables() {
  const std::array<double, 7> marginals = {0.02, 0.1, 0.3, 0.5, 0.7, 0.9, 0.98};
  const std::array<double, 8> strengths = {0.05, 0.2, 0.4, 0.6, 0.8, 0.9, 0.97, 0.995};
  const double N = 2000;
  std::vector<Table> tables;
  for (const double prow : marginals) {
    for (const double pcol : marginals) {
      for (const double strength : strengths) {
        const double independent = prow * pcol * N;
        const double largest = std::min(prow, pcol) * N;
        const double cell00 = std::round(independent + strength * (largest - independent));
        const double cell01 = std::round(prow * N) - cell00;
        const double cell10 = std::round(pcol * N) - cell00;
        const double cell11 = N - cell00 - cell01 - cell10;
        if (cell00 < 1 || cell01 < 1 || cell10 < 1 || cell11 < 1) {
          continue;
        }
        tables.push_back({static_cast<std::uint32_t>(cell00), static_cast<std::uint32_t>(cell01),
                          static_cast<std::uint32_t>(cell10), static_cast<std::uint32_t>(cell11)});
      }
    }
  }
  return tables;
}

void BM_Tetra(benchmark::State& state) {
  const std::vector<Table> tables = MakeTables();
  std::size_t next = 0;
  for ([[maybe_unused]] auto _ : state) {
    const Table& table = tables[next];
    next = next + 1 == tables.size() ? 0 : next + 1;
    double rtetra = 0;
    std::int16_t faultcode = 0;
    fenwold::Tetra(table.count00, table.count01, table.count10, table.count11, rtetra, faultcode);
    benchmark::DoNotOptimize(rtetra);
    benchmark::DoNotOptimize(faultcode);
  }
  state.counters["tables"] = static_cast<double>(tables.size());
}
BENCHMARK(BM_Tetra);

}  // namespace
