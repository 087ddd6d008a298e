// SPDX-License-Identifier: MIT
// The library's ordinal calls in one small program: the polychoric
// correlations of a table of Likert scores (every pair, with the items' own
// thresholds), the report of its pairs, the matrix, one R x C table on its
// own, and the statistics of weighted least squares (thresholds,
// correlations and the diagonal of NACOV) for a factor model.  It makes its
// own scores (four items on one factor, values 1-5, some missing) so that it
// needs no file.
//
//   ordinal_library        prints the matrix, a single table and the acov's
//                          first statistics; exit status 1 on a failed call
#include <fenwold/acov.hpp>
#include <fenwold/polychoric.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Scores of `cases` cases of four items driven by one factor: a fixed
// linear congruential stream, so the example prints the same everywhere.
std::vector<std::int32_t> LikertScores(std::size_t cases, std::int32_t missing) {
  std::uint64_t state = 20270104;
  const auto uniform = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1p-53;
  };
  const auto normal = [&uniform] {
    double sum = 0;  // a sum of twelve uniforms: near enough normal here
    for (int k = 0; k < 12; ++k) sum += uniform();
    return sum - 6;
  };
  const double loading[4] = {0.8, 0.7, 0.6, 0.5};
  const double cut[4] = {-1.5, -0.5, 0.5, 1.5};
  std::vector<std::int32_t> scores;
  for (std::size_t c = 0; c < cases; ++c) {
    const double factor = normal();
    for (const double l : loading) {
      const double x = l * factor + std::sqrt(1 - l * l) * normal();
      std::int32_t score = 1;
      for (const double t : cut) score += x > t ? 1 : 0;
      scores.push_back(uniform() < 0.02 ? missing : score);
    }
  }
  return scores;
}

}  // namespace

int main() {
  constexpr std::size_t kCases = 1000;
  constexpr std::size_t kItems = 4;
  constexpr std::int32_t kMissing = -1;
  const std::vector<std::int32_t> scores = LikertScores(kCases, kMissing);
  const std::vector<std::string> names = {"q1", "q2", "q3", "q4"};

  // Every pair, with each item's thresholds from all its scored cases.
  fenwold::PolychoricOptions options;
  options.thresholds = fenwold::ThresholdsFrom::Item;
  fenwold::PolychoricPairs pairs;
  if (const fenwold::Status s = fenwold::ComputePolychoricPairs(scores.data(), kCases, kItems,
                                                                kMissing, options, pairs);
      s != fenwold::Status::Ok) {
    static_cast<void>(std::fprintf(stderr, "ordinal_library: %s\n", fenwold::StatusText(s)));
    return 1;
  }
  // What a front end would print about the pairs (limits, empty items).
  fenwold::PairReport report;
  if (fenwold::ReportPairs(pairs, names, {}, report) == fenwold::Status::Ok) {
    for (const fenwold::Message& m : report.messages) std::printf("%s\n", m.text.c_str());
  }
  const std::vector<double> r = fenwold::CorrelationMatrix(pairs);
  std::printf("polychoric correlations of %llu cases\n",
              static_cast<unsigned long long>(pairs.cases));
  for (std::size_t i = 0; i < kItems; ++i) {
    std::printf("%s", names[i].c_str());
    for (std::size_t j = 0; j < kItems; ++j) std::printf(" %8.5f", r[i * kItems + j]);
    std::printf("\n");
  }

  // One 3 x 3 table on its own, with the thresholds from its own margins.
  const std::uint32_t table[9] = {40, 12, 3, 15, 30, 14, 2, 11, 38};
  fenwold::TableEstimate one;
  if (fenwold::EstimatePolychoricTable(3, 3, table, {}, nullptr, nullptr, one) ==
      fenwold::Status::Ok) {
    std::printf("one table: r = %.15g, se = %.6g (%s)\n", one.estimate.r, one.estimate.se,
                fenwold::PairStatusText(one.estimate.status));
  }

  // Thresholds, correlations and the diagonal of NACOV over the complete
  // cases, in lavaan's order.
  fenwold::AcovResult acov;
  if (const fenwold::Status s = fenwold::ComputeAcov(scores.data(), kCases, kItems, kMissing,
                                                     options,
                                                     /*diagonalOnly=*/true, acov);
      s != fenwold::Status::Ok) {
    static_cast<void>(std::fprintf(stderr, "ordinal_library: %s\n", fenwold::StatusText(s)));
    return 1;
  }
  std::printf("%zu statistics of %llu complete cases (%llu left out); the first:\n",
              acov.statistic.size(), static_cast<unsigned long long>(acov.cases),
              static_cast<unsigned long long>(acov.leftOut));
  for (std::size_t k = 0; k < 5 && k < acov.statistic.size(); ++k) {
    const fenwold::AcovStatistic& s = acov.statistic[k];
    if (s.correlation) {
      std::printf("  %s~~%s", names[s.item].c_str(), names[s.other].c_str());
    } else {
      std::printf("  %s|t%u", names[s.item].c_str(), s.other);
    }
    std::printf(" %.6f (NACOV %.6f)\n", acov.estimate[k], acov.nacov[k]);
  }
  return 0;
}
