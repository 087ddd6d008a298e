// SPDX-License-Identifier: MIT
// SmoothCorrelationMatrix (Nearest): the nearest correlation matrix against
// matrices whose nearest matrix is known (in closed form, or as published),
// against its optimality condition, much tighter runs and the alternating
// projections on large matrices near and far from feasible; the hook; the returned matrix's shape
// (exactly symmetric, exactly unit diagonal, smallest eigenvalue >= the minimum), the report, the
// matrices returned bit for bit, and the faults.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fenwold/tetrachoric.hpp"
#include "smoothing/nearest_correlation.hpp"
#include "smoothing/poll.hpp"
#include "smoothing/test_matrices.hpp"

namespace fenwold_test {
namespace {

using fenwold::CheckDefiniteness;
using fenwold::DefinitenessReport;
using fenwold::NearestCorrelation;
using fenwold::NearestCorrelationMethod;
using fenwold::NearestCorrelationOptions;
using fenwold::SmoothCorrelationMatrix;
using fenwold::SmoothingReport;
using fenwold::Status;

constexpr double kDelta = 1e-6;     // the default minimum eigenvalue
constexpr double kAccuracy = 1e-9;  // the promised largest element error

double MaxDifference(const std::vector<double>& x, const std::vector<double>& y) {
  double largest = 0;
  for (std::size_t k = 0; k < x.size(); ++k) largest = std::fmax(largest, std::fabs(x[k] - y[k]));
  return largest;
}

double Inner(const std::vector<double>& x, const std::vector<double>& y) {
  double sum = 0;
  for (std::size_t k = 0; k < x.size(); ++k) sum += x[k] * y[k];
  return sum;
}

std::vector<double> Minus(const std::vector<double>& x, const std::vector<double>& y) {
  std::vector<double> d(x.size());
  for (std::size_t k = 0; k < x.size(); ++k) d[k] = x[k] - y[k];
  return d;
}

// Smooths `in`, expecting Ok, and checks what every smoothed matrix must
// be: exactly symmetric, exactly unit diagonal, smallest eigenvalue (as
// CheckDefiniteness computes it) >= delta, and a report whose largest
// change and its place are those of the matrices.
std::vector<double> SmoothAndCheck(const SquareMatrix& in, double delta, const std::string& name,
                                   SmoothingReport* reportOut = nullptr) {
  const std::size_t n = in.n;
  std::vector<double> out(n * n, 0.0);
  SmoothingReport report;
  EXPECT_EQ(SmoothCorrelationMatrix(in.a.data(), n, out.data(), report, delta), Status::Ok) << name;
  double largest = 0;
  std::size_t row = 0;
  std::size_t column = 0;
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(out[i * n + i], 1.0) << name << ", diagonal " << i;
    for (std::size_t j = i + 1; j < n; ++j) {
      EXPECT_EQ(out[i * n + j], out[j * n + i]) << name << ", (" << i << ", " << j << ")";
      const double change = std::fabs(out[i * n + j] - in.at(i, j));
      if (change > largest) {
        largest = change;
        row = i;
        column = j;
      }
    }
  }
  DefinitenessReport check;
  EXPECT_EQ(CheckDefiniteness(out.data(), n, check), Status::Ok) << name;
  EXPECT_GE(check.smallestEigenvalue, delta) << name;
  EXPECT_TRUE(report.changed) << name;
  EXPECT_EQ(report.largestChange, largest) << name;
  if (largest > 0) {
    EXPECT_EQ(report.row, row) << name;
    EXPECT_EQ(report.column, column) << name;
  }
  EXPECT_GT(report.iterations, 0u) << name;
  EXPECT_LE(report.errorBound, kAccuracy) << name;
  if (reportOut != nullptr) *reportOut = report;
  return out;
}

// Known nearest matrices.  Closed forms (tolerance: the promised 1e-9):
// the problem is invariant under permuting the items, and under flipping
// the signs of a block's items, and its solution is unique, so the nearest
// matrix to compound symmetry (element r) is compound symmetry, with the
// element nearest to r in the feasible interval [(delta - 1) / (n - 1),
// 1 - delta] (from its two eigenvalues); that of a block diagonal is the
// block diagonal of the blocks' nearest matrices; and the input's diagonal
// does not matter.  Published (tolerance: half a unit of the 4th decimal):
// Higham (2002)'s 3 x 3 and 4 x 4 examples, nearest positive semidefinite
// correlation matrix (delta = 0) in the Frobenius norm.
TEST(SmoothCorrelationMatrixTest, KnownNearestMatrices) {
  struct Case {
    std::string name;
    SquareMatrix in;
    double delta;
    SquareMatrix expected;
    double tolerance;
  };
  const double lowest3 = (kDelta - 1) / 2;
  const double lowest4 = (kDelta - 1) / 3;
  const std::vector<Case> cases = {
      {"equicorrelated -0.5 of 4", CompoundSymmetry(4, -0.5), kDelta, CompoundSymmetry(4, lowest4),
       kAccuracy},
      {"all ones of 5 (rank 1)", CompoundSymmetry(5, 1.0), kDelta, CompoundSymmetry(5, 1 - kDelta),
       kAccuracy},
      {"equicorrelated 1.2 of 6", CompoundSymmetry(6, 1.2), kDelta, CompoundSymmetry(6, 1 - kDelta),
       kAccuracy},
      {"smallest eigenvalue 8e-7, below the minimum", CompoundSymmetry(3, -0.4999996), kDelta,
       CompoundSymmetry(3, lowest3), kAccuracy},
      {"all ones of 4, delta 0 (already psd, not definite)", CompoundSymmetry(4, 1.0), 0.0,
       CompoundSymmetry(4, 1.0), kAccuracy},
      {"blocks",
       BlockDiagonal({CompoundSymmetry(2, 1.5), CompoundSymmetry(2, -2.0),
                      CompoundSymmetry(3, -0.9), CompoundSymmetry(2, 0.3)}),
       kDelta,
       BlockDiagonal({CompoundSymmetry(2, 1 - kDelta), CompoundSymmetry(2, kDelta - 1),
                      CompoundSymmetry(3, lowest3), CompoundSymmetry(2, 0.3)}),
       kAccuracy},
      {"diagonal 2, else feasible", Square(2, {2.0, 0.5, 0.5, 2.0}), kDelta,
       CompoundSymmetry(2, 0.5), kAccuracy},
      {"Higham 3 x 3", Square(3, {1, 1, 0, 1, 1, 1, 0, 1, 1}), 0.0,
       Square(3, {1, 0.7607, 0.1573, 0.7607, 1, 0.7607, 0.1573, 0.7607, 1}), 5e-5},
      {"Higham 4 x 4: tridiag(-1, 2, -1)",
       Square(4, {2, -1, 0, 0, -1, 2, -1, 0, 0, -1, 2, -1, 0, 0, -1, 2}), 0.0,
       Square(4, {1, -0.8084, 0.1916, 0.1068, -0.8084, 1, -0.6562, 0.1916, 0.1916, -0.6562, 1,
                  -0.8084, 0.1068, 0.1916, -0.8084, 1}),
       5e-5},
  };
  for (const Case& c : cases) {
    const std::vector<double> out = SmoothAndCheck(c.in, c.delta, c.name);
    EXPECT_LE(MaxDifference(out, c.expected.a), c.tolerance) << c.name;
  }
}

// A large random matrix with many negative eigenvalues (and the textbook
// 3 x 3 one): the result X satisfies the optimality condition of the
// nearest point of a convex set, <A - X, Y - X> <= 0 for every feasible Y
// (to the rounding its 1e-9 allows), so it is closer to A than each Y; it
// agrees within 1e-9 with a run to a bound of 1e-13 and with Higham's
// plain iteration (no acceleration).
TEST(SmoothCorrelationMatrixTest, RandomMatrixIsOptimalAndAgreesWithTighterRuns) {
  const std::vector<double> textbook = {1, 0.9, 0.7, 0.9, 1, 0.3, 0.7, 0.3, 1};
  const SquareMatrix inputs[] = {TetrachoricLike(100, 0.3, 1), Square(3, textbook)};
  for (const SquareMatrix& in : inputs) {
    const std::size_t n = in.n;
    const std::string name = std::to_string(n) + " items";
    DefinitenessReport before;
    ASSERT_EQ(CheckDefiniteness(in.a.data(), n, before), Status::Ok);
    ASSERT_GE(before.negativeEigenvalues, 1u) << name;
    const std::vector<double> x = SmoothAndCheck(in, kDelta, name);

    // Feasible matrices: the identity, other smoothed matrices (of an
    // unrelated matrix, and of A with a larger minimum eigenvalue).
    std::vector<std::vector<double>> feasible = {CompoundSymmetry(n, 0.0).a,
                                                 SmoothAndCheck(in, 0.1, name + ", delta 0.1")};
    if (n > 3) feasible.push_back(SmoothAndCheck(TetrachoricLike(n, 0.3, 2), kDelta, "other"));
    const std::vector<double> ax = Minus(in.a, x);
    for (const std::vector<double>& y : feasible) {
      const std::vector<double> yx = Minus(y, x);
      const double slack = kAccuracy * static_cast<double>(n) *
                           (std::sqrt(Inner(ax, ax)) + std::sqrt(Inner(yx, yx)));
      EXPECT_LE(Inner(ax, yx), slack) << name;
      const std::vector<double> ay = Minus(in.a, y);
      EXPECT_LT(Inner(ax, ax), Inner(ay, ay)) << name;
    }

    for (const unsigned history : {fenwold::kSmoothingHistory, 0u}) {
      NearestCorrelationOptions tight;
      tight.tolerance = history == 0 ? kAccuracy : 1e-13;
      tight.history = history;
      tight.method = NearestCorrelationMethod::Projections;
      tight.maxIterations = fenwold::kSmoothingIterations;
      std::vector<double> y(n * n);
      SmoothingReport report;
      ASSERT_EQ(NearestCorrelation(in.a.data(), n, y.data(), report, tight), Status::Ok) << name;
      EXPECT_LE(report.errorBound, tight.tolerance) << name;
      EXPECT_LE(MaxDifference(x, y), kAccuracy) << name << ", history " << history;
    }
  }
}

// Matrices far from any correlation matrix, as tetrachoric matrices of very
// easy and very hard items are (a fifth and a half of the pairs at +-1):
// Newton's result agrees within 1e-9 with the accelerated projections run
// to 1e-12 and with itself run to 1e-12 (near where rounding stops the
// bound: about 6e-14 for the first), and is optimal against the identity
// and its own result for a larger minimum.
TEST(SmoothCorrelationMatrixTest, NewtonAgreesWithProjectionsFarFromFeasible) {
  for (const double limits : {0.2, 0.5}) {
    const SquareMatrix in = LimitHeavy(120, limits, 17);
    const std::string name = "limits " + std::to_string(limits);
    SmoothingReport newton;
    const std::vector<double> x = SmoothAndCheck(in, kDelta, name, &newton);
    for (const NearestCorrelationMethod method :
         {NearestCorrelationMethod::Newton, NearestCorrelationMethod::Projections}) {
      NearestCorrelationOptions tight;
      tight.tolerance = 1e-12;
      tight.method = method;
      tight.maxIterations = fenwold::kSmoothingIterations;
      std::vector<double> y(in.a.size());
      SmoothingReport report;
      ASSERT_EQ(NearestCorrelation(in.a.data(), in.n, y.data(), report, tight), Status::Ok) << name;
      EXPECT_LE(MaxDifference(x, y), kAccuracy) << name << ", method " << static_cast<int>(method);
    }
    const std::vector<double> ax = Minus(in.a, x);
    for (const std::vector<double>& y :
         {CompoundSymmetry(in.n, 0.0).a, SmoothAndCheck(in, 0.05, name + ", delta 0.05")}) {
      const std::vector<double> yx = Minus(y, x);
      EXPECT_LE(Inner(ax, yx), kAccuracy * static_cast<double>(in.n) *
                                   (std::sqrt(Inner(ax, ax)) + std::sqrt(Inner(yx, yx))))
          << name;
    }
  }
}

// The hook, run at every question (PollInterval 0): done is the iterations
// finished, never falling, total 0; a refusal ends the call with Cancelled,
// the output untouched, and the hook is not run again.
TEST(SmoothCorrelationMatrixTest, HookSeesTheIterationsAndStopsThem) {
  const auto interval = fenwold::PollInterval();
  fenwold::PollInterval() = std::chrono::nanoseconds(0);
  const SquareMatrix in = LimitHeavy(150, 0.2, 23);
  std::uint64_t calls = 0;
  std::uint64_t last = 0;
  fenwold::SmoothingOptions options;
  options.poll = [&](std::uint64_t done, std::uint64_t total) {
    ++calls;
    EXPECT_GE(done, last);
    EXPECT_EQ(total, 0u);
    last = done;
    return true;
  };
  std::vector<double> out(in.a.size());
  SmoothingReport report;
  ASSERT_EQ(SmoothCorrelationMatrix(in.a.data(), in.n, out.data(), report, options), Status::Ok);
  EXPECT_GT(calls, 10u);
  EXPECT_GE(last + 1, report.iterations);
  for (const std::uint64_t stopAt : {std::uint64_t{1}, std::uint64_t{40}, calls / 2}) {
    std::uint64_t asked = 0;
    options.poll = [&](std::uint64_t, std::uint64_t) { return ++asked < stopAt; };
    std::vector<double> untouched(in.a.size(), 7.0);
    EXPECT_EQ(SmoothCorrelationMatrix(in.a.data(), in.n, untouched.data(), report, options),
              Status::Cancelled)
        << stopAt;
    EXPECT_EQ(asked, stopAt);
    EXPECT_EQ(untouched, std::vector<double>(in.a.size(), 7.0));
  }
  fenwold::PollInterval() = interval;
}

// A matrix that already has a unit diagonal and smallest eigenvalue >= the
// minimum comes back bit for bit, into another array or in place.
TEST(SmoothCorrelationMatrixTest, AlreadyDefiniteMatricesComeBackUnchanged) {
  struct Case {
    std::string name;
    SquareMatrix m;
    double delta;
  } const cases[] = {
      {"identity", CompoundSymmetry(4, 0.0), kDelta},
      {"equicorrelated 0.6", CompoundSymmetry(5, 0.6), kDelta},
      {"smallest eigenvalue 1e-4", CompoundSymmetry(4, -0.3333), kDelta},
      {"one item", Square(1, {1.0}), kDelta},
      {"tetrachoric-like without noise", TetrachoricLike(60, 0.0, 3), kDelta},
  };
  for (const Case& c : cases) {
    DefinitenessReport check;
    ASSERT_EQ(CheckDefiniteness(c.m.a.data(), c.m.n, check), Status::Ok);
    ASSERT_GE(check.smallestEigenvalue, c.delta) << c.name;
    std::vector<double> out(c.m.a.size(), 7.0);
    SmoothingReport report;
    report.changed = true;
    ASSERT_EQ(SmoothCorrelationMatrix(c.m.a.data(), c.m.n, out.data(), report, c.delta), Status::Ok)
        << c.name;
    EXPECT_EQ(std::memcmp(out.data(), c.m.a.data(), out.size() * sizeof(double)), 0) << c.name;
    EXPECT_FALSE(report.changed) << c.name;
    EXPECT_EQ(report.iterations, 0u) << c.name;
    EXPECT_EQ(report.largestChange, 0.0) << c.name;
    std::vector<double> inPlace = c.m.a;
    ASSERT_EQ(SmoothCorrelationMatrix(inPlace.data(), c.m.n, inPlace.data(), report, c.delta),
              Status::Ok);
    EXPECT_EQ(inPlace, c.m.a) << c.name;
  }
}

TEST(SmoothCorrelationMatrixTest, SmoothsInPlace) {
  const SquareMatrix in = CompoundSymmetry(4, -0.5);
  std::vector<double> m = in.a;
  SmoothingReport report;
  ASSERT_EQ(SmoothCorrelationMatrix(m.data(), 4, m.data(), report), Status::Ok);
  EXPECT_LE(MaxDifference(m, CompoundSymmetry(4, (kDelta - 1) / 3).a), kAccuracy);
  EXPECT_NEAR(report.largestChange, 0.5 - (1 - kDelta) / 3, kAccuracy);
}

// Elements far past 1 (all of them 1e154, diagonal too): a Newton iterate
// on the way has no positive eigenvalue, where the Jacobian is 0 (and one
// with none other than positive ones, where it is I), and no product or
// sum over no columns is made there (clang's UndefinedBehaviorSanitizer,
// not GCC's, saw Eigen offset a null pointer: the fuzz corpus's
// smoothing_nearest_no_positive_eigenvalue is that case).  So far past 1
// the bound is past what rounding lets the iteration reach: NotConverged,
// the output untouched.
TEST(SmoothCorrelationMatrixTest, HugeElementsPassSpectraWithOneSideEmpty) {
  SquareMatrix in = CompoundSymmetry(7, 1e154);
  for (std::size_t i = 0; i < 7; ++i) {
    in.a[i * 7 + i] = 1e154;
  }
  for (const double delta : {kDelta, 1e-300}) {
    std::vector<double> out(49, 7.0);
    SmoothingReport report;
    EXPECT_EQ(SmoothCorrelationMatrix(in.a.data(), 7, out.data(), report, delta),
              Status::NotConverged)
        << delta;
    EXPECT_EQ(out, std::vector<double>(49, 7.0)) << delta;
  }
}

// A minimum eigenvalue just below 1: the only such correlation matrices
// are within n (1 - delta) of I, so the result is I to rounding; the
// fix-up's shrink factor, large there, moves the tiny elements only as
// little, and the certified bound (once given as 9.4 with Ok; the fuzzer
// found it) stays within the promised 1e-9.  Tolerance n (1 - delta).
TEST(SmoothCorrelationMatrixTest, MinimumEigenvalueJustBelowOne) {
  const double delta = std::nextafter(1.0, 0.0);
  const std::vector<double> out = SmoothAndCheck(CompoundSymmetry(3, -1), delta, "-1, 1-");
  EXPECT_LE(MaxDifference(out, CompoundSymmetry(3, 0).a), 3 * (1 - delta));
}

// One item becomes [1]; no items is nothing to do.
TEST(SmoothCorrelationMatrixTest, NoItemsAndOneItem) {
  SmoothingReport report;
  EXPECT_EQ(SmoothCorrelationMatrix(nullptr, 0, nullptr, report), Status::Ok);
  EXPECT_FALSE(report.changed);
  const double three = 3.0;
  double out = 0;
  ASSERT_EQ(SmoothCorrelationMatrix(&three, 1, &out, report), Status::Ok);
  EXPECT_EQ(out, 1.0);
  EXPECT_TRUE(report.changed);
  EXPECT_EQ(report.largestChange, 0.0);  // no pair
}

// Faults leave the output untouched: a NaN, an infinity or asymmetry in
// the input, a null array, a minimum eigenvalue outside [0, 1), the
// iteration cap, and a tolerance below what rounding lets the bound reach
// (the loop notices the residual has stopped falling).
TEST(SmoothCorrelationMatrixTest, FaultsLeaveTheOutputUntouched) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> bad = {1, nan, 0.5, nan, 1, 0.2, 0.5, 0.2, 1};
  const std::vector<double> asymmetric = {1, 0.1, 0.5, 0.1, 1, 0.2, 0.5, 0.3, 1};
  const std::vector<double> infinite = {1, 0, 0, 0, std::numeric_limits<double>::infinity(),
                                        0, 0, 0, 1};
  const SquareMatrix random = TetrachoricLike(30, 0.4, 5);
  const std::vector<double> textbook = {1, 0.9, 0.7, 0.9, 1, 0.3, 0.7, 0.3, 1};
  // Elements of 1e16: the bound is reached, but the fix-up had to move the
  // result by 0.14 (once given as Ok; the fuzzer found it).
  const std::vector<double> huge = {
      10843961447798406,       563774596081768.38,       1.2651359696633924e-315,
      563774596081768.38,      -3.1767871189570833e-277, 1.6688234849347128e-308,
      1.2651359696633924e-315, 1.6688234849347128e-308,  6.477496171297049e-313};
  NearestCorrelationOptions capped;
  capped.maxIterations = 2;
  NearestCorrelationOptions unreachable;
  unreachable.tolerance = 1e-18;
  const auto bounds = [](double delta, double tolerance) {
    NearestCorrelationOptions options;
    options.minimumEigenvalue = delta;
    options.tolerance = tolerance;
    return options;
  };
  struct Case {
    std::string name;
    const std::vector<double>* in;
    std::size_t n;
    NearestCorrelationOptions options;
    Status expected;
  } const cases[] = {
      {"NaN", &bad, 3, {}, Status::InvalidValue},
      {"infinity", &infinite, 3, {}, Status::InvalidValue},
      {"not symmetric", &asymmetric, 3, {}, Status::InvalidValue},
      {"negative minimum", &textbook, 3, bounds(-1e-12, 1e-9), Status::InvalidOption},
      {"minimum 1", &textbook, 3, bounds(1.0, 1e-9), Status::InvalidOption},
      {"minimum NaN", &textbook, 3, bounds(nan, 1e-9), Status::InvalidOption},
      {"tolerance 0", &textbook, 3, bounds(kDelta, 0.0), Status::InvalidOption},
      {"two iterations", &random.a, 30, capped, Status::NotConverged},
      {"tolerance 1e-18", &textbook, 3, unreachable, Status::NotConverged},
      {"a fix-up past the tolerance", &huge, 3, bounds(0, 1e-9), Status::NotConverged},
  };
  for (const Case& c : cases) {
    std::vector<double> out(c.n * c.n, 7.0);
    SmoothingReport report;
    EXPECT_EQ(NearestCorrelation(c.in->data(), c.n, out.data(), report, c.options), c.expected)
        << c.name;
    EXPECT_EQ(out, std::vector<double>(c.n * c.n, 7.0)) << c.name;
    EXPECT_FALSE(report.changed) << c.name;
  }
  SmoothingReport report;
  EXPECT_EQ(SmoothCorrelationMatrix(nullptr, 3, nullptr, report), Status::InvalidValue);
  EXPECT_EQ(SmoothCorrelationMatrix(textbook.data(), 3, nullptr, report), Status::InvalidValue);
}

// The process's address space now, from /proc/self/statm.
rlim_t AddressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (!(statm >> pages) || pageSize <= 0) return 0;
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(pageSize);
}

// In a child under an address-space limit a little above what it uses, a
// 1200-item matrix (11 MB) cannot be copied: both calls report
// OutOfMemory (exit status = the Status), neither aborts.  With room for
// the check's copy but not for the smoothing's workspace, the smoothing's
// own allocations fail.
TEST(SmoothCorrelationMatrixTest, OutOfMemoryIsReported) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs far more address space than the limit";
#endif
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::size_t n = 1200;
  const SquareMatrix in = TetrachoricLike(n, 0.3, 7);
  std::vector<double> out(n * n);
  const rlim_t matrixBytes = n * n * sizeof(double);
  const auto underLimit = [&](rlim_t room, bool smooth) {
    const rlim_t limit = AddressSpaceInUse() + room;
    const struct rlimit bound = {limit, limit};
    if (setrlimit(RLIMIT_AS, &bound) != 0) std::_Exit(100);
    Status status = Status::Ok;
    if (smooth) {
      SmoothingReport report;
      status = SmoothCorrelationMatrix(in.a.data(), n, out.data(), report);
    } else {
      DefinitenessReport report;
      status = CheckDefiniteness(in.a.data(), n, report);
    }
    std::_Exit(static_cast<int>(status));
  };
  const int outOfMemory = static_cast<int>(Status::OutOfMemory);
  EXPECT_EXIT(underLimit(matrixBytes / 2, false), ::testing::ExitedWithCode(outOfMemory), "");
  EXPECT_EXIT(underLimit(matrixBytes / 2, true), ::testing::ExitedWithCode(outOfMemory), "");
  EXPECT_EXIT(underLimit(matrixBytes * 3 / 2, true), ::testing::ExitedWithCode(outOfMemory), "");
}

}  // namespace
}  // namespace fenwold_test
