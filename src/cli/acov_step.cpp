// SPDX-License-Identifier: MIT
// The acov step (acov_step.hpp).
#include "cli/acov_step.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string_view>
#include <utility>

#include "cli/diagnostics.hpp"
#include "cli/exit_status.hpp"
#include "cli/read_step.hpp"
#include "engine/bit_planes.hpp"
#include "fenwold/acov.hpp"
#include "fenwold/polychoric.hpp"
#include "fenwold/report.hpp"
#include "platform/system.hpp"
#include "readers/escaped_text.hpp"
#include "writers/acov_text.hpp"

namespace fenwold {
namespace {

// Turns the cases kept from reading into the asymptotic covariance text, in a fixed order. The
// scores are first cut down to the complete cases and recoded as places; then cheap checks end the
// run on data or a size that cannot work, before the estimation starts. The estimation fills one
// result, from which the pair warnings, the labels and the rows are all drawn. Memory is given
// back on the way: the kept scores once the places exist, the places once the estimates do. A
// fault ends the step with a message and an exit status.
constexpr std::int32_t kMissingScore = -1;
// The text goes out in pieces of about this size.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

// One decimal is enough for a message: 1610612736 bytes give 1.5. The largest 64-bit count has 11
// digits before the point, so 32 characters hold it.
std::string GiB(std::uint64_t bytes) {
  char size[32];
  static_cast<void>(
      std::snprintf(size, sizeof size, "%.1f", static_cast<double>(bytes) / (1u << 30)));
  return size;
}

// The complete cases' scores as the places of their categories among
// their items' (0 the smallest value): the order is all the statistics
// depend on.  `categories` gets the categories each item has among them.
std::vector<std::int32_t> CompletePlaces(const KeptScores& kept, std::uint64_t& complete,
                                         std::vector<int>& categories) {
  const std::uint32_t p = kept.items;
  // Each item has a block of 256 entries, so a stored byte can index it whatever its value. The
  // zero fill is also the place of score 0 when there are no codes.
  std::vector<std::uint8_t> placeOf(std::size_t{p} * 256, 0);
  for (std::uint32_t i = 0; i < p; ++i) {
    std::uint8_t* place = placeOf.data() + std::size_t{i} * 256;
    if (kept.codes == nullptr) {
      place[1] = 1;  // 0/1 scores are their own places
    } else {
      // The list is inverted here: with order {2, 0, 1}, code 2 gets place 0, code 0 place 1 and
      // code 1 place 2.
      const std::vector<std::uint8_t> order = kept.codes->Order(i);
      for (std::size_t k = 0; k < order.size(); ++k) {
        place[order[k]] = static_cast<std::uint8_t>(k);
      }
    }
  }
  complete = 0;
  for (std::size_t c = 0; c < kept.cases; ++c) {
    const std::uint8_t* row = kept.scores.data() + c * p;
    // Counting in a pass of its own lets the result be allocated once, at its exact size. The
    // copying pass below must use the same test, or it would write past the end.
    complete += std::find(row, row + p, kMissingValue) == row + p ? 1 : 0;
  }
  std::vector<std::int32_t> scores(static_cast<std::size_t>(complete) * p);
  std::vector<std::uint32_t> seen(p, 0);  // bit k: place k met
  std::int32_t* to = scores.data();
  for (std::size_t c = 0; c < kept.cases; ++c) {
    const std::uint8_t* from = kept.scores.data() + c * p;
    if (std::find(from, from + p, kMissingValue) != from + p) {
      continue;
    }
    for (std::uint32_t i = 0; i < p; ++i) {
      const std::uint8_t place = placeOf[std::size_t{i} * 256 + from[i]];
      to[i] = place;
      // The shift needs places below 32; the limit of 16 categories an item leaves room.
      seen[i] |= 1u << place;
    }
    to += p;
  }
  categories.assign(p, 0);
  for (std::uint32_t i = 0; i < p; ++i) {
    // Places may have gaps, as a category can occur in incomplete cases only. Places 0 and 2 met
    // give the bits 101, so 2 categories, where the highest place plus one would say 3.
    categories[i] = __builtin_popcount(seen[i]);
  }
  return scores;
}

}  // namespace

int AcovStep(const CommandLine& line, const std::vector<std::string>& names, KeptScores& kept,
             OutputTarget& target) {
  const bool diagonal = line.format == OutputFormat::AcovDiagonal;
  const std::uint32_t p = kept.items;
  std::uint64_t complete = 0;
  std::vector<int> categories;
  std::vector<std::int32_t> scores = CompletePlaces(kept, complete, categories);
  const std::uint64_t leftOut = kept.cases - complete;
  // Assigning an empty vector releases the memory, which clear() would not. It comes before the
  // memory check below, and only kept.cases is read after it.
  kept.scores = std::vector<std::uint8_t>();
  const std::string data = EscapedName(line.data);

  // The size, before anything is computed: NACOV of q statistics needs
  // about 8 q^2 bytes (the diagonal, a few per statistic).
  if (complete == 0) {
    Diagnose(data +
             ": no case has every item scored (the asymptotic covariance is of the "
             "complete cases)");
    return kExitDataFault;
  }
  // An item can have several categories in the data and still only one here, once the incomplete
  // cases are gone. The first such item is named and ends the run.
  for (std::uint32_t i = 0; i < p; ++i) {
    if (categories[i] < 2) {
      Diagnose(data + ": item " + EscapedName(names[i]) + " has one category in the " +
               std::to_string(complete) + " complete cases: it has no threshold");
      return kExitDataFault;
    }
  }
  const std::uint64_t statistics = AcovStatistics(categories);
  if (!diagonal) {
    // The estimate takes the thread count, so it must be the same count that options.threads gets
    // below.
    const std::uint64_t bytes = AcovBytes(statistics, p, Threads(line));
    // The first test guards the cast in the second: where size_t has 32 bits, a larger count would
    // be cut to a small one and pass.
    if (bytes > std::numeric_limits<std::size_t>::max() / 2 ||
        !Os().FreeBlockExceeds(static_cast<std::size_t>(bytes))) {
      Diagnose("too many statistics: " + std::to_string(statistics) + " statistics of " +
               std::to_string(p) + " items need " + GiB(bytes) +
               " GiB for the asymptotic covariance matrix (--format=acov-diagonal needs far "
               "less)");
      return kExitSystemFault;
    }
  }

  PolychoricOptions options;
  options.thresholds = ThresholdsFrom::Item;
  options.correct = line.correct;
  options.threads = Threads(line);
  std::uint64_t shownTotal = 0;
  options.poll = [&shownTotal](std::uint64_t done, std::uint64_t total) {
    // The total is known only once the computation reports it, so the phase opened with 0 is
    // opened again when a new total arrives.
    if (total != shownTotal) {
      shownTotal = total;
      RunProgress().Phase("estimating", total);
    }
    RunProgress().Update(done);
    return true;
  };
  AcovResult result;
  std::size_t badItem = 0;
  RunProgress().Phase("estimating", 0);
  // Places start at 0 and only complete cases were copied, so the missing code -1 does not occur
  // in these scores.
  const Status status = ComputeAcov(scores.data(), static_cast<std::size_t>(complete), p,
                                    kMissingScore, options, diagonal, result, &badItem);
  RunProgress().Finish();
  scores = std::vector<std::int32_t>();
  switch (status) {
    case Status::Ok:
      break;
    case Status::TooManyItems:
      Diagnose("too many statistics: " + std::to_string(statistics) +
               " statistics for the asymptotic covariance matrix");
      return kExitSystemFault;
    case Status::OutOfMemory:
      Diagnose("out of memory");
      return kExitSystemFault;
    default:
      // (The complete cases and the items' categories were checked above.)
      Diagnose(std::string("the asymptotic covariance: ") + StatusText(status));
      return kExitDataFault;
  }

  // The warning waits for the estimation to succeed, so a failed run shows its error alone.
  if (leftOut > 0 && !line.quiet) {
    Diagnose("warning: " + std::to_string(leftOut) + " of " + std::to_string(kept.cases) +
             " cases have a missing score and are left out (the asymptotic covariance is of "
             "the complete cases)");
  }
  std::vector<std::string> shown(names.size());
  for (std::size_t k = 0; k < names.size(); ++k) {
    shown[k] = EscapedName(names[k]);
  }
  ReportOptions reportOptions;
  reportOptions.quiet = line.quiet;
  reportOptions.writesNa = true;
  reportOptions.correct = line.correct;
  PairReport report;
  if (ReportPairs(result.pairs, shown, reportOptions, report) == Status::Ok) {
    DiagnoseMessages(report.messages);
  }

  std::vector<std::string> labels;
  labels.reserve(result.statistic.size());
  for (const AcovStatistic& statistic : result.statistic) {
    // The labels are made from the names as read, while the messages above use the escaped ones.
    labels.push_back(
        AcovStatisticName(names, statistic.correlation, statistic.item, statistic.other));
  }
  AcovCsvRows rows(labels, result.nacov, diagonal);
  std::string buffer;
  // The piece is a view of the buffer, so it holds only until the next call clears it. The size is
  // tested between calls of Next, so a piece can run past kPieceBytes by what the last call added.
  // An empty buffer ends the output.
  const OutputPieces pieces = [&rows, &buffer](std::string_view& piece) {
    buffer.clear();
    while (buffer.size() < kPieceBytes && rows.Next(buffer)) {
    }
    piece = buffer;
    return !buffer.empty();
  };
  std::string error;
  if (!WriteOutput(target, pieces, error)) {
    Diagnose(error);
    return kExitSystemFault;
  }
  return kExitSuccess;
}

}  // namespace fenwold
