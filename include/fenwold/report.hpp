// SPDX-License-Identifier: MIT
// What follows the estimates, for every host alike (the command line, R,
// Python, a program of your own): the report of the pairs (warnings for
// tables at a limit or corrected, and for pairs with no coefficient, which
// fail the run where the output has no place for NA), the check of the
// matrix for positive definiteness or its smoothing, and the texts of the
// library's statuses.
//
// The messages are the texts alone: a host adds its own prefix ("fenwold:
// " and "warning: " on the command line) or raises them its own way (R's
// warning() and stop(), Python's warnings.warn and exceptions).  The item
// names go into them as given: a host that writes to a terminal escapes
// them first.  No call throws.
#ifndef FENWOLD_PUBLIC_REPORT_HPP
#define FENWOLD_PUBLIC_REPORT_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fenwold/tetrachoric.hpp"

namespace fenwold {

// The text of a status ("ok", "invalid option", "invalid value", "more
// than 4294967295 cases", "too many items", "out of memory", "cancelled",
// "did not converge").
const char* StatusText(Status status) noexcept;

// One message: a warning (the run goes on) or an error (it fails).
enum class MessageKind : std::uint8_t { Warning, Error };
struct Message {
  MessageKind kind = MessageKind::Warning;
  std::string text;
};

struct ReportOptions {
  // No warnings (errors stay).
  bool quiet = false;
  // The output writes a pair with no coefficient as NA: such pairs are
  // warnings and the run goes on; otherwise they are errors, the last of
  // them ends with `naHint`, and the run fails.
  bool writesNa = true;
  // The correction the pairs were estimated with (0: none).
  double correct = 0;
  // How the host names the outputs that write NA ("--format=csv or
  // --format=pairs writes such pairs as NA"), for the last error line.
  std::string naHint;
};

struct PairReport {
  std::vector<Message> messages;  // in pair order, the totals last
  bool fails = false;             // a pair has no coefficient and the output no NA
  std::size_t noCoefficient = 0;  // the pairs with no coefficient
};

// The report of the pairs of `pairs` (every pair, as
// ComputeTetrachoricPairs gives them) with the items named `names`: in pair
// order, a pair with one empty cell is a warning (the first ten shown, then
// their number); with a correction, one line gives the number of corrected
// pairs instead.  A pair with no coefficient: a zero marginal that comes
// from an item constant in all its scored cases names that item once
// instead of the pair; the other such pairs are shown with their tables,
// the first twenty of them; the last line gives their number, singular or
// plural.  InvalidValue when `names` or the pairs' tables and estimates do
// not match the items; OutOfMemory.
Status ReportPairs(const TetrachoricPairs& pairs, const std::vector<std::string>& names,
                   const ReportOptions& options, PairReport& report) noexcept;

// What becomes of the matrix of a run's coefficients.
struct MatrixCheckOptions {
  bool quiet = false;  // no warning, and so no check (smoothing still runs)
  bool smooth = false;
  SmoothingMethod method = SmoothingMethod::Nearest;
  double minimumEigenvalue = 1e-6;  // of the nearest correlation matrix
  // Run during the check and the smoothing (their progress; false stops
  // them, and CheckMatrix returns Cancelled).
  PollHook poll;
  // How the host names its smoothing option, for the error when a pair
  // has no coefficient ("--smooth", "smooth = TRUE").
  std::string smoothOption = "smoothing";
  // The host's ways to a positive definite matrix, put after the
  // definiteness warning ("; --smooth smooths it, ..."); empty: none.
  std::string definiteHint;
};

struct MatrixCheck {
  std::vector<Message> messages;
  bool fails = false;     // the matrix could not be smoothed
  bool smoothed = false;  // `coefficient` holds the smoothed matrix
};

// For a matrix of `names.size()` items with `coefficient` the pairs'
// coefficients in pair order (NaN for a pair with none): without smoothing,
// the positive-definiteness check (CheckDefiniteness) when every pair has a
// coefficient and the options are not quiet, with a warning "the matrix is
// not positive definite (smallest eigenvalue -0.0312, 3 negative)" (and
// "; " and the definite hint) when an eigenvalue is clearly below 0; with smoothing, the nearest
// correlation matrix (SmoothCorrelationMatrix, nearest or eigen) written into `coefficient` with a
// warning "smoothed: largest change 0.0081 (item3, item17)" when it changed (eigen: "smoothed: 2
// eigenvalues below 1e-12 raised to 1e-10, largest change ..."), an error (the run fails) when a
// pair has no coefficient ("SMOOTHOPTION needs a coefficient for every
// pair") or the matrix cannot be smoothed ("... (no convergence after N
// iterations)").  OutOfMemory and Cancelled as statuses (`coefficient`
// untouched); InvalidValue when the sizes do not match.
Status CheckMatrix(const std::vector<std::string>& names, std::vector<double>& coefficient,
                   const MatrixCheckOptions& options, MatrixCheck& check) noexcept;

}  // namespace fenwold

#endif
