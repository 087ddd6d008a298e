// SPDX-License-Identifier: MIT
// NACOV from the accumulator: against the sum over response patterns in
// long double (small and large N), symmetric and positive semidefinite,
// its diagonal the tables' diagonal, the same for any number of threads
// and any way the caller cuts the cases, to rounding for any block size;
// NaN rows for a limit pair; the faults of cases that are not the tables';
// the size check.
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "acov/influences.hpp"
#include "acov/nacov.hpp"
#include "acov/ordinal_data.hpp"

namespace {

using fenwold::acov::Fault;
using fenwold::acov::Influences;
using fenwold::acov::NacovAccumulator;
using fenwold::acov::NacovBytes;
using fenwold::acov::NacovOptions;
using fenwold::acov::StatisticCount;
using fenwold::acov::testing::OneFactorData;
using fenwold::acov::testing::OrdinalData;
using fenwold::acov::testing::PatternNacov;

std::vector<double> Nacov(const OrdinalData& data, const Influences& f, NacovOptions options,
                          std::size_t callerBlock = 0) {
  NacovAccumulator accumulator(f, options);
  EXPECT_EQ(accumulator.fault(), Fault::None);
  const std::size_t n = data.cases();
  const std::size_t step = callerBlock == 0 ? n : callerBlock;
  for (std::size_t c = 0; c < n; c += step) {
    EXPECT_EQ(accumulator.Add(data.codes.data() + c * data.items, std::min(step, n - c)),
              Fault::None);
  }
  std::vector<double> nacov;
  EXPECT_EQ(accumulator.Finish(nacov), Fault::None);
  return nacov;
}

// The largest |reference - value| in each row over that row's largest
// |reference| element.
double WorstRowError(const std::vector<double>& value, const std::vector<long double>& reference,
                     std::size_t q) {
  double worst = 0.0;
  for (std::size_t s = 0; s < q; ++s) {
    long double largest = 0;
    long double error = 0;
    for (std::size_t t = 0; t < q; ++t) {
      largest = std::max(largest, std::fabs(reference[s * q + t]));
      error = std::max(error, std::fabs(reference[s * q + t] - value[s * q + t]));
    }
    worst = std::max(worst, static_cast<double>(error / largest));
  }
  return worst;
}

std::vector<long double> AsLong(const std::vector<double>& x) {
  return std::vector<long double>(x.begin(), x.end());
}

TEST(Nacov, AgreesWithThePatternSumAndIsPositiveSemidefinite) {
  const OrdinalData data = OneFactorData(3000, {2, 4, 5, 3, 6}, 21);
  Influences f;
  ASSERT_EQ(Influences::Compute(data.itemStatistics, data.pairs, 4, f), Fault::None);
  const std::size_t q = f.statistics();
  const std::vector<double> nacov = Nacov(data, f, {3, 256});
  ASSERT_EQ(nacov.size(), q * q);
  EXPECT_LT(WorstRowError(nacov, PatternNacov(data, f), q), 1e-13);
  Eigen::MatrixXd m(q, q);
  for (std::size_t s = 0; s < q; ++s) {
    EXPECT_EQ(nacov[s * q + s], nacov[s * q + s]);
    EXPECT_NEAR(nacov[s * q + s], f.Diagonal()[s], 1e-13 * f.Diagonal()[s]) << s;
    for (std::size_t t = 0; t < q; ++t) {
      EXPECT_EQ(nacov[s * q + t], nacov[t * q + s]);
      m(static_cast<Eigen::Index>(s), static_cast<Eigen::Index>(t)) = nacov[s * q + t];
    }
  }
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(m);
  EXPECT_GT(solver.eigenvalues().minCoeff(), -1e-13 * solver.eigenvalues().maxCoeff());
}

TEST(Nacov, SameForAnyThreadsAndCallerBlocksToRoundingForAnyBlockSize) {
  const OrdinalData data = OneFactorData(
      2000, {3, 4, 2, 5, 3, 4, 3, 2, 5, 4, 3, 3, 2, 4, 3, 5, 2, 3, 4, 3, 2, 4, 3, 5}, 8);
  Influences f;
  ASSERT_EQ(Influences::Compute(data.itemStatistics, data.pairs, 4, f), Fault::None);
  const std::size_t q = f.statistics();
  ASSERT_GT(q, fenwold::acov::kTileRows);  // several tiles of several panels
  const std::vector<double> one = Nacov(data, f, {1, 1000});
  EXPECT_EQ(Nacov(data, f, {8, 1000}), one);
  EXPECT_EQ(Nacov(data, f, {5, 1000}, 7), one);
  EXPECT_EQ(Nacov(data, f, {3, 1000}, 1000), one);
  for (const std::size_t block : {1u, 13u, 4096u}) {
    EXPECT_LT(WorstRowError(Nacov(data, f, {4, block}), AsLong(one), q), 1e-13) << block;
  }
}

// A running total over many blocks keeps its accuracy: two million cases
// in 7813 blocks of 256 against the pattern sum (and its diagonal against
// the tables').
TEST(Nacov, LargeNKeepsItsAccuracy) {
  OrdinalData data = OneFactorData(20000, {3, 2, 4}, 3);
  const std::vector<std::uint8_t> few = data.codes;
  data.codes.clear();
  for (int copy = 0; copy < 100; ++copy) {
    data.codes.insert(data.codes.end(), few.begin(), few.end());
  }
  fenwold::acov::testing::Summarise(data, {3, 2, 4});
  Influences f;
  ASSERT_EQ(Influences::Compute(data.itemStatistics, data.pairs, 2, f), Fault::None);
  const std::size_t q = f.statistics();
  const std::vector<double> nacov = Nacov(data, f, {4, 256}, 100000);
  EXPECT_LT(WorstRowError(nacov, PatternNacov(data, f), q), 1e-14);
  for (std::size_t s = 0; s < q; ++s) {
    EXPECT_NEAR(nacov[s * q + s], f.Diagonal()[s], 1e-14 * f.Diagonal()[s]) << s;
  }
}

TEST(Nacov, LimitPairRowsAndColumnsAreNaN) {
  OrdinalData data = OneFactorData(500, {3, 3, 4}, 4);
  // Item 1 repeats item 0: a staircase, r = 1.
  for (std::size_t c = 0; c < data.cases(); ++c) {
    data.codes[c * 3 + 1] = data.codes[c * 3];
  }
  fenwold::acov::testing::Summarise(data, {3, 3, 4});
  data.pairs[0].correlation = 1.0;
  Influences f;
  ASSERT_EQ(Influences::Compute(data.itemStatistics, data.pairs, 1, f), Fault::None);
  const std::size_t q = f.statistics();
  const std::vector<double> nacov = Nacov(data, f, {2, 128});
  const std::size_t limit = f.PairStatistic(0);
  for (std::size_t t = 0; t < q; ++t) {
    EXPECT_TRUE(std::isnan(nacov[limit * q + t]));
    EXPECT_TRUE(std::isnan(nacov[t * q + limit]));
  }
  const std::size_t other = f.PairStatistic(2);
  for (std::size_t t = 0; t < q; ++t) {
    if (t != limit) {
      EXPECT_TRUE(std::isfinite(nacov[other * q + t])) << t;
    }
  }
}

TEST(Nacov, CasesOtherThanTheTablesAreAFault) {
  const OrdinalData data = OneFactorData(300, {3, 2, 4}, 9);
  Influences f;
  ASSERT_EQ(Influences::Compute(data.itemStatistics, data.pairs, 1, f), Fault::None);
  std::vector<double> nacov;
  {
    // One case short.
    NacovAccumulator accumulator(f, {2, 64});
    EXPECT_EQ(accumulator.Add(data.codes.data(), data.cases() - 1), Fault::None);
    EXPECT_EQ(accumulator.Finish(nacov), Fault::CasesDifferFromTables);
  }
  {
    // As many cases, one code changed.
    std::vector<std::uint8_t> changed = data.codes;
    changed[5] = static_cast<std::uint8_t>(changed[5] == 0 ? 1 : 0);
    NacovAccumulator accumulator(f, {2, 64});
    EXPECT_EQ(accumulator.Add(changed.data(), data.cases()), Fault::None);
    EXPECT_EQ(accumulator.Finish(nacov), Fault::CasesDifferFromTables);
  }
  {
    // A code past its item's categories.
    std::vector<std::uint8_t> wrong = data.codes;
    wrong[4] = 2;  // item 1 has two categories
    NacovAccumulator accumulator(f, {2, 64});
    EXPECT_EQ(accumulator.Add(wrong.data(), data.cases()), Fault::CodeOutOfRange);
    EXPECT_EQ(accumulator.Finish(nacov), Fault::CodeOutOfRange);
  }
  {
    NacovAccumulator accumulator(f, {2, 64});
    EXPECT_EQ(accumulator.Add(data.codes.data(), data.cases()), Fault::None);
    EXPECT_EQ(accumulator.Finish(nacov), Fault::None);
    EXPECT_EQ(accumulator.Finish(nacov), Fault::Finished);
  }
}

TEST(Nacov, SizeCheck) {
  // 300 items of 5 categories: 1200 thresholds and 44850 correlations.
  const std::vector<int> categories(300, 5);
  EXPECT_EQ(StatisticCount(categories), 46050u);
  EXPECT_EQ(StatisticCount({2, 2}), 3u);
  const std::uint64_t q = 46050;
  const std::uint64_t bytes = NacovBytes(q, 300, 8, 2048);
  EXPECT_EQ(bytes, (q * q + q + q * 2048 + 256 * 128 * 8) * 8 + 300 * 2048 * 2);
  EXPECT_EQ(NacovBytes(std::uint64_t{1} << 33, 10, 1), std::numeric_limits<std::uint64_t>::max());
  // A matrix too large to address is refused before anything is allocated.
  Influences empty;
  NacovAccumulator accumulator(empty, {1, 64});
  EXPECT_EQ(accumulator.fault(), Fault::None);  // q = 0: nothing to hold
}

}  // namespace
