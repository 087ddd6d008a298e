// SPDX-License-Identifier: MIT
// The polychoric likelihood's score on the fast and careful paths (see
// likelihood.hpp for the method, accuracy and faults).
#include "polychoric/likelihood.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "polychoric/adaptive_integral.hpp"
#include "polychoric/gaussian.hpp"
#include "polychoric/normal_logs.hpp"

namespace fenwold::polychoric {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLogTwoPi = 1.8378770664093454836;
// Bounds on the fast path's errors besides each corner's own: rounding of
// each product P_i Q_j, density and integral within 2 units.
constexpr double kIntegralError = 4.5e-16;
constexpr double kProductError = 4.5e-16;
constexpr double kUnit = 2.220446049250313e-16;
// The tetrachoric series: at most this many terms (|r| up to about 0.9),
// truncated below this, with Cramer's bound |He_n(x)| <= K sqrt(n!)
// e^(x^2 / 4), K^2 / (2 pi) = 0.1879 (K = 1.086435, Indritz 1961).
constexpr int kSeriesTerms = 400;
constexpr double kSeriesTruncation = 2e-18;
constexpr double kCramerSquareOverTwoPi = 0.18787;
// Gauss-Legendre nodes and weights on [-1, 1], 6 points (Abramowitz and
// Stegun 1964, table 25.4), for moves of r too long for the Hermite rule.
constexpr double kLegendreNodes[6] = {
    -0.932469514203152027812301554494, -0.661209386466264513661399595020,
    -0.238619186083196908630501721681, 0.238619186083196908630501721681,
    0.661209386466264513661399595020,  0.932469514203152027812301554494};
constexpr double kLegendreWeights[6] = {
    0.171324492379170345040296142173, 0.360761573048138607569833513838,
    0.467913934572691047389870343990, 0.467913934572691047389870343990,
    0.360761573048138607569833513838, 0.171324492379170345040296142173};
// The adaptive half-angle integral (beyond the series): the tolerance on
// QUADPACK's pessimistic estimate, and the error assumed of the result.
constexpr double kHalfAngleTolerance = 1e-13;
constexpr double kHalfAngleError = 4e-16;

// sqrt(n) and 1 / sqrt(n) for the normalised Hermite recurrence,
// computed once.
struct Roots {
  double root[kSeriesTerms + 2];
  double inverse[kSeriesTerms + 2];
};
const Roots& SeriesRoots() noexcept {
  static const Roots roots = [] {
    Roots r{};
    for (int n = 0; n < kSeriesTerms + 2; ++n) {
      r.root[n] = std::sqrt(static_cast<double>(n));
      r.inverse[n] = n == 0 ? 0.0 : 1.0 / r.root[n];
    }
    return r;
  }();
  return roots;
}

// The number of series terms that bring the truncation of every corner
// below kSeriesTruncation, or kSeriesTerms + 1 when more would be needed.
int SeriesTermsFor(double r) noexcept {
  const double x = std::fabs(r);
  if (!(x < 0.95)) {
    return kSeriesTerms + 1;
  }
  // The tail after n terms is below 0.1879 |r|^(n+1) / ((n + 1)(1 - |r|)).
  double power = x;
  int n = 0;
  while (n <= kSeriesTerms) {
    power *= x;
    if (kCramerSquareOverTwoPi * power / ((n + 2) * (1.0 - x)) <= kSeriesTruncation) {
      return n + 1;
    }
    ++n;
  }
  return kSeriesTerms + 1;
}
// A fast cell needs at least this many times its error bound to be used.
constexpr double kLeastDigits = 16.0;
// A category narrower than this is thin: its cells' corner densities can
// agree to many digits.
constexpr double kThin = 1.0 / 64;
// The relative error assumed of each quadrant integral I.
constexpr double kQuadrantError = 1e-15;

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

Score ScoreAtZero(const Model& model) noexcept {
  double m1[kMaximumSide];
  double m2[kMaximumSide];
  double n1[kMaximumSide];
  double n2[kMaximumSide];
  const auto scores = [](const double* t, const double* p, int count, double* m, double* big) {
    for (int i = 0; i < count; ++i) {
      const double lower = std::isinf(t[i]) ? 0.0 : Density(t[i]);
      const double upper = std::isinf(t[i + 1]) ? 0.0 : Density(t[i + 1]);
      const double lowerMoment = std::isinf(t[i]) ? 0.0 : t[i] * lower;
      const double upperMoment = std::isinf(t[i + 1]) ? 0.0 : t[i + 1] * upper;
      m[i] = (lower - upper) / p[i];
      big[i] = (upperMoment - lowerMoment) / p[i];
    }
  };
  scores(model.a, model.rowProbability, model.rows, m1, n1);
  scores(model.b, model.columnProbability, model.columns, m2, n2);
  Score score{0.0, 0.0};
  for (int i = 0; i < model.rows; ++i) {
    for (int j = 0; j < model.columns; ++j) {
      const double n = model.counts[i * model.columns + j];
      if (n > 0) {
        const double u = m1[i] * m2[j];
        score.value += n * u;
        score.derivative += n * (n1[i] * n2[j] - u * u);
      }
    }
  }
  return score;
}

Likelihood::Likelihood(const Model& model, CellPath path) noexcept
    : model_(model), path_(path), tau_(1.0), delta_(1.0) {
  // The state at r = 0: J = 0, phi2 = phi(a) phi(b), d log phi2 / dr = a b
  // and its derivative 1 - a^2 - b^2.
  std::fill(std::begin(careful_), std::end(careful_), false);
  std::fill(std::begin(offDiagonal_), std::end(offDiagonal_), false);
  std::fill(std::begin(quadrantValid_), std::end(quadrantValid_), false);
  for (int i = 1; i < model_.rows; ++i) {
    rowDensity_[i] = Density(model_.a[i]);
  }
  for (int j = 1; j < model_.columns; ++j) {
    columnDensity_[j] = Density(model_.b[j]);
  }
  for (int i = 1; i < model_.rows; ++i) {
    for (int j = 1; j < model_.columns; ++j) {
      const int corner = Corner(i, j);
      const double alpha = model_.a[i];
      const double beta = model_.b[j];
      halfAngle_[corner] = 0.0;
      halfAngleError_[corner] = 0.0;
      density_[corner] = rowDensity_[i] * columnDensity_[j];
      logDensity_[corner] = LogDensity(alpha) + LogDensity(beta);
      weight_[corner] = alpha * beta;
      weightSlope_[corner] = 1.0 - alpha * alpha - beta * beta;
    }
  }
}

void Likelihood::SeriesCorners(double r, int terms) noexcept {
  const Roots& roots = SeriesRoots();
  const int rows = model_.rows;
  const int columns = model_.columns;
  // g_n(x) = |r|^(n/2) He_n(x) / sqrt(n!): g_n = rho (x g_n-1 - rho
  // sqrt(n-1) g_n-2) / sqrt(n); the n-th term r^n He_n-1(a) He_n-1(b) / n!
  // is (r / n) g_n-1(a) g_n-1(b).
  const double rho = std::sqrt(std::fabs(r));
  double rowPrevious[kMaximumSide] = {};
  double rowCurrent[kMaximumSide];
  double columnPrevious[kMaximumSide] = {};
  double columnCurrent[kMaximumSide];
  double sum[kMaximumInnerCorners] = {};
  double magnitude[kMaximumInnerCorners] = {};
  for (int i = 1; i < rows; ++i) {
    rowCurrent[i] = 1.0;
  }
  for (int j = 1; j < columns; ++j) {
    columnCurrent[j] = 1.0;
  }
  for (int n = 1; n <= terms; ++n) {
    const double factor = (r < 0 && n % 2 == 1 ? -std::fabs(r) : std::fabs(r)) / n;
    for (int i = 1; i < rows; ++i) {
      const double left = factor * rowCurrent[i];
      for (int j = 1; j < columns; ++j) {
        const int corner = Corner(i, j);
        const double term = left * columnCurrent[j];
        sum[corner] += term;
        magnitude[corner] += std::fabs(term);
      }
    }
    const double back = rho * roots.root[n - 1];
    for (int i = 1; i < rows; ++i) {
      const double next = rho * (model_.a[i] * rowCurrent[i] - back * rowPrevious[i]) *
                          roots.inverse[n];
      rowPrevious[i] = rowCurrent[i];
      rowCurrent[i] = next;
    }
    for (int j = 1; j < columns; ++j) {
      const double next = rho * (model_.b[j] * columnCurrent[j] - back * columnPrevious[j]) *
                          roots.inverse[n];
      columnPrevious[j] = columnCurrent[j];
      columnCurrent[j] = next;
    }
  }
  // The rounding grows as about sqrt(n) units of the terms' absolute sum
  // (measured against mpmath on 1500 points: at most 0.85 of this bound
  // without the 8).
  const double growth = (8.0 + 2.0 * roots.root[terms]) * kUnit;
  for (int i = 1; i < rows; ++i) {
    for (int j = 1; j < columns; ++j) {
      const int corner = Corner(i, j);
      const double scale = rowDensity_[i] * columnDensity_[j];
      halfAngle_[corner] = sum[corner] * scale;
      halfAngleError_[corner] = growth * magnitude[corner] * scale + kSeriesTruncation;
    }
  }
}

void Likelihood::HalfAngleCorner(int i, int j, const Correlation& c) noexcept {
  const int corner = Corner(i, j);
  const HalfAngleIntegrand integrand(model_.a[i], model_.b[j]);
  double& integral = halfAngle_[corner];
  if (c.tau < tau_ && c.tau >= 0.5 * tau_) {
    // A move towards 1 by at most a factor 2 of tau: the piece between.
    const double piece = HalfAngleIntegral(integrand, c.tau, tau_, integral);
    integral += piece;
    halfAngleError_[corner] += kHalfAngleError * piece;
    return;
  }
  if (c.tau > tau_ && c.tau <= 2.0 * tau_ && c.tau <= 1.0) {
    const double piece = HalfAngleIntegral(integrand, tau_, c.tau, integral);
    if (piece <= 0.5 * integral) {
      integral -= piece;
      halfAngleError_[corner] += kHalfAngleError * piece;
      return;
    }
  }
  // The whole integral from tau to 1, on pieces that double from tau, so
  // that a rise of the integrand near tau is resolved (r >= 0 here: the
  // series covers |r| <= 0.9).
  double breaks[64] = {};
  int count = 0;
  for (int k = 0; k < 62 && std::ldexp(c.tau, k) < 1.0; ++k) {
    breaks[count++] = std::ldexp(c.tau, k);
  }
  breaks[count++] = 1.0;
  const auto f = [&](double t) { return integrand.Value(t); };
  integral = AdaptiveIntegral(f, breaks, count, kHalfAngleTolerance);
  halfAngleError_[corner] = kHalfAngleError * integral + 1e-20;
}

void Likelihood::QuadrantCorner(int i, int j, const Correlation& c) noexcept {
  const int corner = Corner(i, j);
  if (quadrantValid_[corner]) {
    return;
  }
  const HalfAngleIntegrand integrand(model_.a[i], model_.b[j]);
  // Pieces that halve from tau towards 0, until the integrand (which
  // vanishes there with all its derivatives unless a = b) times the
  // piece is below 1e-22 of the largest seen.
  double points[64] = {};
  int count = 0;
  points[count++] = c.tau;
  double largest = integrand.Value(c.tau) * c.tau;
  for (int k = 1; count < 60; ++k) {
    const double u = std::ldexp(c.tau, -k);
    points[count++] = u;
    const double mass = integrand.Value(u) * u;
    largest = std::fmax(largest, mass);
    if (mass <= 1e-22 * largest) {
      break;
    }
  }
  points[count++] = 0.0;
  double breaks[64] = {};
  for (int k = 0; k < count; ++k) {
    breaks[k] = points[count - 1 - k];
  }
  const auto f = [&](double t) { return integrand.Value(t); };
  quadrant_[corner] = AdaptiveIntegral(f, breaks, count, kHalfAngleTolerance);
  quadrantError_[corner] = kQuadrantError * quadrant_[corner] + 1e-300;
  quadrantValid_[corner] = true;
}

bool Likelihood::OffDiagonalCell(int i, int j, const Correlation& c, double& p,
                                 double& error) noexcept {
  // Cell (i, j) spans a[i]..a[i+1], b[j]..b[j+1]; off the diagonal when
  // its x interval lies wholly below its y interval or above it.
  const bool above = model_.a[i + 1] <= model_.b[j];
  const bool below = model_.b[j + 1] <= model_.a[i];
  if (!(above || below) || !(c.tau <= 1.0)) {
    return false;
  }
  // pi = -I(a_i+1, b_j+1) + I(a_i, b_j+1) + I(a_i+1, b_j) - I(a_i, b_j),
  // a corner on the table's border giving 0.
  const int cornerRows[4] = {i + 1, i, i + 1, i};
  const int cornerColumns[4] = {j + 1, j + 1, j, j};
  const double signs[4] = {-1.0, 1.0, 1.0, -1.0};
  p = 0;
  error = 0;
  for (int k = 0; k < 4; ++k) {
    if (!Inner(cornerRows[k], cornerColumns[k])) {
      continue;
    }
    QuadrantCorner(cornerRows[k], cornerColumns[k], c);
    const int corner = Corner(cornerRows[k], cornerColumns[k]);
    p += signs[k] * quadrant_[corner];
    error += quadrantError_[corner] + kIntegralError * quadrant_[corner];
  }
  return p > kLeastDigits * error;
}

void Likelihood::UpdateCorners(const Correlation& c) noexcept {
  const double square = c.delta * (2.0 - c.delta);  // s^2
  const double logS = std::log(c.s);
  // The move in r since the last evaluation, for the Hermite rule.
  const double step = delta_ - c.delta;
  const double endScale = 1.0 / std::fmin(std::fmin(c.delta, 2.0 - c.delta),
                                          std::fmin(delta_, 2.0 - delta_));
  bool everyCornerShort = true;
  bool everyCornerMedium = true;
  double oldDensity[kMaximumInnerCorners] = {};
  double oldFirst[kMaximumInnerCorners] = {};
  double oldSecond[kMaximumInnerCorners] = {};
  bool shortMove[kMaximumInnerCorners] = {};
  bool mediumMove[kMaximumInnerCorners] = {};
  for (int i = 1; i < model_.rows; ++i) {
    for (int j = 1; j < model_.columns; ++j) {
      const int corner = Corner(i, j);
      const double alpha = model_.a[i];
      const double beta = model_.b[j];
      const double difference = alpha - beta;
      const double squaredDifference = difference * difference;
      const double product = alpha * beta;
      // The old density and its derivatives, for the Hermite rule.
      oldDensity[corner] = density_[corner];
      oldFirst[corner] = density_[corner] * weight_[corner];
      oldSecond[corner] = density_[corner] *
                          (weight_[corner] * weight_[corner] + weightSlope_[corner]);
      const double oldScale = std::fabs(weight_[corner]) +
                              std::sqrt(std::fabs(weightSlope_[corner]));
      // phi2 = exp(-(a - b)^2 / (2 s^2) - a b / (1 + r)) / (2 pi s).
      const double exponent = squaredDifference / (2.0 * square) + product / (2.0 - c.delta);
      logDensity_[corner] = -exponent - kLogTwoPi - logS;
      density_[corner] = logDensity_[corner] < -745.0 ? 0.0 : std::exp(logDensity_[corner]);
      // d log phi2 / dr = (r s^2 + a b delta^2 - r (a - b)^2) / s^4, and
      // its derivative ((1 + r^2) - (a - b)^2 - 2 a b delta) / s^4
      // + 4 r (a b delta^2 - r (a - b)^2) / s^6, written so that nothing
      // cancels as r approaches 1.
      const double numerator = product * c.delta * c.delta - c.r * squaredDifference;
      weight_[corner] = (c.r * square + numerator) / (square * square);
      weightSlope_[corner] = ((1.0 + c.r * c.r) - squaredDifference - 2.0 * product * c.delta) /
                                 (square * square) +
                             4.0 * c.r * numerator / (square * square * square);
      // The Hermite rule's error is about 1e-5 step^7 max|phi2^(6)|; with
      // phi2^(k) bounded by 1e4 phi2 lambda^k, lambda the larger of the
      // two ends' |w| + sqrt|w'| plus 1 / min(1 - |r|), that is
      // 0.1 (lambda step)^6 phi2 |step|.
      const double scale = std::fmax(oldScale, std::fabs(weight_[corner]) +
                                                   std::sqrt(std::fabs(weightSlope_[corner]))) +
                           endScale;
      // (Formed only for x < 0.01: beyond, the rule is not used, and x^6
      // could overflow as r approaches 1.)
      const double x = scale * std::fabs(step);
      const double x3 = x * x * x;
      const double largest = std::fmax(density_[corner], oldDensity[corner]) * std::fabs(step);
      shortMove[corner] = x < 0.01 && 0.1 * x3 * x3 * largest <= 1e-18;
      // Gauss-Legendre with 6 points on the move: error about
      // c_6 12! M (lambda step)^12 |step| with c_6 12! = 9e-8 and M, the
      // largest phi2 on a disc of radius 1 / lambda, at most e^(lambda
      // step) twice the ends' (for lambda step < 0.15): 2.5e-7 x^12.
      const double x6 = x3 * x3;
      mediumMove[corner] = !shortMove[corner] && x < 0.15 && 2.5e-7 * x6 * x6 * largest <= 1e-18;
      everyCornerShort = everyCornerShort && shortMove[corner];
      everyCornerMedium = everyCornerMedium && (shortMove[corner] || mediumMove[corner]);
    }
  }
  const int terms = everyCornerMedium ? 0 : SeriesTermsFor(c.r);
  if (!everyCornerMedium && terms <= kSeriesTerms) {
    SeriesCorners(c.r, terms);
    std::fill(std::begin(quadrantValid_), std::end(quadrantValid_), false);
  } else {
    // The nodes of the 6-point rule on the move (in 1 - r), when a corner
    // takes it.
    double invTwoSquare[6] = {};
    double invOnePlusR[6] = {};
    double logScale[6] = {};
    if (!everyCornerShort) {
      const double middle = 0.5 * (delta_ + c.delta);
      const double half = 0.5 * (delta_ - c.delta);
      for (int k = 0; k < 6; ++k) {
        const double d = middle - half * kLegendreNodes[k];
        const double square = d * (2.0 - d);
        invTwoSquare[k] = 0.5 / square;
        invOnePlusR[k] = 1.0 / (2.0 - d);
        logScale[k] = -kLogTwoPi - 0.5 * std::log(square);
      }
    }
    for (int i = 1; i < model_.rows; ++i) {
      for (int j = 1; j < model_.columns; ++j) {
        const int corner = Corner(i, j);
        double piece = 0;
        double bound = 0;
        if (shortMove[corner]) {
          const double density = density_[corner];
          const double first = density * weight_[corner];
          const double second = density *
                                (weight_[corner] * weight_[corner] + weightSlope_[corner]);
          piece = 0.5 * step * (oldDensity[corner] + density) +
                  0.1 * step * step * (oldFirst[corner] - first) +
                  (step * step * step / 120.0) * (oldSecond[corner] + second);
          bound = 1e-18;
        } else if (mediumMove[corner]) {
          const double d = model_.a[i] - model_.b[j];
          const double squared = d * d;
          const double product = model_.a[i] * model_.b[j];
          for (int k = 0; k < 6; ++k) {
            const double exponent = squared * invTwoSquare[k] + product * invOnePlusR[k];
            piece += kLegendreWeights[k] * std::exp(logScale[k] - exponent);
          }
          piece *= 0.5 * step;
          bound = 1e-18;
        } else {
          HalfAngleCorner(i, j, c);
          quadrantValid_[corner] = false;
          continue;
        }
        halfAngle_[corner] += piece;
        halfAngleError_[corner] += bound + kUnit * std::fabs(piece);
        // I + J is constant in r.
        if (quadrantValid_[corner]) {
          quadrant_[corner] -= piece;
          quadrantError_[corner] += bound + kUnit * std::fabs(piece);
          quadrantValid_[corner] = quadrant_[corner] > 0;
        }
      }
    }
  }
  tau_ = c.tau;
  delta_ = c.delta;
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
  // pi' and pi'' relative to the densest corner, and that corner's
  // density relative to pi, both from the cell's reference.
  const CornerSums sums = SignedCornerSums(model_.a[i], model_.a[i + 1], model_.b[j],
                                           model_.b[j + 1], c);
  const double baseX = model_.a[sums.baseUpperX ? i + 1 : i];
  const double baseY = model_.b[sums.baseUpperY ? j + 1 : j];
  const double logRatio = frame.Corner(baseX, baseY) - relative;
  const double ratio = logRatio < -745.0 ? 0.0 : std::exp(logRatio);
  const double slope = sums.first * ratio;
  const double curvature = sums.second * ratio;
  slope_[cell] = slope;
  curvature_[cell] = curvature;
}

Score Likelihood::Evaluate(const Correlation& c, double budget) noexcept {
  UpdateCorners(c);
  const int rows = model_.rows;
  const int columns = model_.columns;
  // Every cell with a count on its path: the fast and off-diagonal cells
  // with the bound on how far each one's errors move the score, then the
  // careful ones.
  double influence[kMaximumCells];
  double slopeSum[kMaximumCells];
  double curvatureSum[kMaximumCells];
  double densitySum[kMaximumCells];
  int candidates[kMaximumCells];
  int candidateCount = 0;
  double derivative = 0;
  const auto setCell = [&](int cell, double p, double error) {
    const double n = model_.counts[cell];
    probability_[cell] = p;
    logProbability_[cell] = kNaN;  // (log(p), formed where it is needed)
    slope_[cell] = slopeSum[cell] / p;
    curvature_[cell] = curvatureSum[cell] / p;
    influence[cell] = n * (error * std::fabs(slope_[cell]) + kProductError * densitySum[cell]) / p;
  };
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
        magnitude += std::fabs(halfAngle_[corner]) * kIntegralError + halfAngleError_[corner];
        slope += signs[k] * density_[corner];
        curvature += signs[k] * density_[corner] * weight_[corner];
        densities += density_[corner];
      }
      const bool thin = (i > 0 && i + 1 < rows && model_.a[i + 1] - model_.a[i] < kThin) ||
                        (j > 0 && j + 1 < columns && model_.b[j + 1] - model_.b[j] < kThin);
      if (thin && densities > 64.0 * std::fabs(slope)) {
        // The corner densities cancel in a thin cell: the mixed differences
        // (elsewhere a small pi' is small in absolute terms, which is all
        // the score needs).
        const CornerSums sums = SignedCornerSums(model_.a[i], model_.a[i + 1], model_.b[j],
                                                 model_.b[j + 1], c);
        const double base =
            density_[Corner(sums.baseUpperX ? i + 1 : i, sums.baseUpperY ? j + 1 : j)];
        slope = sums.first * base;
        curvature = sums.second * base;
        densities = 8.0 * std::fabs(slope);
      }
      slopeSum[cell] = slope;
      curvatureSum[cell] = curvature;
      densitySum[cell] = densities;
      if (offDiagonal_[cell]) {
        double p = 0;
        double error = 0;
        if (!OffDiagonalCell(i, j, c, p, error)) {
          careful_[cell] = true;
          continue;
        }
        setCell(cell, p, error);
      } else {
        const double p = product + integrals;
        const double error = kProductError * product + magnitude;
        if (!(p > kLeastDigits * error)) {
          careful_[cell] = true;  // no digit to rely on
          continue;
        }
        setCell(cell, p, error);
      }
      derivative += n * (curvature_[cell] - slope_[cell] * slope_[cell]);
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
  // The cells that would move the root by more than the budget, worst
  // first: a fast cell off the diagonal to the off-diagonal path, any
  // other to the careful path.
  double remaining = 0;
  for (int k = 0; k < candidateCount; ++k) {
    remaining += influence[candidates[k]];
  }
  double allowed = budget * std::fabs(derivative);
  if (path_ == CellPath::Fast) {
    allowed = std::numeric_limits<double>::infinity();
  } else if (path_ != CellPath::Chosen) {
    allowed = -1.0;  // every candidate moves
  }
  if (remaining > allowed) {
    std::sort(candidates, candidates + candidateCount, [&](int x, int y) {
      return influence[x] > influence[y] || (influence[x] == influence[y] && x < y);
    });
    for (int k = 0; k < candidateCount && remaining > allowed; ++k) {
      const int cell = candidates[k];
      remaining -= influence[cell];
      const int i = cell / columns;
      const int j = cell % columns;
      if (!offDiagonal_[cell] && path_ != CellPath::Careful) {
        double p = 0;
        double error = 0;
        if (OffDiagonalCell(i, j, c, p, error)) {
          offDiagonal_[cell] = true;
          setCell(cell, p, error);
          remaining += influence[cell];
          if (remaining <= allowed || influence[cell] <= allowed ||
              path_ == CellPath::OffDiagonal) {
            continue;
          }
          remaining -= influence[cell];  // still too uncertain: careful
        }
      }
      if (path_ == CellPath::OffDiagonal) {
        continue;  // (a forced path leaves the other cells fast)
      }
      careful_[cell] = true;
      CarefulCell(i, j, c);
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
  const double square = c.delta * (2.0 - c.delta);
  // The edge of threshold `place` (1-based) of one item against category
  // `other` (0-based) of the other: t, the category's ends, the two cells
  // beside it (below: the one whose upper edge t is) and the two corners
  // at the category's ends.
  const auto edge = [&](bool row, int place, int other) {
    const double t = row ? model_.a[place] : model_.b[place];
    const double lo = row ? model_.b[other] : model_.a[other];
    const double hi = row ? model_.b[other + 1] : model_.a[other + 1];
    const int below = row ? (place - 1) * columns + other : other * columns + (place - 1);
    const int above = row ? place * columns + other : other * columns + place;
    const double densityT = row ? rowDensity_[place] : columnDensity_[place];
    // The two corner densities at the category's ends: as they are, or
    // relative to the denser one where the category is thin (they are
    // nearly equal then) and for the careful cells.
    const auto densityAt = [&](int index) {
      return row ? density_[Corner(place, index)] : density_[Corner(index, place)];
    };
    const bool thin = std::isfinite(lo) && std::isfinite(hi) && hi - lo < kThin;
    EdgeSums sums{};
    bool sumsFormed = false;
    const auto edgeSums = [&]() -> const EdgeSums& {
      if (!sumsFormed) {
        sums = SignedEdgeSums(t, lo, hi, c);
        sumsFormed = true;
      }
      return sums;
    };
    double moment = 0;  // (t - r hi) phi2(t, hi) - (t - r lo) phi2(t, lo)
    if (!thin) {
      const double factorHi = std::isinf(hi) ? 0.0 : (t - hi) + c.delta * hi;
      const double factorLo = std::isinf(lo) ? 0.0 : (t - lo) + c.delta * lo;
      moment = (std::isinf(hi) ? 0.0 : factorHi * densityAt(other + 1)) -
               (std::isinf(lo) ? 0.0 : factorLo * densityAt(other));
    } else {
      moment = edgeSums().moment * densityAt(edgeSums().baseUpper ? other + 1 : other);
    }
    const int cells[2] = {below, above};
    const double zlo = Standardised(lo, t, c);
    const double zhi = Standardised(hi, t, c);
    // D for the fast cells: absolute accuracy suffices where the cell's
    // count is near its expectation; the off-diagonal cells, small beside
    // their corners, take it relative-accurate.
    double fastD = kNaN;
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
        const EdgeSums& e = edgeSums();
        const double baseEnd = e.baseUpper ? hi : lo;
        const double value = (row ? frame.Corner(t, baseEnd) : frame.Corner(baseEnd, t)) - base -
                             logS2;
        kOver = e.moment * (value < -745.0 ? 0.0 : std::exp(value));
      } else {
        double d = 0;
        if (offDiagonal_[cell]) {
          d = TailDifference(zhi, zlo);
        } else {
          if (std::isnan(fastD)) {
            const double upper = std::isinf(hi) ? 1.0 : LowerTail(zhi);
            const double lower = std::isinf(lo) ? 0.0 : LowerTail(zlo);
            fastD = upper - lower;
          }
          d = fastD;
        }
        const double p = probability_[cell];
        dOver = d / p;
        // K / pi from the corner densities: phi(z) / s = phi2(t, end) / phi(t).
        kOver = moment / (square * densityT * p);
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
      rowTerms[i] += edge(true, i, j);
    }
  }
  for (int j = 1; j < columns; ++j) {
    for (int i = 0; i < rows; ++i) {
      columnTerms[j] += edge(false, j, i);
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
  double g[kMaximumCells] = {};
  for (int k = 0; k < rows; ++k) {
    for (int l = 0; l < columns; ++l) {
      const int cell = k * columns + l;
      if (model_.counts[cell] > 0) {
        g[cell] = -(slope_[cell] + rowSums[k + 1] + columnSums[l + 1]) / psiR;
        mean += (model_.counts[cell] / total) * g[cell];
      }
    }
  }
  // (Scaled by the largest deviation, so that no square overflows.)
  double largest = 0;
  for (int cell = 0; cell < rows * columns; ++cell) {
    if (model_.counts[cell] > 0) {
      largest = std::fmax(largest, std::fabs(g[cell] - mean));
    }
  }
  double variance = 0;
  if (largest > 0 && std::isfinite(largest)) {
    for (int cell = 0; cell < rows * columns; ++cell) {
      if (model_.counts[cell] > 0) {
        const double d = (g[cell] - mean) / largest;
        variance += (model_.counts[cell] / total) * d * d;
      }
    }
  }
  return {largest * std::sqrt(variance / total), -psiR};
}

double Likelihood::LogLikelihood() const noexcept {
  double sum = 0;
  for (int cell = 0; cell < model_.rows * model_.columns; ++cell) {
    if (model_.counts[cell] > 0) {
      sum += model_.counts[cell] *
             (careful_[cell] ? logProbability_[cell] : std::log(probability_[cell]));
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
    double dOver = 0;
    double baseOver = 0;  // phi2(t, denser end) / pi
    const EdgeSums sums = SignedEdgeSums(t, lo, hi, c);
    const double baseEnd = sums.baseUpper ? hi : lo;
    if (careful_[cell]) {
      // Relative to the cell's reference density (cell_probability.hpp).
      const CellFrame& frame = frames_[cell];
      const double relative = frame.Relative();
      dOver = std::exp((row ? frame.RowEdge(t) : frame.ColumnEdge(t)) - relative);
      const double value = (row ? frame.Corner(t, baseEnd) : frame.Corner(baseEnd, t)) - relative;
      baseOver = value < -745.0 ? 0.0 : std::exp(value);
    } else {
      const double logP = std::log(probability_[cell]);
      const double logPhiT = LogDensity(t);
      dOver = std::exp(logPhiT + LogConditionalInterval(t, lo, hi, c) - logP);
      // phi(t) phi(z) / (s pi) = phi2(t, end) / pi, as a logarithm.
      const double value = logPhiT + LogDensity(Standardised(baseEnd, t, c)) - logS - logP;
      baseOver = value < -745.0 ? 0.0 : std::exp(value);
    }
    // K phi(t) = ((t - r hi) phi2(t, hi) - (t - r lo) phi2(t, lo)) / s^2,
    // and D'(t) phi(t) = (r / s) (phi(z_lo) - phi(z_hi)) phi(t)
    //                  = r (phi2(t, lo) - phi2(t, hi)).
    const double square = c.s * c.s;
    const double kOver = sums.moment * baseOver / square;
    const double slopeOver = c.r * sums.difference * baseOver;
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
                    : logDensity_[Corner(cornerRow, cornerColumn)] - std::log(probability_[cell]);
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
