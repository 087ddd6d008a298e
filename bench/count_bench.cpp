// SPDX-License-Identifier: MIT
// Counting every pair's fourfold table on bit planes, without the building:
// nanoseconds per pair per 64 cases, for each kernel on one thread, on
// seeded data with 20% missing values (100,000 cases of 100 items and
// 1,000,000 of 300), with more threads on the largest, and the time of all
// 1225 tables of 15000 cases of 50 items (the dialogue's largest data).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/bit_planes.hpp"
#include "engine/count_pairs.hpp"

namespace {

using fenwold::CountKernel;

// Planes of `cases` cases of `items` items: each value missing (9 or 0xFF)
// with probability 1/5, else 0 or 1 alike, from a fixed xorshift sequence.
const fenwold::BitPlanes* Planes(std::uint32_t cases, std::uint32_t items) {
  static std::map<std::pair<std::uint32_t, std::uint32_t>, std::unique_ptr<fenwold::BitPlanes>>
      built;
  auto& planes = built[{cases, items}];
  if (!planes) {
    std::uint64_t state = 0x9E3779B97F4A7C15u ^ (std::uint64_t{cases} << 20) ^ items;
    std::vector<std::uint8_t> values(items);
    fenwold::PlaneBuilder builder;
    for (std::uint32_t k = 0; k < cases; ++k) {
      for (std::uint8_t& value : values) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const std::uint32_t draw = static_cast<std::uint32_t>(state >> 32) % 10;
        value = draw == 0 ? 9 : draw == 1 ? 0xFF : static_cast<std::uint8_t>(draw & 1);
      }
      if (!builder.AddCase(values.data(), items)) {
        return nullptr;
      }
    }
    planes = std::make_unique<fenwold::BitPlanes>();
    if (!builder.Finish(*planes)) {
      planes.reset();
      return nullptr;
    }
  }
  return planes.get();
}

// Arguments: cases, items, kernel, threads.
void BM_CountAllPairs(benchmark::State& state) {
  const auto cases = static_cast<std::uint32_t>(state.range(0));
  const auto items = static_cast<std::uint32_t>(state.range(1));
  const auto kernel = static_cast<CountKernel>(state.range(2));
  const auto threads = static_cast<unsigned>(state.range(3));
  if (!fenwold::KernelAvailable(kernel)) {
    state.SkipWithError("kernel not available on this processor");
    return;
  }
  const fenwold::BitPlanes* planes = Planes(cases, items);
  if (planes == nullptr) {
    state.SkipWithError("memory ran short");
    return;
  }
  fenwold::ContingencyTables counts;
  for ([[maybe_unused]] auto _ : state) {
    if (!fenwold::CountAllPairs(*planes, planes->items(), threads, counts, kernel)) {
      state.SkipWithError("memory ran short");
      break;
    }
    benchmark::DoNotOptimize(counts.allCells().data());
  }
  const double pairWords = static_cast<double>(fenwold::PairTotal(items)) *
                           ((static_cast<double>(cases) + 63) / 64);
  state.counters["ns_per_pair_per_64"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * pairWords,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"cases", "items", "kernel", "threads"});
  for (const auto& size : {std::pair<int, int>{15000, 50}, {100000, 100}, {1000000, 300}}) {
    for (const CountKernel kernel :
         {CountKernel::Portable, CountKernel::Popcount, CountKernel::Avx2, CountKernel::Avx512}) {
      b->Args({size.first, size.second, static_cast<int>(kernel), 1});
    }
  }
  for (const int threads : {2, 4, 8}) {
    b->Args({100000, 100, static_cast<int>(CountKernel::Avx2), threads});
    b->Args({1000000, 300, static_cast<int>(CountKernel::Avx2), threads});
  }
}
BENCHMARK(BM_CountAllPairs)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
