// SPDX-License-Identifier: MIT
// The eigenproblem's pieces: divide and conquer on tridiagonal matrices
// chosen for its branches (little deflation, deflation by small components
// and by close values, split blocks, repeated values, grading) against the
// QR algorithm, with its residual and orthogonality; the dense eigensystem
// against Eigen's solver; and a refusing keepGoing.
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "fenwold/tetrachoric.hpp"
#include "smoothing/eigensystem.hpp"
#include "smoothing/tridiagonal_eigen.hpp"

namespace fenwold_test {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

struct Tridiagonal {
  std::string name;
  VectorXd diagonal;
  VectorXd subdiagonal;
};

std::vector<Tridiagonal> Tridiagonals(Eigen::Index n, std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const Eigen::Index m = std::max<Eigen::Index>(n - 1, 0);
  std::vector<Tridiagonal> cases;
  Tridiagonal random{"random", VectorXd(n), VectorXd(m)};
  for (double& x : random.diagonal) x = unit(engine);
  for (double& x : random.subdiagonal) x = unit(engine);
  cases.push_back(random);
  // Wilkinson's: pairs of eigenvalues close to working precision.
  Tridiagonal wilkinson{"Wilkinson", VectorXd(n), VectorXd::Ones(m)};
  for (Eigen::Index i = 0; i < n; ++i) wilkinson.diagonal(i) = std::fabs(double(n / 2 - i));
  cases.push_back(wilkinson);
  // Wilkinson's W21 glued by 1e-4 and by 1e-8: clusters of roots close to
  // their poles, where eigenvectors from the computed z (not Loewner's)
  // lose their orthogonality (to 1e-2 at 420 rows).
  for (const double glue : {1e-4, 1e-8}) {
    Tridiagonal glued{"W21 glued by " + std::to_string(glue), VectorXd(n), VectorXd(m)};
    for (Eigen::Index i = 0; i < n; ++i) glued.diagonal(i) = std::fabs(double(10 - i % 21));
    for (Eigen::Index i = 0; i < m; ++i) glued.subdiagonal(i) = i % 21 == 20 ? glue : 1.0;
    cases.push_back(glued);
  }
  // Toeplitz (2, -1): delocalised eigenvectors, almost nothing deflates.
  cases.push_back({"Toeplitz 2, -1", VectorXd::Constant(n, 2.0), VectorXd::Constant(m, -1.0)});
  // Blocks of 20 nearly split, each clustered at 1.
  Tridiagonal clustered{"clustered and split", VectorXd::Ones(n), VectorXd(m)};
  for (Eigen::Index i = 0; i < m; ++i) {
    clustered.subdiagonal(i) = i % 20 == 19 ? 1e-14 : 1e-3 * unit(engine);
  }
  cases.push_back(clustered);
  Tridiagonal graded{"graded over 8 decades", VectorXd(n), VectorXd(m)};
  for (Eigen::Index i = 0; i < n; ++i) graded.diagonal(i) = std::pow(10.0, -8.0 * i / n);
  for (Eigen::Index i = 0; i < m; ++i)
    graded.subdiagonal(i) = 0.5 * std::pow(10.0, -8.0 * (i + 0.5) / n);
  cases.push_back(graded);
  Tridiagonal repeated{"diagonal, repeated values", VectorXd(n), VectorXd::Zero(m)};
  for (Eigen::Index i = 0; i < n; ++i) repeated.diagonal(i) = double(i % 3);
  cases.push_back(repeated);
  cases.push_back({"zero", VectorXd::Zero(n), VectorXd::Zero(m)});
  return cases;
}

// Tolerances: the QR algorithm's eigenvalues are within about n eps |T| of
// the exact ones, and so should these be; 1e-15 n |T| for the eigenvalues,
// the residual |T V - V L| and |V'V - I| (measured at most 2.7e-13 |T| at
// 1000 rows for the first, 1e-14 for the others).
TEST(TridiagonalEigensystemTest, AgreesWithTheQrAlgorithm) {
  for (const Eigen::Index n : {1, 2, 33, 64, 100, 420}) {
    for (const Tridiagonal& t : Tridiagonals(n, static_cast<std::uint64_t>(n))) {
      const std::string name = t.name + ", " + std::to_string(n) + " rows";
      MatrixXd full = MatrixXd::Zero(n, n);
      full.diagonal() = t.diagonal;
      for (Eigen::Index i = 0; i + 1 < n; ++i) {
        full(i + 1, i) = full(i, i + 1) = t.subdiagonal(i);
      }
      const double norm = std::fmax(full.cwiseAbs().rowwise().sum().maxCoeff(), 1e-300);
      Eigen::SelfAdjointEigenSolver<MatrixXd> qr;
      qr.computeFromTridiagonal(t.diagonal, t.subdiagonal, Eigen::EigenvaluesOnly);
      VectorXd lambda = t.diagonal;
      MatrixXd v;
      bool converged = false;
      ASSERT_TRUE(fenwold::TridiagonalEigensystem(
          lambda, t.subdiagonal, v, [] { return true; }, converged))
          << name;
      EXPECT_TRUE(converged) << name;
      const double tolerance = 1e-15 * static_cast<double>(n) + 1e-15;
      EXPECT_LE((lambda - qr.eigenvalues()).cwiseAbs().maxCoeff(), tolerance * norm) << name;
      for (Eigen::Index i = 0; i + 1 < n; ++i) EXPECT_LE(lambda(i), lambda(i + 1)) << name;
      EXPECT_LE((full * v - v * lambda.asDiagonal()).cwiseAbs().maxCoeff(), tolerance * norm)
          << name;
      EXPECT_LE((v.transpose() * v - MatrixXd::Identity(n, n)).cwiseAbs().maxCoeff(), tolerance)
          << name;
    }
  }
}

// The dense eigensystem (reduction, divide and conquer, back-transformation)
// against Eigen's SelfAdjointEigenSolver on a random symmetric matrix; a
// keepGoing that refuses at its first question gives Cancelled.
TEST(SymmetricEigensystemTest, AgreesWithEigenAndStopsWhenAsked) {
  const Eigen::Index n = 300;
  const MatrixXd random = MatrixXd::Random(n, n);
  const MatrixXd a = random + random.transpose();
  std::uint64_t questions = 0;
  const auto go = [&questions](std::uint64_t, std::uint64_t) { return ++questions > 0; };
  MatrixXd work = a;
  VectorXd lambda;
  MatrixXd v;
  ASSERT_EQ(fenwold::SymmetricEigensystem(work, lambda, v, go), fenwold::Status::Ok);
  const std::uint64_t asked = questions;
  EXPECT_GT(asked, static_cast<std::uint64_t>(n));  // every column, the merges, the blocks
  const Eigen::SelfAdjointEigenSolver<MatrixXd> reference(a, Eigen::EigenvaluesOnly);
  const double norm = a.cwiseAbs().rowwise().sum().maxCoeff();
  EXPECT_LE((lambda - reference.eigenvalues()).cwiseAbs().maxCoeff(), 1e-15 * n * norm);
  EXPECT_LE((a * v - v * lambda.asDiagonal()).cwiseAbs().maxCoeff(), 1e-15 * n * norm);
  EXPECT_LE((v.transpose() * v - MatrixXd::Identity(n, n)).cwiseAbs().maxCoeff(), 1e-15 * n);
  work = a;
  VectorXd values;
  ASSERT_EQ(fenwold::SymmetricEigenvalues(work, values, go), fenwold::Status::Ok);
  EXPECT_LE((values - lambda).cwiseAbs().maxCoeff(), 1e-15 * n * norm);
  // Refusals in the reduction, in divide and conquer, at the very end.
  for (const std::uint64_t stopAt : {std::uint64_t{1}, std::uint64_t{n + 3}, asked}) {
    std::uint64_t count = 0;
    work = a;
    EXPECT_EQ(fenwold::SymmetricEigensystem(
                  work, lambda, v, [&](std::uint64_t, std::uint64_t) { return ++count < stopAt; }),
              fenwold::Status::Cancelled)
        << stopAt;
    EXPECT_EQ(count, stopAt);
  }
}

}  // namespace
}  // namespace fenwold_test
