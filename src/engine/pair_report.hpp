// SPDX-License-Identifier: MIT
// ReportPairs and ReportTables: the report of the pairs after their
// estimation, as messages (fenwold/report.hpp: warnings and errors, each
// host adding its own prefix) and whether the run fails; the one owner of
// these texts for the command line, the library, R and Python.
//
// In pair order: a pair with one empty cell is a warning (the first ten
// shown, then their number), and a larger table at a limit likewise; with a correction, one line
// gives the number of corrected pairs instead.  A pair with no coefficient (no convergence, a zero
// marginal, a floating-point fault): a zero marginal that comes from an item constant in all its
// scored cases names that item once instead of the pair; the other such pairs are shown with their
// tables, the first twenty of them; the last line gives their number, singular or plural. A pair
// with a floating-point fault is shown as such.  When the output writes such pairs as NA these
// lines are warnings and the run goes on; otherwise they are errors, the last one ends with the
// host's hint of the outputs that write NA, the run fails, and the report keeps its errors alone
// (warnings about a matrix that will not be written would bury them).  Quiet: no warnings (errors
// stay).
#ifndef FENWOLD_ENGINE_PAIR_REPORT_HPP
#define FENWOLD_ENGINE_PAIR_REPORT_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "engine/contingency_tables.hpp"
#include "engine/pair_estimates.hpp"
#include "fenwold/report.hpp"
#include "fenwold/tetrachoric.hpp"

namespace fenwold {

// An item as the report names it: its scored cases, whether they are all
// of one category, and that category's value (0 or 1 for 0/1 items).
struct ReportedItem {
  std::uint64_t scored = 0;
  bool constant = false;
  std::int64_t value = 0;
};

// The item of a 0/1 item's counts.
inline ReportedItem ReportedItemOf(const ItemCounts& counts) {
  return {counts.scored, counts.ones == 0 || counts.ones == counts.scored,
          counts.ones == 0 ? 0 : 1};
}

// The report of the pairs of `names.size()` items with `items` their
// totals, and the tables and results of every pair in PairIndex order.
// Memory running short throws std::bad_alloc.
PairReport ReportPairs(const std::vector<std::string>& names,
                       const std::vector<ReportedItem>& items, const ContingencyTables& counts,
                       const std::vector<EstimatedPair>& results, const ReportOptions& options);

// The same for the tables of a file of tables, each named "line N" by its
// line.
PairReport ReportTables(const std::vector<std::uint64_t>& lines, const ContingencyTables& counts,
                        const std::vector<EstimatedPair>& results, const ReportOptions& options);

}  // namespace fenwold

#endif
