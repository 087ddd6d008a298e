// SPDX-License-Identifier: MIT
// The asymptotic covariance core's speed and memory (not a test: `make
// bench-acov` runs it on the sizes of its goals).
//
//   acov_speed CASES ITEMS CATEGORIES THREADS [BLOCK]
//
// Draws CASES cases of ITEMS items of CATEGORIES categories from a
// one-factor model (loading 0.7), counts every pair's table and the items'
// thresholds (not timed), gives every pair the model's correlation 0.49
// (the estimator's root is another core's), then times the influences'
// lookups and NACOV on THREADS threads, and prints the peak resident
// memory before and after the NACOV step (getrusage), the bytes the size
// check gives, and the kernel the BLAS chose.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "acov/influences.hpp"
#include "acov/nacov.hpp"
#include "gaussian/univariate_normal.hpp"

extern "C" char* openblas_get_corename(void)  // NOLINT(readability-identifier-naming)
    __attribute__((weak));

namespace {

double PeakMiB() {
  struct rusage usage {};
  if (getrusage(RUSAGE_SELF, &usage) != 0) {
    return -1.0;
  }
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    static_cast<void>(
        std::fprintf(stderr, "usage: acov_speed CASES ITEMS CATEGORIES THREADS [BLOCK]\n"));
    return 2;
  }
  const std::size_t n = std::strtoul(argv[1], nullptr, 10);
  const std::size_t p = std::strtoul(argv[2], nullptr, 10);
  const int k = static_cast<int>(std::strtol(argv[3], nullptr, 10));
  const int threads = static_cast<int>(std::strtol(argv[4], nullptr, 10));
  const std::size_t block = argc > 5 ? std::strtoul(argv[5], nullptr, 10)
                                     : fenwold::acov::kDefaultBlockCases;

  std::mt19937_64 engine(20270104);
  std::normal_distribution<double> normal;
  std::vector<std::uint8_t> codes(n * p);
  for (std::size_t c = 0; c < n; ++c) {
    const double factor = normal(engine);
    for (std::size_t i = 0; i < p; ++i) {
      const double y = 0.7 * factor + 0.71414284285428499 * normal(engine);
      int code = 0;
      for (int t = 1; t < k; ++t) {
        code += y > -1.6 + 3.2 * t / k + 0.05 * static_cast<double>(i % 7) ? 1 : 0;
      }
      codes[c * p + i] = static_cast<std::uint8_t>(code);
    }
  }
  std::vector<fenwold::acov::ItemStatistics> items(p);
  for (std::size_t i = 0; i < p; ++i) {
    items[i].counts.assign(static_cast<std::size_t>(k), 0);
    for (std::size_t c = 0; c < n; ++c) {
      ++items[i].counts[codes[c * p + i]];
    }
    std::uint64_t below = 0;
    for (int t = 0; t + 1 < k; ++t) {
      below += items[i].counts[static_cast<std::size_t>(t)];
      items[i].thresholds.push_back(fenwold::gaussian::QuantileOfCounts(
          static_cast<double>(below), static_cast<double>(n - below)));
    }
  }
  const std::size_t cells = static_cast<std::size_t>(k) * static_cast<std::size_t>(k);
  std::vector<std::uint32_t> tables(p * (p - 1) / 2 * cells, 0);
  std::vector<fenwold::acov::PairStatistics> pairs;
  for (std::size_t i = 0, t = 0; i < p; ++i) {
    for (std::size_t j = i + 1; j < p; ++j, ++t) {
      std::uint32_t* table = tables.data() + t * cells;
      for (std::size_t c = 0; c < n; ++c) {
        ++table[codes[c * p + i] * static_cast<std::size_t>(k) + codes[c * p + j]];
      }
      pairs.push_back({table, 0.49});
    }
  }

  const auto start = std::chrono::steady_clock::now();
  fenwold::acov::Influences influences;
  if (fenwold::acov::Influences::Compute(items, pairs, threads, influences) !=
      fenwold::acov::Fault::None) {
    static_cast<void>(std::fprintf(stderr, "acov_speed: the influences failed\n"));
    return 1;
  }
  const double influenceSeconds = Seconds(start);
  const double peakBefore = PeakMiB();
  const std::size_t q = influences.statistics();
  const auto productStart = std::chrono::steady_clock::now();
  std::vector<double> nacov;
  {
    fenwold::acov::NacovAccumulator accumulator(influences, {threads, block});
    // The cases in the caller's blocks of 10000, as a reader would give them.
    for (std::size_t c = 0; c < n && accumulator.fault() == fenwold::acov::Fault::None;
         c += 10000) {
      accumulator.Add(codes.data() + c * p, std::min<std::size_t>(10000, n - c));
    }
    if (accumulator.Finish(nacov) != fenwold::acov::Fault::None) {
      static_cast<void>(std::fprintf(stderr, "acov_speed: NACOV failed\n"));
      return 1;
    }
  }
  const double productSeconds = Seconds(productStart);
  std::printf(
      "%zu cases x %zu items of %d categories, -j %d, blocks of %zu: q = %zu (NACOV %.1f MiB)\n", n,
      p, k, threads, block, q, static_cast<double>(q) * static_cast<double>(q) * 8 / 1048576.0);
  std::printf("  influences %.3f s, NACOV %.3f s, together %.3f s\n", influenceSeconds,
              productSeconds, influenceSeconds + productSeconds);
  std::printf(
      "  peak memory %.1f MiB before the NACOV step (the data, tables and lookups), %.1f MiB "
      "after; the size check: %.1f MiB\n",
      peakBefore, PeakMiB(),
      static_cast<double>(fenwold::acov::NacovBytes(q, p, threads, block)) / 1048576.0);
  std::printf("  BLAS kernel: %s\n",
              openblas_get_corename != nullptr ? openblas_get_corename() : "(not OpenBLAS)");
  return 0;
}
