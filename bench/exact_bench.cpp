// SPDX-License-Identifier: MIT
// The exact method on the 44,850 fourfold tables of a data set of 10^6
// cases and 300 items (goal: all of them in at most 100 ms on one thread,
// about 2 microseconds a table).
//
// The tables are drawn once, seeded, from a two-factor latent model like the
// example generator's but harder: factors correlated 0.4, items alternating
// between them, loadings from 0.30 to 0.95, proportions of ones spread on
// the probit scale from about 1e-5 to 1 - 1e-5 (so that cells of 1 to 20
// stand beside hundreds of thousands), and 20% of each item's scores
// missing (about 640,000 cases a pair).  Each table is a multinomial draw
// of its four cells, by successive binomial draws.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "exact/exact_tetrachoric.hpp"
#include "gaussian/bivariate_normal.hpp"
#include "gaussian/univariate_normal.hpp"

namespace {

struct Table {
  double n00, n01, n10, n11;
};

constexpr int kItems = 300;
constexpr double kCasesPerPair = 1e6 * 0.8 * 0.8;

std::vector<Table> DrawTables() {
  std::mt19937_64 engine(20240613);
  std::vector<double> loading(kItems);
  std::vector<double> threshold(kItems);
  for (int i = 0; i < kItems; ++i) {
    loading[i] = 0.30 + 0.65 * static_cast<double>((i * 37) % kItems) / (kItems - 1);
    // Thresholds evenly on the probit scale from -4.3 to 4.3 (proportions
    // of about 1e-5 to 1 - 1e-5), in an order unrelated to the loadings.
    threshold[i] = -4.3 + 8.6 * static_cast<double>((i * 113) % kItems) / (kItems - 1);
  }
  std::vector<Table> tables;
  tables.reserve(kItems * (kItems - 1) / 2);
  for (int i = 0; i < kItems; ++i) {
    for (int j = i + 1; j < kItems; ++j) {
      const double factors = (i % 2 == j % 2) ? 1.0 : 0.4;
      const double rho = loading[i] * loading[j] * factors;
      const double k = threshold[i];
      const double h = threshold[j];
      const double p00 = fenwold::gaussian::BivariateNormalCdf(h, k, rho);
      const double p0x = fenwold::gaussian::LowerTail(k);
      const double px0 = fenwold::gaussian::LowerTail(h);
      const double p01 = p0x - p00;
      const double p10 = px0 - p00;
      const auto n = static_cast<std::int64_t>(kCasesPerPair);
      std::binomial_distribution<std::int64_t> first(n, p00);
      const std::int64_t n00 = first(engine);
      const double rest1 = 1.0 - p00;
      std::binomial_distribution<std::int64_t> second(n - n00, rest1 > 0 ? p01 / rest1 : 0.0);
      const std::int64_t n01 = second(engine);
      const double rest2 = rest1 - p01;
      std::binomial_distribution<std::int64_t> third(n - n00 - n01,
                                                     rest2 > 0 ? std::fmin(1.0, p10 / rest2) : 0.0);
      const std::int64_t n10 = third(engine);
      const std::int64_t n11 = n - n00 - n01 - n10;
      tables.push_back({static_cast<double>(n00), static_cast<double>(n01),
                        static_cast<double>(n10), static_cast<double>(n11)});
    }
  }
  return tables;
}

const std::vector<Table>& Tables() {
  static const std::vector<Table> tables = DrawTables();
  return tables;
}

// All 44,850 tables once per iteration.
void BM_ExactAllPairs(benchmark::State& state) {
  const std::vector<Table>& tables = Tables();
  std::size_t interior = 0;
  for ([[maybe_unused]] auto _ : state) {
    interior = 0;
    for (const Table& t : tables) {
      const fenwold::exact::ExactEstimate e = fenwold::exact::EstimateExact(t.n00, t.n01, t.n10,
                                                                            t.n11);
      benchmark::DoNotOptimize(e);
      interior += e.outcome == fenwold::exact::ExactOutcome::Interior ? 1 : 0;
    }
  }
  state.counters["tables"] = static_cast<double>(tables.size());
  state.counters["interior"] = static_cast<double>(interior);
  state.counters["per_table"] = benchmark::Counter(
      static_cast<double>(tables.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ExactAllPairs)->Unit(benchmark::kMillisecond);

}  // namespace
