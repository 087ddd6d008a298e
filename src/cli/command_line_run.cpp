// SPDX-License-Identifier: MIT
// RunCommandLine: the steps of a command-line run, each ending the run with
// its exit status and one message when it fails:
//
//   1. the arguments (usage errors: 2);
//   2. the data file opened and the output checked, before anything is read
//      (an existing file without --force, a directory, a missing folder, the
//      data file itself: 3);
//   3. the data read and every pair counted as they are read, tile by tile
//      (cli/read_step.hpp);
//   4. every pair estimated by the method asked for on the threads (the
//      results do not depend on their number), then the pair report
//      (engine/pair_report.hpp): warnings for tables with one empty cell or
//      corrected, and for pairs with no coefficient, which fail the run (1)
//      in the lower format, the one with no place for NA;
//   5. for the pairs format the estimates as they are; for the matrix
//      formats the check for positive definiteness (a warning) or the
//      smoothing, and the text (cli/matrix_step.hpp); then the text written
//      (3 on failure).
//
// Run calls them in turn as OpenAndCheck, ReadStep, Estimate, Report and
// Write.  With --input=tables, steps 3 to 5 are RunTables: the tables read,
// estimated, reported and written in the pairs format.
#include "cli/command_line_run.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cli/acov_step.hpp"
#include "cli/command_line.hpp"
#include "cli/diagnostics.hpp"
#include "cli/matrix_step.hpp"
#include "cli/output_file.hpp"
#include "cli/read_step.hpp"
#include "engine/pair_estimates.hpp"
#include "engine/pair_report.hpp"
#include "engine/pair_sums.hpp"
#include "engine/parallel_runs.hpp"
#include "fenwold/report.hpp"
#include "fenwold/tetrachoric.hpp"
#include "platform/standard_streams.hpp"
#include "platform/system.hpp"
#include "readers/data_source.hpp"
#include "readers/escaped_text.hpp"
#include "readers/fourfold_tables.hpp"
#include "writers/pairs_text.hpp"
#include "writers/thresholds_text.hpp"

#ifndef FENWOLD_VERSION
#error "FENWOLD_VERSION must be defined by the build"
#endif

namespace fenwold {
namespace {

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

// How the command line's pairs are estimated.
PairMethod MethodOf(const CommandLine& line) {
  PairMethod how;
  how.method = line.method;
  how.correct = line.correct;
  how.thresholds = line.thresholds == ThresholdsFrom::Item    ? polychoric::Thresholds::Item
                   : line.thresholds == ThresholdsFrom::Joint ? polychoric::Thresholds::Joint
                                                              : polychoric::Thresholds::Pair;
  return how;
}

// What the estimate step gives beyond the pairs' results: the items'
// thresholds, and each pair's estimated table and thresholds (the pairs
// format of tables of any size).
struct Estimates {
  std::vector<EstimatedPair> results;
  ItemThresholdSet items;
  PairThresholdSet pairs;
};

// Step 4: every pair estimated by the method asked for, with the progress
// line (with the items' thresholds when they are asked for).
void Estimate(const CommandLine& line, const PairTables& tables, Estimates& estimates) {
  const PairMethod how = MethodOf(line);
  if (how.thresholds == polychoric::Thresholds::Item) {
    estimates.items = ItemThresholdsOf(tables);
  }
  RunProgress().Phase("estimating", tables.counts.size());
  EstimateItemPairs(tables.counts, tables.items, how,
                    how.thresholds == polychoric::Thresholds::Item ? &estimates.items : nullptr,
                    Threads(line), estimates.results,
                    tables.categorised() ? &estimates.pairs : nullptr,
                    [](std::size_t done) { RunProgress().Update(done); });
  RunProgress().Finish();
}

// A pair with no coefficient fails the run where the output has no place
// for NA (the lower format) and where the matrix is to be smoothed (it
// needs every coefficient): then the report says so, and nothing about the
// matrix that will not be written.
ReportOptions PairReportOptions(const CommandLine& line) {
  ReportOptions options;
  options.quiet = line.quiet;
  options.writesNa = line.format != OutputFormat::Lower && !line.smooth;
  options.correct = line.correct;
  options.naHint = line.smooth ? "--smooth needs a coefficient for every pair"
                               : "--format=csv or --format=pairs writes such pairs as NA";
  return options;
}

// The pair report written; kExitDataFault when a pair has no coefficient
// and the format no NA.
int Report(const CommandLine& line, const PairTables& tables, const std::vector<std::string>& names,
           const std::vector<EstimatedPair>& results) {
  std::vector<ReportedItem> items(tables.items);
  for (std::uint32_t k = 0; k < tables.items; ++k) {
    if (tables.categorised()) {
      const std::uint32_t categories = tables.categories(k);
      items[k] = {tables.scored[k], categories <= 1,
                  categories == 1 ? tables.categoryValue[tables.categoryStart[k]] : 0};
    } else {
      items[k] = ReportedItemOf({tables.scored[k], tables.ones[k]});
    }
  }
  std::vector<std::string> shown(names.size());
  std::transform(names.begin(), names.end(), shown.begin(), EscapedName);
  const PairReport report = ReportPairs(shown, items, tables.counts, results,
                                        PairReportOptions(line));
  DiagnoseMessages(report.messages);
  return report.fails ? kExitDataFault : kExitSuccess;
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
int Write(const CommandLine& line, const std::vector<std::string>& names, const PairTables& tables,
          const Estimates& estimates, OutputTarget& target) {
  std::string text;
  if (line.format == OutputFormat::Thresholds) {
    text = ThresholdsText(names, tables, ItemThresholdsOf(tables));
  } else if (line.format == OutputFormat::Pairs && tables.categorised()) {
    text = OrdinalPairsText(names, tables.counts, ReportedEstimates(estimates.results),
                            estimates.pairs, line.thresholds == ThresholdsFrom::Item);
  } else if (line.format == OutputFormat::Pairs) {
    text = PairsText(names, tables.counts, ReportedEstimates(estimates.results));
  } else {
    const int status = MatrixStep(line, names, tables.cases, estimates.results, text);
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
  ContingencyTables counts;
  std::vector<std::uint64_t> lines;
  TablesReadEnd end;
  int error = 0;
  try {
    DataSource source(opened.descriptor, false);
    RunProgress().Phase("reading", opened.size());
    end = ReadFourfoldTables(
        source, counts, lines, [&source] { RunProgress().Update(source.consumed()); },
        line.ordinal);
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
  PairThresholdSet thresholds;
  RunProgress().Phase("estimating", counts.size());
  EstimateAllPairs(
      counts, MethodOf(line), Threads(line), results,
      [](std::size_t done) { RunProgress().Update(done); }, nullptr,
      line.ordinal ? &thresholds : nullptr);
  RunProgress().Finish();
  DiagnoseMessages(ReportTables(lines, counts, results, PairReportOptions(line)).messages);
  const std::vector<PairEstimate> estimates = ReportedEstimates(results);
  std::string failure;
  if (!WriteOutput(opened.target,
                   line.ordinal ? OrdinalTablesText(lines, counts, estimates, thresholds)
                                : TablesText(lines, counts, estimates),
                   failure)) {
    Diagnose(failure);
    return kExitSystemFault;
  }
  if (line.verbose) {
    Diagnose(std::to_string(counts.size()) + (counts.size() == 1 ? " table" : " tables"));
  }
  return kExitSuccess;
}

// -v's last line: the n of a factor analysis, as the run counted it.
void SayCasesAndItems(const PairTables& tables) {
  Diagnose(std::to_string(tables.cases) + (tables.cases == 1 ? " case, " : " cases, ") +
           std::to_string(tables.items) + " items");
}

int Run(const CommandLine& line, bool standardInputOpen, unsigned closedAtStart) {
  RunProgress().Enable(!line.quiet && Os().IsTerminal(STDERR_FILENO));
  InstallOutputSignalHandlers();
  OpenedData opened;
  PairTables tables;
  std::vector<std::string> names;
  Estimates estimates;
  int status = OpenAndCheck(line, standardInputOpen, closedAtStart, opened);
  if (status == kExitSuccess && line.input == InputFormat::Tables) {
    return RunTables(line, opened);
  }
  if (status == kExitSuccess &&
      (line.format == OutputFormat::Acov || line.format == OutputFormat::AcovDiagonal)) {
    // The statistics of the complete cases, from the cases kept.
    KeptScores kept;
    status = ReadStep(line, opened, tables, names, &kept);
    if (status == kExitSuccess) {
      status = AcovStep(line, names, kept, opened.target);
    }
    if (status == kExitSuccess && line.verbose) {
      SayCasesAndItems(tables);
    }
    return status;
  }
  if (status == kExitSuccess) {
    status = ReadStep(line, opened, tables, names);
  }
  // (The thresholds format needs no pair estimated.)
  if (status == kExitSuccess && line.format != OutputFormat::Thresholds) {
    Estimate(line, tables, estimates);
    status = Report(line, tables, names, estimates.results);
  }
  if (status == kExitSuccess) {
    status = Write(line, names, tables, estimates, opened.target);
  }
  if (status == kExitSuccess && line.verbose) {
    SayCasesAndItems(tables);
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
      Diagnose("standard output: " + WriteFailure(errno));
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
