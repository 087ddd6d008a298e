// SPDX-License-Identifier: MIT
// The library's calls of the exact method (fenwold/tetrachoric.hpp):
// EstimateTable on one table, ComputeTetrachoricPairs on a table of scores
// (bit planes, every pair counted, each estimated on threads), the full
// matrix of the coefficients, and the texts of the statuses.  They run the
// engine the command line runs, so the two give the same numbers.
//
// No exception leaves a call: memory running short while the planes, the
// tables or the results are made is OutOfMemory, with `result` emptied.
// The scores go the one route of library/score_pairs.hpp, which also
// polls the cancel flag and the poll hook.
#include <cmath>
#include <exception>
#include <limits>
#include <new>

#include "engine/count_pairs.hpp"
#include "engine/pair_estimates.hpp"
#include "fenwold/tetrachoric.hpp"
#include "library/score_pairs.hpp"

namespace fenwold {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

PairMethod MethodOf(const EstimateOptions& options) { return {options.method, options.correct}; }

}  // namespace

const char* PairStatusText(PairStatus status) noexcept {
  switch (status) {
    case PairStatus::Ok:
      return "ok";
    case PairStatus::OneEmptyCell:
      return "one empty cell";
    case PairStatus::TwoEmptyCells:
      return "two empty cells";
    case PairStatus::Corrected:
      return "corrected";
    case PairStatus::ZeroMarginal:
      return "zero marginal";
    case PairStatus::NoConvergence:
      return "no convergence";
    case PairStatus::Limit:
      return "limit";
  }
  return "unknown";
}

Status EstimateTable(const FourfoldTable& table, const EstimateOptions& options,
                     PairEstimate& estimate) noexcept {
  const PairMethod how = MethodOf(options);
  if (!ValidPairMethod(how)) {
    estimate = PairEstimate{kNaN, kNaN, kNaN, kNaN, 0, PairStatus::ZeroMarginal};
    return Status::InvalidOption;
  }
  estimate = ReportedEstimate(EstimateCounts({table.n00, table.n01, table.n10, table.n11}, how));
  return Status::Ok;
}

Status ComputeTetrachoricPairs(const std::uint8_t* scores, std::size_t cases, std::size_t items,
                               std::uint8_t missing, const EstimateOptions& options,
                               TetrachoricPairs& result, std::size_t* badIndex) noexcept {
  result = TetrachoricPairs{};
  const PairMethod how = MethodOf(options);
  if (!ValidPairMethod(how)) {
    return Status::InvalidOption;
  }
  CallStop stop(options.cancel, &options.poll);
  ScorePairs pairs;
  const Status status = EstimateScorePairs(scores, cases, items, missing, how, options.threads,
                                           stop, pairs, badIndex);
  if (status != Status::Ok) {
    return status;
  }
  try {
    TetrachoricPairs out;
    out.items = items;
    out.cases = cases;
    out.item = std::move(pairs.items);
    out.table.resize(pairs.counts.size());
    out.estimate.resize(pairs.counts.size());
    for (std::size_t p = 0; p < pairs.counts.size(); ++p) {
      const PairCounts t = FourfoldOf(pairs.counts.table(p));
      out.table[p] = {t.count00, t.count01, t.count10, t.count11};
      out.estimate[p] = ReportedEstimate(pairs.estimates[p]);
    }
    result = std::move(out);
    return Status::Ok;
  } catch (const std::exception&) {
    return Status::OutOfMemory;
  }
}

std::vector<double> CorrelationMatrix(const TetrachoricPairs& pairs) noexcept {
  const std::size_t n = pairs.items;
  std::vector<double> matrix;
  if (n > 0xFFFFFFFFu || pairs.estimate.size() != PairTotal(static_cast<std::uint32_t>(n)) ||
      (n != 0 && n > matrix.max_size() / n)) {
    return {};
  }
  try {
    matrix.assign(n * n, 1.0);
  } catch (const std::exception&) {
    return {};
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      const double r = pairs.estimate[TetrachoricPairs::PairPosition(i, j, n)].r;
      matrix[i * n + j] = r;
      matrix[j * n + i] = r;
    }
  }
  return matrix;
}

}  // namespace fenwold
