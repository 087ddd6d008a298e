// SPDX-License-Identifier: MIT
// NACOV against lavaan's gamma (Debian's r-cran-lavaan, run as a black
// box; skipped where R or lavaan is missing).  data/lavaan_gamma.R draws a
// questionnaire of 25 items with 6 categories and a test of 10 items
// scored 0/1, fits lavaan's WLSMV and writes its sample thresholds,
// correlations and gamma; the influences are built from lavaan's own
// thresholds and correlations, so that what is compared is the matrix
// alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "acov/influences.hpp"
#include "acov/nacov.hpp"
#include "support/temporary_folder.hpp"

namespace {

using fenwold::acov::Fault;
using fenwold::acov::Influences;
using fenwold::acov::ItemStatistics;
using fenwold::acov::NacovAccumulator;
using fenwold::acov::PairStatistics;

bool LavaanIsThere() {
  const std::string probe =
      "Rscript -e 'quit(status = as.integer(!requireNamespace(\"lavaan\", quietly = TRUE)))' "
      ">/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;  // NOLINT(cert-env33-c)
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, ',');) {
    fields.push_back(field);
  }
  return fields;
}

struct LavaanRun {
  std::size_t items = 0;
  std::vector<std::uint8_t> codes;
  std::vector<std::string> names;  // gamma's statistics
  std::vector<double> gamma;
  std::vector<ItemStatistics> itemStatistics;
  std::vector<std::vector<std::uint32_t>> tables;
  std::vector<PairStatistics> pairs;
};

LavaanRun Read(const fenwold_test::TemporaryFolder& folder, const std::string& name) {
  LavaanRun run;
  for (const std::string& line : Lines(folder.PathOf(name + "-data.csv"))) {
    const std::vector<std::string> fields = Fields(line);
    run.items = fields.size();
    for (const std::string& field : fields) {
      run.codes.push_back(static_cast<std::uint8_t>(std::stoi(field)));
    }
  }
  const std::size_t p = run.items;
  const std::size_t n = run.codes.size() / p;
  run.itemStatistics.resize(p);
  // lavaan's thresholds "Vi|tk", item by item in order.
  for (const std::string& line : Lines(folder.PathOf(name + "-thresholds.csv"))) {
    const std::vector<std::string> fields = Fields(line);
    const std::size_t item = std::stoul(fields[0].substr(1, fields[0].find('|') - 1)) - 1;
    run.itemStatistics[item].thresholds.push_back(std::stod(fields[1]));
  }
  for (ItemStatistics& item : run.itemStatistics) {
    item.counts.assign(item.thresholds.size() + 1, 0);
  }
  for (std::size_t c = 0; c < n; ++c) {
    for (std::size_t i = 0; i < p; ++i) {
      ++run.itemStatistics[i].counts[run.codes[c * p + i]];
    }
  }
  std::vector<double> correlations(p * p, 0.0);
  for (const std::string& line : Lines(folder.PathOf(name + "-correlations.csv"))) {
    const std::vector<std::string> fields = Fields(line);
    correlations[std::stoul(fields[0]) * p + std::stoul(fields[1])] = std::stod(fields[2]);
  }
  for (std::size_t i = 0; i < p; ++i) {
    const std::size_t rows = run.itemStatistics[i].counts.size();
    for (std::size_t j = i + 1; j < p; ++j) {
      const std::size_t columns = run.itemStatistics[j].counts.size();
      std::vector<std::uint32_t> table(rows * columns, 0);
      for (std::size_t c = 0; c < n; ++c) {
        ++table[run.codes[c * p + i] * columns + run.codes[c * p + j]];
      }
      run.tables.push_back(table);
    }
  }
  std::size_t t = 0;
  for (std::size_t i = 0; i < p; ++i) {
    for (std::size_t j = i + 1; j < p; ++j, ++t) {
      run.pairs.push_back({run.tables[t].data(), correlations[i * p + j]});
    }
  }
  const std::vector<std::string> lines = Lines(folder.PathOf(name + "-gamma.csv"));
  run.names = Fields(lines.at(0));
  for (std::size_t row = 1; row < lines.size(); ++row) {
    for (const std::string& field : Fields(lines[row])) {
      run.gamma.push_back(std::stod(field));
    }
  }
  return run;
}

// Our statistics' names in lavaan's notation.
std::vector<std::string> Names(const LavaanRun& run) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < run.items; ++i) {
    for (std::size_t k = 0; k < run.itemStatistics[i].thresholds.size(); ++k) {
      names.push_back("V" + std::to_string(i + 1) + "|t" + std::to_string(k + 1));
    }
  }
  for (std::size_t i = 0; i < run.items; ++i) {
    for (std::size_t j = i + 1; j < run.items; ++j) {
      names.push_back("V" + std::to_string(i + 1) + "~~V" + std::to_string(j + 1));
    }
  }
  return names;
}

// The largest difference in each row over that row's largest element of
// gamma; and the same with our matrix scaled by N / (N - 1).
struct Agreement {
  double asIs;
  double scaledByBesselsFactor;
};

Agreement Compare(const std::vector<double>& ours, const std::vector<double>& gamma, std::size_t q,
                  double n) {
  Agreement worst = {0.0, 0.0};
  for (std::size_t s = 0; s < q; ++s) {
    double largest = 0.0;
    double error = 0.0;
    double scaledError = 0.0;
    for (std::size_t t = 0; t < q; ++t) {
      largest = std::max(largest, std::fabs(gamma[s * q + t]));
      error = std::max(error, std::fabs(ours[s * q + t] - gamma[s * q + t]));
      scaledError = std::max(scaledError,
                             std::fabs(ours[s * q + t] * n / (n - 1) - gamma[s * q + t]));
    }
    worst.asIs = std::max(worst.asIs, error / largest);
    worst.scaledByBesselsFactor = std::max(worst.scaledByBesselsFactor, scaledError / largest);
  }
  return worst;
}

// Source: lavaan 0.6 (Debian's r-cran-lavaan), lavInspect(fit, "gamma")
// of cfa(..., ordered = TRUE, estimator = "WLSMV").  Tolerance: 1e-12 of
// each row's largest element, at lavaan's own thresholds and correlations.
TEST(Lavaan, NacovIsLavaansGamma) {
  if (!LavaanIsThere()) {
    GTEST_SKIP() << "R or lavaan is not installed";
  }
  const fenwold_test::TemporaryFolder folder("fenwold-acov-lavaan");
  const std::string command = "Rscript " + std::string(FENWOLD_ACOV_DATA) + "/lavaan_gamma.R " +
                              folder.Path() + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;  // NOLINT(cert-env33-c)
  for (const std::string name : {"bfi", "binary"}) {
    const LavaanRun run = Read(folder, name);
    const std::size_t n = run.codes.size() / run.items;
    Influences f;
    ASSERT_EQ(Influences::Compute(run.itemStatistics, run.pairs, 4, f), Fault::None) << name;
    const std::size_t q = f.statistics();
    ASSERT_EQ(run.names, Names(run)) << name << ": lavaan's order";
    ASSERT_EQ(run.gamma.size(), q * q) << name;
    NacovAccumulator accumulator(f, {4, 512});
    ASSERT_EQ(accumulator.Add(run.codes.data(), n), Fault::None);
    std::vector<double> nacov;
    ASSERT_EQ(accumulator.Finish(nacov), Fault::None);
    const Agreement agreement = Compare(nacov, run.gamma, q, static_cast<double>(n));
    EXPECT_LT(agreement.asIs, 1e-12) << name;
    // The divisor is N, not N - 1: with Bessel's factor the difference is
    // of the order of 1 / N.
    EXPECT_GT(agreement.scaledByBesselsFactor, 0.1 / static_cast<double>(n)) << name;
    std::printf(
        "%s: %zu statistics, %zu cases, worst row difference %.3g (%.3g with N / (N - 1))\n",
        name.c_str(), q, n, agreement.asIs, agreement.scaledByBesselsFactor);
  }
}

}  // namespace
