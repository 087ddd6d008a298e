// SPDX-License-Identifier: MIT
// SmoothCorrelationMatrix (Nearest) and NearestCorrelation: the nearest
// correlation matrix, in the Frobenius norm, whose eigenvalues are all at
// least delta (minimumEigenvalue), to a symmetric matrix A.
//
// The problem and its dual.  The diagonal of A does not change which
// matrix is nearest (every candidate has a unit diagonal, so it only adds a
// constant to the distance); it is taken as 1.  In the shifted variables
// Z = X - delta I, G = A - delta I, b = 1 - delta the problem is
//   min 1/2 |Z - G|_F^2  subject to  Z psd, diag(Z) = b,
// whose dual is the unconstrained, convex, once differentiable
//   min theta(y) = 1/2 |(G + diag(y))_+|_F^2 - b sum(y),
// gradient diag(P) - b with P = (M)_+ = V diag(max(lambda, 0)) V', M = G +
// diag(y) = V diag(lambda) V' (eigensystem.hpp).  The residual is f = b -
// diag(P).
//
// Method (the public call): the semismooth Newton method on the dual (Qi
// and Sun, "A quadratically convergent Newton method for computing the
// nearest correlation matrix", SIAM J. Matrix Anal. Appl. 28, 2006).  Each
// iteration solves (J + eps I) h = f by conjugate gradients with the
// diagonal of J as preconditioner, J the generalized Jacobian of diag(P)
// at y,
//   J h = diag(V (Omega o (V' diag(h) V)) V'),
// Omega 1 between positive eigenvalues, 0 between non-positive ones and
// lambda_a / (lambda_a - lambda_c) between a positive lambda_a and a
// non-positive lambda_c; eps = min(1e-6, |f|) keeps the system definite
// (1e-3 there slowed the last iterations to a linear rate: 15 iterations
// instead of 10 on 1000 extreme items) and the CG tolerance min(0.1, |f|)
// |f| the convergence quadratic.  Each
// product costs 4 n^2 min(p, n - p) (p the positive eigenvalues), from the
// smaller side of the spectrum.  The step is damped by halving until
// theta falls by at least 1e-4 of its predicted fall (Armijo), with an
// allowance of n eps sum(lambda_+^2) for theta's own rounding; after 30
// halvings the plain gradient step y + f (Higham's iteration) is taken
// instead.  Iterations: 5 to 11 on every matrix measured (bench/
// smooth_bench: 300 to 2000 items, tetrachoric matrices of extreme items,
// matrices with a fifth of the pairs at +-1, uniform random matrices), each
// one eigendecomposition and 1 to 12 CG products (4 n^2 min(p, n - p)
// multiply-adds each), so O(n^3) per iteration: 0.018 s at 300 items, 0.52
// s at 1000, 4.2 s at 2000; alternating projections with Anderson
// acceleration needed 211 iterations (3.2 s) at 300 extreme items, about
// 1000 at 1000 items.
// NotConverged after maxIterations (200), or when the certified bound has
// residual |f| has not fallen for 12 iterations (rounding, not the method,
// limits it).
//
// Method (NearestCorrelationMethod::Projections, for the tests): Higham's
// alternating projections with Dykstra's correction ("Computing the
// nearest correlation matrix - a problem from finance", IMA J. Numer.
// Anal. 22, 2002, algorithm 3.3 with W = I), which with W = I is gradient
// ascent on the dual, y <- y + f, converging linearly; sped up by Anderson
// acceleration with a history of 5 (Higham and Strabic, "Anderson
// acceleration of the alternating projections method for computing the
// nearest correlation matrix", Numer. Algorithms 72, 2016); history 0 is
// Higham's plain iteration.
//
// Stopping rule: a certified bound, not a step size, and the same whatever
// found y.  From P (positive semidefinite, but with diagonal not exactly b)
// the candidate is the rescaled Z = S P S, S = diag(sqrt(b / p_ii)), which
// has diagonal b and is positive semidefinite, so delta I + Z is feasible.
// The dual point (y, Lambda = P - M, which is positive semidefinite) gives
// the duality gap of Z as 1/2 |Z - P|_F^2 + <Lambda, Z>, and the objective
// is 1-strongly convex, so the nearest Z* satisfies
//   |Z - Z*|_F^2 <= 2 gap = |S P S - P|_F^2 + 2 <Lambda, S P S>.
// Both terms are sums of non-negative parts, computed without
// cancellation: with T = S - I (t_i from sqrt(b / p_ii) - 1 written so that
// it does not cancel), the first is the sum of (p_ij (t_i + t_j + t_i t_j))^2
// and, since P v = 0 for every eigenvector v of a non-positive eigenvalue,
// the second is 2 sum over positive lambda_a and non-positive lambda_c of
// lambda_a |lambda_c| (v_a' T v_c)^2.  The loop stops when the bound, an
// upper bound on the largest element error, is at most tolerance / 2; the
// other half covers the rounding of the eigendecomposition (backward error of
// order n eps |M|_2, about 1e-11 for 300 items) and the fix-up below.
// Cheap first: the O(n^3) second term is formed only once the first passes.
//
// Fix-up: the result, delta I + S P S with the diagonal set to exactly 1,
// has in exact arithmetic every eigenvalue >= delta; its computed smallest
// eigenvalue (CheckDefiniteness) may fall short by rounding.  Then the
// off-diagonal elements are divided by 1 + e, with e (1 - delta) a little
// more than the shortfall, which lifts every eigenvalue to (lambda + e) /
// (1 + e) >= delta and moves an element x by |x| e / (1 + e) (about 1e-15;
// the largest move is added to the reported bound; with delta near 1, e is
// large but the elements, within n (1 - delta) of 0, move as little), until
// the check passes.  So the returned matrix is exactly symmetric with a
// unit diagonal, and CheckDefiniteness gives it a smallest eigenvalue >=
// delta.
//
// Accuracy measured (tests/smoothing): matrices with known nearest
// matrices (compound symmetry and blocks of it, exact to the last digits;
// Higham's published examples to their 4 digits), a 100 x 100 random
// matrix against a run with tolerance 1e-13 and against Higham's plain
// iteration, and 300-item matrices with many +-1 pairs against the
// accelerated projections.
//
// Progress: the hook (options.poll) is asked between the columns of each
// eigendecomposition's reduction and back-transformation and between CG
// steps, with done = the iterations finished and total 0; false ends the
// call with Cancelled.
//
// A matrix already with unit diagonal and smallest eigenvalue >= delta is
// copied unchanged, bit for bit (iterations 0, changed false).
//
// Faults (returned; `smoothed` is then untouched): InvalidValue for a NaN
// or infinite element, a matrix that is not exactly symmetric, or a null
// pointer with items > 0; InvalidOption for delta outside [0, 1) or a
// tolerance that is not > 0; TooManyItems, OutOfMemory (any Eigen or vector
// allocation), NotConverged (the iteration cap, a bound that has stopped
// falling, an eigendecomposition or the fix-up failing, or the fix-up
// moving the elements past the tolerance), Cancelled.
// Nothing is thrown.  `smoothed` may be `matrix` itself (it is written only
// at the end) but must not overlap it otherwise.
#include "smoothing/nearest_correlation.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "fenwold/tetrachoric.hpp"
#include "smoothing/eigensystem.hpp"
#include "smoothing/matrix_checks.hpp"
#include "smoothing/poll.hpp"

namespace fenwold {
namespace {

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
// Rounds of the eigenvalue fix-up before it gives up (one is the rule).
constexpr int kFixUpRounds = 8;

// sqrt(b / p) - 1 for p > 0 without the cancellation of the direct form
// when p is close to b: with u = (b - p) / p (b - p is exact there),
// sqrt(1 + u) - 1 = u / (sqrt(1 + u) + 1).
double ScaleMinusOne(double b, double p) {
  const double u = (b - p) / p;
  return u / (std::sqrt(1.0 + u) + 1.0);
}

// The certified bound of the header comment for the current eigensystem, or
// +infinity when it cannot be formed or already exceeds `target` in its
// first term (a diagonal element of P that is not positive).
double DistanceBound(const Matrix& P, const Vector& lambda, const Matrix& V, Eigen::Index negative,
                     double b, double target, Vector& t) {
  const Eigen::Index n = P.rows();
  for (Eigen::Index i = 0; i < n; ++i) {
    const double p = P(i, i);
    if (!(p > 0)) {
      return std::numeric_limits<double>::infinity();
    }
    t(i) = ScaleMinusOne(b, p);
  }
  double first = 0;
  for (Eigen::Index j = 0; j < n; ++j) {
    for (Eigen::Index i = 0; i < n; ++i) {
      const double e = P(i, j) * (t(i) + t(j) + t(i) * t(j));
      first += e * e;
    }
  }
  if (!(std::sqrt(first) <= target)) {
    return std::numeric_limits<double>::infinity();
  }
  const Eigen::Index positive = n - negative;
  double second = 0;
  if (negative > 0 && positive > 0) {
    const Matrix C = V.rightCols(positive).transpose() * t.asDiagonal() * V.leftCols(negative);
    for (Eigen::Index c = 0; c < negative; ++c) {
      double column = 0;
      for (Eigen::Index a = 0; a < positive; ++a) {
        column += lambda(negative + a) * C(a, c) * C(a, c);
      }
      second += std::fabs(lambda(c)) * column;
    }
  }
  return std::sqrt(first + 2 * second);
}

// The off-diagonal elements of the row-major `x` divided by 1 + e; returns
// the largest move, max |x_ij| e / (1 + e).
double ShrinkOffDiagonal(std::vector<double>& x, std::size_t items, double e) {
  double largest = 0;
  for (std::size_t i = 0; i < items; ++i) {
    for (std::size_t j = 0; j < items; ++j) {
      if (i != j) {
        largest = std::fmax(largest, std::fabs(x[i * items + j]));
        x[i * items + j] /= 1 + e;
      }
    }
  }
  return largest * (e / (1 + e));
}

// Lifts the computed smallest eigenvalue of the unit-diagonal `x` to at
// least delta (header comment); adds the largest element change to `moved`.
Status FixUpEigenvalues(std::vector<double>& x, std::size_t items, double delta, double& moved,
                        const PollHook& poll) {
  for (int round = 0; round < kFixUpRounds; ++round) {
    DefinitenessReport check;
    const Status status = CheckDefiniteness(x.data(), items, check, poll);
    if (status != Status::Ok) {
      return status;
    }
    if (check.smallestEigenvalue >= delta) {
      return Status::Ok;
    }
    // The shortfall, with room for the eigenvalues' own rounding, doubled
    // each round that is not enough.
    const double room = static_cast<double>(items) * kEpsilon * static_cast<double>(1 << round);
    const double e = ((delta - check.smallestEigenvalue) * 1.125 + room) / (1 - delta);
    moved += ShrinkOffDiagonal(x, items, e);
  }
  return Status::NotConverged;
}

// Anderson acceleration (type II, Higham and Strabic 2016) of the
// fixed-point map d -> g(d) = d + f(d), f(d) = b - diag(P(d)), over the
// last `history` steps: the next d is g(d_k) - dG gamma, gamma the least
// squares solution of dF gamma = f(d_k), dF and dG the differences of
// successive f and g.  With history 0 it is the plain iteration d <- g(d).
// A residual that grows past kRestartGrowth times the smallest seen so far
// drops the history and restarts with a plain step from the best point; a
// smallest residual that has not fallen for kStallSteps steps ends the
// loop (NotConverged: the tolerance is below what rounding lets the bound
// reach, which for 1e-9 has not been seen).
class Accelerator {
 public:
  Accelerator(Eigen::Index n, Eigen::Index history)
      : history_(history),
        dF_(n, std::max<Eigen::Index>(history, 1)),
        dG_(n, std::max<Eigen::Index>(history, 1)),
        lastF_(n),
        lastG_(n),
        bestD_(n),
        bestF_(n) {}

  // The next d from the current d and its residual f.
  void Step(Vector& d, const Vector& f) {
    const double norm = f.norm();
    ++sinceBest_;
    if (norm < bestNorm_) {
      bestNorm_ = norm;
      bestD_ = d;
      bestF_ = f;
      sinceBest_ = 0;
    } else if (!(norm <= kRestartGrowth * bestNorm_)) {
      // Region: the accelerated steps are diverging; start again.
      stored_ = 0;
      haveLast_ = false;
      d = bestD_ + bestF_;
      return;
    }
    const Vector g = d + f;
    if (history_ == 0) {
      d = g;
      return;
    }
    if (haveLast_) {
      dF_.col(next_) = f - lastF_;
      dG_.col(next_) = g - lastG_;
      next_ = (next_ + 1) % history_;
      stored_ = std::min(stored_ + 1, history_);
    }
    lastF_ = f;
    lastG_ = g;
    haveLast_ = true;
    if (stored_ == 0) {
      d = g;
      return;
    }
    const Vector gamma = dF_.leftCols(stored_).colPivHouseholderQr().solve(f);
    d = g - dG_.leftCols(stored_) * gamma;
    if (!d.allFinite()) {
      // Region: a degenerate least squares problem; take the plain step.
      stored_ = 0;
      haveLast_ = false;
      d = g;
    }
  }

  // Whether the smallest residual has not fallen for kStallSteps steps:
  // rounding, not the method, limits it.
  bool stalled() const { return sinceBest_ >= kStallSteps; }

 private:
  static constexpr double kRestartGrowth = 10;
  static constexpr unsigned kStallSteps = 100;
  Eigen::Index history_;
  Matrix dF_, dG_;
  Vector lastF_, lastG_, bestD_, bestF_;
  double bestNorm_ = std::numeric_limits<double>::infinity();
  Eigen::Index stored_ = 0, next_ = 0;
  bool haveLast_ = false;
  unsigned sinceBest_ = 0;
};

// The eigensystem of M = G + diag(y) and what follows from it: P = (M)_+,
// the residual f = b - diag(P) and the dual objective theta.
struct Evaluation {
  Vector lambda;  // ascending
  Matrix V;
  Eigen::Index negative = 0;  // the non-positive eigenvalues
  Matrix P;
  Vector f;
  double theta = 0;
  double sumOfSquares = 0;  // of the positive eigenvalues
};

// The projection P = V diag(max(lambda, 0)) V', from the smaller side of
// the spectrum: the positive part, or M minus the negative part.
void PositivePart(const Matrix& G, const Vector& y, Evaluation& e, Matrix& root) {
  const Eigen::Index n = G.rows();
  const Eigen::Index negative = e.negative;
  const Eigen::Index positive = n - negative;
  if (positive <= negative) {
    root = e.V.rightCols(positive) * e.lambda.tail(positive).cwiseSqrt().asDiagonal();
    e.P.noalias() = root * root.transpose();
  } else {
    root = e.V.leftCols(negative) * (-e.lambda.head(negative)).cwiseSqrt().asDiagonal();
    e.P = G;
    e.P.diagonal() += y;
    e.P.noalias() += root * root.transpose();
  }
}

// Evaluates at y; Cancelled or NotConverged from the eigendecomposition.
Status Evaluate(const Matrix& G, const Vector& y, double b, Evaluation& e, Matrix& work,
                Matrix& root, Poller& poller, unsigned iteration) {
  work = G;
  work.diagonal() += y;
  const Status status = SymmetricEigensystem(
      work, e.lambda, e.V,
      [&](std::uint64_t, std::uint64_t) { return poller.Continue(iteration, 0); });
  if (status != Status::Ok) {
    return status;
  }
  const Eigen::Index n = G.rows();
  e.negative = 0;
  while (e.negative < n && e.lambda(e.negative) <= 0) {
    ++e.negative;
  }
  PositivePart(G, y, e, root);
  e.f = (b - e.P.diagonal().array()).matrix();
  e.sumOfSquares = e.lambda.tail(n - e.negative).squaredNorm();
  e.theta = 0.5 * e.sumOfSquares - b * y.sum();
  return Status::Ok;
}

// The generalized Jacobian of diag(P) at an evaluation (header comment),
// applied from the smaller side of the spectrum.  With the positive
// eigenvectors Va (p of them) and the non-positive Vc (q), H = diag(h):
//   p <= q:  J h = diag(Va Waa Va') + 2 diag(Va (Tau o Wac) Vc'),
//   p > q:   J h = h - diag(Vc Wcc Vc') - 2 diag(Va (Sigma o Wac) Vc'),
// W.. = V.' H V., Tau_ac = lambda_a / (lambda_a - lambda_c) and Sigma = 1 -
// Tau (as 1 - Omega is 1 between non-positive eigenvalues, 0 between
// positive ones).
class Jacobian {
 public:
  explicit Jacobian(const Evaluation& e)
      : n_(e.V.rows()),
        q_(e.negative),
        p_(n_ - q_),
        fewPositive_(p_ <= q_),
        va_(e.V.rightCols(p_)),
        vc_(e.V.leftCols(q_)),
        weight_(p_, q_) {
    for (Eigen::Index c = 0; c < q_; ++c) {
      for (Eigen::Index a = 0; a < p_; ++a) {
        const double positive = e.lambda(q_ + a);
        const double other = e.lambda(c);
        const double denominator = positive - other;  // > 0
        weight_(a, c) = fewPositive_ ? positive / denominator : -other / denominator;
      }
    }
  }

  // J h into `out`, with `between` asked between the four products (each
  // about n^2 min(p, n - p) multiply-adds: 0.15 s at 2000 items); false,
  // `out` then unfinished, when it refuses.
  bool Apply(const Vector& h, Vector& out, const std::function<bool()>& between) {
    // Region: one side of the spectrum empty, where Eigen's products and
    // sums over no columns would start from no data (every eigenvalue
    // positive: J = I; none: J = 0).
    if (q_ == 0) {
      out = h;
      return true;
    }
    if (p_ == 0) {
      out.setZero(n_);
      return true;
    }
    const auto& smaller = fewPositive_ ? va_ : vc_;
    scaled_ = h.asDiagonal() * smaller;                // H Va, or H Vc
    inner_.noalias() = smaller.transpose() * scaled_;  // Waa, or Wcc
    if (!between()) {
      return false;
    }
    if (fewPositive_) {
      cross_.noalias() = scaled_.transpose() * vc_;  // Wac
    } else {
      cross_.noalias() = va_.transpose() * scaled_;  // Wac
    }
    cross_ = cross_.cwiseProduct(weight_);
    if (!between()) {
      return false;
    }
    left_.noalias() = smaller * inner_;
    if (!between()) {
      return false;
    }
    right_.noalias() = va_ * cross_;
    if (fewPositive_) {
      out = left_.cwiseProduct(va_).rowwise().sum() + 2 * right_.cwiseProduct(vc_).rowwise().sum();
    } else {
      out = h - left_.cwiseProduct(vc_).rowwise().sum() -
            2 * right_.cwiseProduct(vc_).rowwise().sum();
    }
    return true;
  }

  // The diagonal of J, J_ii = sum_kl Omega_kl V_ik^2 V_il^2.
  Vector Diagonal() const {
    // Region: one side of the spectrum empty, as in Apply.
    if (q_ == 0) {
      return Vector::Ones(n_);
    }
    if (p_ == 0) {
      return Vector::Zero(n_);
    }
    const Matrix a2 = va_.cwiseAbs2();
    const Matrix c2 = vc_.cwiseAbs2();
    const Matrix weighted = a2 * weight_;
    const Vector crossSum = weighted.cwiseProduct(c2).rowwise().sum();
    if (fewPositive_) {
      return a2.rowwise().sum().cwiseAbs2() + 2 * crossSum;
    }
    return (1 - c2.rowwise().sum().cwiseAbs2().array() - 2 * crossSum.array()).matrix();
  }

 private:
  Eigen::Index n_, q_, p_;
  bool fewPositive_;
  Eigen::Ref<const Matrix> va_, vc_;
  Matrix weight_;
  Matrix scaled_, inner_, cross_, left_, right_;
};

// Preconditioned conjugate gradients for (J + eps I) h = f from h = 0,
// until |residual| <= tolerance |f| or maxSteps; false when the hook
// refused.
bool SolveNewtonSystem(Jacobian& jacobian, double eps, const Vector& f, double tolerance,
                       Eigen::Index maxSteps, Vector& h, Poller& poller, unsigned iteration) {
  const Eigen::Index n = f.size();
  // The diagonal preconditioner, kept clear of 0 where cancellation left
  // it small.
  const Vector c = (jacobian.Diagonal().array().max(1e-8) + eps).matrix();
  h = Vector::Zero(n);
  Vector r = f;
  Vector z = r.cwiseQuotient(c);
  Vector d = z;
  Vector product(n);
  double rz = r.dot(z);
  const double goal = tolerance * f.norm();
  for (Eigen::Index k = 0; k < maxSteps; ++k) {
    if (!jacobian.Apply(d, product, [&] { return poller.Continue(iteration, 0); })) {
      return false;
    }
    product += eps * d;
    const double curvature = d.dot(product);
    if (!(curvature > 0)) {
      // Region: rounding has made the system look indefinite along d;
      // keep what has been found (or the preconditioned residual).
      if (k == 0) h = z;
      break;
    }
    const double step = rz / curvature;
    h += step * d;
    r -= step * product;
    if (r.norm() <= goal) {
      break;
    }
    z = r.cwiseQuotient(c);
    const double rzNext = r.dot(z);
    d = z + (rzNext / rz) * d;
    rz = rzNext;
    if (!poller.Continue(iteration, 0)) {
      return false;
    }
  }
  return true;
}

// delta I + S P S with the unit diagonal set exactly into the row-major
// `result`, the lower triangle mirrored (P is symmetric only up to
// rounding), then lifted by the fix-up.
Status Finish(const Matrix& P, const Vector& t, std::size_t items, double delta,
              std::vector<double>& result, double& moved, Poller& poller, unsigned iteration) {
  for (std::size_t i = 0; i < items; ++i) {
    const auto r = static_cast<Eigen::Index>(i);
    for (std::size_t j = 0; j < i; ++j) {
      const auto c = static_cast<Eigen::Index>(j);
      const double x = (1 + t(r)) * P(r, c) * (1 + t(c));
      result[i * items + j] = x;
      result[j * items + i] = x;
    }
    result[i * items + i] = 1.0;
  }
  const PollHook poll = [&poller, iteration](std::uint64_t, std::uint64_t) {
    return poller.Continue(iteration, 0);
  };
  return FixUpEigenvalues(result, items, delta, moved, poll);
}

// The status of a finished result: Ok only within the tolerance.  Region:
// a fix-up that moved the elements past the tolerance's other half, for
// elements so far past 1 that the eigendecomposition's rounding, which the
// bound does not see, left P far from semidefinite: no certified result.
Status Certified(Status finished, const SmoothingReport& report,
                 const NearestCorrelationOptions& options) {
  if (finished == Status::Ok && !(report.errorBound <= options.tolerance)) {
    return Status::NotConverged;
  }
  return finished;
}

// The semismooth Newton method (header comment).
Status NewtonIterate(const Matrix& G, std::size_t items, std::vector<double>& result,
                     SmoothingReport& report, const NearestCorrelationOptions& options,
                     Poller& poller) {
  constexpr double kSufficientFall = 1e-4;
  constexpr int kHalvings = 30;
  constexpr unsigned kStallIterations = 12;
  const auto n = static_cast<Eigen::Index>(items);
  const double delta = options.minimumEigenvalue;
  const double b = 1 - delta;
  const double target = options.tolerance / 2;
  const Eigen::Index maxSteps = std::min<Eigen::Index>(n, 200);

  Vector y = Vector::Zero(n);
  Vector t(n);
  Vector h(n);
  Matrix work(n, n);
  Matrix root;
  Evaluation current;
  Evaluation trial;
  Status status = Evaluate(G, y, b, current, work, root, poller, 0);
  if (status != Status::Ok) {
    return status;
  }
  double best = std::numeric_limits<double>::infinity();
  unsigned sinceBest = 0;
  for (unsigned k = 1; k <= options.maxIterations; ++k) {
    report.iterations = k;
    const double bound = DistanceBound(current.P, current.lambda, current.V, current.negative, b,
                                       target, t);
    if (bound <= target) {
      double moved = 0;
      status = Finish(current.P, t, items, delta, result, moved, poller, k);
      report.errorBound = bound + moved;
      return Certified(status, report, options);
    }
    const double residual = current.f.norm();
    if (residual < best) {
      best = residual;
      sinceBest = 0;
    } else if (++sinceBest >= kStallIterations) {
      return Status::NotConverged;
    }
    const double eps = std::min(1e-6, residual);
    {
      Jacobian jacobian(current);
      if (!SolveNewtonSystem(jacobian, eps, current.f, std::min(0.1, residual), maxSteps, h, poller,
                             k)) {
        return Status::Cancelled;
      }
    }
    double slope = -current.f.dot(h);
    if (!(slope < 0) || !h.allFinite()) {
      h = current.f;  // Region: no descent direction; the gradient step.
      slope = -current.f.squaredNorm();
    }
    const double allowance = static_cast<double>(n) * kEpsilon * current.sumOfSquares;
    bool accepted = false;
    for (int halving = 0; halving <= kHalvings && !accepted; ++halving) {
      const double step = std::ldexp(1.0, -halving);
      const Vector next = y + step * h;
      status = Evaluate(G, next, b, trial, work, root, poller, k);
      if (status != Status::Ok) {
        return status;
      }
      if (trial.theta <= current.theta + kSufficientFall * step * slope + allowance) {
        y = next;
        accepted = true;
      }
    }
    if (!accepted) {
      // Region: no step along h lowers theta enough; Higham's plain step.
      y += current.f;
      status = Evaluate(G, y, b, trial, work, root, poller, k);
      if (status != Status::Ok) {
        return status;
      }
    }
    std::swap(current, trial);
  }
  return Status::NotConverged;
}

// Alternating projections with Anderson acceleration (header comment).
Status ProjectionIterate(const Matrix& G, std::size_t items, std::vector<double>& result,
                         SmoothingReport& report, const NearestCorrelationOptions& options,
                         Poller& poller) {
  const auto n = static_cast<Eigen::Index>(items);
  const double delta = options.minimumEigenvalue;
  const double b = 1 - delta;
  const double target = options.tolerance / 2;

  Vector d = Vector::Zero(n);
  Vector t(n);
  Matrix work(n, n);
  Matrix root;
  Evaluation e;
  Accelerator accelerator(n, static_cast<Eigen::Index>(options.history));
  for (unsigned k = 1; k <= options.maxIterations; ++k) {
    report.iterations = k;
    const Status status = Evaluate(G, d, b, e, work, root, poller, k - 1);
    if (status != Status::Ok) {
      return status;
    }
    const double bound = DistanceBound(e.P, e.lambda, e.V, e.negative, b, target, t);
    if (bound <= target) {
      double moved = 0;
      const Status finished = Finish(e.P, t, items, delta, result, moved, poller, k);
      report.errorBound = bound + moved;
      return Certified(finished, report, options);
    }
    accelerator.Step(d, e.f);
    if (accelerator.stalled()) {
      return Status::NotConverged;
    }
  }
  return Status::NotConverged;
}

}  // namespace

Status NearestCorrelation(const double* matrix, std::size_t items, double* smoothed,
                          SmoothingReport& report,
                          const NearestCorrelationOptions& options) noexcept {
  report = SmoothingReport{};
  const double delta = options.minimumEigenvalue;
  if (!(delta >= 0 && delta < 1) || !(options.tolerance > 0)) {
    return Status::InvalidOption;
  }
  if (items == 0) {
    return Status::Ok;
  }
  if (smoothed == nullptr) {
    return Status::InvalidValue;
  }
  // Validates the input (InvalidValue, TooManyItems) and finds whether it
  // already qualifies; its progress is iteration 0's.
  const PollHook atStart = [&options](std::uint64_t, std::uint64_t) {
    return !options.poll || options.poll(0, 0);
  };
  DefinitenessReport check;
  const Status checked = CheckDefiniteness(matrix, items, check, atStart);
  if (checked != Status::Ok) {
    return checked;
  }
  bool unitDiagonal = true;
  for (std::size_t i = 0; i < items; ++i) {
    unitDiagonal = unitDiagonal && matrix[i * items + i] == 1.0;
  }
  if (unitDiagonal && check.smallestEigenvalue >= delta) {
    if (smoothed != matrix) {
      std::copy(matrix, matrix + items * items, smoothed);
    }
    return Status::Ok;
  }
  try {
    const auto n = static_cast<Eigen::Index>(items);
    Matrix G = Eigen::Map<const Matrix>(matrix, n, n);  // symmetric: layout does not matter
    G.diagonal().setConstant(1 - delta);
    std::vector<double> result(items * items);
    SmoothingReport progress;
    Poller poller(options.poll);
    const Status status = options.method == NearestCorrelationMethod::Newton
                              ? NewtonIterate(G, items, result, progress, options, poller)
                              : ProjectionIterate(G, items, result, progress, options, poller);
    if (status != Status::Ok) {
      report.iterations = progress.iterations;
      return status;
    }
    progress.changed = true;
    FindLargestChange(matrix, result.data(), items, progress);
    std::copy(result.begin(), result.end(), smoothed);
    report = progress;
    return Status::Ok;
  } catch (const std::bad_alloc&) {
    // Eigen's and the vector's only exception: memory that could not be had.
    return Status::OutOfMemory;
  }
}

Status SmoothCorrelationMatrix(const double* matrix, std::size_t items, double* smoothed,
                               SmoothingReport& report, double minimumEigenvalue) noexcept {
  NearestCorrelationOptions options;
  options.minimumEigenvalue = minimumEigenvalue;
  return NearestCorrelation(matrix, items, smoothed, report, options);
}

}  // namespace fenwold
