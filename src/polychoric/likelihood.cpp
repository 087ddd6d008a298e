// SPDX-License-Identifier: MIT
// The polychoric likelihood's score on the fast and careful paths (see
// likelihood.hpp for the method, accuracy and faults).
#include "polychoric/likelihood.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "polychoric/gaussian.hpp"
#include "polychoric/normal_logs.hpp"

namespace fenwold::polychoric {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLogTwoPi = 1.8378770664093454836;
// Bounds on the fast path's errors: each half-angle integral within a few
// units of 1e-16 of itself after its increments (the adaptive rule's own
// error is at rounding), each product P_i Q_j and density within 2 units.
constexpr double kIntegralError = 1e-15;
constexpr double kProductError = 4.5e-16;
// A fast cell needs at least this many times its error bound to be used.
constexpr double kLeastDigits = 16.0;

}  // namespace

void CompleteModel(Model& model) noexcept {
  for (int i = 0; i < model.rows; ++i) {
    model.rowProbability[i] = TailDifference(model.a[i + 1], model.a[i]);
  }
  for (int j = 0; j < model.columns; ++j) {
    model.columnProbability[j] = TailDifference(model.b[j + 1], model.b[j]);
  }
  double total = 0;
  for (int cell = 0; cell < model.rows * model.columns; ++cell) {
    total += model.counts[cell];
  }
  model.total = total;
}

Model ReversedRows(const Model& model) noexcept {
  Model reversed = model;
  const int rows = model.rows;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < model.columns; ++j) {
      reversed.counts[i * model.columns + j] = model.counts[(rows - 1 - i) * model.columns + j];
    }
  }
  for (int i = 0; i <= rows; ++i) {
    // (+ 0.0 turns -0 into +0, so that no result depends on zero's sign.)
    reversed.a[i] = -model.a[rows - i] + 0.0;
  }
  CompleteModel(reversed);
  return reversed;
}

Likelihood::Likelihood(const Model& model) noexcept : model_(model), tau_(kNaN) {
  std::fill(std::begin(careful_), std::end(careful_), false);
  std::fill(std::begin(halfAngle_), std::end(halfAngle_), 0.0);
}

void Likelihood::UpdateCorners(const Correlation& c) noexcept {
  const double square = c.delta * (2.0 - c.delta);  // s^2
  const double logS = std::log(c.s);
  for (int i = 1; i < model_.rows; ++i) {
    for (int j = 1; j < model_.columns; ++j) {
      const int corner = Corner(i, j);
      const double alpha = model_.a[i];
      const double beta = model_.b[j];
      const double difference = alpha - beta;
      const double product = alpha * beta;
      // phi2 = exp(-(a - b)^2 / (2 s^2) - a b / (1 + r)) / (2 pi s).
      const double exponent = difference * difference / (2.0 * square) + product / (2.0 - c.delta);
      logDensity_[corner] = -exponent - kLogTwoPi - logS;
      density_[corner] = logDensity_[corner] < -745.0 ? 0.0 : std::exp(logDensity_[corner]);
      // d log phi2 / dr = (r s^2 + a b delta^2 - r (a - b)^2) / s^4.
      weight_[corner] =
          (c.r * square + product * c.delta * c.delta - c.r * difference * difference) /
          (square * square);
      // The half-angle integral, moved from the old tau to the new one.
      const HalfAngleIntegrand integrand(alpha, beta);
      double& j0 = halfAngle_[corner];
      if (std::isnan(tau_)) {
        // (tau > 1 is a negative r: the integral runs the other way.)
        j0 = c.tau <= 1.0 ? HalfAngleIntegral(integrand, c.tau, 1.0)
                          : -HalfAngleIntegral(integrand, 1.0, c.tau);
      } else if (c.tau < tau_) {
        j0 += HalfAngleIntegral(integrand, c.tau, tau_, j0);
      } else if (c.tau > tau_) {
        const double removed = HalfAngleIntegral(integrand, tau_, c.tau, j0);
        j0 = removed <= 0.5 * j0 ? j0 - removed
             : c.tau <= 1.0      ? HalfAngleIntegral(integrand, c.tau, 1.0)
                                 : -HalfAngleIntegral(integrand, 1.0, c.tau);
      }
    }
  }
  tau_ = c.tau;
}

void Likelihood::CarefulCell(int i, int j, const Correlation& c) noexcept {
  // Cell (i, j) in 0-based rows and columns spans a[i]..a[i+1], b[j]..b[j+1].
  const int cell = i * model_.columns + j;
  const CellFrame& frame = frames_[cell] = CellFrame(model_.a[i], model_.a[i + 1], model_.b[j],
                                                     model_.b[j + 1], c);
  const double relative = frame.Relative();
  const double logP = frame.LogProbability();
  logProbability_[cell] = logP;
  probability_[cell] = logP < -745.0 ? 0.0 : std::exp(logP);
  double slope = 0;
  double curvature = 0;
  // Corners (i+1, j+1) and (i, j) count +, (i, j+1) and (i+1, j) count -.
  const int cornerRows[4] = {i + 1, i, i + 1, i};
  const int cornerColumns[4] = {j + 1, j, j, j + 1};
  const double signs[4] = {1.0, 1.0, -1.0, -1.0};
  for (int k = 0; k < 4; ++k) {
    if (!Inner(cornerRows[k], cornerColumns[k])) {
      continue;
    }
    const int corner = Corner(cornerRows[k], cornerColumns[k]);
    // phi2 / pi, both relative to the cell's reference density.
    const double logRatio = frame.Corner(model_.a[cornerRows[k]], model_.b[cornerColumns[k]]) -
                            relative;
    const double ratio = logRatio < -745.0 ? 0.0 : std::exp(logRatio);
    slope += signs[k] * ratio;
    curvature += signs[k] * ratio * weight_[corner];
  }
  slope_[cell] = slope;
  curvature_[cell] = curvature;
}

Score Likelihood::Evaluate(const Correlation& c, double budget) noexcept {
  UpdateCorners(c);
  const int rows = model_.rows;
  const int columns = model_.columns;
  // The fast values of every cell with a count, and the bound on how far
  // each one's errors move the score.
  double influence[kMaximumCells];
  int candidates[kMaximumCells];
  int candidateCount = 0;
  double derivative = 0;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      const int cell = i * columns + j;
      const double n = model_.counts[cell];
      if (!(n > 0) || careful_[cell]) {
        continue;
      }
      const double product = model_.rowProbability[i] * model_.columnProbability[j];
      double integrals = 0;
      double magnitude = 0;
      double slope = 0;
      double curvature = 0;
      double densities = 0;
      const int cornerRows[4] = {i + 1, i, i + 1, i};
      const int cornerColumns[4] = {j + 1, j, j, j + 1};
      const double signs[4] = {1.0, 1.0, -1.0, -1.0};
      for (int k = 0; k < 4; ++k) {
        if (!Inner(cornerRows[k], cornerColumns[k])) {
          continue;
        }
        const int corner = Corner(cornerRows[k], cornerColumns[k]);
        integrals += signs[k] * halfAngle_[corner];
        magnitude += halfAngle_[corner];
        slope += signs[k] * density_[corner];
        curvature += signs[k] * density_[corner] * weight_[corner];
        densities += density_[corner];
      }
      const double p = product + integrals;
      const double error = kProductError * product + kIntegralError * magnitude;
      if (!(p > kLeastDigits * error)) {
        careful_[cell] = true;  // no digit to rely on
        continue;
      }
      probability_[cell] = p;
      logProbability_[cell] = std::log(p);
      slope_[cell] = slope / p;
      curvature_[cell] = curvature / p;
      derivative += n * (curvature_[cell] - slope_[cell] * slope_[cell]);
      influence[cell] = n * (error * std::fabs(slope_[cell]) + kProductError * densities) / p;
      candidates[candidateCount++] = cell;
    }
  }
  // The careful cells so far, at this correlation.
  for (int cell = 0; cell < rows * columns; ++cell) {
    if (careful_[cell]) {
      CarefulCell(cell / columns, cell % columns, c);
      const double n = model_.counts[cell];
      derivative += n * (curvature_[cell] - slope_[cell] * slope_[cell]);
    }
  }
  // The fast cells that would move the root by more than the budget, worst
  // first.
  double remaining = 0;
  for (int k = 0; k < candidateCount; ++k) {
    remaining += influence[candidates[k]];
  }
  const double allowed = budget * std::fabs(derivative);
  if (remaining > allowed) {
    std::sort(candidates, candidates + candidateCount, [&](int x, int y) {
      return influence[x] > influence[y] || (influence[x] == influence[y] && x < y);
    });
    for (int k = 0; k < candidateCount && remaining > allowed; ++k) {
      const int cell = candidates[k];
      remaining -= influence[cell];
      careful_[cell] = true;
      CarefulCell(cell / columns, cell % columns, c);
    }
  }
  Score score{0.0, 0.0};
  for (int cell = 0; cell < rows * columns; ++cell) {
    const double n = model_.counts[cell];
    if (n > 0) {
      score.value += n * slope_[cell];
      score.derivative += n * (curvature_[cell] - slope_[cell] * slope_[cell]);
    }
  }
  return score;
}

StandardErrorParts Likelihood::TwoStepError(const Correlation& c) noexcept {
  const int rows = model_.rows;
  const int columns = model_.columns;
  const double total = model_.total;
  const double logS3 = 3.0 * std::log(c.s);
  const double logS2 = 2.0 * std::log(c.s);
  // Psi_a_i / phi(a_i) for each inner row threshold, Psi_b_j / phi(b_j) for
  // each inner column threshold: sums over the cells on both sides of the
  // threshold of p (d pi'/da - u d pi/da) / (pi phi(a)).
  double rowTerms[kMaximumSide] = {};
  double columnTerms[kMaximumSide] = {};
  // One edge: the threshold t of one item (a row threshold, or a column
  // one) against the other item's category (lo, hi]:
  // D = P(lo < V <= hi | U = t) and
  // K = ((t - r hi) phi(z_hi) - (t - r lo) phi(z_lo)) / s^3, each divided
  // by the probability of the cell on either side.
  const auto edge = [&](bool row, double t, double lo, double hi, int below, int above) {
    // below: the cell whose upper edge is t; above: the one whose lower edge it is.
    const int cells[2] = {below, above};
    const double zlo = Standardised(lo, t, c);
    const double zhi = Standardised(hi, t, c);
    const double factorHi = std::isinf(hi) ? 0.0 : (t - hi) + c.delta * hi;
    const double factorLo = std::isinf(lo) ? 0.0 : (t - lo) + c.delta * lo;
    double sum = 0;
    for (int side = 0; side < 2; ++side) {
      const int cell = cells[side];
      const double n = model_.counts[cell];
      if (!(n > 0)) {
        continue;
      }
      double dOver = 0;
      double kOver = 0;
      if (careful_[cell]) {
        // Every term relative to the cell's reference density.
        const CellFrame& frame = frames_[cell];
        const double base = frame.Relative() + LogDensity(t);
        dOver = std::exp((row ? frame.RowEdge(t) : frame.ColumnEdge(t)) - base);
        const auto corner = [&](double end) {
          const double value = (row ? frame.Corner(t, end) : frame.Corner(end, t)) - base - logS2;
          return value < -745.0 ? 0.0 : std::exp(value);
        };
        kOver = (std::isinf(hi) ? 0.0 : factorHi * corner(hi)) -
                (std::isinf(lo) ? 0.0 : factorLo * corner(lo));
      } else {
        const double upper = std::isinf(hi) ? 1.0 : LowerTail(zhi);
        const double lower = std::isinf(lo) ? 0.0 : LowerTail(zlo);
        dOver = (upper - lower) / probability_[cell];
        const double logP = logProbability_[cell];
        const auto term = [&](double z) {
          const double value = LogDensity(z) - logS3 - logP;
          return value < -745.0 ? 0.0 : std::exp(value);
        };
        kOver = (std::isinf(hi) ? 0.0 : factorHi * term(zhi)) -
                (std::isinf(lo) ? 0.0 : factorLo * term(zlo));
      }
      const double p = n / total;
      const double u = slope_[cell];
      // Upper edge of the cell below: d pi/dt = +D phi(t), d pi'/dt = -K phi(t);
      // lower edge of the cell above: the opposite signs.
      sum += side == 0 ? p * (-kOver - u * dOver) : p * (kOver + u * dOver);
    }
    return sum;
  };
  for (int i = 1; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      rowTerms[i] += edge(true, model_.a[i], model_.b[j], model_.b[j + 1], (i - 1) * columns + j,
                          i * columns + j);
    }
  }
  for (int j = 1; j < columns; ++j) {
    for (int i = 0; i < rows; ++i) {
      columnTerms[j] += edge(false, model_.b[j], model_.a[i], model_.a[i + 1],
                             i * columns + (j - 1), i * columns + j);
    }
  }
  // Psi_r = sum p (pi''/pi - u^2).
  double psiR = 0;
  for (int cell = 0; cell < rows * columns; ++cell) {
    const double n = model_.counts[cell];
    if (n > 0) {
      psiR += (n / total) * (curvature_[cell] - slope_[cell] * slope_[cell]);
    }
  }
  // A_k = sum_{i >= k} (row terms), B_l likewise (1-based thresholds: the
  // cell in 0-based row k depends on thresholds k+1 .. rows-1... and a_k+1
  // is its upper edge).
  double rowSums[kMaximumSide + 1] = {};
  double columnSums[kMaximumSide + 1] = {};
  for (int i = rows - 1; i >= 1; --i) {
    rowSums[i] = rowSums[i + 1] + rowTerms[i];
  }
  for (int j = columns - 1; j >= 1; --j) {
    columnSums[j] = columnSums[j + 1] + columnTerms[j];
  }
  // g_kl = -(u_kl + A_k + B_l) / Psi_r; the cell in 0-based row k has the
  // cumulative proportions of thresholds k+1 .. rows-1 (1-based), so A is
  // rowSums[k + 1].
  double mean = 0;
  double g[kMaximumCells];
  for (int k = 0; k < rows; ++k) {
    for (int l = 0; l < columns; ++l) {
      const int cell = k * columns + l;
      if (model_.counts[cell] > 0) {
        g[cell] = -(slope_[cell] + rowSums[k + 1] + columnSums[l + 1]) / psiR;
        mean += (model_.counts[cell] / total) * g[cell];
      }
    }
  }
  double variance = 0;
  for (int cell = 0; cell < rows * columns; ++cell) {
    if (model_.counts[cell] > 0) {
      const double d = g[cell] - mean;
      variance += (model_.counts[cell] / total) * d * d;
    }
  }
  return {variance / total, -psiR};
}

double Likelihood::LogLikelihood() const noexcept {
  double sum = 0;
  for (int cell = 0; cell < model_.rows * model_.columns; ++cell) {
    if (model_.counts[cell] > 0) {
      sum += model_.counts[cell] * logProbability_[cell];
    }
  }
  return sum;
}

void Likelihood::JointDerivatives(const Correlation& c, double* gradient,
                                  double* hessian) const noexcept {
  const int rows = model_.rows;
  const int columns = model_.columns;
  const int size = rows + columns - 1;
  const int rIndex = size - 1;
  for (int k = 0; k < size; ++k) {
    gradient[k] = 0;
    for (int l = 0; l < size; ++l) {
      hessian[k * size + l] = 0;
    }
  }
  const double logS = std::log(c.s);
  // One edge of a cell: threshold t of one item (log phi(t) given) against
  // the other item's category (lo, hi], the cell's log pi: the first
  // derivative, the mixed one with r and the second, each divided by pi,
  // for the cell whose upper edge t is (the cell above has them negated).
  struct Edge {
    double first;
    double mixed;
    double second;
  };
  const auto edge = [&](int cell, bool row, double t, double lo, double hi) {
    const double zlo = Standardised(lo, t, c);
    const double zhi = Standardised(hi, t, c);
    double dOver = 0;
    double upper = 0;
    double lower = 0;
    if (careful_[cell]) {
      // Relative to the cell's reference density (cell_probability.hpp).
      const CellFrame& frame = frames_[cell];
      const double relative = frame.Relative();
      dOver = std::exp((row ? frame.RowEdge(t) : frame.ColumnEdge(t)) - relative);
      const auto corner = [&](double end) {
        const double value = (row ? frame.Corner(t, end) : frame.Corner(end, t)) - relative;
        return value < -745.0 ? 0.0 : std::exp(value);
      };
      upper = std::isinf(hi) ? 0.0 : corner(hi);
      lower = std::isinf(lo) ? 0.0 : corner(lo);
    } else {
      const double logP = logProbability_[cell];
      const double logPhiT = LogDensity(t);
      dOver = std::exp(logPhiT + LogConditionalInterval(t, lo, hi, c) - logP);
      // phi(t) phi(z) / (s pi) = phi2(t, end) / pi, as a logarithm.
      const auto corner = [&](double z) {
        const double value = logPhiT + LogDensity(z) - logS - logP;
        return value < -745.0 ? 0.0 : std::exp(value);
      };
      upper = std::isinf(hi) ? 0.0 : corner(zhi);
      lower = std::isinf(lo) ? 0.0 : corner(zlo);
    }
    // K phi(t) = ((t - r hi) phi2(t, hi) - (t - r lo) phi2(t, lo)) / s^2,
    // and D'(t) phi(t) = (r / s) (phi(z_lo) - phi(z_hi)) phi(t)
    //                  = r (phi2(t, lo) - phi2(t, hi)).
    const double square = c.s * c.s;
    const double kOver = ((std::isinf(hi) ? 0.0 : ((t - hi) + c.delta * hi) * upper) -
                          (std::isinf(lo) ? 0.0 : ((t - lo) + c.delta * lo) * lower)) /
                         square;
    const double slopeOver = c.r * (lower - upper);
    return Edge{dOver, -kOver, -t * dOver + slopeOver};
  };
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      const int cell = i * columns + j;
      const double n = model_.counts[cell];
      if (!(n > 0)) {
        continue;
      }
      // Up to four edges: parameter index, the threshold's place (1-based)
      // and whether it is a row threshold; first, mixed, second.
      int index[4];
      int place[4];
      bool rowEdge[4];
      Edge edges[4];
      int count = 0;
      const auto add = [&](int parameter, int at, bool row, const Edge& e, double sign) {
        index[count] = parameter;
        place[count] = at;
        rowEdge[count] = row;
        edges[count] = Edge{sign * e.first, sign * e.mixed, sign * e.second};
        ++count;
      };
      if (i + 1 < rows) {  // upper row edge a_{i+1}
        add(i, i + 1, true, edge(cell, true, model_.a[i + 1], model_.b[j], model_.b[j + 1]), 1.0);
      }
      if (i > 0) {  // lower row edge a_i: the negated values
        add(i - 1, i, true, edge(cell, true, model_.a[i], model_.b[j], model_.b[j + 1]), -1.0);
      }
      if (j + 1 < columns) {
        add(rows - 1 + j, j + 1, false,
            edge(cell, false, model_.b[j + 1], model_.a[i], model_.a[i + 1]), 1.0);
      }
      if (j > 0) {
        add(rows - 2 + j, j, false, edge(cell, false, model_.b[j], model_.a[i], model_.a[i + 1]),
            -1.0);
      }
      const double u = slope_[cell];
      gradient[rIndex] += n * u;
      hessian[rIndex * size + rIndex] += n * (curvature_[cell] - u * u);
      for (int x = 0; x < count; ++x) {
        const int p = index[x];
        gradient[p] += n * edges[x].first;
        hessian[p * size + p] += n * (edges[x].second - edges[x].first * edges[x].first);
        const double mixed = n * (edges[x].mixed - edges[x].first * u);
        hessian[p * size + rIndex] += mixed;
        hessian[rIndex * size + p] += mixed;
        for (int y = x + 1; y < count; ++y) {
          double second = 0;
          if (rowEdge[x] != rowEdge[y]) {
            // A row and a column threshold meet at a corner of the cell:
            // d2 pi / da db = sign phi2 there, + at (i+1, j+1) and (i, j).
            const int cornerRow = rowEdge[x] ? place[x] : place[y];
            const int cornerColumn = rowEdge[x] ? place[y] : place[x];
            const double sign = (cornerRow == i + 1) == (cornerColumn == j + 1) ? 1.0 : -1.0;
            const double value =
                careful_[cell]
                    ? frames_[cell].Corner(model_.a[cornerRow], model_.b[cornerColumn]) -
                          frames_[cell].Relative()
                    : logDensity_[Corner(cornerRow, cornerColumn)] - logProbability_[cell];
            second = sign * (value < -745.0 ? 0.0 : std::exp(value));
          }
          const double cross = n * (second - edges[x].first * edges[y].first);
          hessian[index[x] * size + index[y]] += cross;
          hessian[index[y] * size + index[x]] += cross;
        }
      }
    }
  }
}

int Likelihood::SignNearOne() const noexcept {
  const int rows = model_.rows;
  const int columns = model_.columns;
  // pi_ij(1): the overlap of the two categories on the line x = y.
  double atOne[kMaximumCells];
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      const int cell = i * columns + j;
      const double hi = std::min(model_.a[i + 1], model_.b[j + 1]);
      const double lo = std::max(model_.a[i], model_.b[j]);
      atOne[cell] = lo < hi ? TailDifference(hi, lo) : 0.0;
      if (model_.counts[cell] > 0 && !(atOne[cell] > 0)) {
        return -1;  // L(1) = -inf: L falls towards 1
      }
    }
  }
  // S ~ sum over inner corners of phi2(a, b; r) c_ab, c_ab = sum of
  // sign n / pi(1) over the four cells about the corner; as r -> 1 the
  // corners of least (a - b)^2 lead, weighted exp(-a b / 2).
  double leading = kInfinity;
  for (int pass = 0; pass < kMaximumInnerCorners; ++pass) {
    double least = kInfinity;
    for (int i = 1; i < rows; ++i) {
      for (int j = 1; j < columns; ++j) {
        const double d = model_.a[i] - model_.b[j];
        const double square = d * d;
        if (square > leading && square < least) {
          least = square;
        }
      }
    }
    if (std::isinf(least) && pass > 0) {
      return 0;
    }
    if (pass == 0) {
      // The first group: the least square of all.
      least = kInfinity;
      for (int i = 1; i < rows; ++i) {
        for (int j = 1; j < columns; ++j) {
          const double d = model_.a[i] - model_.b[j];
          least = std::min(least, d * d);
        }
      }
    }
    // The group's terms c_ab exp(-a b / 2), scaled by the largest
    // exponential so that none overflows.
    double largest = -kInfinity;
    for (int i = 1; i < rows; ++i) {
      for (int j = 1; j < columns; ++j) {
        const double d = model_.a[i] - model_.b[j];
        if (d * d == least) {
          largest = std::max(largest, -0.5 * model_.a[i] * model_.b[j]);
        }
      }
    }
    double sum = 0;
    for (int i = 1; i < rows; ++i) {
      for (int j = 1; j < columns; ++j) {
        const double d = model_.a[i] - model_.b[j];
        if (d * d != least) {
          continue;
        }
        // Cells (i-1, j-1) and (i, j) count +, (i-1, j) and (i, j-1) -.
        const int cells[4] = {(i - 1) * columns + (j - 1), i * columns + j, (i - 1) * columns + j,
                              i * columns + (j - 1)};
        const double signs[4] = {1.0, 1.0, -1.0, -1.0};
        double coefficient = 0;
        for (int k = 0; k < 4; ++k) {
          const double n = model_.counts[cells[k]];
          if (n > 0) {
            coefficient += signs[k] * n / atOne[cells[k]];
          }
        }
        sum += coefficient * std::exp(-0.5 * model_.a[i] * model_.b[j] - largest);
      }
    }
    if (sum != 0) {
      return sum > 0 ? 1 : -1;
    }
    leading = least;
  }
  return 0;
}

}  // namespace fenwold::polychoric
