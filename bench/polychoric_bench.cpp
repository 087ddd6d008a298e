// SPDX-License-Identifier: MIT
// The polychoric core on tables of typical latent samples (goal: a 5 x 5
// table of 1000 to 100000 cases in at most 10 microseconds on one thread),
// a fourfold table against the exact method it calls (no slower), and the
// harder kinds: 16 x 16 tables, a staircase with a count off its path, the
// item and joint estimands.
//
// Each set is drawn once, seeded: thresholds at evenly spaced normal
// quantiles shifted by a random amount (proportions from about 0.05 to
// 0.95 in the outer categories), correlations from -0.8 to 0.9, and the
// cells a multinomial sample of the bivariate normal's rectangles, by
// successive binomial draws.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "exact/exact_tetrachoric.hpp"
#include "gaussian/bivariate_normal.hpp"
#include "gaussian/univariate_normal.hpp"
#include "polychoric/polychoric.hpp"

namespace {

namespace poly = fenwold::polychoric;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct Drawn {
  int rows;
  int columns;
  std::vector<std::uint32_t> counts;
  std::vector<double> thresholds1;  // the table's own (for the item estimand)
  std::vector<double> thresholds2;
};

// P(a0 < X <= a1, b0 < Y <= b1) by the bivariate normal at the corners
// (accurate enough to draw from).
double Rectangle(double a0, double a1, double b0, double b1, double rho) {
  const auto cdf = [&](double a, double b) {
    if (a == -kInfinity || b == -kInfinity) {
      return 0.0;
    }
    if (a == kInfinity) {
      return fenwold::gaussian::LowerTail(b);
    }
    if (b == kInfinity) {
      return fenwold::gaussian::LowerTail(a);
    }
    return fenwold::gaussian::BivariateNormalCdf(a, b, rho);
  };
  return std::fmax(0.0, cdf(a1, b1) - cdf(a0, b1) - cdf(a1, b0) + cdf(a0, b0));
}

std::vector<Drawn> DrawTables(int count, int rows, int columns, double smallest, double largest,
                              std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Drawn> tables;
  while (static_cast<int>(tables.size()) < count) {
    const double rho = -0.8 + 1.7 * unit(engine);
    const auto n = static_cast<std::int64_t>(
        std::exp(std::log(smallest) + (std::log(largest) - std::log(smallest)) * unit(engine)));
    std::vector<double> a(rows + 1);
    std::vector<double> b(columns + 1);
    a[0] = b[0] = -kInfinity;
    a[rows] = kInfinity;
    b[columns] = kInfinity;
    const double shift1 = unit(engine) - 0.5;
    const double shift2 = unit(engine) - 0.5;
    for (int i = 1; i < rows; ++i) {
      a[i] = fenwold::gaussian::Quantile((i - 0.5 + unit(engine)) / rows) + shift1;
    }
    for (int j = 1; j < columns; ++j) {
      b[j] = fenwold::gaussian::Quantile((j - 0.5 + unit(engine)) / columns) + shift2;
    }
    Drawn t{rows,
            columns,
            std::vector<std::uint32_t>(static_cast<std::size_t>(rows) * columns),
            {},
            {}};
    std::int64_t left = n;
    double rest = 1.0;
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < columns; ++j) {
        const double p = Rectangle(a[i], a[i + 1], b[j], b[j + 1], rho);
        const double q = rest > 0 ? std::fmin(1.0, p / rest) : 1.0;
        std::binomial_distribution<std::int64_t> draw(left, q);
        const std::int64_t cell = (i == rows - 1 && j == columns - 1) ? left : draw(engine);
        t.counts[i * columns + j] = static_cast<std::uint32_t>(cell);
        left -= cell;
        rest -= p;
      }
    }
    poly::Options options;
    const poly::Estimate e = poly::EstimatePolychoric(poly::Table{rows, columns, t.counts.data()},
                                                      options);
    if (e.rows != rows || e.columns != columns || e.outcome != poly::Outcome::Interior) {
      continue;  // a category empty by chance, or a limit: draw again
    }
    t.thresholds1.assign(e.thresholds1, e.thresholds1 + rows - 1);
    t.thresholds2.assign(e.thresholds2, e.thresholds2 + columns - 1);
    tables.push_back(t);
  }
  return tables;
}

void RunTables(benchmark::State& state, const std::vector<Drawn>& tables, poly::Thresholds which,
               bool nudgeThresholds) {
  std::vector<std::vector<double>> first;
  std::vector<std::vector<double>> second;
  for (const Drawn& t : tables) {
    first.push_back(t.thresholds1);
    second.push_back(t.thresholds2);
    if (nudgeThresholds) {
      // Not the table's own: the item estimand's general path.
      for (double& v : first.back()) {
        v = std::nextafter(v, kInfinity);
      }
    }
  }
  std::size_t k = 0;
  for (auto _ : state) {
    const Drawn& t = tables[k];
    poly::Options options;
    options.thresholds = which;
    options.itemThresholds1 = first[k].data();
    options.itemThresholds2 = second[k].data();
    const poly::Estimate e = poly::EstimatePolychoric(
        poly::Table{t.rows, t.columns, t.counts.data()}, options);
    benchmark::DoNotOptimize(e.r);
    benchmark::DoNotOptimize(e.se);
    k = k + 1 == tables.size() ? 0 : k + 1;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

const std::vector<Drawn>& FiveByFive() {
  static const std::vector<Drawn> tables = DrawTables(200, 5, 5, 1000, 100000, 20240701);
  return tables;
}

void BM_Pair5x5(benchmark::State& state) {
  RunTables(state, FiveByFive(), poly::Thresholds::Pair, false);
}
BENCHMARK(BM_Pair5x5);

void BM_Item5x5(benchmark::State& state) {
  RunTables(state, FiveByFive(), poly::Thresholds::Item, true);
}
BENCHMARK(BM_Item5x5);

void BM_Joint5x5(benchmark::State& state) {
  RunTables(state, FiveByFive(), poly::Thresholds::Joint, false);
}
BENCHMARK(BM_Joint5x5);

const std::vector<Drawn>& Fourfold() {
  static const std::vector<Drawn> tables = DrawTables(200, 2, 2, 1000, 100000, 20240702);
  return tables;
}

void BM_Pair2x2(benchmark::State& state) {
  RunTables(state, Fourfold(), poly::Thresholds::Pair, false);
}
BENCHMARK(BM_Pair2x2);

void BM_ExactMethod2x2(benchmark::State& state) {
  const std::vector<Drawn>& tables = Fourfold();
  std::size_t k = 0;
  for (auto _ : state) {
    const Drawn& t = tables[k];
    const fenwold::exact::ExactEstimate e = fenwold::exact::EstimateExact(t.counts[0], t.counts[1],
                                                                          t.counts[2], t.counts[3]);
    benchmark::DoNotOptimize(e.r);
    k = k + 1 == tables.size() ? 0 : k + 1;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ExactMethod2x2);

void BM_Pair16x16(benchmark::State& state) {
  static const std::vector<Drawn> tables = DrawTables(20, 16, 16, 1e6, 1e8, 20240703);
  RunTables(state, tables, poly::Thresholds::Pair, false);
}
BENCHMARK(BM_Pair16x16);

// A 5 x 5 staircase of 10^7 cases with one count off its path: the cell
// far below the smallest double at the estimate.
void BM_NearStaircase5x5(benchmark::State& state) {
  const std::uint32_t counts[25] = {2000000, 300000, 0, 0,       0,      0, 1500000, 400000, 0,
                                    0,       0,      0, 1200000, 600000, 0, 0,       1,      0,
                                    1000000, 800000, 0, 0,       0,      0, 2200000};
  for (auto _ : state) {
    poly::Options options;
    const poly::Estimate e = poly::EstimatePolychoric(poly::Table{5, 5, counts}, options);
    benchmark::DoNotOptimize(e.r);
  }
}
BENCHMARK(BM_NearStaircase5x5);

}  // namespace
