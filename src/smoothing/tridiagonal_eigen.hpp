// SPDX-License-Identifier: MIT
// The symmetric tridiagonal eigenproblem with eigenvectors, by divide and
// conquer; the method, its accuracy and faults are described at the top of
// tridiagonal_eigen.cpp.
#ifndef FENWOLD_SMOOTHING_TRIDIAGONAL_EIGEN_HPP
#define FENWOLD_SMOOTHING_TRIDIAGONAL_EIGEN_HPP

#include <functional>

#include <Eigen/Dense>

namespace fenwold {

// The eigenvalues (ascending, into `diagonal`) and orthonormal
// eigenvectors (the columns of `vectors`, n x n, in the same order) of the
// symmetric tridiagonal matrix with `diagonal` (n) and `subdiagonal`
// (n - 1).  False when keepGoing refused or, with `converged` false, when
// the QR algorithm failed on a small block.
bool TridiagonalEigensystem(Eigen::VectorXd& diagonal, const Eigen::VectorXd& subdiagonal,
                            Eigen::MatrixXd& vectors, const std::function<bool()>& keepGoing,
                            bool& converged);

}  // namespace fenwold

#endif
