// SPDX-License-Identifier: MIT
// The tetrachoric coefficients of fourfold tables and of a table of item
// scores, with their standard errors, thresholds and pairwise numbers of
// cases, by the exact method (the default) or by Tetra; the check of a
// correlation matrix for positive definiteness, and its smoothing.
//
// No call throws: every fault, out of memory included, is a returned status.
#ifndef FENWOLD_PUBLIC_TETRACHORIC_HPP
#define FENWOLD_PUBLIC_TETRACHORIC_HPP

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace fenwold {

// The hook of a long call, run on the calling thread now and then (about
// every tenth of a second, or more often) with the work done so far out of
// `total` (units of the call's own; total 0 while it is not yet known).
// Returning false stops the call soon, with Status::Cancelled.  A host
// uses it to show progress or to check for an interrupt (R's
// R_CheckUserInterrupt, Python's PyErr_CheckSignals) without a thread of
// its own.  It must not throw.
using PollHook = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// How a coefficient is estimated.
//   Exact:    the root r of Phi2(h, k; r) = n00 / N, with k and h the normal
//             quantiles of the first and second item's proportion of 0,
//             within 1e-12; never "no convergence".
//   Dialogue: Tetra, bit for bit (fault codes mapped to PairStatus).
enum class Method : std::uint8_t { Exact, Dialogue };

// What became of one pair (one fourfold table).
enum class PairStatus : std::uint8_t {
  Ok,             // an interior coefficient, with its standard error
  OneEmptyCell,   // exactly one empty cell: +1 (n01 or n10) or -1 (n00 or n11)
  TwoEmptyCells,  // n01 = n10 = 0 (+1) or n00 = n11 = 0 (-1)
  Corrected,      // an empty cell was given the correction; interior estimate
  ZeroMarginal,   // a row or column of the table is empty: no coefficient
  NoConvergence,  // Method::Dialogue only: Tetra gave up: no coefficient
  Limit,          // a larger table at a limit (its cells a monotone staircase): +1 or -1
};

// The text of a status as the pairs format writes it ("ok", "one empty
// cell", "two empty cells", "corrected", "zero marginal", "no convergence",
// "limit").
const char* PairStatusText(PairStatus status) noexcept;

// A fourfold table: n00 is "both 0", the first digit the first item's value.
struct FourfoldTable {
  std::uint32_t n00 = 0, n01 = 0, n10 = 0, n11 = 0;
};

// The estimate of one table.  Fields that do not apply are NaN: r for
// ZeroMarginal and NoConvergence; se for those and for the limits (+-1);
// the thresholds where a marginal is empty.
struct PairEstimate {
  double r;
  double se;
  double threshold1;  // k: the first item's threshold in the pair's cases
  double threshold2;  // h: the second item's
  std::uint64_t n;    // n00 + n01 + n10 + n11 (the counted table)
  PairStatus status;
};

// The smallest correction of an empty cell other than 0.  Below it the
// corrected cell is so small against the others that the coefficient is
// within rounding of the limit it replaces and its standard error is
// astronomical (and, for corrections near the smallest double, the
// arithmetic itself underflows); EstimateOptions::correct in (0, 1e-9) is
// InvalidOption.
inline constexpr double kSmallestCorrection = 1e-9;

struct EstimateOptions {
  Method method = Method::Exact;
  // Added to each empty cell of a table with no empty marginal before it is
  // estimated: 0 (none), or from kSmallestCorrection to 1; Method::Exact
  // only.
  double correct = 0.0;
  // Threads for counting and estimation; 0: the processors available.  The
  // results are the same for any number.
  unsigned threads = 0;
  // When not null, polled by the workers: once it holds true the call stops
  // soon and returns Status::Cancelled.
  const std::atomic<bool>* cancel = nullptr;
  // When set, run on the calling thread while a table of scores is read,
  // counted and estimated (done and total in cases while reading, then in
  // pairs); false stops the call with Status::Cancelled.
  PollHook poll;
};

enum class Status : std::uint8_t {
  Ok,
  InvalidOption,  // correct neither 0 nor in [kSmallestCorrection, 1], or
                  // correct > 0 with Method::Dialogue; a smoothing option out
                  // of its range
  InvalidValue,   // a score other than 0, 1 and the missing marker; a matrix
                  // element that is not finite, or a matrix not symmetric
  TooManyCases,   // more than 4294967295 cases
  TooManyItems,   // more items than the matrix can be indexed with
  OutOfMemory,
  Cancelled,
  NotConverged,       // SmoothCorrelationMatrix did not reach its tolerance, or an
                      // eigendecomposition did not converge
  TooManyCategories,  // an ordinal item of more than 16 distinct values
};

// Estimates one table.  Returns InvalidOption for a bad `correct` (the
// estimate is then all NaN with status ZeroMarginal), else Ok.
Status EstimateTable(const FourfoldTable& table, const EstimateOptions& options,
                     PairEstimate& estimate) noexcept;

// The position of pair (i, j), 0 <= i < j < items, in the order of every
// per-pair result: (0, 1), (0, 2), ..., (0, items - 1), (1, 2), ...
constexpr std::size_t PairIndex(std::size_t i, std::size_t j, std::size_t items) noexcept {
  return i * (2 * items - i - 1) / 2 + (j - i - 1);
}

// The number of pairs of `items` items (below 2^32), items (items - 1) / 2.
constexpr std::size_t PairTotal(std::size_t items) noexcept {
  return items < 2 ? 0 : items * (items - 1) / 2;
}

// The cases of one item: scored (0 or 1), and scored 1.
struct ItemCounts {
  std::uint64_t scored = 0;
  std::uint64_t ones = 0;
};

// Every pair of a table of scores.  Pair (i, j), i < j, is at
// PairPosition(i, j, items): (0,1), (0,2), ..., (0,n-1), (1,2), ...
struct TetrachoricPairs {
  std::size_t items = 0;
  std::uint64_t cases = 0;
  std::vector<ItemCounts> item;      // per item, over all cases
  std::vector<FourfoldTable> table;  // first item i, second j
  std::vector<PairEstimate> estimate;

  static std::size_t PairPosition(std::size_t i, std::size_t j, std::size_t items) {
    return PairIndex(i, j, items);
  }
};

// Computes every pair of the cases x items table `scores`, row by row (case
// c, item i at scores[c * items + i]): 0 and 1 are scores, `missing` leaves
// the case out of the pairs with that item, anything else is InvalidValue
// (with `badIndex`, when not null, set to the first offending position).
// Every pair of the `items` items gets its table and estimate whatever the
// cases (with none, every pair has status ZeroMarginal); more items than
// can be held is TooManyItems, memory running short OutOfMemory.
Status ComputeTetrachoricPairs(const std::uint8_t* scores, std::size_t cases, std::size_t items,
                               std::uint8_t missing, const EstimateOptions& options,
                               TetrachoricPairs& result, std::size_t* badIndex = nullptr) noexcept;

// The full symmetric items x items matrix of the coefficients, row-major,
// unit diagonal; NaN for pairs with no coefficient.  Empty when the matrix
// cannot be held (memory, or items * items past what a vector indexes) or
// `pairs` is not whole (fewer estimates than its items have pairs).
std::vector<double> CorrelationMatrix(const TetrachoricPairs& pairs) noexcept;

// Positive definiteness of a symmetric items x items matrix (row-major).
// With tau = items * 2^-52 * max |eigenvalue| (the size of the eigenvalues'
// rounding): positive definite when the smallest eigenvalue is > tau;
// eigenvalues < -tau are counted as negative.  A Cholesky factorisation
// decides first; the smallest eigenvalue comes from the Lanczos method (on
// the inverse of a matrix it accepts, on the matrix itself otherwise), the
// count from the Bunch-Kaufman factorisation of A + tau I (Sylvester's law
// of inertia), and every eigenvalue (Householder tridiagonalisation and the
// symmetric QR algorithm) only where these do not decide: 4000 items in
// about 1.5 s against 15 s for every eigenvalue.  No items: positive
// definite, smallest eigenvalue +infinity.  InvalidValue for a NaN or
// infinite element or a matrix that is not exactly symmetric; NotConverged
// if the eigensolver fails; with a hook (see PollHook: done and total in
// units of items^2 multiply-adds of the factorisations and the Lanczos
// steps; total grows once Cholesky has failed), Cancelled when it returns
// false.
struct DefinitenessReport {
  bool positiveDefinite = false;
  double smallestEigenvalue = 0.0;  // as computed
  std::size_t negativeEigenvalues = 0;
};
Status CheckDefiniteness(const double* matrix, std::size_t items,
                         DefinitenessReport& report) noexcept;
Status CheckDefiniteness(const double* matrix, std::size_t items, DefinitenessReport& report,
                         const PollHook& poll) noexcept;

// How a matrix is smoothed.
//   Nearest: the nearest correlation matrix (Frobenius norm, unit diagonal)
//            whose eigenvalues are all at least minimumEigenvalue (0 <= it
//            < 1, else InvalidOption), within 1e-9 of it in every element
//            (a certified bound from the duality gap, not a step size), by
//            the semismooth Newton method on the dual (Qi and Sun 2006).
//            The input's diagonal does not change the result.
//   Eigen:   the eigenvalues of the matrix (as given, diagonal included)
//            below eigenvalueTolerance (> 0 and < 0.01, else InvalidOption)
//            raised to 100 times it, all of them rescaled to sum to the
//            number of items, the matrix rebuilt from them and its
//            eigenvectors and scaled to a unit diagonal (psych's
//            cor.smooth, whose eig.tol is the tolerance; within 1e-12 of
//            it).
enum class SmoothingMethod : std::uint8_t { Nearest, Eigen };

struct SmoothingOptions {
  SmoothingMethod method = SmoothingMethod::Nearest;
  double minimumEigenvalue = 1e-6;     // Nearest
  double eigenvalueTolerance = 1e-12;  // Eigen
  // Run now and then (see PollHook; done: the iterations finished, total
  // 0); false stops the call with Cancelled, `smoothed` untouched.
  PollHook poll;
};

// A smoothed matrix is exactly symmetric with a unit diagonal, and for
// Nearest CheckDefiniteness gives it a smallest eigenvalue >=
// minimumEigenvalue.  A matrix that already has a unit diagonal and
// smallest eigenvalue >= the method's bound (Nearest: minimumEigenvalue;
// Eigen: eigenvalueTolerance) is returned unchanged, bit for bit.  Faults
// as CheckDefiniteness, and NotConverged when Nearest has not reached its
// bound after 200 Newton iterations (not seen: 5 to 11 measured) or its
// residual has stopped falling; `smoothed` is then untouched.  It may be
// `matrix` itself.
struct SmoothingReport {
  bool changed = false;
  double largestChange = 0.0;         // max |out - in| over the pairs (row < column)
  std::size_t row = 0, column = 0;    // where it is (row < column)
  unsigned iterations = 0;            // Nearest: Newton iterations (Eigen: 1)
  double errorBound = 0.0;            // Nearest: the bound on max |out - nearest| reached
  std::size_t raisedEigenvalues = 0;  // Eigen: the eigenvalues below the tolerance
};
Status SmoothCorrelationMatrix(const double* matrix, std::size_t items, double* smoothed,
                               SmoothingReport& report, const SmoothingOptions& options) noexcept;
// Nearest with the given minimum eigenvalue.
Status SmoothCorrelationMatrix(const double* matrix, std::size_t items, double* smoothed,
                               SmoothingReport& report, double minimumEigenvalue = 1e-6) noexcept;

}  // namespace fenwold

#endif
