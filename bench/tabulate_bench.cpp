// Nanoseconds per case visit of the pair tabulation: 15000 cases of 50
// items, every pair in turn, as the matrix construction visits them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "matrix/case_table.hpp"
#include "matrix/pair_correlation.hpp"

namespace {

void FillCases() {
  if (!fenwold::AllocateCaseTable()) {
    return;
  }
  std::mt19937 generator(15000);
  for (std::uint32_t k = 0; k < fenwold::MAXCASES; ++k) {
    for (auto& value : fenwold::CaseTable[k].item) {
      // Mostly 0 and 1, with an occasional missing value.
      const std::uint32_t draw = generator() % 100;
      value = static_cast<std::uint8_t>(draw < 2 ? 9 : draw % 2);
    }
  }
  fenwold::ncase = fenwold::MAXCASES;
  fenwold::nvar = fenwold::MAXITEMS;
}

void BM_TabulatePair(benchmark::State& state) {
  FillCases();
  std::uint16_t a = 1;
  std::uint16_t b = 2;
  for ([[maybe_unused]] auto _ : state) {
    benchmark::DoNotOptimize(fenwold::TabulatePair(a, b));
    if (++b > fenwold::nvar) {
      a = a + 1 < fenwold::nvar ? static_cast<std::uint16_t>(a + 1) : 1;
      b = static_cast<std::uint16_t>(a + 1);
    }
  }
  // Items processed = case visits; the rate shows as visits per second.
  state.SetItemsProcessed(state.iterations() * fenwold::ncase);
  state.counters["ns_per_visit"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * fenwold::ncase,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TabulatePair);

}  // namespace
