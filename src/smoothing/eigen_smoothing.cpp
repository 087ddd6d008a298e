// SPDX-License-Identifier: MIT
// SmoothCorrelationMatrix with SmoothingOptions: Nearest goes to
// NearestCorrelation (nearest_correlation.cpp); Eigen is here.
//
// Eigen smoothing, as psych's cor.smooth documents it (Bock, Gibbons and
// Muraki 1988; Wothke 1993): the eigensystem A = V diag(lambda) V' of the
// matrix as given (eigensystem.hpp); when some lambda_i < tol (the
// eigenvalue tolerance, psych's eig.tol, 1e-12 by default) those become
// 100 tol, all of them are rescaled to sum to n (the items), X = V
// diag(lambda) V' is rebuilt, and X is scaled to a unit diagonal
// (r_ij = s_i x_ij s_j, s_i = sqrt(1 / x_ii), as R's cov2cor; the diagonal
// set to exactly 1, the lower triangle mirrored, and a value rounded past
// +-1 set to +-1).  The rescaling does
// not change the result (the last step undoes any common factor) but is
// kept as documented.  One eigendecomposition and one n^3 product: 300
// items in about 11 ms, 2000 in about 3.3 s.
//
// Accuracy measured (tests/smoothing and the R package's tests): within
// 1e-12 of psych::cor.smooth itself (R's LAPACK eigensolver) on the
// tetrachoric matrices of psych's blot and verbagg data, and exactly the
// closed form on compound symmetry.  The result's eigenvalues are the
// raised ones, about 100 tol, and not bounded below by any guarantee; the
// nearest correlation matrix is the choice where a positive definite
// matrix must come out (SmoothingMethod::Nearest).
//
// A matrix with a unit diagonal and no eigenvalue below tol is returned
// unchanged, bit for bit (changed false), as psych returns it; one whose
// diagonal is not all 1 is rebuilt whatever its eigenvalues (psych takes
// such a matrix for raw data, so there is nothing to compare with).
//
// Faults (returned; `smoothed` untouched): InvalidValue and TooManyItems
// as CheckDefiniteness; InvalidOption for a tolerance that is not > 0 and
// < 0.01 (100 tol must stay below the average eigenvalue, 1); NotConverged
// when the eigensolver fails, the rebuilt diagonal is not positive, or (for
// elements near the largest doubles) the scaled elements are past the range
// of a double; OutOfMemory; Cancelled when the hook refuses (asked
// between the eigendecomposition's columns, done 0, total 0).  Nothing is
// thrown.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include <Eigen/Dense>

#include "fenwold/tetrachoric.hpp"
#include "smoothing/eigensystem.hpp"
#include "smoothing/matrix_checks.hpp"
#include "smoothing/nearest_correlation.hpp"
#include "smoothing/poll.hpp"

namespace fenwold {
namespace {

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;

Status EigenSmoothing(const double* matrix, std::size_t items, double* smoothed,
                      SmoothingReport& report, const SmoothingOptions& options) {
  const auto n = static_cast<Eigen::Index>(items);
  Poller poller(options.poll);
  Matrix a = Eigen::Map<const Matrix>(matrix, n, n);  // symmetric: layout does not matter
  Vector lambda;
  Matrix V;
  const Status status = SymmetricEigensystem(
      a, lambda, V, [&](std::uint64_t, std::uint64_t) { return poller.Continue(0, 0); });
  if (status != Status::Ok) {
    return status;
  }
  const double tolerance = options.eigenvalueTolerance;
  std::size_t raised = 0;
  for (Eigen::Index i = 0; i < n; ++i) {
    if (lambda(i) < tolerance) {
      lambda(i) = 100 * tolerance;
      ++raised;
    }
  }
  report = SmoothingReport{};
  report.iterations = 1;
  bool unitDiagonal = true;
  for (std::size_t i = 0; i < items; ++i) {
    unitDiagonal = unitDiagonal && matrix[i * items + i] == 1.0;
  }
  if (raised == 0 && unitDiagonal) {
    // Region: a correlation matrix with nothing below the tolerance.
    if (smoothed != matrix) {
      std::copy(matrix, matrix + items * items, smoothed);
    }
    return Status::Ok;
  }
  const double scale = static_cast<double>(n) / lambda.sum();
  if (std::isfinite(scale)) {
    lambda *= scale;
  } else {
    // Region: every eigenvalue raised to 100 tol with tol so small (from
    // about 1e-306 down to the least subnormal) that n over their sum is
    // past the largest double: divided by their mean instead.
    lambda /= lambda.sum() / static_cast<double>(n);
  }
  const Matrix scaled = V * lambda.cwiseSqrt().asDiagonal();
  Matrix x(n, n);
  x.setZero();
  x.selfadjointView<Eigen::Lower>().rankUpdate(scaled);
  if (!poller.Continue(0, 0)) {
    return Status::Cancelled;
  }
  Vector s(n);
  for (Eigen::Index i = 0; i < n; ++i) {
    // Region: a diagonal element not positive, or (a matrix of elements
    // near the largest doubles) so small or large that its scale or the
    // rebuilt elements are past the range of a double: nothing to scale.
    if (!(x(i, i) > 0) || !std::isfinite(x(i, i))) {
      return Status::NotConverged;
    }
    s(i) = std::sqrt(1 / x(i, i));
    if (!std::isfinite(s(i))) {
      // Region: a subnormal diagonal (an eigenvalue raised to 100 tol with
      // tol near the least subnormal), whose reciprocal is past the largest
      // double though its square root's is not.
      s(i) = 1 / std::sqrt(x(i, i));
    }
    if (!std::isfinite(s(i))) {
      return Status::NotConverged;
    }
  }
  std::vector<double> result(items * items);
  for (std::size_t i = 0; i < items; ++i) {
    const auto r = static_cast<Eigen::Index>(i);
    for (std::size_t j = 0; j < i; ++j) {
      const auto c = static_cast<Eigen::Index>(j);
      // |x_rc| <= sqrt(x_rr x_cc) for the semidefinite X, so the exact
      // value is in [-1, 1]; a rank-one X (every eigenvalue but one raised
      // to a negligible 100 tol) has it at +-1, and rounding may step past.
      const double product = s(r) * x(r, c) * s(c);
      if (!std::isfinite(product)) {
        return Status::NotConverged;  // scaled past the range of a double
      }
      const double value = std::fmax(-1.0, std::fmin(1.0, product));
      result[i * items + j] = value;
      result[j * items + i] = value;
    }
    result[i * items + i] = 1.0;
  }
  report.changed = true;
  report.raisedEigenvalues = raised;
  FindLargestChange(matrix, result.data(), items, report);
  std::copy(result.begin(), result.end(), smoothed);
  return Status::Ok;
}

}  // namespace

Status SmoothCorrelationMatrix(const double* matrix, std::size_t items, double* smoothed,
                               SmoothingReport& report, const SmoothingOptions& options) noexcept {
  if (options.method == SmoothingMethod::Nearest) {
    NearestCorrelationOptions nearest;
    nearest.minimumEigenvalue = options.minimumEigenvalue;
    nearest.poll = options.poll;
    return NearestCorrelation(matrix, items, smoothed, report, nearest);
  }
  report = SmoothingReport{};
  const double tolerance = options.eigenvalueTolerance;
  if (options.method != SmoothingMethod::Eigen || !(tolerance > 0 && tolerance < 0.01)) {
    return Status::InvalidOption;
  }
  if (items == 0) {
    return Status::Ok;
  }
  if (smoothed == nullptr) {
    return Status::InvalidValue;
  }
  const Status valid = CheckSymmetric(matrix, items);
  if (valid != Status::Ok) {
    return valid;
  }
  try {
    SmoothingReport outcome;
    const Status status = EigenSmoothing(matrix, items, smoothed, outcome, options);
    if (status == Status::Ok) {
      report = outcome;
    }
    return status;
  } catch (const std::bad_alloc&) {
    // Eigen's and the vector's only exception: memory that could not be had.
    return Status::OutOfMemory;
  }
}

}  // namespace fenwold
