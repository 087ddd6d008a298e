// SPDX-License-Identifier: MIT
// The fourfold tables of the dialogue: all 1225 pairs of 15000 cases of 50
// items, counted by the reference record loop (one pass over the 50-byte
// records per pair, as the tables were once made) beside the bit planes
// (built from the case records, then counted), as the matrix construction
// does now.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "dialogue/build_matrix.hpp"
#include "dialogue/case_table.hpp"
#include "support/cases.hpp"

namespace {

void FillCases() {
  if (!fenwold::dialogue::AllocateCaseTable()) {
    return;
  }
  std::mt19937 generator(15000);
  for (std::uint32_t k = 0; k < fenwold::dialogue::MAXCASES; ++k) {
    for (auto& value : fenwold::dialogue::CaseTable[k].item) {
      // Mostly 0 and 1, with an occasional missing value.
      const std::uint32_t draw = generator() % 100;
      value = static_cast<std::uint8_t>(draw < 2 ? 9 : draw % 2);
    }
  }
  fenwold::dialogue::ncase = fenwold::dialogue::MAXCASES;
  fenwold::dialogue::nvar = fenwold::dialogue::MAXITEMS;
}

// Nanoseconds per case visit of one pair's pass, and the time of all pairs.
void BM_RecordLoopAllPairs(benchmark::State& state) {
  FillCases();
  for ([[maybe_unused]] auto _ : state) {
    for (std::uint16_t a = 1; a < fenwold::dialogue::nvar; ++a) {
      for (std::uint16_t b = static_cast<std::uint16_t>(a + 1); b <= fenwold::dialogue::nvar; ++b) {
        benchmark::DoNotOptimize(fenwold_test::RecordLoopTable(a, b));
      }
    }
  }
  const double visits = static_cast<double>(fenwold::PairTotal(fenwold::dialogue::nvar)) *
                        fenwold::dialogue::ncase;
  state.counters["ns_per_visit"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * visits,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RecordLoopAllPairs)->Unit(benchmark::kMillisecond);

// Building the planes from the case records and counting every pair.
void BM_PlanesAllPairs(benchmark::State& state) {
  FillCases();
  fenwold::ContingencyTables tables;
  for ([[maybe_unused]] auto _ : state) {
    if (!fenwold::dialogue::CountCaseTablePairs(tables)) {
      state.SkipWithError("memory ran short");
      break;
    }
    benchmark::DoNotOptimize(tables.allCells().data());
  }
  const double visits = static_cast<double>(fenwold::PairTotal(fenwold::dialogue::nvar)) *
                        fenwold::dialogue::ncase;
  state.counters["ns_per_visit"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * visits,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlanesAllPairs)->Unit(benchmark::kMillisecond);

}  // namespace
