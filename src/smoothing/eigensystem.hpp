// SPDX-License-Identifier: MIT
// The symmetric eigenproblem for the smoothing folder, in steps short
// enough to be interrupted, and the Cholesky factorisation that decides
// positive definiteness.
//
// Method: Householder tridiagonalisation one column at a time (the
// algorithm of Eigen's Tridiagonalization: a symmetric matrix-vector
// product and Eigen's rank-2 update), then for the eigenvalues alone
// Eigen's implicit symmetric QR algorithm on the tridiagonal matrix
// (SelfAdjointEigenSolver::computeFromTridiagonal), for the eigenvectors
// divide and conquer (tridiagonal_eigen.hpp) and the Householder
// reflectors applied to its eigenvectors in blocks of columns.  The
// results are those of Eigen's SelfAdjointEigenSolver to rounding:
// eigenvalues within about n eps |A|_2 of the exact ones, eigenvectors
// orthonormal to about n eps.  With eigenvectors, 2000 items take about
// 2.4 s against Eigen's 5.8 s (whose QR algorithm's rotations were 2.8 to
// 4 s of it).
// Cholesky: right-looking by blocks of 64 columns (Eigen's LLT on each
// diagonal block, a triangular solve and a rank-64 update), which succeeds
// exactly when every pivot is > 0 (and is then the factor of a matrix
// within about n eps |A|_2 of the input).
//
// `keepGoing(step, steps)` is asked between columns, blocks and stages
// with the call's own progress; false ends the call (Cancelled, or
// Factorisation::Cancelled).  The QR algorithm's own stage for the
// eigenvalues alone is not interrupted (0.02 s at 1000 items, 0.1 s at
// 4000).  Faults: NotConverged when the QR algorithm does not converge
// (Eigen's limit of 30 n sweeps); std::bad_alloc is thrown through for the
// callers to turn into OutOfMemory.
#ifndef FENWOLD_SMOOTHING_EIGENSYSTEM_HPP
#define FENWOLD_SMOOTHING_EIGENSYSTEM_HPP

#include <cstddef>
#include <cstdint>
#include <functional>

#include <Eigen/Dense>

#include "fenwold/tetrachoric.hpp"

namespace fenwold {

using KeepGoing = std::function<bool(std::uint64_t step, std::uint64_t steps)>;

// The eigenvalues (ascending) of the symmetric matrix whose lower triangle
// `a` holds; `a` is overwritten.
Status SymmetricEigenvalues(Eigen::MatrixXd& a, Eigen::VectorXd& lambda,
                            const KeepGoing& keepGoing);

// The eigenvalues (ascending) and orthonormal eigenvectors (the columns
// of `vectors`, in the same order) of the symmetric matrix whose lower
// triangle `a` holds; `a` is overwritten.
Status SymmetricEigensystem(Eigen::MatrixXd& a, Eigen::VectorXd& lambda, Eigen::MatrixXd& vectors,
                            const KeepGoing& keepGoing);

enum class Factorisation : std::uint8_t { Succeeded, Failed, Cancelled };

// The Cholesky factor L (A = L L') of the symmetric matrix whose lower
// triangle `a` holds, into that triangle; Failed at the first pivot that
// is not > 0.  keepGoing's steps are the columns factored, out of n.
Factorisation CholeskyInPlace(Eigen::MatrixXd& a, const KeepGoing& keepGoing);

// The inertia's negative part: the number of negative eigenvalues of the
// symmetric matrix whose lower triangle `a` holds (overwritten), by
// Sylvester's law from the Bunch-Kaufman factorisation P A P' = L D L'
// (D of 1 x 1 and 2 x 2 blocks; partial pivoting with alpha = (1 +
// sqrt(17)) / 8, by panels of 64 columns whose updates are gathered into
// one matrix product, as LAPACK's dsytrf and dlasyf order the work: about
// n^3 / 6 multiply-adds, a third of them outside the products).  The count
// is that of a matrix within about n eps |A|_2 (times the factorisation's
// growth, small in practice) of the input.  keepGoing's steps are the
// columns factored, out of n.
Factorisation CountNegativeEigenvalues(Eigen::MatrixXd& a, std::size_t& negative,
                                       const KeepGoing& keepGoing);

}  // namespace fenwold

#endif
