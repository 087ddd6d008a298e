// SPDX-License-Identifier: MIT
// The library's calls of what follows the estimates (fenwold/report.hpp):
// the texts of the statuses, the pair report over a ComputeTetrachoricPairs
// result (the engine's ReportPairs, which the command line calls on its own
// results), and the check or smoothing of the matrix.
//
// No exception leaves a call: memory running short is OutOfMemory, with
// the report or check emptied.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "engine/contingency_tables.hpp"
#include "engine/count_pairs.hpp"
#include "engine/pair_estimates.hpp"
#include "engine/pair_report.hpp"
#include "fenwold/report.hpp"
#include "fenwold/tetrachoric.hpp"

namespace fenwold {
namespace {

// "0.0312" for a figure of a message: 3 significant digits.
std::string Figure(double value) {
  // Room to spare: "%.3g" turns 1234.5 into "1.23e+03", and even a sign and a three-digit exponent
  // stay far below 32 characters, so the text is not cut.
  char text[32];
  static_cast<void>(std::snprintf(text, sizeof text, "%.3g", value));
  return text;
}

// The full symmetric matrix of the pairs' coefficients, unit diagonal.
std::vector<double> FullMatrix(const std::vector<double>& coefficient, std::uint32_t n) {
  // Filling with 1.0 sets the diagonal; the loops overwrite every other cell. The product is taken
  // in std::size_t, since n * n in 32 bits would wrap from n = 65536 on.
  std::vector<double> matrix(std::size_t{n} * n, 1.0);
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = i + 1; j < n; ++j) {
      const double r = coefficient[PairIndex(i, j, n)];
      // Each pair is written on both sides of the diagonal: with n = 3, pair (0, 2) goes to cells
      // 2 and 6.
      matrix[std::size_t{i} * n + j] = r;
      matrix[std::size_t{j} * n + i] = r;
    }
  }
  return matrix;
}

// Smooths `coefficient` in place and sorts the outcomes two ways. OutOfMemory and Cancelled go to
// `status`, on which CheckMatrix empties the check; a matrix that cannot be smoothed is a finding,
// so it becomes an Error message with `fails` set while `status` stays Ok.
void Smooth(const std::vector<std::string>& names, std::vector<double>& coefficient,
            const MatrixCheckOptions& options, MatrixCheck& check, Status& status) {
  const auto n = static_cast<std::uint32_t>(names.size());
  std::vector<double> matrix = FullMatrix(coefficient, n);
  SmoothingReport report;
  SmoothingOptions how;
  how.method = options.method;
  how.minimumEigenvalue = options.minimumEigenvalue;
  how.poll = options.poll;
  // The matrix is both input and output. It is a local copy, so a failed smoothing leaves
  // `coefficient` as it was.
  const Status smoothing = SmoothCorrelationMatrix(matrix.data(), n, matrix.data(), report, how);
  if (smoothing == Status::OutOfMemory || smoothing == Status::Cancelled) {
    status = smoothing;
    return;
  }
  // Asked before the general failure below, which would otherwise take this case and lose the
  // number of iterations.
  if (smoothing == Status::NotConverged) {
    check.messages.push_back(
        {MessageKind::Error, "the matrix cannot be smoothed (no convergence after " +
                                 std::to_string(report.iterations) + " iterations)"});
    check.fails = true;
    return;
  }
  if (smoothing != Status::Ok) {
    check.messages.push_back({MessageKind::Error, "the matrix cannot be smoothed"});
    check.fails = true;
    return;
  }
  // With nothing changed, `smoothed` stays false and no message is given, so CheckMatrix leaves
  // the caller's vector alone.
  if (!report.changed) {
    return;
  }
  // One triangle is enough: the packed form has a single slot for each pair and none for the
  // diagonal.
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = i + 1; j < n; ++j) {
      coefficient[PairIndex(i, j, n)] = matrix[std::size_t{i} * n + j];
    }
  }
  check.smoothed = true;
  // `quiet` drops only this warning; the errors above are given regardless, and `smoothed` is
  // already set.
  if (!options.quiet) {
    std::string what = "smoothed: ";
    if (options.method == SmoothingMethod::Eigen) {
      // `how` leaves eigenvalueTolerance at its default, so a default-made object gives the figure
      // that was in force.
      const SmoothingOptions defaults;
      what += std::to_string(report.raisedEigenvalues) +
              (report.raisedEigenvalues == 1 ? " eigenvalue" : " eigenvalues") + " below " +
              Figure(defaults.eigenvalueTolerance) + " raised to " +
              Figure(100 * defaults.eigenvalueTolerance) + ", ";
    }
    check.messages.push_back(
        {MessageKind::Warning, what + "largest change " + Figure(report.largestChange) + " (" +
                                   names[report.row] + ", " + names[report.column] + ")"});
  }
}

// Only reads the coefficients and adds at most one warning; it never sets `fails`. A status other
// than Ok, OutOfMemory or Cancelled passes without a message.
void CheckDefinite(const std::vector<std::string>& names, const std::vector<double>& coefficient,
                   const MatrixCheckOptions& options, MatrixCheck& check, Status& status) {
  const auto n = static_cast<std::uint32_t>(names.size());
  const std::vector<double> matrix = FullMatrix(coefficient, n);
  DefinitenessReport report;
  const Status checked = CheckDefiniteness(matrix.data(), n, report, options.poll);
  if (checked == Status::OutOfMemory || checked == Status::Cancelled) {
    status = checked;
    return;
  }
  // A matrix singular only within rounding (two items the same, say) has
  // no eigenvalue clearly below 0 and gets no warning.
  if (checked == Status::Ok && !report.positiveDefinite && report.negativeEigenvalues > 0) {
    check.messages.push_back(
        {MessageKind::Warning,
         "the matrix is not positive definite (smallest eigenvalue " +
             Figure(report.smallestEigenvalue) + ", " + std::to_string(report.negativeEigenvalues) +
             " negative)" + (options.definiteHint.empty() ? "" : "; " + options.definiteHint)});
  }
}

}  // namespace

// The texts are string literals, so the pointer stays valid and the caller frees nothing. A value
// outside the listed ones falls through the switch to the last return.
const char* StatusText(Status status) noexcept {
  switch (status) {
    case Status::Ok:
      return "ok";
    case Status::InvalidOption:
      return "invalid option";
    case Status::InvalidValue:
      return "invalid value";
    case Status::TooManyCases:
      return "more than 4294967295 cases";
    case Status::TooManyItems:
      return "too many items";
    case Status::OutOfMemory:
      return "out of memory";
    case Status::Cancelled:
      return "cancelled";
    case Status::NotConverged:
      return "did not converge";
    case Status::TooManyCategories:
      return "too many categories";
  }
  return "unknown status";
}

Status ReportPairs(const TetrachoricPairs& pairs, const std::vector<std::string>& names,
                   const ReportOptions& options, PairReport& report) noexcept {
  report = PairReport{};
  const std::size_t n = pairs.items;
  // The order matters: n is tested against 32 bits before the cast, which would turn 4294967296
  // into 0. The size tests then make the indexing below stay within the vectors.
  if (n > 0xFFFFFFFFu || names.size() != n || pairs.item.size() != n ||
      pairs.table.size() != PairTotal(static_cast<std::uint32_t>(n)) ||
      pairs.estimate.size() != pairs.table.size()) {
    return Status::InvalidValue;
  }
  try {
    ContingencyTables counts = ContingencyTables::Fourfold(pairs.table.size());
    std::vector<EstimatedPair> results(pairs.table.size());
    for (std::size_t p = 0; p < counts.size(); ++p) {
      const FourfoldTable& t = pairs.table[p];
      std::uint32_t* cells = counts.cells(p);
      // The second index runs fastest: the cells of the first row, then those of the second.
      cells[0] = t.n00;
      cells[1] = t.n01;
      cells[2] = t.n10;
      cells[3] = t.n11;
      // Only the estimate is carried over; the other fields of each EstimatedPair keep their
      // initial values.
      results[p].estimate = pairs.estimate[p];
    }
    std::vector<ReportedItem> items(pairs.item.size());
    std::transform(pairs.item.begin(), pairs.item.end(), items.begin(), ReportedItemOf);
    // Five arguments choose the engine's overload, so this is no recursion.
    report = ReportPairs(names, items, counts, results, options);
    return Status::Ok;
  } catch (const std::exception&) {
    report = PairReport{};
    return Status::OutOfMemory;
  }
}

// A status of Ok does not mean the matrix passed: the caller must also look at `check.fails`. The
// coefficients change only when smoothing succeeded and altered something.
Status CheckMatrix(const std::vector<std::string>& names, std::vector<double>& coefficient,
                   const MatrixCheckOptions& options, MatrixCheck& check) noexcept {
  check = MatrixCheck{};
  const std::size_t n = names.size();
  if (n > 0xFFFFFFFFu || coefficient.size() != PairTotal(static_cast<std::uint32_t>(n))) {
    return Status::InvalidValue;
  }
  // NaN marks a pair without a coefficient, and a single one makes the matrix incomplete. Without
  // `smooth` that ends in Ok and an empty check.
  bool complete = true;
  for (const double r : coefficient) {
    complete = complete && !std::isnan(r);
  }
  Status status = Status::Ok;
  try {
    if (!complete) {
      // No matrix to check, and none to smooth.
      if (options.smooth) {
        check.messages.push_back(
            {MessageKind::Error, options.smoothOption + " needs a coefficient for every pair"});
        check.fails = true;
      }
    } else if (options.smooth) {
      // Smoothing works on a copy, and the swap, which cannot throw, comes last: the caller's
      // vector holds either all the old values or all the new ones.
      std::vector<double> smoothed = coefficient;
      Smooth(names, smoothed, options, check, status);
      if (status == Status::Ok && check.smoothed) {
        coefficient.swap(smoothed);
      }
    } else if (!options.quiet) {  // the check gives a warning only
      CheckDefinite(names, coefficient, options, check, status);
    }
  } catch (const std::exception&) {
    status = Status::OutOfMemory;
  }
  // Drops what was gathered before the failure. If memory runs out while Smooth builds its
  // warning, `smoothed` is already true though the swap never happened; emptying the check keeps
  // the two in agreement.
  if (status != Status::Ok) {
    check = MatrixCheck{};
  }
  return status;
}

}  // namespace fenwold
