// SPDX-License-Identifier: MIT
// RunCommandLine: the steps of a command-line run, each ending the run with
// its exit status and one message when it fails:
//
//   1. the arguments (usage errors: 2);
//   2. the data file opened and the output checked, before anything is read
//      (an existing file without --force, a directory, a missing folder, the
//      data file itself: 3);
//   3. the data read and every pair counted as they are read, tile by tile
//      (an invalid value or a malformed table: 1; a failed read or memory
//      running short: 3; a matrix too large for the memory: 3, said before
//      the data are read on), fewer than two items: 1;
//   4. every pair estimated by the method asked for on the threads (the
//      results do not depend on their number), then the pair report
//      (cli/pair_report.hpp): warnings for tables with one empty cell or
//      corrected, and for pairs with no coefficient, which fail the run (1)
//      in the lower format, the one with no place for NA;
//   5. for the matrix formats, the check for positive definiteness (a
//      warning) or the smoothing; then the text built in the format asked
//      for and written (3 on failure).
//
// Run calls them in turn as OpenAndCheck, Read, Estimate, Report and Write.
// With --input=tables, steps 3 to 5 are RunTables: the tables read,
// estimated, reported and written in the pairs format.
//
// For tests, two variables of the environment make the reading cut its
// work small: FENWOLD_TEST_BLOCK_BYTES, the bytes of a block of data (at
// least 16), and FENWOLD_TEST_TILE_BYTES, the bytes a tile of bit
// planes aims at; the output must not depend on them.
#include "cli/command_line_run.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "cli/diagnostics.hpp"
#include "cli/output_file.hpp"
#include "cli/pair_report.hpp"
#include "engine/count_pairs.hpp"
#include "engine/estimate_pairs.hpp"
#include "engine/pair_estimates.hpp"
#include "engine/pair_sums.hpp"
#include "fenwold/tetrachoric.hpp"
#include "platform/standard_streams.hpp"
#include "platform/system.hpp"
#include "readers/data_source.hpp"
#include "readers/digits_data.hpp"
#include "readers/digits_stream.hpp"
#include "readers/escaped_text.hpp"
#include "readers/fourfold_tables.hpp"
#include "readers/table_reader.hpp"
#include "readers/table_stream.hpp"
#include "writers/matrix_text.hpp"
#include "writers/pairs_text.hpp"
#include "writers/six_byte_real.hpp"
#include "writers/svg_text.hpp"

#ifndef FENWOLD_VERSION
#error "FENWOLD_VERSION must be defined by the build"
#endif

namespace fenwold {
namespace {

constexpr int kPipeBytes = 1 << 20;

// "NAME: more than 4294967295 cases".
std::string TooManyCases(const std::string& name) {
  return name + ": more than " + std::to_string(kMaximumCases) + " cases";
}

// A size from the environment for tests, or `otherwise`.
std::size_t TestSize(const char* variable, std::size_t otherwise) {
  const char* text = std::getenv(variable);
  if (text == nullptr || *text == '\0') {
    return otherwise;
  }
  char* rest = nullptr;
  const unsigned long long value = std::strtoull(text, &rest, 10);
  return *rest == '\0' && value > 0 ? static_cast<std::size_t>(value) : otherwise;
}

unsigned Threads(const CommandLine& line) {
  return line.jobs > 0 ? line.jobs : AvailableProcessors();
}

// Bytes a run holds for each pair of items: the sums each reading thread
// counts into (16 bytes), then the table, the result, the stored value and
// the matrix text (up to 11 bytes a field, twice over in the csv's full
// matrix).
constexpr std::uint64_t kSumBytesPerPair = 16;
constexpr std::uint64_t kBytesPerPair = sizeof(PairCounts) + sizeof(EstimatedPair) +
                                        sizeof(SixByteReal) + 22;

std::uint64_t MatrixBytes(std::uint64_t items, unsigned threads) {
  const std::uint64_t pairs = items * (items - 1) / 2;  // items < 2^32: no overflow
  const std::uint64_t perPair = kBytesPerPair + kSumBytesPerPair * threads;
  const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() / perPair;
  return pairs > limit ? std::numeric_limits<std::uint64_t>::max() : pairs * perPair;
}

// Whether the matrix of `items` items can be held by a run on `threads`
// threads: a block of its size can be had now.
bool MatrixFits(std::uint64_t items, unsigned threads) {
  const std::uint64_t bytes = MatrixBytes(items, threads);
  return bytes <= std::numeric_limits<std::size_t>::max() / 2 &&
         Os().FreeBlockExceeds(static_cast<std::size_t>(bytes));
}

void DiagnoseTooManyItems(std::uint64_t items, unsigned threads) {
  char size[32];
  static_cast<void>(std::snprintf(size, sizeof size, "%.1f",
                                  static_cast<double>(MatrixBytes(items, threads)) / (1u << 30)));
  Diagnose("too many items: " + std::to_string(items) + " items need " + size +
           " GiB for the matrix");
}

// A digits error at the first line that looks like the header of a table
// gets a hint: a quote, a separator or a letter where a score should be.
std::string HeaderHint(const DigitsReadEnd& end, std::uint64_t firstLine) {
  if (end.line != firstLine) {
    return "";
  }
  const int byte = end.byte;
  if (byte == '\t') {
    return " (a TSV file? use --input=tsv)";
  }
  if (byte == '"' || byte == ',' || byte == ';' || (byte >= 'A' && byte <= 'Z') ||
      (byte >= 'a' && byte <= 'z') || byte == '_') {
    return " (a CSV file? use --input=csv)";
  }
  return "";
}

// Step 3 for digits: the data streamed into `tables`, with their
// messages.  Returns the exit status of a failure (its message written), or
// kExitSuccess; `outOfMemory` tells memory ran short.
int StreamDigitsInput(const CommandLine& line, int descriptor, StreamSettings settings,
                      PairTables& tables, bool& outOfMemory) {
  const std::string name = EscapedName(line.data);  // "-" for the standard input
  const unsigned threads = settings.workers;
  settings.limits.itemsFit = [threads](std::uint32_t items) { return MatrixFits(items, threads); };
  const DigitsStreamEnd streamed = StreamDigits(
      descriptor, settings, tables, [](std::uint64_t bytes) { RunProgress().Update(bytes); });
  const DigitsDataEnd& data = streamed.data;
  const DigitsReadEnd& end = data.read;
  if (end.kind == DigitsReadEnd::Kind::Invalid) {
    Diagnose(name + ":" + std::to_string(end.line) + ": item " + std::to_string(end.item) +
             ": invalid value " + Escaped(end.byte) +
             HeaderHint(end, end.caseNumber == 1 ? end.line : 0));
    return kExitDataFault;
  }
  if (end.kind == DigitsReadEnd::Kind::ReadFailed) {
    Diagnose(name + ": " + std::strerror(streamed.error));
    return kExitSystemFault;
  }
  if (data.tooManyCases) {
    Diagnose(TooManyCases(name));
    return kExitDataFault;
  }
  if (data.tooManyItems) {
    Diagnose(name + ":" + std::to_string(data.tooManyItemsLine) + ": more than " +
             std::to_string(DigitsDataLimits().maximumItems) + " items");
    return kExitDataFault;
  }
  if (data.tooWide != 0) {
    DiagnoseTooManyItems(data.tooWide, threads);
    return kExitSystemFault;
  }
  outOfMemory = data.outOfMemory;
  if (outOfMemory || line.quiet) {
    return kExitSuccess;
  }
  if (data.shorter > 0) {
    Diagnose("warning: " + name + ": " + std::to_string(data.shorter) +
             (data.shorter == 1 ? " case has" : " cases have") + " fewer than " +
             std::to_string(data.longest) + " items (the first at line " +
             std::to_string(data.firstShorterLine) + ")");
  }
  if (data.ordinalItems > 0) {
    // One line for the run, however many items: a file that codes missing
    // as 9 must not get a line per item.
    Diagnose("warning: " + name + ": values 2-9 left out as missing in " +
             std::to_string(data.ordinalItems) +
             (data.ordinalItems == 1 ? " item: item" : " items; the first, item") +
             std::to_string(data.firstOrdinalItem) + (data.ordinalItems == 1 ? " has " : ", has ") +
             std::to_string(data.firstOrdinalCount));
  }
  return kExitSuccess;
}

// Step 3: the data read and counted into `tables`; `names` gets the item
// names.  Returns the exit status of a failure (its message written), or
// kExitSuccess.
int ReadData(const CommandLine& line, int descriptor, std::uint64_t size, PairTables& tables,
             std::vector<std::string>& names) {
  const std::string name = EscapedName(line.data);  // "-" for the standard input
  StreamSettings settings;
  settings.workers = Threads(line);
  settings.blockBytes = TestSize("FENWOLD_TEST_BLOCK_BYTES", settings.blockBytes);
  settings.tileBytes = TestSize("FENWOLD_TEST_TILE_BYTES", settings.tileBytes);
  RunProgress().Phase("reading", size);
  bool outOfMemory = false;
  if (line.input == InputFormat::Digits) {
    if (const int status = StreamDigitsInput(line, descriptor, settings, tables, outOfMemory);
        status != kExitSuccess) {
      return status;
    }
  } else {
    const char separator = line.input == InputFormat::Csv ? ',' : '\t';
    const unsigned threads = settings.workers;
    settings.limits.itemsFit = [threads](std::uint32_t items) {
      return MatrixFits(items, threads);
    };
    const TableStreamEnd streamed = StreamTable(
        descriptor, separator, settings, names, tables,
        [](std::uint64_t bytes) { RunProgress().Update(bytes); });
    if (streamed.tooManyItems) {
      DiagnoseTooManyItems(names.size(), threads);
      return kExitSystemFault;
    }
    const TableReadEnd& end = streamed.end;
    switch (end.kind) {
      case TableReadEnd::Kind::Malformed:
        Diagnose(name + ":" + std::to_string(end.line) + ": " + end.message);
        return kExitDataFault;
      case TableReadEnd::Kind::ReadFailed:
        Diagnose(name + ": " + std::strerror(streamed.error));
        return kExitSystemFault;
      case TableReadEnd::Kind::TooManyCases:
        Diagnose(TooManyCases(name));
        return kExitDataFault;
      case TableReadEnd::Kind::OutOfMemory:
        outOfMemory = true;
        break;
      case TableReadEnd::Kind::Done:
        break;
    }
  }
  if (outOfMemory) {
    Diagnose("out of memory");
    return kExitSystemFault;
  }
  if (line.input == InputFormat::Digits) {
    names.clear();
    for (std::uint32_t k = 1; k <= tables.items; ++k) {
      names.push_back("item" + std::to_string(k));
    }
  }
  return kExitSuccess;
}

// A regular data file whose size at the end of the read differs from its
// size at the open was written to (or cut) while it was read: what was read
// is no consistent state of it.  Returns the exit status.
int CheckSizeUnchanged(const std::string& name, int descriptor, const struct stat& atOpen) {
  struct stat atEnd {};
  if (Os().FileStatus(descriptor, &atEnd) != 0) {
    Diagnose(EscapedText(name) + ": " + std::strerror(errno));
    return kExitSystemFault;
  }
  if (atEnd.st_size != atOpen.st_size) {
    RunProgress().Finish();
    Diagnose(EscapedText(name) + ": changed size while it was read (" +
             std::to_string(atOpen.st_size) + " bytes at the start, " +
             std::to_string(atEnd.st_size) + " at the end)");
    return kExitSystemFault;
  }
  return kExitSuccess;
}

// The data file opened and checked, and where the output goes.
struct OpenedData {
  int descriptor = STDIN_FILENO;
  struct stat status {};
  OutputTarget target;

  // The size to show progress against (0 when unknown).
  std::uint64_t size() const {
    return S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0;
  }
  void Close() const {
    if (descriptor != STDIN_FILENO) {
      static_cast<void>(Os().Close(descriptor));
    }
  }
};

// Step 2: the output checked, before the data are opened (so a refused
// output never waits for a FIFO or a terminal), then the data opened.
// Returns the exit status of a failure (its message written, nothing left
// open), or kExitSuccess.
int OpenAndCheck(const CommandLine& line, bool standardInputOpen, unsigned closedAtStart,
                 OpenedData& opened) {
  struct stat& data = opened.status;
  bool dataIsRegular = false;
  if (line.data == "-") {
    if (!standardInputOpen) {
      Diagnose(std::string("-: ") + std::strerror(EBADF));
      return kExitSystemFault;
    }
    dataIsRegular = Os().FileStatus(STDIN_FILENO, &data) == 0 && S_ISREG(data.st_mode);
  } else {
    dataIsRegular = Os().PathStatus(line.data.c_str(), &data, true) == 0 && S_ISREG(data.st_mode);
  }
  std::string error;
  if (!PrepareOutput(line.output, line.force, dataIsRegular ? &data : nullptr, opened.target, error,
                     closedAtStart)) {
    Diagnose(error);
    return kExitSystemFault;
  }
  if (line.data != "-") {
    opened.descriptor = OpenRetrying(line.data.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC, 0);
    if (opened.descriptor < 0) {
      Diagnose(EscapedName(line.data) + ": " + std::strerror(errno));
      return kExitSystemFault;
    }
  }
  const struct stat checked = data;
  if (Os().FileStatus(opened.descriptor, &data) != 0) {
    Diagnose(EscapedName(line.data) + ": " + std::strerror(errno));
    opened.Close();
    return kExitSystemFault;
  }
  if (S_ISDIR(data.st_mode)) {
    Diagnose(EscapedName(line.data) + ": " + std::strerror(EISDIR));
    opened.Close();
    return kExitSystemFault;
  }
  const bool asChecked = dataIsRegular && data.st_dev == checked.st_dev &&
                         data.st_ino == checked.st_ino;
  if (S_ISREG(data.st_mode) && !asChecked && !OutputIsNotData(opened.target, data, error)) {
    // The file opened is not the one checked (the name was replaced in
    // between), and it is the output after all.
    Diagnose(error);
    opened.Close();
    return kExitSystemFault;
  }
  return kExitSuccess;
}

// Step 3 with its checks: the data read and closed, and at least two items
// (and a case when a table has a header).  Returns the exit status of a
// failure (its message written), or kExitSuccess.
int Read(const CommandLine& line, const OpenedData& opened, PairTables& tables,
         std::vector<std::string>& names) {
  int status = kExitSuccess;
  try {
    if (S_ISFIFO(opened.status.st_mode)) {
      // A pipe's buffer of a MiB instead of 64 KiB: a quarter of the
      // reads and of the writer's wake-ups.  Refused (an old kernel, the
      // limit of pipe sizes), the pipe stays as it is.
      static_cast<void>(fcntl(opened.descriptor, F_SETPIPE_SZ, kPipeBytes));
    }
    status = ReadData(line, opened.descriptor, opened.size(), tables, names);
  } catch (...) {
    opened.Close();
    throw;
  }
  if (status == kExitSuccess && S_ISREG(opened.status.st_mode)) {
    status = CheckSizeUnchanged(line.data, opened.descriptor, opened.status);
  }
  opened.Close();
  if (status != kExitSuccess) {
    RunProgress().Finish();
    return status;
  }
  if (tables.cases == 0 && names.size() >= 2) {
    // A table with its header and no case.
    RunProgress().Finish();
    Diagnose(EscapedName(line.data) + ": no cases");
    return kExitDataFault;
  }
  if (tables.items < 2) {
    RunProgress().Finish();
    Diagnose(EscapedName(line.data) + ": fewer than two items");
    return kExitDataFault;
  }
  return kExitSuccess;
}

// Step 4: every pair estimated by the method asked for, with the progress
// line.
void Estimate(const CommandLine& line, const PairTables& tables,
              std::vector<EstimatedPair>& results) {
  RunProgress().Phase("estimating", tables.counts.size());
  EstimateAllPairs(tables.counts, {line.method, line.correct}, Threads(line), results,
                   [](std::size_t done) { RunProgress().Update(done); });
  RunProgress().Finish();
}

PairReportOptions ReportOptions(const CommandLine& line) {
  PairReportOptions options;
  options.quiet = line.quiet;
  options.writesNa = line.format != OutputFormat::Lower;
  options.correct = line.correct;
  return options;
}

// The pair report written; kExitDataFault when a pair has no coefficient
// and the format no NA.  `noCoefficient` gets the number of such pairs.
int Report(const CommandLine& line, const PairTables& tables, const std::vector<std::string>& names,
           const std::vector<EstimatedPair>& results, std::size_t& noCoefficient) {
  std::vector<ItemTotals> items(tables.items);
  for (std::uint32_t k = 0; k < tables.items; ++k) {
    items[k] = {tables.ones[k], tables.scored[k]};
  }
  std::vector<std::string> shown(names.size());
  std::transform(names.begin(), names.end(), shown.begin(), EscapedName);
  const PairReport report = ReportPairs(shown, items, tables.counts, results, ReportOptions(line));
  for (const std::string& text : report.lines) {
    Diagnose(text);
  }
  noCoefficient = report.noCoefficient;
  return report.fails ? kExitDataFault : kExitSuccess;
}

// "0.0312" for a figure of a message: 3 significant digits.
std::string Figure(double value) {
  char text[32];
  static_cast<void>(std::snprintf(text, sizeof text, "%.3g", value));
  return text;
}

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

// The warning of a smoothed matrix: what was done and the largest change.
std::string SmoothedWarning(const CommandLine& line, const std::vector<std::string>& names,
                            const SmoothingReport& report) {
  std::string what = "warning: smoothed: ";
  if (line.smoothing == SmoothingMethod::Eigen) {
    const SmoothingOptions defaults;
    what += std::to_string(report.raisedEigenvalues) +
            (report.raisedEigenvalues == 1 ? " eigenvalue" : " eigenvalues") + " below " +
            Figure(defaults.eigenvalueTolerance) + " raised to " +
            Figure(100 * defaults.eigenvalueTolerance) + ", ";
  }
  return what + "largest change " + Figure(report.largestChange) + " (" +
         EscapedName(names[report.row]) + ", " + EscapedName(names[report.column]) + ")";
}

// For the matrix formats, with every pair's coefficient in `coefficient`:
// the positive-definiteness warning, or with --smooth the smoothed matrix
// in its place and its warning, with the progress line.  Returns the exit
// status of a failure (its message written), or kExitSuccess.
int CheckMatrix(const CommandLine& line, const std::vector<std::string>& names,
                std::vector<double>& coefficient) {
  const auto n = static_cast<std::uint32_t>(names.size());
  if (!line.smooth && line.quiet) {
    return kExitSuccess;  // the check gives a warning only
  }
  std::vector<double> matrix(std::size_t{n} * n, 1.0);
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = i + 1; j < n; ++j) {
      const double r = coefficient[PairIndex(i, j, n)];
      matrix[std::size_t{i} * n + j] = r;
      matrix[std::size_t{j} * n + i] = r;
    }
  }
  if (line.smooth) {
    SmoothingReport report;
    SmoothingOptions options;
    options.method = line.smoothing;
    options.poll = ProgressHook(line, "smoothing");
    const Status status = SmoothCorrelationMatrix(matrix.data(), n, matrix.data(), report, options);
    RunProgress().Finish();
    if (status == Status::OutOfMemory) {
      Diagnose("out of memory");
      return kExitSystemFault;
    }
    if (status == Status::NotConverged) {
      Diagnose("the matrix cannot be smoothed (no convergence after " +
               std::to_string(report.iterations) + " iterations)");
      return kExitDataFault;
    }
    if (status != Status::Ok) {
      Diagnose("the matrix cannot be smoothed");
      return kExitDataFault;
    }
    if (report.changed) {
      for (std::uint32_t i = 0; i < n; ++i) {
        for (std::uint32_t j = i + 1; j < n; ++j) {
          coefficient[PairIndex(i, j, n)] = matrix[std::size_t{i} * n + j];
        }
      }
      if (!line.quiet) {
        Diagnose(SmoothedWarning(line, names, report));
      }
    }
    return kExitSuccess;
  }
  DefinitenessReport report;
  const Status status = CheckDefiniteness(matrix.data(), n, report, ProgressHook(line, "checking"));
  RunProgress().Finish();
  if (status == Status::OutOfMemory) {
    Diagnose("out of memory");
    return kExitSystemFault;
  }
  // A matrix singular only within rounding (two items the same, say) has
  // no eigenvalue clearly below 0 and gets no warning.
  if (status == Status::Ok && !report.positiveDefinite && report.negativeEigenvalues > 0) {
    Diagnose("warning: the matrix is not positive definite (smallest eigenvalue " +
             Figure(report.smallestEigenvalue) + ", " + std::to_string(report.negativeEigenvalues) +
             " negative)");
  }
  return kExitSuccess;
}

// The text of a matrix format: the coefficients, checked or smoothed when
// every pair has one, NA or the grey cell for a pair that has none.
// Returns the exit status of a failure (its message written), or
// kExitSuccess.
int MatrixText(const CommandLine& line, const std::vector<std::string>& names, std::uint64_t cases,
               const std::vector<EstimatedPair>& results, std::size_t noCoefficient,
               std::string& text) {
  const auto n = static_cast<std::uint32_t>(names.size());
  std::vector<double> coefficient(results.size());
  for (std::size_t p = 0; p < results.size(); ++p) {
    coefficient[p] = results[p].estimate.r;
  }
  if (noCoefficient > 0 && line.smooth) {
    Diagnose("--smooth needs a coefficient for every pair");
    return kExitDataFault;
  }
  if (noCoefficient == 0) {
    const int status = CheckMatrix(line, names, coefficient);
    if (status != kExitSuccess) {
      return status;
    }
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
    if (status == PairStatus::OneEmptyCell || status == PairStatus::TwoEmptyCells) {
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

std::vector<PairEstimate> ReportedEstimates(const std::vector<EstimatedPair>& results) {
  std::vector<PairEstimate> estimates(results.size());
  for (std::size_t p = 0; p < results.size(); ++p) {
    estimates[p] = ReportedEstimate(results[p]);
  }
  return estimates;
}

// Step 5: the text built in the format asked for and written.  Returns the
// exit status of a failure (its message written), or kExitSuccess.
int Write(const CommandLine& line, const std::vector<std::string>& names, std::uint64_t cases,
          const std::vector<PairCounts>& counts, const std::vector<EstimatedPair>& results,
          std::size_t noCoefficient, OutputTarget& target) {
  std::string text;
  if (line.format == OutputFormat::Pairs) {
    text = PairsText(names, counts, ReportedEstimates(results));
  } else {
    const int status = MatrixText(line, names, cases, results, noCoefficient, text);
    if (status != kExitSuccess) {
      return status;
    }
  }
  std::string error;
  if (!WriteOutput(target, text, error)) {
    Diagnose(error);
    return kExitSystemFault;
  }
  return kExitSuccess;
}

// Steps 3 to 5 for a file of tables: read (a bad line: 1, nothing written),
// estimated, reported (pairs with no coefficient are written NA) and
// written in the pairs format.
int RunTables(const CommandLine& line, OpenedData& opened) {
  std::vector<PairCounts> counts;
  std::vector<std::uint64_t> lines;
  TablesReadEnd end;
  int error = 0;
  try {
    DataSource source(opened.descriptor, false);
    RunProgress().Phase("reading", opened.size());
    end = ReadFourfoldTables(source, counts, lines,
                             [&source] { RunProgress().Update(source.consumed()); });
    error = source.error();
    if (end.kind == TablesReadEnd::Kind::Done && S_ISREG(opened.status.st_mode) &&
        CheckSizeUnchanged(line.data, opened.descriptor, opened.status) != kExitSuccess) {
      opened.Close();
      return kExitSystemFault;
    }
  } catch (...) {
    opened.Close();
    throw;
  }
  opened.Close();
  if (end.kind != TablesReadEnd::Kind::Done) {
    RunProgress().Finish();
    if (end.kind == TablesReadEnd::Kind::Malformed) {
      Diagnose(EscapedName(line.data) + ":" + std::to_string(end.line) + ": " + end.message);
      return kExitDataFault;
    }
    Diagnose(EscapedName(line.data) + ": " + std::strerror(error));
    return kExitSystemFault;
  }
  std::vector<EstimatedPair> results;
  RunProgress().Phase("estimating", counts.size());
  EstimateAllPairs(counts, {line.method, line.correct}, Threads(line), results,
                   [](std::size_t done) { RunProgress().Update(done); });
  RunProgress().Finish();
  const PairReport report = ReportTables(lines, counts, results, ReportOptions(line));
  for (const std::string& text : report.lines) {
    Diagnose(text);
  }
  std::string failure;
  if (!WriteOutput(opened.target, TablesText(lines, counts, ReportedEstimates(results)), failure)) {
    Diagnose(failure);
    return kExitSystemFault;
  }
  return kExitSuccess;
}

int Run(const CommandLine& line, bool standardInputOpen, unsigned closedAtStart) {
  RunProgress().Enable(!line.quiet && Os().IsTerminal(STDERR_FILENO));
  InstallOutputSignalHandlers();
  OpenedData opened;
  PairTables tables;
  std::vector<std::string> names;
  std::vector<EstimatedPair> results;
  std::size_t noCoefficient = 0;
  int status = OpenAndCheck(line, standardInputOpen, closedAtStart, opened);
  if (status == kExitSuccess && line.input == InputFormat::Tables) {
    return RunTables(line, opened);
  }
  if (status == kExitSuccess) {
    status = Read(line, opened, tables, names);
  }
  if (status == kExitSuccess) {
    Estimate(line, tables, results);
    status = Report(line, tables, names, results, noCoefficient);
  }
  if (status == kExitSuccess) {
    status = Write(line, names, tables.cases, tables.counts, results, noCoefficient, opened.target);
  }
  return status;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& arguments, bool standardOutputOpen,
                   bool standardInputOpen, bool standardErrorOpen) {
  CommandLine line;
  std::string error;
  if (!ParseCommandLine(arguments, line, error)) {
    Diagnose(error);
    static_cast<void>(WriteAll(STDERR_FILENO, "Try 'fenwold --help' for more information.\n"));
    return kExitUsage;
  }
  if (!standardOutputOpen && (line.help || line.version || line.output == "-")) {
    Diagnose(std::string("standard output: ") + std::strerror(EBADF));
    return kExitSystemFault;
  }
  if (line.help || line.version) {
    const std::string text = line.help ? std::string(HelpText())
                                       : std::string("fenwold " FENWOLD_VERSION "\n");
    if (!WriteAll(STDOUT_FILENO, text)) {
      Diagnose(std::string("standard output: ") + std::strerror(errno));
      return kExitSystemFault;
    }
    return kExitSuccess;
  }
  // The standard containers report memory running short by an exception.
  try {
    const unsigned closedAtStart = (standardOutputOpen ? 0u : kStandardOutputClosed) |
                                   (standardErrorOpen ? 0u : kStandardErrorClosed);
    return Run(line, standardInputOpen, closedAtStart);
  } catch (const std::bad_alloc&) {
    RunProgress().Finish();
    Diagnose("out of memory");
    return kExitSystemFault;
  }
}

int CommandLineMain(const std::vector<std::string>& arguments) {
  const bool standardInputOpen = Os().DescriptorFlags(STDIN_FILENO) != -1;
  const bool standardErrorOpen = Os().DescriptorFlags(STDERR_FILENO) != -1;
  const bool standardOutputOpen = PrepareStandardStreams();
  if (!standardOutputOpen) {
    // Hold descriptor 1 with /dev/null, so that no file opened later takes
    // its place, then make standard error safe as well.
    const int held = Os().Open("/dev/null", O_WRONLY | O_CLOEXEC, 0);
    if (held >= 0 && held != STDOUT_FILENO) {
      static_cast<void>(Os().Close(held));
    }
    if (held == STDOUT_FILENO) {
      static_cast<void>(PrepareStandardStreams());
    }
  }
  return RunCommandLine(arguments, standardOutputOpen, standardInputOpen, standardErrorOpen);
}

}  // namespace fenwold
