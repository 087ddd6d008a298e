// SPDX-License-Identifier: MIT
// A peer: R's psych package (Debian's r-cran-psych), called as a black
// box through Rscript, on tables of latent samples: its polychoric
// correlation with pairwise thresholds (global = FALSE) and no correction
// agrees with the pair estimand within 1e-4, the tolerance of its
// optimiser.  Skipped when Rscript or psych is missing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "polychoric/estimates.hpp"
#include "polychoric/polychoric.hpp"
#include "support/temporary_folder.hpp"

namespace {

using fenwold::polychoric::Estimate;
using fenwold::polychoric::Outcome;
using fenwold::polychoric::Thresholds;
using fenwold::polychoric::testing::Counts;
using fenwold::polychoric::testing::EstimateOf;

// Standard output of a shell command, and whether it ran with status 0.
bool RunCommand(const std::string& command, std::string& output) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return false;
  }
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output.append(buffer, got);
  }
  const int status = ::pclose(pipe);
  return status == 0;
}

// Tables of latent samples: a bivariate normal of correlation rho cut at
// random thresholds, N cases drawn one by one (seeded).
Counts Draw(int rows, int columns, double rho, int cases, std::mt19937_64& engine) {
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> a;
  std::vector<double> b;
  for (int i = 1; i < rows; ++i) {
    a.push_back(-1.8 + 3.6 * (i - 0.5 + unit(engine)) / rows);
  }
  for (int j = 1; j < columns; ++j) {
    b.push_back(-1.6 + 3.2 * (j - 0.5 + unit(engine)) / columns);
  }
  Counts t{rows, columns, std::vector<std::uint32_t>(rows * columns, 0)};
  for (int n = 0; n < cases; ++n) {
    const double x = normal(engine);
    const double y = rho * x + std::sqrt(1 - rho * rho) * normal(engine);
    int i = 0;
    while (i < rows - 1 && x > a[i]) {
      ++i;
    }
    int j = 0;
    while (j < columns - 1 && y > b[j]) {
      ++j;
    }
    ++t.cells[i * columns + j];
  }
  return t;
}

TEST(PolychoricPeers, PsychPolychoricWithPairwiseThresholds) {
  std::string ignored;
  if (!RunCommand("Rscript --vanilla -e 'suppressMessages(library(psych))' 2>/dev/null", ignored)) {
    GTEST_SKIP() << "Rscript with the psych package is not installed";
  }
  fenwold_test::TemporaryFolder folder("fenwold-psych");
  std::mt19937_64 engine(424242);
  std::vector<Counts> tables;
  const int shapes[][2] = {{3, 3}, {4, 4}, {5, 5}, {3, 6}, {6, 4}, {5, 7}, {7, 7}, {4, 2}};
  const double rhos[] = {0.55, -0.35, 0.8, 0.1, -0.7, 0.45, 0.9, 0.3};
  int k = 0;
  for (const auto& shape : shapes) {
    Counts t = Draw(shape[0], shape[1], rhos[k], 2000 + 700 * k, engine);
    // Each table as cases, one per line: the two categories.
    std::ostringstream cases;
    cases << "x,y\n";
    for (int i = 0; i < t.rows; ++i) {
      for (int j = 0; j < t.columns; ++j) {
        for (std::uint32_t n = 0; n < t.cells[i * t.columns + j]; ++n) {
          cases << i << ',' << j << '\n';
        }
      }
    }
    folder.WriteFile("table" + std::to_string(k) + ".csv", cases.str());
    tables.push_back(t);
    ++k;
  }
  std::ostringstream script;
  script << "suppressMessages(library(psych))\n"
         << "for (k in 0:" << tables.size() - 1 << ") {\n"
         << "  d <- read.csv(file.path('" << folder.Path() << "', paste0('table', k, '.csv')))\n"
         << "  p <- polychoric(d, correct = 0, global = FALSE, smooth = FALSE)\n"
         << "  cat(sprintf('%.17g\\n', p$rho[1, 2]))\n"
         << "}\n";
  folder.WriteFile("peer.R", script.str());
  std::string output;
  ASSERT_TRUE(RunCommand("Rscript --vanilla " + folder.PathOf("peer.R") + " 2>/dev/null", output));
  std::istringstream values(output);
  double worst = 0;
  for (const Counts& t : tables) {
    double theirs = 0;
    ASSERT_TRUE(static_cast<bool>(values >> theirs));
    const Estimate ours = EstimateOf(t, Thresholds::Pair);
    ASSERT_EQ(ours.outcome, Outcome::Interior);
    EXPECT_NEAR(ours.r, theirs, 1e-4) << t.rows << " x " << t.columns;
    worst = std::fmax(worst, std::fabs(ours.r - theirs));
  }
  std::printf("psych polychoric (global = FALSE): largest difference %.2g\n", worst);
}

}  // namespace
