// SPDX-License-Identifier: MIT
// The steps of the symmetric eigenproblem and the blocked Cholesky
// factorisation; the contract is in eigensystem.hpp.
#include "smoothing/eigensystem.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <Eigen/Dense>

#include "fenwold/tetrachoric.hpp"

namespace fenwold {
namespace {

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;
using Index = Eigen::Index;

// Columns of the eigenvectors transformed back between two questions, and
// of the Cholesky factorisation's blocks.
constexpr Index kVectorBlock = 128;
constexpr Index kCholeskyBlock = 64;

// A power of two near the largest |element| of the lower triangle (1 for a
// zero matrix): dividing by it is exact and keeps the reduction clear of
// overflow and underflow, as Eigen's own solver does by its scaling.
double PowerOfTwoScale(const Matrix& a) {
  double largest = 0;
  for (Index j = 0; j < a.cols(); ++j) {
    largest = std::max(largest, a.col(j).tail(a.rows() - j).cwiseAbs().maxCoeff());
  }
  return largest > 0 ? std::ldexp(1.0, std::ilogb(largest)) : 1.0;
}

// w = S x, S the symmetric matrix whose lower triangle the block `lower`
// holds: one pass over the triangle, each element used for its row and its
// column, with two partial sums for the column's dot product (what Eigen's
// selfadjointView product does, written out: the static analyzer cannot
// follow that product's workspace).
template <typename Block>
void LowerTimes(const Block& lower, const double* x, double* w) {
  const Index n = lower.rows();
  const Index stride = lower.outerStride();
  const double* column = lower.data();
  std::fill(w, w + n, 0.0);
  for (Index j = 0; j < n; ++j, column += stride) {
    const double xj = x[j];
    double even = 0;
    double odd = 0;
    Index i = j + 1;
    for (; i + 1 < n; i += 2) {
      w[i] += column[i] * xj;
      w[i + 1] += column[i + 1] * xj;
      even += column[i] * x[i];
      odd += column[i + 1] * x[i + 1];
    }
    if (i < n) {
      w[i] += column[i] * xj;
      even += column[i] * x[i];
    }
    w[j] += column[j] * xj + (even + odd);
  }
}

// Householder tridiagonalisation of the lower triangle of `a` (Eigen's
// tridiagonalization_inplace, a column at a time): the reflectors' vectors
// stay below the subdiagonal, their coefficients go to `coefficients`.
// False when keepGoing refuses.
bool Tridiagonalise(Matrix& a, Vector& coefficients, const KeepGoing& keepGoing) {
  const Index n = a.rows();
  coefficients.resize(std::max<Index>(n - 1, 0));
  const auto steps = static_cast<std::uint64_t>(n);
  Vector scaled(n);
  for (Index i = 0; i + 1 < n; ++i) {
    const Index rest = n - i - 1;
    double beta = 0;
    double h = 0;
    a.col(i).tail(rest).makeHouseholderInPlace(h, beta);
    a(i + 1, i) = 1;
    auto v = a.col(i).tail(rest);
    auto corner = a.bottomRightCorner(rest, rest);
    auto w = coefficients.tail(rest);
    scaled.head(rest) = h * v;
    LowerTimes(corner, scaled.data(), w.data());
    w += (h * -0.5 * w.dot(v)) * v;
    corner.selfadjointView<Eigen::Lower>().rankUpdate(v, w, -1.0);
    a(i + 1, i) = beta;
    coefficients(i) = h;
    if (!keepGoing(static_cast<std::uint64_t>(i + 1), steps)) {
      return false;
    }
  }
  return true;
}

// The tridiagonal matrix of a reduced `a`.
void TridiagonalOf(const Matrix& a, Vector& diagonal, Vector& subdiagonal) {
  const Index n = a.rows();
  diagonal = a.diagonal();
  subdiagonal.resize(std::max<Index>(n - 1, 0));
  for (Index i = 0; i + 1 < n; ++i) {
    subdiagonal(i) = a(i + 1, i);
  }
}

}  // namespace

Status SymmetricEigenvalues(Matrix& a, Vector& lambda, const KeepGoing& keepGoing) {
  const Index n = a.rows();
  if (n == 0) {
    lambda.resize(0);
    return Status::Ok;
  }
  const double scale = PowerOfTwoScale(a);
  a.triangularView<Eigen::Lower>() /= scale;
  Vector coefficients;
  if (!Tridiagonalise(a, coefficients, keepGoing)) {
    return Status::Cancelled;
  }
  Vector diagonal;
  Vector subdiagonal;
  TridiagonalOf(a, diagonal, subdiagonal);
  Eigen::SelfAdjointEigenSolver<Matrix> solver;
  solver.computeFromTridiagonal(diagonal, subdiagonal, Eigen::EigenvaluesOnly);
  if (solver.info() != Eigen::Success) {
    return Status::NotConverged;
  }
  lambda = solver.eigenvalues() * scale;
  return Status::Ok;
}

Status SymmetricEigensystem(Matrix& a, Vector& lambda, Matrix& vectors,
                            const KeepGoing& keepGoing) {
  const Index n = a.rows();
  if (n == 0) {
    lambda.resize(0);
    vectors.resize(0, 0);
    return Status::Ok;
  }
  const double scale = PowerOfTwoScale(a);
  a.triangularView<Eigen::Lower>() /= scale;
  // Steps: n columns reduced, one for the QR algorithm, n columns of
  // eigenvectors transformed back.
  const auto steps = static_cast<std::uint64_t>(2 * n + 1);
  Vector coefficients;
  if (!Tridiagonalise(a, coefficients, keepGoing)) {
    return Status::Cancelled;
  }
  Vector diagonal;
  Vector subdiagonal;
  TridiagonalOf(a, diagonal, subdiagonal);
  Eigen::SelfAdjointEigenSolver<Matrix> solver;
  solver.computeFromTridiagonal(diagonal, subdiagonal, Eigen::ComputeEigenvectors);
  if (solver.info() != Eigen::Success) {
    return Status::NotConverged;
  }
  lambda = solver.eigenvalues() * scale;
  vectors = solver.eigenvectors();
  if (!keepGoing(static_cast<std::uint64_t>(n + 1), steps)) {
    return Status::Cancelled;
  }
  if (n > 1) {
    // Q = H_0 H_1 ... H_{n-2}, each H_i acting on the rows below i.
    Eigen::HouseholderSequence<Matrix, Vector> reflectors(a, coefficients);
    reflectors.setLength(n - 1).setShift(1);
    for (Index c = 0; c < n; c += kVectorBlock) {
      const Index width = std::min(kVectorBlock, n - c);
      auto columns = vectors.middleCols(c, width);
      reflectors.applyThisOnTheLeft(columns);
      if (!keepGoing(static_cast<std::uint64_t>(n + 1 + c + width), steps)) {
        return Status::Cancelled;
      }
    }
  }
  return Status::Ok;
}

Factorisation CholeskyInPlace(Matrix& a, const KeepGoing& keepGoing) {
  const Index n = a.rows();
  const auto steps = static_cast<std::uint64_t>(n);
  for (Index k = 0; k < n; k += kCholeskyBlock) {
    const Index width = std::min(kCholeskyBlock, n - k);
    const Eigen::LLT<Matrix> diagonalBlock(a.block(k, k, width, width));
    if (diagonalBlock.info() != Eigen::Success) {
      return Factorisation::Failed;
    }
    a.block(k, k, width, width).triangularView<Eigen::Lower>() = diagonalBlock.matrixL();
    const Index rest = n - k - width;
    if (rest > 0) {
      auto below = a.block(k + width, k, rest, width);
      // L21 = A21 L11^-T, then the trailing block's lower triangle less
      // L21 L21'.
      diagonalBlock.matrixU().solveInPlace<Eigen::OnTheRight>(below);
      a.bottomRightCorner(rest, rest).selfadjointView<Eigen::Lower>().rankUpdate(below, -1.0);
    }
    if (!keepGoing(static_cast<std::uint64_t>(k + width), steps)) {
      return Factorisation::Cancelled;
    }
  }
  return Factorisation::Succeeded;
}

}  // namespace fenwold
