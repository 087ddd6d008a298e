// SPDX-License-Identifier: MIT
// The steps of the symmetric eigenproblem and the blocked Cholesky
// factorisation; the contract is in eigensystem.hpp.
#include "smoothing/eigensystem.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#include <Eigen/Dense>

#include "fenwold/tetrachoric.hpp"
#include "smoothing/tridiagonal_eigen.hpp"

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

// The scaled reduction: `a` divided by its power-of-two scale, then
// tridiagonalised, its tridiagonal matrix out; false when keepGoing refuses.
bool ReduceScaled(Matrix& a, double& scale, Vector& coefficients, Vector& diagonal,
                  Vector& subdiagonal, const KeepGoing& keepGoing) {
  scale = PowerOfTwoScale(a);
  a.triangularView<Eigen::Lower>() /= scale;
  if (!Tridiagonalise(a, coefficients, keepGoing)) {
    return false;
  }
  TridiagonalOf(a, diagonal, subdiagonal);
  return true;
}

}  // namespace

Status SymmetricEigenvalues(Matrix& a, Vector& lambda, const KeepGoing& keepGoing) {
  const Index n = a.rows();
  if (n == 0) {
    lambda.resize(0);
    return Status::Ok;
  }
  double scale = 1;
  Vector coefficients;
  Vector diagonal;
  Vector subdiagonal;
  if (!ReduceScaled(a, scale, coefficients, diagonal, subdiagonal, keepGoing)) {
    return Status::Cancelled;
  }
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
  // Steps: n columns reduced, one for divide and conquer, n columns of
  // eigenvectors transformed back.
  const auto steps = static_cast<std::uint64_t>(2 * n + 1);
  double scale = 1;
  Vector coefficients;
  Vector diagonal;
  Vector subdiagonal;
  if (!ReduceScaled(a, scale, coefficients, diagonal, subdiagonal, keepGoing)) {
    return Status::Cancelled;
  }
  bool converged = true;
  const bool solved = TridiagonalEigensystem(
      diagonal, subdiagonal, vectors,
      [&] { return keepGoing(static_cast<std::uint64_t>(n), steps); }, converged);
  if (!converged) {
    return Status::NotConverged;
  }
  if (!solved || !keepGoing(static_cast<std::uint64_t>(n + 1), steps)) {
    return Status::Cancelled;
  }
  lambda = diagonal * scale;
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

namespace {

// Bunch and Kaufman's pivoting constant, (1 + sqrt(17)) / 8: it bounds the
// growth of the elements of D and L.
const double kPivotAlpha = (1 + std::sqrt(17.0)) / 8;

// The negative eigenvalues of one block of D: [p] or [p q; q r].
std::size_t NegativeOf(double p) { return p < 0 ? 1 : 0; }
std::size_t NegativeOf(double p, double q, double r) {
  const double determinant = p * r - q * q;
  if (determinant < 0) {
    return 1;
  }
  if (determinant > 0) {
    return p + r < 0 ? 2 : 0;
  }
  return p + r < 0 ? 1 : 0;
}

// The index in [from, to) of the largest |v(i)| (the first such), and that
// value; `from` and 0 for an empty range.
template <typename Column>
Index LargestAt(const Column& v, Index from, Index to, double& largest) {
  Index at = from;
  largest = 0;
  for (Index i = from; i < to; ++i) {
    if (std::fabs(v(i)) > largest) {
      largest = std::fabs(v(i));
      at = i;
    }
  }
  return at;
}

// One panel of the Bunch-Kaufman factorisation of the m x m trailing
// matrix `s` (its lower triangle), up to nb columns (nb - 1 when a 2 x 2
// block would cross the panel's end; all of them when nb >= m), with W =
// L D of the panel's columns in `w` (m x nb); then the trailing lower
// triangle less L W' in one product.  LAPACK's dlasyf (lower) step for
// step, but that the interchanges are not carried back into the columns of
// earlier panels (only the count is wanted).  Returns the columns done.
Index BunchKaufmanPanel(Eigen::Ref<Matrix, 0, Eigen::OuterStride<>> s, Index nb, Matrix& w,
                        std::size_t& negative) {
  const Index m = s.rows();
  Index k = 0;
  while (!((k >= nb - 1 && nb < m) || k >= m)) {
    // Column k, updated by the panel's earlier columns, into W's column k.
    w.col(k).segment(k, m - k) = s.col(k).segment(k, m - k);
    for (Index p = 0; p < k; ++p) {
      w.col(k).segment(k, m - k) -= w(k, p) * s.col(p).segment(k, m - k);
    }
    Index step = 1;
    const double diagonal = std::fabs(w(k, k));
    double columnMax = 0;
    const Index largest = LargestAt(w.col(k), k + 1, m, columnMax);
    Index pivot = k;
    if (std::fmax(diagonal, columnMax) == 0) {
      // Region: the column is zero; D's element is 0, neither sign.
      k += 1;
      continue;
    }
    if (!(diagonal >= kPivotAlpha * columnMax)) {
      // Column `largest`, updated, into W's column k + 1.
      for (Index i = k; i < largest; ++i) {
        w(i, k + 1) = s(largest, i);
      }
      w.col(k + 1).segment(largest, m - largest) = s.col(largest).segment(largest, m - largest);
      for (Index p = 0; p < k; ++p) {
        w.col(k + 1).segment(k, m - k) -= w(largest, p) * s.col(p).segment(k, m - k);
      }
      double rowMax = 0;
      LargestAt(w.col(k + 1), k, largest, rowMax);
      double below = 0;
      LargestAt(w.col(k + 1), largest + 1, m, below);
      rowMax = std::fmax(rowMax, below);
      if (diagonal >= kPivotAlpha * columnMax * (columnMax / rowMax)) {
        pivot = k;
      } else if (std::fabs(w(largest, k + 1)) >= kPivotAlpha * rowMax) {
        pivot = largest;
        w.col(k).segment(k, m - k) = w.col(k + 1).segment(k, m - k);
      } else {
        pivot = largest;
        step = 2;
      }
    }
    const Index last = k + step - 1;
    if (pivot != last) {
      // The not yet updated column `last` into column `pivot`, and rows
      // `last` and `pivot` exchanged in the columns before `last` of s and
      // up to `last` of W.
      s(pivot, pivot) = s(last, last);
      for (Index i = last + 1; i < pivot; ++i) {
        s(pivot, i) = s(i, last);
      }
      for (Index i = pivot + 1; i < m; ++i) {
        s(i, pivot) = s(i, last);
      }
      for (Index c = 0; c < last; ++c) {
        std::swap(s(last, c), s(pivot, c));
      }
      for (Index c = 0; c <= last; ++c) {
        std::swap(w(last, c), w(pivot, c));
      }
    }
    if (step == 1) {
      s.col(k).segment(k, m - k) = w.col(k).segment(k, m - k);
      negative += NegativeOf(s(k, k));
      if (k + 1 < m) {
        s.col(k).segment(k + 1, m - k - 1) /= s(k, k);
      }
    } else {
      if (k + 2 < m) {
        double d21 = w(k + 1, k);
        const double d11 = w(k + 1, k + 1) / d21;
        const double d22 = w(k, k) / d21;
        const double t = 1 / (d11 * d22 - 1);
        d21 = t / d21;
        for (Index j = k + 2; j < m; ++j) {
          s(j, k) = d21 * (d11 * w(j, k) - w(j, k + 1));
          s(j, k + 1) = d21 * (d22 * w(j, k + 1) - w(j, k));
        }
      }
      s(k, k) = w(k, k);
      s(k + 1, k) = w(k + 1, k);
      s(k + 1, k + 1) = w(k + 1, k + 1);
      negative += NegativeOf(w(k, k), w(k + 1, k), w(k + 1, k + 1));
    }
    k += step;
  }
  if (k < m) {
    const Index rest = m - k;
    s.bottomRightCorner(rest, rest).triangularView<Eigen::Lower>() -=
        s.block(k, 0, rest, k) * w.block(k, 0, rest, k).transpose();
  }
  return k;
}

}  // namespace

Factorisation CountNegativeEigenvalues(Matrix& a, std::size_t& negative,
                                       const KeepGoing& keepGoing) {
  constexpr Index kPanel = 64;
  const Index n = a.rows();
  negative = 0;
  Matrix w(n, kPanel);
  Index done = 0;
  while (done < n) {
    const Index m = n - done;
    done += BunchKaufmanPanel(a.bottomRightCorner(m, m), std::min(kPanel, m), w, negative);
    if (!keepGoing(static_cast<std::uint64_t>(done), static_cast<std::uint64_t>(n))) {
      return Factorisation::Cancelled;
    }
  }
  return Factorisation::Succeeded;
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
