// SPDX-License-Identifier: MIT
// Smoothing and the definiteness check at scale (goals: smoothing under
// 1 s for 300 items whatever the pairs, and no faster growth than items^3
// per iteration with a bounded number of iterations).
//
// Matrices:
//   Noise: tetrachoric-like (one factor with loadings 0.3 to 0.8 and a
//     second shared by every other item) with uniform noise of +-0.05 or
//     +-0.1 (47 and 95 of 300 eigenvalues negative);
//   Uniform: uniform random elements in [-1, 1];
//   LimitHeavy: a fifth of the pairs at +1 or -1 (random signs), the others
//     uniform in [-0.9, 0.9];
//   Extreme: the tetrachoric matrix (exact method) of 30000 cases of
//     extreme items in the manner of examples/generate_raw_data --extreme
//     (one factor, loadings 0.50 to 0.98 and thresholds -3.5 to 3.5,
//     spread evenly over the items): many pairs at +-1 and a smallest
//     eigenvalue far below 0.
// Counters: iterations (Newton's, each one eigendecomposition and its CG
// steps) and seconds per iteration.  The check: 4000 items of the
// tetrachoric matrix of 3000 cases (not positive definite: every
// eigenvalue is computed after the Cholesky factorisation fails) and of
// that matrix's off-diagonal scaled by 0.05 (positive definite: Cholesky
// and Lanczos).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "fenwold/tetrachoric.hpp"

namespace {

std::vector<double> NoiseMatrix(std::size_t n, double noise, bool uniform) {
  std::mt19937_64 engine(1);
  std::uniform_real_distribution<double> loading(0.3, 0.8);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<double> load(n);
  for (double& l : load) l = loading(engine);
  std::vector<double> m(n * n, 1.0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      const double shared = (i % 2 == 1 && j % 2 == 1) ? 0.1 : 0.0;
      const double r = uniform ? unit(engine)
                               : std::clamp(load[i] * load[j] + shared + noise * unit(engine),
                                            -0.99, 0.99);
      m[i * n + j] = r;
      m[j * n + i] = r;
    }
  }
  return m;
}

std::vector<double> LimitHeavyMatrix(std::size_t n) {
  std::mt19937_64 engine(2);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> m(n * n, 1.0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      const double pick = unit(engine);
      const double value = unit(engine);
      const double r = pick < 0.2 ? (value < 0.5 ? -1.0 : 1.0) : 1.8 * value - 0.9;
      m[i * n + j] = r;
      m[j * n + i] = r;
    }
  }
  return m;
}

// The tetrachoric matrix of `cases` cases of `items` one-factor items with
// the given loadings and thresholds spread evenly; NaN pairs (an empty
// marginal) set to 0.
std::vector<double> TetrachoricMatrix(std::size_t items, std::size_t cases, double lowLoading,
                                      double highLoading, double threshold, std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  std::normal_distribution<double> normal;
  std::vector<std::uint8_t> scores(items * cases);
  for (std::size_t c = 0; c < cases; ++c) {
    const double factor = normal(engine);
    for (std::size_t i = 0; i < items; ++i) {
      const double at = items > 1 ? static_cast<double>(i) / static_cast<double>(items - 1) : 0;
      const double loading = lowLoading + (highLoading - lowLoading) * at;
      const double cut = -threshold + 2 * threshold * at;
      const double y = loading * factor + std::sqrt(1 - loading * loading) * normal(engine);
      scores[c * items + i] = y > cut ? 1 : 0;
    }
  }
  fenwold::TetrachoricPairs pairs;
  if (fenwold::ComputeTetrachoricPairs(scores.data(), cases, items, 9, {}, pairs) !=
      fenwold::Status::Ok) {
    return {};
  }
  std::vector<double> m = fenwold::CorrelationMatrix(pairs);
  for (double& r : m) r = std::isnan(r) ? 0.0 : r;
  return m;
}

// Each matrix made once per size.
const std::vector<double>& Extreme(std::size_t n) {
  static std::map<std::size_t, std::vector<double>> made;
  auto found = made.find(n);
  if (found == made.end()) {
    found = made.emplace(n, TetrachoricMatrix(n, 30000, 0.5, 0.98, 3.5, 7)).first;
  }
  return found->second;
}

void Smooth(benchmark::State& state, const std::vector<double>& matrix,
            fenwold::SmoothingMethod method = fenwold::SmoothingMethod::Nearest) {
  const auto n = static_cast<std::size_t>(state.range(0));
  if (matrix.size() != n * n) {
    state.SkipWithError("no matrix");
    return;
  }
  std::vector<double> smoothed(n * n);
  fenwold::SmoothingReport report;
  fenwold::SmoothingOptions options;
  options.method = method;
  for ([[maybe_unused]] auto _ : state) {
    if (fenwold::SmoothCorrelationMatrix(matrix.data(), n, smoothed.data(), report, options) !=
        fenwold::Status::Ok) {
      state.SkipWithError("smoothing failed");
      break;
    }
    benchmark::DoNotOptimize(smoothed.data());
  }
  state.counters["iterations"] = report.iterations;
  state.counters["s_per_iteration"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * std::max(1u, report.iterations),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SmoothNoise005(benchmark::State& state) {
  Smooth(state, NoiseMatrix(static_cast<std::size_t>(state.range(0)), 0.05, false));
}
void BM_SmoothNoise01(benchmark::State& state) {
  Smooth(state, NoiseMatrix(static_cast<std::size_t>(state.range(0)), 0.1, false));
}
void BM_SmoothUniform(benchmark::State& state) {
  Smooth(state, NoiseMatrix(static_cast<std::size_t>(state.range(0)), 0.0, true));
}
void BM_SmoothLimitHeavy(benchmark::State& state) {
  Smooth(state, LimitHeavyMatrix(static_cast<std::size_t>(state.range(0))));
}
void BM_SmoothExtreme(benchmark::State& state) {
  Smooth(state, Extreme(static_cast<std::size_t>(state.range(0))));
}
void BM_SmoothExtremeEigen(benchmark::State& state) {
  Smooth(state, Extreme(static_cast<std::size_t>(state.range(0))), fenwold::SmoothingMethod::Eigen);
}

void Check(benchmark::State& state, double scale) {
  const std::size_t n = 4000;
  static const std::vector<double> base = TetrachoricMatrix(n, 3000, 0.45, 0.7, 1.0, 11);
  std::vector<double> matrix = base;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      if (i != j) matrix[i * n + j] *= scale;
    }
  }
  fenwold::DefinitenessReport report;
  for ([[maybe_unused]] auto _ : state) {
    if (fenwold::CheckDefiniteness(matrix.data(), n, report) != fenwold::Status::Ok) {
      state.SkipWithError("check failed");
      break;
    }
  }
  state.counters["negative"] = static_cast<double>(report.negativeEigenvalues);
}

void BM_CheckNotPositiveDefinite(benchmark::State& state) { Check(state, 1.0); }
void BM_CheckPositiveDefinite(benchmark::State& state) { Check(state, 0.05); }

BENCHMARK(BM_SmoothNoise005)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmoothNoise01)->Arg(100)->Arg(200)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmoothUniform)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmoothLimitHeavy)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmoothExtreme)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmoothExtreme)->Arg(1000)->Arg(2000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SmoothLimitHeavy)->Arg(1000)->Arg(2000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SmoothExtremeEigen)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmoothExtremeEigen)->Arg(2000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_CheckNotPositiveDefinite)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_CheckPositiveDefinite)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
