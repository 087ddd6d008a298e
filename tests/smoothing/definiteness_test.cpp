// SPDX-License-Identifier: MIT
// CheckDefiniteness: the verdict, the smallest eigenvalue and the count of
// negative eigenvalues on matrices whose eigenvalues are known in closed
// form, by both ways (every eigenvalue; Cholesky first, with Lanczos for
// the smallest eigenvalue), the two ways against each other on large
// matrices, the tolerance at an exactly singular matrix, the edge sizes,
// the progress hook and the faults.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "fenwold/tetrachoric.hpp"
#include "smoothing/definiteness.hpp"
#include "smoothing/eigensystem.hpp"
#include "smoothing/poll.hpp"
#include "smoothing/test_matrices.hpp"

namespace fenwold_test {
namespace {

using fenwold::CheckDefiniteness;
using fenwold::CheckDefinitenessBy;
using fenwold::DefinitenessReport;
using fenwold::DefinitenessWay;
using fenwold::PollHook;
using fenwold::Status;

constexpr DefinitenessWay kWays[] = {DefinitenessWay::BySize, DefinitenessWay::Eigenvalues,
                                     DefinitenessWay::CholeskyFirst};

// Source of the expected eigenvalues: compound symmetry of order n and
// element r has 1 + (n - 1) r once and 1 - r n - 1 times; a block diagonal
// has the union of its blocks' eigenvalues.  Tolerance 1e-14 (the solver's
// rounding for these orders).
TEST(CheckDefinitenessTest, VerdictSmallestEigenvalueAndNegativeCount) {
  const SquareMatrix twoByTwo = CompoundSymmetry(2, 1.5);  // -0.5 and 2.5
  struct Case {
    std::string name;
    SquareMatrix m;
    bool positiveDefinite;
    double smallest;
    std::size_t negative;
  } const cases[] = {
      {"identity", CompoundSymmetry(3, 0.0), true, 1.0, 0},
      {"equicorrelated 0.6", CompoundSymmetry(5, 0.6), true, 0.4, 0},
      {"equicorrelated -0.5 of 4", CompoundSymmetry(4, -0.5), false, -0.5, 1},
      {"all 1.5 of 5", CompoundSymmetry(5, 1.5), false, -0.5, 4},
      {"three blocks of -0.5, 2.5",
       BlockDiagonal({twoByTwo, twoByTwo, twoByTwo, CompoundSymmetry(2, 0.0)}), false, -0.5, 3},
      {"one item 2", Square(1, {2.0}), true, 2.0, 0},
      {"one item -1", Square(1, {-1.0}), false, -1.0, 1},
      {"one item 0", Square(1, {0.0}), false, 0.0, 0},
  };
  for (const Case& c : cases) {
    for (const DefinitenessWay way : kWays) {
      const std::string name = c.name + ", way " + std::to_string(static_cast<int>(way));
      DefinitenessReport report;
      ASSERT_EQ(CheckDefinitenessBy(c.m.a.data(), c.m.n, report, {}, way), Status::Ok) << name;
      EXPECT_EQ(report.positiveDefinite, c.positiveDefinite) << name;
      EXPECT_NEAR(report.smallestEigenvalue, c.smallest, 1e-14) << name;
      EXPECT_EQ(report.negativeEigenvalues, c.negative) << name;
    }
  }
}

// Large matrices, positive definite (where Cholesky decides and Lanczos on
// the inverse gives the smallest eigenvalue), not (where Lanczos gives it
// and Bunch-Kaufman the count after Cholesky fails) and singular (-1/199:
// every eigenvalue): the ways agree on the verdict and the count, and on
// the smallest eigenvalue to 1e-12 n (about the accuracy of the computed
// eigenvalues themselves).
TEST(CheckDefinitenessTest, BothWaysAgreeOnLargeMatrices) {
  const SquareMatrix inputs[] = {TetrachoricLike(300, 0.0, 3),      TetrachoricLike(300, 0.02, 4),
                                 TetrachoricLike(300, 0.3, 5),      LimitHeavy(200, 0.2, 6),
                                 CompoundSymmetry(200, -1.0 / 199), LimitHeavy(600, 0.5, 7),
                                 TetrachoricLike(600, 0.1, 8)};
  for (const SquareMatrix& m : inputs) {
    DefinitenessReport all;
    DefinitenessReport factored;
    ASSERT_EQ(CheckDefinitenessBy(m.a.data(), m.n, all, {}, DefinitenessWay::Eigenvalues),
              Status::Ok);
    ASSERT_EQ(CheckDefinitenessBy(m.a.data(), m.n, factored, {}, DefinitenessWay::BySize),
              Status::Ok);
    const std::string name = std::to_string(m.n) + " items, smallest " +
                             std::to_string(all.smallestEigenvalue);
    EXPECT_EQ(factored.positiveDefinite, all.positiveDefinite) << name;
    EXPECT_EQ(factored.negativeEigenvalues, all.negativeEigenvalues) << name;
    EXPECT_NEAR(factored.smallestEigenvalue, all.smallestEigenvalue, 1e-12 * m.n) << name;
  }
  // Which way each took: the first two are positive definite.
  DefinitenessReport report;
  ASSERT_EQ(CheckDefiniteness(inputs[0].a.data(), 300, report), Status::Ok);
  EXPECT_TRUE(report.positiveDefinite);
  ASSERT_EQ(CheckDefiniteness(inputs[2].a.data(), 300, report), Status::Ok);
  EXPECT_GT(report.negativeEigenvalues, 10u);
}

// The Bunch-Kaufman count on its own, where its branches are forced:
// blocks [0 1; 1 0] (2 x 2 pivots only, one negative each), a zero matrix
// (zero columns: none), a diagonal matrix permuted (interchanges; the count
// is its negative elements), and symmetric matrices with a zero diagonal
// (every kind of pivot), at sizes across the panels' width of 64; against
// the count of negative eigenvalues, none of them within 1e-6 of 0.
TEST(CheckDefinitenessTest, BunchKaufmanCountsTheNegativeEigenvalues) {
  const auto go = [](std::uint64_t, std::uint64_t) { return true; };
  std::mt19937_64 engine(31);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (const Eigen::Index n : {1, 2, 3, 63, 64, 65, 130, 200}) {
    std::vector<Eigen::MatrixXd> cases;
    Eigen::MatrixXd swaps = Eigen::MatrixXd::Zero(n, n);
    for (Eigen::Index i = 0; i + 1 < n; i += 2) swaps(i, i + 1) = swaps(i + 1, i) = 1;
    cases.push_back(swaps);
    Eigen::MatrixXd permuted = Eigen::MatrixXd::Zero(n, n);
    for (Eigen::Index i = 0; i < n; ++i) {
      const Eigen::Index at = (i * 11 + 3) % n;  // 11 is prime to every n here
      permuted(at, at) = (i % 3 == 0 ? -1.0 : 2.0) * (1 + 0.01 * static_cast<double>(i));
    }
    cases.push_back(permuted);
    Eigen::MatrixXd hollow(n, n);
    for (Eigen::Index j = 0; j < n; ++j) {
      for (Eigen::Index i = j; i < n; ++i) hollow(i, j) = hollow(j, i) = i == j ? 0 : unit(engine);
    }
    cases.push_back(hollow);
    for (const Eigen::MatrixXd& m : cases) {
      const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(m, Eigen::EigenvaluesOnly);
      const Eigen::VectorXd& lambda = solver.eigenvalues();
      if (lambda.cwiseAbs().minCoeff() < 1e-6) continue;  // (a zero to count as neither)
      const auto expected = static_cast<std::size_t>((lambda.array() < 0).count());
      Eigen::MatrixXd work = m;
      std::size_t negative = 99;
      ASSERT_EQ(fenwold::CountNegativeEigenvalues(work, negative, go),
                fenwold::Factorisation::Succeeded);
      EXPECT_EQ(negative, expected) << n;
    }
    Eigen::MatrixXd zero = Eigen::MatrixXd::Zero(n, n);
    std::size_t negative = 99;
    ASSERT_EQ(fenwold::CountNegativeEigenvalues(zero, negative, go),
              fenwold::Factorisation::Succeeded);
    EXPECT_EQ(negative, 0u) << n;
  }
}

// The hook, run at every question (PollInterval 0): done never falls and
// never passes total, which grows once when the factorisation fails; a
// refusal ends the call with Cancelled and an empty report, and the hook
// is not run again.
TEST(CheckDefinitenessTest, HookSeesTheWorkAndStopsIt) {
  const auto interval = fenwold::PollInterval();
  fenwold::PollInterval() = std::chrono::nanoseconds(0);
  for (const double noise : {0.0, 0.3}) {
    const SquareMatrix m = TetrachoricLike(256, noise, 9);
    std::uint64_t calls = 0;
    std::uint64_t lastDone = 0;
    std::uint64_t lastTotal = 0;
    const PollHook watch = [&](std::uint64_t done, std::uint64_t total) {
      ++calls;
      EXPECT_GE(done, lastDone);
      EXPECT_GE(total, lastTotal);
      EXPECT_LE(done, total);
      lastDone = done;
      lastTotal = total;
      return true;
    };
    DefinitenessReport report;
    ASSERT_EQ(CheckDefiniteness(m.a.data(), m.n, report, watch), Status::Ok) << noise;
    EXPECT_GT(calls, 4u) << noise;
    // n^2 units: Cholesky's n / 6 and a Lanczos step each (256 of them at
    // most); or the part of Cholesky done before it failed, the Lanczos
    // steps and Bunch-Kaufman's n / 6.
    if (noise == 0) {
      EXPECT_NEAR(static_cast<double>(lastTotal), 256 / 6.0 + 256, 1);
    } else {
      EXPECT_GE(static_cast<double>(lastTotal), 256 + 256 / 6.0 - 1);
      EXPECT_LE(static_cast<double>(lastTotal), 256 + 2 * 256 / 6.0 + 1);
    }
    for (const std::uint64_t stopAt : {1u, 6u, 30u}) {
      std::uint64_t asked = 0;
      const PollHook stop = [&](std::uint64_t, std::uint64_t) { return ++asked < stopAt; };
      DefinitenessReport stopped;
      stopped.negativeEigenvalues = 7;
      EXPECT_EQ(CheckDefiniteness(m.a.data(), m.n, stopped, stop), Status::Cancelled)
          << noise << ", " << stopAt;
      EXPECT_EQ(asked, stopAt);
      EXPECT_EQ(stopped.negativeEigenvalues, 0u);
      EXPECT_FALSE(stopped.positiveDefinite);
    }
  }
  fenwold::PollInterval() = interval;
}

// The textbook case of a correlation matrix that is not positive definite:
// its determinant is 1 + 2 (0.9)(0.7)(0.3) - 0.81 - 0.49 - 0.09 = -0.012
// while every 2 x 2 minor is positive, so exactly one eigenvalue is
// negative.
TEST(CheckDefinitenessTest, OneNegativeEigenvalueOfThreeItems) {
  const std::vector<double> m = {1, 0.9, 0.7, 0.9, 1, 0.3, 0.7, 0.3, 1};
  DefinitenessReport report;
  ASSERT_EQ(CheckDefiniteness(m.data(), 3, report), Status::Ok);
  EXPECT_FALSE(report.positiveDefinite);
  EXPECT_LT(report.smallestEigenvalue, 0);
  EXPECT_EQ(report.negativeEigenvalues, 1u);
}

// Two identical items make the matrix exactly singular: whichever sign the
// rounding gives its zero eigenvalues, the matrix is not positive definite
// and has no negative eigenvalue.
TEST(CheckDefinitenessTest, ExactlySingularIsNeitherPositiveDefiniteNorNegative) {
  for (const std::size_t n : {2u, 3u, 7u, 50u, 200u}) {
    const SquareMatrix ones = CompoundSymmetry(n, 1.0);
    for (const DefinitenessWay way : kWays) {
      DefinitenessReport report;
      ASSERT_EQ(CheckDefinitenessBy(ones.a.data(), n, report, {}, way), Status::Ok) << n;
      EXPECT_FALSE(report.positiveDefinite) << n;
      EXPECT_EQ(report.negativeEigenvalues, 0u) << n;
      EXPECT_NEAR(report.smallestEigenvalue, 0.0, 1e-13 * static_cast<double>(n)) << n;
    }
  }
}

TEST(CheckDefinitenessTest, NoItemsIsPositiveDefinite) {
  DefinitenessReport report;
  EXPECT_EQ(CheckDefiniteness(nullptr, 0, report), Status::Ok);
  EXPECT_TRUE(report.positiveDefinite);
  EXPECT_EQ(report.smallestEigenvalue, std::numeric_limits<double>::infinity());
  EXPECT_EQ(report.negativeEigenvalues, 0u);
}

// A NaN or an infinity anywhere (the diagonal too), a matrix not exactly
// symmetric and a null matrix are refused, with an empty report.
TEST(CheckDefinitenessTest, RefusesWhatIsNotAFiniteSymmetricMatrix) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string name;
    std::vector<double> m;
  } const cases[] = {
      {"NaN off the diagonal", {1, nan, 0, nan, 1, 0, 0, 0, 1}},
      {"NaN on the diagonal", {1, 0.5, 0, 0.5, nan, 0, 0, 0, 1}},
      {"infinity", {1, 0, -inf, 0, 1, 0, -inf, 0, 1}},
      {"not symmetric", {1, 0.5, 0, 0.5, 1, 0.25, 0, 0.2500000000000001, 1}},
  };
  for (const Case& c : cases) {
    DefinitenessReport report;
    report.negativeEigenvalues = 99;
    EXPECT_EQ(CheckDefiniteness(c.m.data(), 3, report), Status::InvalidValue) << c.name;
    EXPECT_EQ(report.negativeEigenvalues, 0u) << c.name;
    EXPECT_FALSE(report.positiveDefinite) << c.name;
  }
  DefinitenessReport report;
  EXPECT_EQ(CheckDefiniteness(nullptr, 3, report), Status::InvalidValue);
}

}  // namespace
}  // namespace fenwold_test
