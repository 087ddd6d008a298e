// SPDX-License-Identifier: MIT
#include "cli/matrix_step.hpp"

#include <unistd.h>

#include <algorithm>

#include "cli/diagnostics.hpp"
#include "cli/exit_status.hpp"
#include "fenwold/report.hpp"
#include "platform/system.hpp"
#include "readers/escaped_text.hpp"
#include "writers/matrix_text.hpp"
#include "writers/six_byte_real.hpp"
#include "writers/svg_text.hpp"

namespace fenwold {
namespace {

// For the matrix formats: the positive-definiteness warning, or with
// --smooth the nearest correlation matrix in place of `coefficient` and its
// warning (the library's CheckMatrix).  Returns the exit status of a
// failure (its message written), or kExitSuccess.
// The progress line's hook for the check and the smoothing, in `phase`
// (the check's total grows once when its factorisation fails); the line
// is shown again, as estimation's Finish put it away.
PollHook ProgressHook(const CommandLine& line, const char* phase) {
  RunProgress().Enable(!line.quiet && Os().IsTerminal(STDERR_FILENO));
  RunProgress().Phase(phase, 0);
  return [phase, total = std::uint64_t{0}](std::uint64_t done, std::uint64_t now) mutable {
    if (now != total) {
      total = now;
      RunProgress().Phase(phase, total);
    }
    RunProgress().Update(done);
    return true;
  };
}

int CheckMatrixStep(const CommandLine& line, const std::vector<std::string>& names,
                    std::vector<double>& coefficient) {
  std::vector<std::string> shown(names.size());
  std::transform(names.begin(), names.end(), shown.begin(), EscapedName);
  MatrixCheckOptions options;
  options.quiet = line.quiet;
  options.smooth = line.smooth;
  options.method = line.smoothing;
  options.smoothOption = "--smooth";
  // (Smoothing mends the matrix; a correction of empty cells keeps their
  // pairs off +-1, the usual cause.)
  options.definiteHint = line.correctGiven ? "see --smooth" : "see --smooth and --correct";
  if (line.smooth || !line.quiet) {
    options.poll = ProgressHook(line, line.smooth ? "smoothing" : "checking");
  }
  MatrixCheck check;
  const Status status = CheckMatrix(shown, coefficient, options, check);
  RunProgress().Finish();
  if (status != Status::Ok) {
    Diagnose("out of memory");
    return kExitSystemFault;
  }
  DiagnoseMessages(check.messages);
  return check.fails ? kExitDataFault : kExitSuccess;
}

}  // namespace

int MatrixStep(const CommandLine& line, const std::vector<std::string>& names, std::uint64_t cases,
               const std::vector<EstimatedPair>& results, std::string& text) {
  const auto n = static_cast<std::uint32_t>(names.size());
  std::vector<double> coefficient(results.size());
  for (std::size_t p = 0; p < results.size(); ++p) {
    coefficient[p] = ReportedEstimate(results[p]).r;
  }
  if (const int status = CheckMatrixStep(line, names, coefficient); status != kExitSuccess) {
    return status;
  }
  std::vector<SixByteReal> stored(results.size(), SixByteReal{});
  std::vector<bool> missing(results.size(), false);
  std::vector<SvgMark> marks(results.size(), SvgMark::Value);
  for (std::size_t p = 0; p < results.size(); ++p) {
    if (!HasCoefficient(results[p])) {
      missing[p] = true;
      marks[p] = SvgMark::Missing;
      continue;
    }
    const PairStatus status = results[p].estimate.status;
    if (status == PairStatus::OneEmptyCell || status == PairStatus::TwoEmptyCells ||
        status == PairStatus::Limit) {
      marks[p] = SvgMark::Limit;
    }
    if (!ToSixByteReal(coefficient[p], stored[p])) {
      Diagnose("a coefficient the matrix cannot hold");  // |r| <= 1 always fits
      return kExitDataFault;
    }
  }
  text = line.format == OutputFormat::Csv   ? CsvMatrixText(names, stored, missing)
         : line.format == OutputFormat::Svg ? SvgMatrixText(names, stored, marks, cases)
                                            : LowerMatrixText(n, stored);
  return kExitSuccess;
}

}  // namespace fenwold
