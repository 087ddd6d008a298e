// SPDX-License-Identifier: MIT
// SmoothCorrelationMatrix (Eigen): the closed form on compound symmetry,
// the result's shape and report, matrices returned bit for bit, the hook
// and the faults.  (Its agreement with psych::cor.smooth itself is the R
// package's test.)
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fenwold/tetrachoric.hpp"
#include "smoothing/poll.hpp"
#include "smoothing/test_matrices.hpp"

namespace fenwold_test {
namespace {

using fenwold::SmoothCorrelationMatrix;
using fenwold::SmoothingMethod;
using fenwold::SmoothingOptions;
using fenwold::SmoothingReport;
using fenwold::Status;

SmoothingOptions Eigen(double tolerance = 1e-12) {
  SmoothingOptions options;
  options.method = SmoothingMethod::Eigen;
  options.eigenvalueTolerance = tolerance;
  return options;
}

// Source: compound symmetry of order n and element r has the eigenvalue
// a = 1 + (n - 1) r on the vector of ones and b = 1 - r on its complement;
// with each below the tolerance raised to 100 times it (a', b'), the
// rebuilt matrix has diagonal (a' + (n - 1) b') / n and elements (a' - b')
// / n, so the smoothed element is (a' - b') / (a' + (n - 1) b'), whatever
// the rescaling.  Tolerance 1e-14 (the eigensolver's rounding at these
// orders).
TEST(EigenSmoothingTest, CompoundSymmetryHasItsClosedForm) {
  struct Case {
    std::size_t n;
    double r;
    double tolerance;
    std::size_t raised;
  } const cases[] = {
      {5, -0.4, 1e-12, 1},    // a = -0.6
      {6, 1.2, 1e-12, 5},     // b = -0.2, five times
      {5, 0.998, 0.005, 4},   // b = 0.002: positive, but below the tolerance
      {40, -0.05, 1e-12, 1},  // a = -0.95
      {3, -0.5, 1e-12, 1},    // a = 0 exactly: below any tolerance
  };
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.n) + " x " + std::to_string(c.r);
    const SquareMatrix in = CompoundSymmetry(c.n, c.r);
    const double raised = 100 * c.tolerance;
    const double n = static_cast<double>(c.n);
    double a = 1 + (n - 1) * c.r;
    double b = 1 - c.r;
    a = a < c.tolerance ? raised : a;
    b = b < c.tolerance ? raised : b;
    const double expected = (a - b) / (a + (n - 1) * b);
    std::vector<double> out(in.a.size());
    SmoothingReport report;
    ASSERT_EQ(SmoothCorrelationMatrix(in.a.data(), c.n, out.data(), report, Eigen(c.tolerance)),
              Status::Ok)
        << name;
    EXPECT_TRUE(report.changed) << name;
    EXPECT_EQ(report.raisedEigenvalues, c.raised) << name;
    double largest = 0;
    for (std::size_t i = 0; i < c.n; ++i) {
      EXPECT_EQ(out[i * c.n + i], 1.0) << name;
      for (std::size_t j = 0; j < c.n; ++j) {
        EXPECT_EQ(out[i * c.n + j], out[j * c.n + i]) << name;
        if (i != j) {
          EXPECT_NEAR(out[i * c.n + j], expected, 1e-14) << name;
          largest = std::fmax(largest, std::fabs(out[i * c.n + j] - c.r));
        }
      }
    }
    EXPECT_EQ(report.largestChange, std::fabs(out[report.row * c.n + report.column] - c.r));
    EXPECT_NEAR(report.largestChange, largest, 0.0) << name;
    EXPECT_LT(report.row, report.column) << name;
  }
}

// A correlation matrix with no eigenvalue below the tolerance comes back
// bit for bit, into another array or in place; one whose diagonal is not 1
// is scaled to a unit diagonal (here with nothing raised).
TEST(EigenSmoothingTest, CorrelationMatricesAboveTheToleranceComeBackUnchanged) {
  for (const SquareMatrix& m :
       {CompoundSymmetry(4, 0.3), TetrachoricLike(60, 0.0, 3), CompoundSymmetry(4, -0.3333)}) {
    std::vector<double> out(m.a.size(), 7.0);
    SmoothingReport report;
    report.changed = true;
    ASSERT_EQ(SmoothCorrelationMatrix(m.a.data(), m.n, out.data(), report, Eigen()), Status::Ok);
    EXPECT_EQ(out, m.a);
    EXPECT_FALSE(report.changed);
    std::vector<double> inPlace = m.a;
    ASSERT_EQ(SmoothCorrelationMatrix(inPlace.data(), m.n, inPlace.data(), report, Eigen()),
              Status::Ok);
    EXPECT_EQ(inPlace, m.a);
  }
  const SquareMatrix scaled = Square(2, {2.0, 0.5, 0.5, 3.0});
  std::vector<double> out(4);
  SmoothingReport report;
  ASSERT_EQ(SmoothCorrelationMatrix(scaled.a.data(), 2, out.data(), report, Eigen()), Status::Ok);
  EXPECT_TRUE(report.changed);
  EXPECT_EQ(report.raisedEigenvalues, 0u);
  EXPECT_EQ(out[0], 1.0);
  EXPECT_EQ(out[3], 1.0);
  EXPECT_NEAR(out[1], 0.5 / std::sqrt(6.0), 1e-15);
  EXPECT_EQ(out[1], out[2]);
}

// Every eigenvalue raised, with a tolerance as small as the option takes
// (down to the least subnormal, where n over the raised eigenvalues' sum is
// past the largest double): all of them equal, so the result is the
// identity (to the eigenvectors' rounding, 1e-15).  The fuzzer found -I
// coming back as "did not converge".
TEST(EigenSmoothingTest, TheSmallestTolerancesStillSmooth) {
  for (const double tolerance : {std::numeric_limits<double>::denorm_min(), 1e-310, 1e-300}) {
    for (const double diagonal : {-1.0, 0.0}) {
      SquareMatrix m = CompoundSymmetry(4, 0.0);
      for (std::size_t i = 0; i < 4; ++i) {
        m.a[i * 4 + i] = diagonal;
      }
      std::vector<double> out(16, 7.0);
      SmoothingReport report;
      ASSERT_EQ(SmoothCorrelationMatrix(m.a.data(), 4, out.data(), report, Eigen(tolerance)),
                Status::Ok)
          << tolerance << " " << diagonal;
      EXPECT_EQ(report.raisedEigenvalues, 4u);
      for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = 0; j < 4; ++j) {
          EXPECT_NEAR(out[i * 4 + j], i == j ? 1.0 : 0.0, 1e-15) << tolerance << " " << diagonal;
        }
      }
    }
  }
}

// An eigenvalue raised to 100 tol with tol the least subnormal comes back
// as a subnormal diagonal element of the rebuilt matrix, whose reciprocal
// is past the largest double: the scale is still found (the fuzzer found
// it given as "did not converge").  The matrix is diagonal, so the result
// is the identity exactly.
TEST(EigenSmoothingTest, ASubnormalRebuiltDiagonalIsStillScaled) {
  const SquareMatrix m = Square(2, {0.53118896484375, -0.0, -0.0, -0.26568603515625});
  std::vector<double> out(4, 7.0);
  SmoothingReport report;
  ASSERT_EQ(SmoothCorrelationMatrix(m.a.data(), 2, out.data(), report,
                                    Eigen(std::numeric_limits<double>::denorm_min())),
            Status::Ok);
  EXPECT_EQ(report.raisedEigenvalues, 1u);
  EXPECT_EQ(out, (std::vector<double>{1, 0, 0, 1}));

  // An element of -1e300 makes the first item's rebuilt diagonal subnormal
  // too (the fuzzer found it given as Ok with NaN elements, then as "did
  // not converge"): a correlation matrix comes back, its elements finite
  // and within [-1, 1] (their values are at the eigenvectors' rounding,
  // 1e-16 of 1e300, so no more is asked of them).
  const SquareMatrix huge = Square(
      3, {-2, 0.82806396484375, -0.96875, 0.82806396484375, -2, -1e300, -0.96875, -1e300, -2});
  std::vector<double> scaled(9, 7.0);
  ASSERT_EQ(SmoothCorrelationMatrix(huge.a.data(), 3, scaled.data(), report, Eigen()), Status::Ok);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(scaled[i * 3 + i], 1.0);
    for (std::size_t j = 0; j < 3; ++j) {
      EXPECT_TRUE(std::isfinite(scaled[i * 3 + j]) && std::fabs(scaled[i * 3 + j]) <= 1.0);
      EXPECT_EQ(scaled[i * 3 + j], scaled[j * 3 + i]);
    }
  }
}

// A rank-one result (every eigenvalue but one raised to a negligible 100
// tol) has its correlations at +-1 exactly, and rounding once stepped past
// (-1.0000000000000002; the fuzzer found it): they stay in [-1, 1].
// Tolerance: the eigenvectors' rounding, 1e-15.
TEST(EigenSmoothingTest, RankOneResultsStayWithinPlusMinusOne) {
  const SquareMatrix m = Square(2,
                                {-0.9375, -0.98724365234375, -0.98724365234375, -0.98724365234375});
  std::vector<double> out(4);
  SmoothingReport report;
  ASSERT_EQ(SmoothCorrelationMatrix(m.a.data(), 2, out.data(), report,
                                    Eigen(std::numeric_limits<double>::denorm_min())),
            Status::Ok);
  EXPECT_GE(out[1], -1.0);
  EXPECT_NEAR(out[1], -1.0, 1e-15);
  EXPECT_EQ(out[1], out[2]);
}

// Faults leave the output untouched: a tolerance that is not > 0 and
// < 0.01, a NaN, asymmetry, a null array and a refusing hook (Cancelled).
TEST(EigenSmoothingTest, FaultsAndCancellationLeaveTheOutputUntouched) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> textbook = {1, 0.9, 0.7, 0.9, 1, 0.3, 0.7, 0.3, 1};
  const std::vector<double> bad = {1, nan, 0.5, nan, 1, 0.2, 0.5, 0.2, 1};
  const std::vector<double> asymmetric = {1, 0.1, 0.5, 0.1, 1, 0.2, 0.5, 0.3, 1};
  SmoothingOptions refusing = Eigen();
  refusing.poll = [](std::uint64_t, std::uint64_t) { return false; };
  SmoothingOptions unknown = Eigen();
  unknown.method = static_cast<SmoothingMethod>(7);
  struct Case {
    std::string name;
    const std::vector<double>* in;
    SmoothingOptions options;
    Status expected;
  } const cases[] = {
      {"tolerance 0", &textbook, Eigen(0.0), Status::InvalidOption},
      {"tolerance -1e-12", &textbook, Eigen(-1e-12), Status::InvalidOption},
      {"tolerance 0.01", &textbook, Eigen(0.01), Status::InvalidOption},
      {"tolerance NaN", &textbook, Eigen(nan), Status::InvalidOption},
      {"no such method", &textbook, unknown, Status::InvalidOption},
      {"NaN", &bad, Eigen(), Status::InvalidValue},
      {"not symmetric", &asymmetric, Eigen(), Status::InvalidValue},
      {"refusing hook", &textbook, refusing, Status::Cancelled},
  };
  const auto interval = fenwold::PollInterval();
  fenwold::PollInterval() = std::chrono::nanoseconds(0);
  for (const Case& c : cases) {
    std::vector<double> out(9, 7.0);
    SmoothingReport report;
    EXPECT_EQ(SmoothCorrelationMatrix(c.in->data(), 3, out.data(), report, c.options), c.expected)
        << c.name;
    EXPECT_EQ(out, std::vector<double>(9, 7.0)) << c.name;
    EXPECT_FALSE(report.changed) << c.name;
  }
  fenwold::PollInterval() = interval;
  SmoothingReport report;
  EXPECT_EQ(SmoothCorrelationMatrix(nullptr, 3, nullptr, report, Eigen()), Status::InvalidValue);
  EXPECT_EQ(SmoothCorrelationMatrix(nullptr, 0, nullptr, report, Eigen()), Status::Ok);
}

}  // namespace
}  // namespace fenwold_test
