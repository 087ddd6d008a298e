// SPDX-License-Identifier: MIT
// CheckDefiniteness: whether a symmetric matrix is positive definite, its
// smallest eigenvalue and the number of its negative eigenvalues.
//
// The rule: with tau = n * eps * max |lambda| (eps = 2^-52, n the items),
// positive definite when the smallest eigenvalue is > tau; an eigenvalue
// is counted as negative when it is < -tau.  Computed eigenvalues are those
// of a matrix within about n * eps * |A|_2 of the input, so an eigenvalue
// that small cannot be told from 0: an exactly singular matrix (two
// identical items, say) is "not positive definite, 0 negative" whatever
// the sign its rounding gives the zero eigenvalue.
//
// Method, from kFactorFirstItems (128) items on: a Cholesky factorisation
// first (eigensystem.hpp; n^3 / 6 multiply-adds, a fifth of the
// eigenvalues' cost: at 4000 items about 1 s against 7 s on this
// project's machine).  Where it fails the matrix has an eigenvalue below
// about n eps |A|_2, and every eigenvalue is computed (Householder
// tridiagonalisation and the QR algorithm) for the smallest and the count.
// Where it succeeds the smallest eigenvalue is 1 / theta, theta the
// largest eigenvalue of the inverse (applied by two triangular solves with
// the factor), by the Lanczos method with full reorthogonalisation from a
// fixed pseudo-random start, stopped when the residual rho of its largest
// Ritz value gives 1 / theta to within n eps |A|_inf (rho <= theta^2 n eps
// |A|_inf: the accuracy of the computed eigenvalues themselves), or after
// 300 steps, when every eigenvalue is computed instead.  With |A|_2 <=
// |A|_inf (the largest row sum of |elements|) in tau, a smallest
// eigenvalue that does not clear tau sends the matrix to every eigenvalue
// as well, so the rule is the one above.  Below 128 items every eigenvalue
// is computed at once (under 2 ms).  Measured (tests/smoothing): the two
// ways agree to 1e-12 relative on the smallest eigenvalue of 300-item
// matrices, and to 1e-14 on matrices with eigenvalues known in closed form.
//
// The hook (PollHook) is asked between columns of either factorisation
// and between Lanczos steps, at least every 0.1 s or so but for the QR
// algorithm's own stage (about 0.1 s at 4000 items without eigenvectors),
// with done and total in units of n^2 multiply-adds: the Cholesky
// factorisation's n / 6, and once it has failed the tridiagonalisation's
// 2 n / 3 more.
//
// Edge cases: no items is positive definite (smallest eigenvalue +infinity,
// 0 negative); one item is positive definite when its element is > 0.
//
// Faults (returned, the report then all zero): InvalidValue for a NaN or
// infinite element, a matrix that is not exactly symmetric (element (i, j)
// != element (j, i)) or a null matrix with items > 0; TooManyItems when
// items * items elements cannot be indexed; OutOfMemory when the
// workspace (about n^2 + 300 n doubles) cannot be had; NotConverged when
// the QR algorithm does not converge (Eigen's own limit of 30 n sweeps; not
// seen in practice); Cancelled when the hook returns false.  Nothing is
// thrown.
#include "smoothing/definiteness.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <random>

#include <Eigen/Dense>

#include "fenwold/tetrachoric.hpp"
#include "smoothing/eigensystem.hpp"
#include "smoothing/poll.hpp"

namespace fenwold {
namespace {

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;
using Index = Eigen::Index;

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
// The largest number of items whose n^2 elements Eigen can index and
// address in bytes.
constexpr std::size_t kMaxItems = std::size_t{1} << 28;
// Lanczos steps before the eigenvalues are computed instead, and the steps
// between looks at the Ritz values.
constexpr Index kLanczosSteps = 300;
constexpr Index kLanczosLook = 5;

// The work of the first `columns` columns of an n x n factorisation whose
// column j costs `weight` (n - j)^2 multiply-adds, in units of n^2.
double ColumnsWork(double n, double columns, double weight) {
  const double rest = n - columns;
  return weight * (n * n * n - rest * rest * rest) / (3 * n * n);
}

// The verdict of the rule from every eigenvalue, ascending.
void Judge(const Vector& lambda, DefinitenessReport& report) {
  const Index n = lambda.size();
  const double scale = std::fmax(std::fabs(lambda(0)), std::fabs(lambda(n - 1)));
  const double tau = static_cast<double>(n) * kEpsilon * scale;
  std::size_t negative = 0;
  while (negative < static_cast<std::size_t>(n) && lambda(static_cast<Index>(negative)) < -tau) {
    ++negative;
  }
  report.positiveDefinite = lambda(0) > tau;
  report.smallestEigenvalue = lambda(0);
  report.negativeEigenvalues = negative;
}

// w <- A^-1 w = L^-T L^-1 w, L in the lower triangle of `factor`: forward
// substitution by columns, back substitution by dot products with columns.
void SolveWithFactor(const Matrix& factor, Vector& w) {
  const Index n = factor.rows();
  for (Index j = 0; j < n; ++j) {
    w(j) /= factor(j, j);
    const double wj = w(j);
    const Index rest = n - j - 1;
    w.tail(rest) -= wj * factor.col(j).tail(rest);
  }
  for (Index j = n - 1; j >= 0; --j) {
    const Index rest = n - j - 1;
    w(j) = (w(j) - factor.col(j).tail(rest).dot(w.tail(rest))) / factor(j, j);
  }
}

// The largest eigenvalue of A^-1 = L^-T L^-1 (L in the lower triangle of
// `factor`) by Lanczos, as the header comment says; false when it has not
// converged in kLanczosSteps steps or the hook refused (poller.cancelled()).
bool LargestInverseEigenvalue(const Matrix& factor, double normBound, Poller& poller,
                              std::uint64_t done, double& theta) {
  const Index n = factor.rows();
  const Index steps = std::min<Index>(n, kLanczosSteps);
  Matrix q(n, steps + 1);
  Vector alpha(steps);
  Vector beta(steps);
  std::mt19937_64 engine(20250101);
  for (Index i = 0; i < n; ++i) {
    q(i, 0) = static_cast<double>(engine() >> 11) * 0x1p-53 - 0.5;
  }
  q.col(0).normalize();
  Vector w(n);
  const double allowance = static_cast<double>(n) * kEpsilon * normBound;
  for (Index j = 0; j < steps; ++j) {
    w = q.col(j);
    SolveWithFactor(factor, w);
    alpha(j) = q.col(j).dot(w);
    // Full reorthogonalisation, twice (Kahan's "twice is enough").
    for (int pass = 0; pass < 2; ++pass) {
      for (Index k = 0; k <= j; ++k) {
        w -= q.col(k).dot(w) * q.col(k);
      }
    }
    beta(j) = w.norm();
    const bool invariant = !(beta(j) > kEpsilon * std::fabs(alpha(j)));
    if (invariant || (j + 1) % kLanczosLook == 0 || j + 1 == steps) {
      Eigen::SelfAdjointEigenSolver<Matrix> ritz;
      ritz.computeFromTridiagonal(alpha.head(j + 1), beta.head(j), Eigen::ComputeEigenvectors);
      if (ritz.info() != Eigen::Success) {
        return false;
      }
      theta = ritz.eigenvalues()(j);
      const double residual = invariant ? 0.0 : beta(j) * std::fabs(ritz.eigenvectors()(j, j));
      if (theta > 0 && residual <= theta * theta * allowance) {
        return true;
      }
      if (invariant) {
        return false;  // an invariant subspace that does not settle it
      }
    }
    q.col(j + 1) = w / beta(j);
    if (!poller.Continue(done, done)) {
      return false;
    }
  }
  return false;
}

// The rule from every eigenvalue of the input.
Status ByEigenvalues(const double* matrix, Index n, DefinitenessReport& report, Poller& poller,
                     double doneBefore) {
  Matrix a = Eigen::Map<const Matrix>(matrix, n, n);
  const double nd = static_cast<double>(n);
  const auto total = static_cast<std::uint64_t>(doneBefore + ColumnsWork(nd, nd, 2));
  Vector lambda;
  const Status status = SymmetricEigenvalues(
      a, lambda, [&](std::uint64_t step, std::uint64_t /*steps*/) {
        const double done = doneBefore + ColumnsWork(nd, static_cast<double>(step), 2);
        return poller.Continue(static_cast<std::uint64_t>(done), total);
      });
  if (status != Status::Ok) {
    return status;
  }
  Judge(lambda, report);
  return Status::Ok;
}

Status Check(const double* matrix, std::size_t items, DefinitenessReport& report, Poller& poller,
             DefinitenessWay way) {
  const auto n = static_cast<Index>(items);
  const bool factorFirst = way == DefinitenessWay::CholeskyFirst ||
                           (way == DefinitenessWay::BySize && items >= kFactorFirstItems);
  if (!factorFirst) {
    return ByEigenvalues(matrix, n, report, poller, 0);
  }
  const double nd = static_cast<double>(n);
  const auto choleskyTotal = static_cast<std::uint64_t>(ColumnsWork(nd, nd, 0.5));
  Matrix a = Eigen::Map<const Matrix>(matrix, n, n);
  double factored = 0;
  const Factorisation outcome = CholeskyInPlace(
      a, [&](std::uint64_t step, std::uint64_t /*steps*/) {
        factored = ColumnsWork(nd, static_cast<double>(step), 0.5);
        return poller.Continue(static_cast<std::uint64_t>(factored), choleskyTotal);
      });
  if (outcome == Factorisation::Cancelled) {
    return Status::Cancelled;
  }
  if (outcome == Factorisation::Succeeded) {
    // |A|_2 <= the largest row sum of |elements|.
    double normBound = 0;
    for (Index j = 0; j < n; ++j) {
      normBound = std::fmax(normBound, Eigen::Map<const Vector>(matrix + j * n, n).lpNorm<1>());
    }
    double theta = 0;
    if (LargestInverseEigenvalue(a, normBound, poller, choleskyTotal, theta)) {
      const double smallest = 1 / theta;
      if (smallest > nd * kEpsilon * normBound) {
        report.positiveDefinite = true;
        report.smallestEigenvalue = smallest;
        report.negativeEigenvalues = 0;
        return Status::Ok;
      }
    }
    if (poller.cancelled()) {
      return Status::Cancelled;
    }
  }
  // Region: the factorisation failed (an eigenvalue at or below about n eps
  // |A|_2), or its smallest eigenvalue is too close to 0 to decide: every
  // eigenvalue.
  a.resize(0, 0);
  return ByEigenvalues(matrix, n, report, poller, factored);
}

}  // namespace

Status CheckDefinitenessBy(const double* matrix, std::size_t items, DefinitenessReport& report,
                           const PollHook& poll, DefinitenessWay way) noexcept {
  report = DefinitenessReport{};
  if (items == 0) {
    // The empty matrix: positive definite, as every statement about all of
    // its (no) eigenvalues holds.
    report.positiveDefinite = true;
    report.smallestEigenvalue = std::numeric_limits<double>::infinity();
    return Status::Ok;
  }
  if (matrix == nullptr) {
    return Status::InvalidValue;
  }
  if (items > kMaxItems) {
    return Status::TooManyItems;
  }
  for (std::size_t i = 0; i < items; ++i) {
    for (std::size_t j = 0; j <= i; ++j) {
      const double lower = matrix[i * items + j];
      if (!std::isfinite(lower) || lower != matrix[j * items + i]) {
        return Status::InvalidValue;
      }
    }
  }
  try {
    Poller poller(poll);
    // Symmetric, so the row-major array is its own column-major transpose.
    const Status status = Check(matrix, items, report, poller, way);
    if (status != Status::Ok) {
      report = DefinitenessReport{};
    }
    return status;
  } catch (const std::bad_alloc&) {
    // Eigen's only exception: a workspace it could not allocate.
    report = DefinitenessReport{};
    return Status::OutOfMemory;
  }
}

Status CheckDefiniteness(const double* matrix, std::size_t items, DefinitenessReport& report,
                         const PollHook& poll) noexcept {
  return CheckDefinitenessBy(matrix, items, report, poll, DefinitenessWay::BySize);
}

Status CheckDefiniteness(const double* matrix, std::size_t items,
                         DefinitenessReport& report) noexcept {
  return CheckDefinitenessBy(matrix, items, report, PollHook{}, DefinitenessWay::BySize);
}

}  // namespace fenwold
