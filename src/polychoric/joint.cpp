// SPDX-License-Identifier: MIT
// The joint maximum-likelihood estimate (see joint.hpp for the method and
// faults).
#include "polychoric/joint.hpp"

#include <cmath>
#include <limits>

namespace fenwold::polychoric {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kMaximumParameters = 2 * kMaximumSide - 1;
constexpr double kBudget = 1e-15;
constexpr int kMaxSteps = 100;
constexpr int kMaxHalvings = 40;
constexpr double kFinalStep = 1e-10;
// The correlation is kept in [-1/2, 1 - 1e-30] (the two-step root is not
// negative, and the joint one lies near it).
constexpr double kSmallestT = -69.0;
constexpr double kLargestT = 0.4054651081081644;  // log(1.5)

// Cholesky's factorisation of the n x n symmetric matrix m (row-major) in
// place (lower triangle); false when it is not positive definite.
bool Cholesky(double* m, int n) noexcept {
  for (int j = 0; j < n; ++j) {
    double d = m[j * n + j];
    for (int k = 0; k < j; ++k) {
      d -= m[j * n + k] * m[j * n + k];
    }
    if (!(d > 0)) {
      return false;
    }
    const double root = std::sqrt(d);
    m[j * n + j] = root;
    for (int i = j + 1; i < n; ++i) {
      double v = m[i * n + j];
      for (int k = 0; k < j; ++k) {
        v -= m[i * n + k] * m[j * n + k];
      }
      m[i * n + j] = v / root;
    }
  }
  return true;
}

// Solves (L L^T) x = b in place, L from Cholesky.
void CholeskySolve(const double* l, int n, double* x) noexcept {
  for (int i = 0; i < n; ++i) {
    double v = x[i];
    for (int k = 0; k < i; ++k) {
      v -= l[i * n + k] * x[k];
    }
    x[i] = v / l[i * n + i];
  }
  for (int i = n - 1; i >= 0; --i) {
    double v = x[i];
    for (int k = i + 1; k < n; ++k) {
      v -= l[k * n + i] * x[k];
    }
    x[i] = v / l[i * n + i];
  }
}

// The model with the thresholds of a parameter vector.
Model WithThresholds(const Model& base, const double* parameters) noexcept {
  Model model = base;
  for (int i = 1; i < model.rows; ++i) {
    model.a[i] = parameters[i - 1];
  }
  for (int j = 1; j < model.columns; ++j) {
    model.b[j] = parameters[model.rows - 2 + j];
  }
  CompleteModel(model);
  return model;
}

bool Increasing(const Model& model) noexcept {
  for (int i = 1; i < model.rows; ++i) {
    if (!(model.a[i] > model.a[i - 1]) || !std::isfinite(model.a[i])) {
      return false;
    }
  }
  for (int j = 1; j < model.columns; ++j) {
    if (!(model.b[j] > model.b[j - 1]) || !std::isfinite(model.b[j])) {
      return false;
    }
  }
  return true;
}

struct Point {
  double logLikelihood;
  double gradient[kMaximumParameters];  // in (a, b, t)
  double hessian[kMaximumParameters * kMaximumParameters];
  double rHessian[kMaximumParameters * kMaximumParameters];  // in (a, b, r)
};

// L, its gradient and Hessian at a model and 1 - r = delta.
void Measure(const Model& model, double delta, Point& point) noexcept {
  const int size = model.rows + model.columns - 1;
  Likelihood likelihood(model);
  const Correlation c = CorrelationFromDelta(delta);
  static_cast<void>(likelihood.Evaluate(c, kBudget));
  point.logLikelihood = likelihood.LogLikelihood();
  likelihood.JointDerivatives(c, point.gradient, point.rHessian);
  // From r to t = log(1 - r): dr/dt = -delta, d2r/dt2 = -delta.
  const int t = size - 1;
  const double gradientR = point.gradient[t];
  for (int k = 0; k < size * size; ++k) {
    point.hessian[k] = point.rHessian[k];
  }
  for (int k = 0; k < size; ++k) {
    point.hessian[k * size + t] *= -delta;
    point.hessian[t * size + k] *= -delta;
  }
  point.hessian[t * size + t] = delta * delta * point.rHessian[t * size + t] - delta * gradientR;
  point.gradient[t] = -delta * gradientR;
}

double VarianceOfR(const Point& point, int size) noexcept {
  double information[kMaximumParameters * kMaximumParameters] = {};
  for (int k = 0; k < size * size; ++k) {
    information[k] = -point.rHessian[k];
  }
  if (!Cholesky(information, size)) {
    return kNaN;
  }
  double unit[kMaximumParameters] = {};
  unit[size - 1] = 1.0;
  CholeskySolve(information, size, unit);
  return unit[size - 1];
}

}  // namespace

double JointVariance(const Model& model, double delta) noexcept {
  Point point{};
  Measure(model, delta, point);
  return VarianceOfR(point, model.rows + model.columns - 1);
}

JointSolution SolveJoint(const Model& start, double delta) noexcept {
  const int size = start.rows + start.columns - 1;
  double parameters[kMaximumParameters] = {};
  for (int i = 1; i < start.rows; ++i) {
    parameters[i - 1] = start.a[i];
  }
  for (int j = 1; j < start.columns; ++j) {
    parameters[start.rows - 2 + j] = start.b[j];
  }
  parameters[size - 1] = std::log(delta);
  Model model = start;
  Point point{};
  Measure(model, delta, point);
  for (int step = 0; step < kMaxSteps; ++step) {
    // The Newton direction, or the scaled gradient where -H is not
    // positive definite.
    double factor[kMaximumParameters * kMaximumParameters] = {};
    for (int k = 0; k < size * size; ++k) {
      factor[k] = -point.hessian[k];
    }
    double direction[kMaximumParameters] = {};
    for (int k = 0; k < size; ++k) {
      direction[k] = point.gradient[k];
    }
    const bool newton = Cholesky(factor, size);
    if (newton) {
      CholeskySolve(factor, size, direction);
    } else {
      for (int k = 0; k < size; ++k) {
        const double scale = std::fabs(point.hessian[k * size + k]);
        direction[k] = scale > 0 ? direction[k] / scale : 0.0;
      }
    }
    double largest = 0;
    for (int k = 0; k < size; ++k) {
      largest = std::fmax(largest, std::fabs(direction[k]));
    }
    // Halve the step until it keeps the thresholds in order and does not
    // lower L beyond its rounding.
    double fraction = 1.0;
    bool taken = false;
    Model trialModel = model;
    Point trial{};
    double trialParameters[kMaximumParameters] = {};
    for (int halving = 0; halving < kMaxHalvings; ++halving) {
      fraction = std::ldexp(1.0, -halving);
      for (int k = 0; k < size; ++k) {
        trialParameters[k] = parameters[k] + fraction * direction[k];
      }
      const double t = trialParameters[size - 1];
      if (!(t >= kSmallestT && t <= kLargestT)) {
        continue;
      }
      trialModel = WithThresholds(model, trialParameters);
      if (!Increasing(trialModel)) {
        continue;
      }
      Measure(trialModel, std::exp(t), trial);
      const double slack = 1e-13 * std::fabs(point.logLikelihood);
      if (trial.logLikelihood >= point.logLikelihood - slack) {
        taken = true;
        break;
      }
    }
    if (!taken) {
      break;
    }
    for (int k = 0; k < size; ++k) {
      parameters[k] = trialParameters[k];
    }
    model = trialModel;
    point = trial;
    if (newton && fraction == 1.0 && largest < kFinalStep) {
      break;
    }
  }
  JointSolution solution{};
  solution.delta = std::exp(parameters[size - 1]);
  for (int i = 0; i <= model.rows; ++i) {
    solution.a[i] = model.a[i];
  }
  for (int j = 0; j <= model.columns; ++j) {
    solution.b[j] = model.b[j];
  }
  solution.variance = VarianceOfR(point, size);
  return solution;
}

}  // namespace fenwold::polychoric
