// SPDX-License-Identifier: MIT
// The pieces under the estimator: the logarithms of normal tails and
// intervals and the careful rectangle probabilities with their corner
// ratios against mpmath (data/points.tsv, data/make_points.py), and the
// likelihood's three paths for a cell (fast, off-diagonal, careful) against
// each other where more than one applies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "gaussian/bivariate_normal.hpp"
#include "polychoric/cell_probability.hpp"
#include "polychoric/estimates.hpp"
#include "polychoric/likelihood.hpp"
#include "polychoric/normal_logs.hpp"
#include "polychoric/polychoric.hpp"

namespace {

namespace poly = fenwold::polychoric;

double Number(const std::string& field) {
  if (field == "inf") {
    return INFINITY;
  }
  if (field == "-inf") {
    return -INFINITY;
  }
  return std::strtod(field.c_str(), nullptr);
}

struct Point {
  std::string kind;
  std::vector<std::string> inputs;
  std::vector<std::string> values;
};

std::vector<Point> Points() {
  std::vector<Point> points;
  std::ifstream in(std::string(FENWOLD_POLYCHORIC_DATA) + "/points.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    const std::vector<std::string> fields = poly::testing::Fields(line);
    points.push_back({fields[0], poly::testing::Values<std::string>(fields[1]),
                      poly::testing::Values<std::string>(fields[2])});
  }
  return points;
}

// Error relative to the magnitude of a logarithm (at least 1).
double LogError(double got, double expected) {
  return std::fabs(got - expected) / std::fmax(1.0, std::fabs(expected));
}

TEST(PolychoricPaths, LogarithmsAndRectanglesAgreeWithMpmath) {
  const std::vector<Point> points = Points();
  ASSERT_GE(points.size(), 40u);
  double worstTail = 0;
  double worstCell = 0;
  double worstRatio = 0;
  for (const Point& p : points) {
    SCOPED_TRACE(p.kind + " " + p.inputs[0]);
    if (p.kind == "tail") {
      const double e = LogError(poly::LogLowerTail(Number(p.inputs[0])), Number(p.values[0]));
      EXPECT_LE(e, 4e-16);
      worstTail = std::fmax(worstTail, e);
    } else if (p.kind == "interval") {
      const double lo = Number(p.inputs[0]);
      const double hi = Number(p.inputs[1]);
      const double width = Number(p.inputs[2]);
      const double expected = Number(p.values[0]);
      EXPECT_LE(LogError(poly::LogNormalInterval(lo, hi, width), expected), 4e-16);
      // The far-tail form carries the same value.
      EXPECT_LE(LogError(poly::NormalIntervalLogs(lo, hi, width).logValue, expected), 4e-16);
    } else {
      const poly::Correlation c = poly::CorrelationFromDelta(Number(p.inputs[4]));
      const double x1 = Number(p.inputs[0]);
      const double x2 = Number(p.inputs[1]);
      const double y1 = Number(p.inputs[2]);
      const double y2 = Number(p.inputs[3]);
      const poly::CellFrame frame(x1, x2, y1, y2, c);
      const double e = LogError(frame.LogProbability(), Number(p.values[0]));
      EXPECT_LE(e, 2e-15);
      worstCell = std::fmax(worstCell, e);
      // log(phi2(corner) / pi) for the four corners: (x2, y2), (x1, y1),
      // (x2, y1), (x1, y2).
      const double corners[4][2] = {{x2, y2}, {x1, y1}, {x2, y1}, {x1, y2}};
      for (int k = 0; k < 4; ++k) {
        if (p.values[1 + k] == "-") {
          continue;
        }
        const double ratio = frame.Corner(corners[k][0], corners[k][1]) - frame.Relative();
        const double r = LogError(ratio, Number(p.values[1 + k]));
        EXPECT_LE(r, 2e-15);
        worstRatio = std::fmax(worstRatio, r);
      }
    }
  }
  std::printf("logs: tails %.2g, cells %.2g, corner ratios %.2g (relative to max(1, |log|))\n",
              worstTail, worstCell, worstRatio);
}

// A model of a table with the given thresholds (and the margins' when
// none are given).
poly::Model ModelOf(int rows, int columns, const std::vector<double>& counts,
                    const std::vector<double>& a, const std::vector<double>& b) {
  poly::Model m{};
  m.rows = rows;
  m.columns = columns;
  for (int k = 0; k < rows * columns; ++k) {
    m.counts[k] = counts[k];
  }
  m.a[0] = m.b[0] = -INFINITY;
  m.a[rows] = m.b[columns] = INFINITY;
  for (int i = 1; i < rows; ++i) {
    m.a[i] = a[i - 1];
  }
  for (int j = 1; j < columns; ++j) {
    m.b[j] = b[j - 1];
  }
  poly::CompleteModel(m);
  return m;
}

TEST(PolychoricPaths, FastOffDiagonalAndCarefulAgreeWhereTheyApply) {
  // Cells of every size, from the centre to the corners, at correlations
  // from -0.5 to 0.99 (the series below 0.9, the half-angle integral
  // beyond, each after a long and a short move).  The fast path holds pi
  // and pi' to about 1e-16 absolute, the other two relative to pi: each
  // cell is checked to what its path claims, and the score to the sum.
  const std::vector<double> counts = {300, 120, 20, 1,  0,   140, 400, 150, 30, 2,  25,  160, 420,
                                      170, 25,  2,  28, 150, 380, 150, 0,   1,  18, 110, 290};
  const std::vector<double> a = {-1.3, -0.45, 0.35, 1.2};
  const std::vector<double> b = {-1.25, -0.4, 0.4, 1.3};
  const poly::Model model = ModelOf(5, 5, counts, a, b);
  const auto offDiagonal = [&](int cell) {
    const int i = cell / 5;
    const int j = cell % 5;
    const double upperA = i < 4 ? a[i] : INFINITY;
    const double lowerA = i > 0 ? a[i - 1] : -INFINITY;
    const double upperB = j < 4 ? b[j] : INFINITY;
    const double lowerB = j > 0 ? b[j - 1] : -INFINITY;
    return upperA <= lowerB || upperB <= lowerA;
  };
  double worstFast = 0;
  double worstOff = 0;
  int offCells = 0;
  for (const double r : {-0.5, 0.0, 0.3, 0.7, 0.85, 0.95, 0.99, 0.9999, 1.0 - 1e-8}) {
    poly::Likelihood fast(model, poly::CellPath::Fast);
    poly::Likelihood off(model, poly::CellPath::OffDiagonal);
    poly::Likelihood careful(model, poly::CellPath::Careful);
    for (const double step : {0.0, 1e-6}) {
      const poly::Correlation c = poly::CorrelationFromDelta(1.0 - r + step);
      const poly::Score sf = fast.Evaluate(c, 0);
      const poly::Score so = off.Evaluate(c, 0);
      const poly::Score sc = careful.Evaluate(c, 0);
      double fastBound = 0;
      double offBound = 0;
      for (int cell = 0; cell < 25; ++cell) {
        if (!(counts[cell] > 0)) {
          continue;
        }
        SCOPED_TRACE("r " + std::to_string(r) + " cell " + std::to_string(cell));
        const double u = careful.slope(cell);
        const double p = std::exp(careful.logProbability(cell));
        // Fast: absolute errors of 4e-16 in pi, and in pi' of the corner
        // densities (large as r approaches 1).
        double densities = 0;
        const int i = cell / 5;
        const int j = cell % 5;
        for (const int ci : {i - 1, i}) {
          for (const int cj : {j - 1, j}) {
            if (ci >= 0 && ci < 4 && cj >= 0 && cj < 4) {
              densities += fenwold::gaussian::BivariateNormalDensity(a[ci], b[cj], r);
            }
          }
        }
        const double slopeBound = 4e-16 * (1.0 + densities + std::fabs(u)) / p +
                                  1e-14 * std::fabs(u);
        EXPECT_NEAR(std::exp(fast.logProbability(cell)), p, 4e-16 + 1e-14 * p);
        EXPECT_NEAR(fast.slope(cell), u, slopeBound);
        worstFast = std::fmax(worstFast, std::fabs(fast.slope(cell) - u) / slopeBound);
        fastBound += counts[cell] * slopeBound;
        if (offDiagonal(cell) && r >= 0) {
          // Off the diagonal: pi relative-accurate, pi' as fast.
          ++offCells;
          EXPECT_NEAR(off.logProbability(cell), careful.logProbability(cell), 1e-14);
          worstOff = std::fmax(worstOff,
                               std::fabs(off.logProbability(cell) - careful.logProbability(cell)));
          offBound += counts[cell] * (1e-13 * (std::fabs(u) + 1.0) + 4e-16 / p);
        } else {
          offBound += counts[cell] * slopeBound;
        }
      }
      EXPECT_NEAR(sf.value, sc.value, fastBound + 1e-12 * std::fabs(sc.derivative)) << "r " << r;
      EXPECT_NEAR(so.value, sc.value, offBound + 1e-12 * std::fabs(sc.derivative)) << "r " << r;
    }
  }
  EXPECT_GT(offCells, 20);
  std::printf("fast against careful: worst %.2g of its bound; off-diagonal: log pi within %.2g\n",
              worstFast, worstOff);
}

TEST(PolychoricPaths, CarefulCellsFarBelowTheSmallestDouble) {
  // A staircase of 1.25e10 cases with one count beside its path: at the
  // estimate (1 - r = 1.1e-8) that cell's probability is about 10^-27000,
  // on the careful path, and the score changes sign across the estimate
  // within a part in 10^6 of 1 - r.
  const std::vector<std::uint32_t> cells = {4000000000u, 500000000u, 0, 1,          4000000000u,
                                            0,           0,          0, 4000000000u};
  const poly::Estimate e = poly::EstimatePolychoric(poly::Table{3, 3, cells.data()}, {});
  ASSERT_EQ(e.outcome, poly::Outcome::Interior);
  const std::vector<double> counts(cells.begin(), cells.end());
  const poly::Model model = ModelOf(3, 3, counts, {e.thresholds1[0], e.thresholds1[1]},
                                    {e.thresholds2[0], e.thresholds2[1]});
  const double delta = 1.0 - e.r;
  for (const double factor : {1.0 - 1e-6, 1.0 + 1e-6}) {
    poly::Likelihood likelihood(model);
    const poly::Score s = likelihood.Evaluate(poly::CorrelationFromDelta(delta * factor), 1e-13);
    EXPECT_TRUE(std::isfinite(s.value) && std::isfinite(s.derivative));
    EXPECT_TRUE(likelihood.careful(3));
    EXPECT_LT(likelihood.logProbability(3), -5e4);
    // Closer to 1 (smaller 1 - r) the score is negative, further positive.
    EXPECT_EQ(s.value < 0, factor < 1.0);
  }
}

}  // namespace
