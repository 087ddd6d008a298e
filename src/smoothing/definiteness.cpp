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
// first (eigensystem.hpp; n^3 / 6 multiply-adds, mostly in matrix
// products).  Where it succeeds the smallest eigenvalue is 1 / theta,
// theta the largest eigenvalue of the inverse (applied by two triangular
// solves with the factor), by the Lanczos method with full
// reorthogonalisation from a fixed pseudo-random start, stopped when the
// residual rho of its largest Ritz value gives 1 / theta to within
// n eps |A|_inf (rho <= theta^2 n eps |A|_inf: the accuracy of computed
// eigenvalues themselves).  Where it fails the smallest eigenvalue comes
// from Lanczos on A itself (its smallest Ritz value, residual <= n eps
// |A|_inf), tau from the extreme Ritz values, and the count of eigenvalues
// below -tau is the number of negative eigenvalues of A + tau I by
// Sylvester's law of inertia from its Bunch-Kaufman factorisation
// (eigensystem.hpp; n^3 / 6 more).  Every eigenvalue (Householder
// tridiagonalisation and the QR algorithm, 2 n^3 / 3 multiply-adds at the
// speed of memory) is computed only where these do not decide: Lanczos
// unsettled after 300 steps, or a smallest eigenvalue within tau of 0
// (|A|_2 <= |A|_inf, the largest row sum of |elements|, bounds the scale in
// the tests of the positive definite side).  Below 128 items every
// eigenvalue is computed at once (under 2 ms).  Measured (bench/
// smooth_bench, the shared machine): 4000 items positive definite 1.1 s,
// not positive definite (1987 negative eigenvalues) 1.4 s, against 13 to
// 19 s for every eigenvalue; the ways agree (tests/smoothing) on the
// verdict and the count, and on the smallest eigenvalue to 1e-12 n, on
// matrices up to 600 items, and to 1e-14 on matrices with eigenvalues
// known in closed form.
//
// The hook (PollHook) is asked between columns or panels of each
// factorisation and between Lanczos steps, at least every 0.1 s or so but
// for the QR algorithm's own stage (about 0.1 s at 4000 items without
// eigenvectors), with done and total in units of n^2 multiply-adds:
// Cholesky's n / 6, then once it has ended what it did and one a Lanczos
// step (at most 300), and after a failure Bunch-Kaufman's n / 6; every
// eigenvalue, where needed, adds 2 n / 3.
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
#include <functional>
#include <limits>
#include <new>
#include <random>

#include <Eigen/Dense>

#include "fenwold/tetrachoric.hpp"
#include "smoothing/eigensystem.hpp"
#include "smoothing/matrix_checks.hpp"
#include "smoothing/poll.hpp"

namespace fenwold {
namespace {

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;
using Index = Eigen::Index;

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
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

// The extreme Ritz values of a Lanczos run and their residuals.
struct Extremes {
  double smallest = 0, smallestResidual = 0;
  double largest = 0, largestResidual = 0;
};

// The progress of the check in units of n^2 multiply-adds (header
// comment), for the hook.
struct Work {
  Poller& poller;
  double done = 0;
  double total = 0;

  bool Continue() const {
    return poller.Continue(static_cast<std::uint64_t>(done), static_cast<std::uint64_t>(total));
  }
};

// The Lanczos method with full reorthogonalisation (twice, Kahan's "twice
// is enough") on the symmetric operator `apply` (w = Op q), from a fixed
// pseudo-random start: the extreme Ritz values every kLanczosLook steps
// until `settled` accepts them (true) or kLanczosSteps steps have passed
// or the hook refused (false; work.poller.cancelled() tells).  One unit of
// work a step, at most min(n, kLanczosSteps) of them.
bool Lanczos(Index n, const std::function<void(const Vector&, Vector&)>& apply,
             const std::function<bool(const Extremes&)>& settled, Work& work, Extremes& found) {
  const Index steps = std::min<Index>(n, kLanczosSteps);
  const double start = work.done;
  Matrix q(n, steps + 1);
  Vector alpha(steps);
  Vector beta(steps);
  std::mt19937_64 engine(20250101);
  for (Index i = 0; i < n; ++i) {
    q(i, 0) = static_cast<double>(engine() >> 11) * 0x1p-53 - 0.5;
  }
  q.col(0).normalize();
  Vector w(n);
  for (Index j = 0; j < steps; ++j) {
    apply(q.col(j), w);
    alpha(j) = q.col(j).dot(w);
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
      const double last = invariant ? 0.0 : beta(j);
      found.smallest = ritz.eigenvalues()(0);
      found.smallestResidual = last * std::fabs(ritz.eigenvectors()(j, 0));
      found.largest = ritz.eigenvalues()(j);
      found.largestResidual = last * std::fabs(ritz.eigenvectors()(j, j));
      if (settled(found)) {
        work.done = start + static_cast<double>(steps);
        return true;
      }
      if (invariant) {
        return false;  // an invariant subspace that does not settle it
      }
    }
    q.col(j + 1) = w / beta(j);
    work.done = start + static_cast<double>(j + 1);
    if (!work.Continue()) {
      return false;
    }
  }
  return false;
}

// The rule from every eigenvalue of the input.
Status ByEigenvalues(const double* matrix, Index n, DefinitenessReport& report, Work& work) {
  Matrix a = Eigen::Map<const Matrix>(matrix, n, n);
  const double nd = static_cast<double>(n);
  const double before = work.done;
  work.total = before + ColumnsWork(nd, nd, 2);
  Vector lambda;
  const Status status = SymmetricEigenvalues(
      a, lambda, [&](std::uint64_t step, std::uint64_t /*steps*/) {
        work.done = before + ColumnsWork(nd, static_cast<double>(step), 2);
        return work.Continue();
      });
  if (status != Status::Ok) {
    return status;
  }
  Judge(lambda, report);
  return Status::Ok;
}

// A factorisation's columns as work: `weight` (n - j)^2 for column j.
KeepGoing ColumnsAsWork(Work& work, double n, double weight) {
  const double before = work.done;
  return [&work, before, n, weight](std::uint64_t step, std::uint64_t /*steps*/) {
    work.done = before + ColumnsWork(n, static_cast<double>(step), weight);
    return work.Continue();
  };
}

// Region: Cholesky accepted the matrix.  The smallest eigenvalue is
// 1 / theta, theta the largest of A^-1 by Lanczos with the factor; Ok when
// it clears tau, else Cancelled (the hook refused) or NotConverged (for
// every eigenvalue instead).
Status SmallestOfDefinite(const Matrix& factor, Index n, double normBound, Work& work,
                          DefinitenessReport& report) {
  const double nd = static_cast<double>(n);
  const double allowance = nd * kEpsilon * normBound;
  work.total += static_cast<double>(std::min<Index>(n, kLanczosSteps));
  Extremes found;
  const bool settled = Lanczos(
      n,
      [&factor](const Vector& q, Vector& w) {
        w = q;
        SolveWithFactor(factor, w);
      },
      [allowance](const Extremes& e) {
        return e.largest > 0 && e.largestResidual <= e.largest * e.largest * allowance;
      },
      work, found);
  if (work.poller.cancelled()) {
    return Status::Cancelled;
  }
  if (settled && 1 / found.largest > allowance) {
    report.positiveDefinite = true;
    report.smallestEigenvalue = 1 / found.largest;
    report.negativeEigenvalues = 0;
    return Status::Ok;
  }
  return Status::NotConverged;
}

// Region: Cholesky refused the matrix.  The smallest eigenvalue by Lanczos
// on A itself (to within n eps |A|_inf), tau from the extreme Ritz values,
// and the count of eigenvalues below -tau as the negative eigenvalues of
// A + tau I (Bunch-Kaufman); Ok when the smallest is clearly below -tau,
// else Cancelled or NotConverged (for every eigenvalue instead).
Status NegativeOfIndefinite(const double* matrix, Index n, double normBound, Matrix& a, Work& work,
                            DefinitenessReport& report) {
  const double nd = static_cast<double>(n);
  const double allowance = nd * kEpsilon * normBound;
  work.total += static_cast<double>(std::min<Index>(n, kLanczosSteps)) + ColumnsWork(nd, nd, 0.5);
  Extremes found;
  const bool settled = Lanczos(
      n,
      [matrix, n](const Vector& q, Vector& w) {
        // Symmetric, so column j is row j of the row-major input.
        w.setZero();
        for (Index j = 0; j < n; ++j) {
          w += q(j) * Eigen::Map<const Vector>(matrix + j * n, n);
        }
      },
      [allowance](const Extremes& e) { return e.smallestResidual <= allowance; }, work, found);
  if (work.poller.cancelled()) {
    return Status::Cancelled;
  }
  if (!settled) {
    return Status::NotConverged;
  }
  const double scale = std::fmax(std::fabs(found.smallest),
                                 std::fabs(found.largest) + found.largestResidual);
  const double tau = nd * kEpsilon * scale;
  if (!(found.smallest < -tau)) {
    return Status::NotConverged;  // too close to 0 to decide this way
  }
  a = Eigen::Map<const Matrix>(matrix, n, n);
  a.diagonal().array() += tau;
  std::size_t negative = 0;
  const Factorisation counted = CountNegativeEigenvalues(a, negative, ColumnsAsWork(work, nd, 0.5));
  if (counted == Factorisation::Cancelled) {
    return Status::Cancelled;
  }
  report.positiveDefinite = false;
  report.smallestEigenvalue = found.smallest;
  report.negativeEigenvalues = negative;
  return Status::Ok;
}

Status Check(const double* matrix, std::size_t items, DefinitenessReport& report, Poller& poller,
             DefinitenessWay way) {
  const auto n = static_cast<Index>(items);
  Work work{poller};
  const bool factorFirst = way == DefinitenessWay::CholeskyFirst ||
                           (way == DefinitenessWay::BySize && items >= kFactorFirstItems);
  if (!factorFirst) {
    return ByEigenvalues(matrix, n, report, work);
  }
  const double nd = static_cast<double>(n);
  work.total = ColumnsWork(nd, nd, 0.5);
  Matrix a = Eigen::Map<const Matrix>(matrix, n, n);
  const Factorisation outcome = CholeskyInPlace(a, ColumnsAsWork(work, nd, 0.5));
  if (outcome == Factorisation::Cancelled) {
    return Status::Cancelled;
  }
  // |A|_2 <= the largest row sum of |elements|.
  double normBound = 0;
  for (Index j = 0; j < n; ++j) {
    normBound = std::fmax(normBound, Eigen::Map<const Vector>(matrix + j * n, n).lpNorm<1>());
  }
  // What the factorisation has not done it no longer costs.
  work.total = work.done;
  const Status status = outcome == Factorisation::Succeeded
                            ? SmallestOfDefinite(a, n, normBound, work, report)
                            : NegativeOfIndefinite(matrix, n, normBound, a, work, report);
  if (status != Status::NotConverged) {
    return status;
  }
  // Region: undecided by the factorisations (an eigenvalue within about
  // tau of 0, or Lanczos not settled): every eigenvalue.
  a.resize(0, 0);
  report = DefinitenessReport{};
  return ByEigenvalues(matrix, n, report, work);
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
  const Status valid = CheckSymmetric(matrix, items);
  if (valid != Status::Ok) {
    return valid;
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
