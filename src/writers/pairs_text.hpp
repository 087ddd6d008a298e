// SPDX-License-Identifier: MIT
// The pairs format: one CSV row per pair with its table and its estimate,
// for the items of a matrix or for the lines of a file of tables.
//
//   item1,item2,n,n00,n01,n10,n11,r,se,threshold1,threshold2,status
//   line,n,n00,n01,n10,n11,r,se,threshold1,threshold2,status
//
// LF line ends, a header row; names quoted as in the CSV matrix; r, se and
// the thresholds in the shortest decimal form that reads back to the same
// double (std::to_chars), NA for a NaN; the status as PairStatusText writes
// it.  Faults: none but memory running short (std::bad_alloc).
#ifndef FENWOLD_WRITERS_PAIRS_TEXT_HPP
#define FENWOLD_WRITERS_PAIRS_TEXT_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "engine/contingency_tables.hpp"
#include "engine/pair_estimates.hpp"
#include "engine/shortest_number.hpp"
#include "fenwold/tetrachoric.hpp"

namespace fenwold {

// The pairs of the items `names`, in the order (1,2), (1,3), ..., (1,n),
// (2,3), ...; `counts` and `estimates` in that order.
std::string PairsText(const std::vector<std::string>& names, const ContingencyTables& counts,
                      const std::vector<PairEstimate>& estimates);

// The pairs format of tables of any size (ordinal items):
//
//   item1,item2,n,rows,columns,r,se,status,table,thresholds1,thresholds2
//
// the table as it was estimated: the pair's observed categories (a row or
// column of zeros left out), or with `itemsCategories` the items' whole
// categories; its counts row by row, a blank between cells and '/' between
// rows ("12 3 0/4 5 6"); thresholds1 its rows - 1 thresholds of item1 and
// thresholds2 the columns - 1 of item2 (`thresholds`), separated by blanks,
// each in the shortest form; NA where there is none.
std::string OrdinalPairsText(const std::vector<std::string>& names, const ContingencyTables& counts,
                             const std::vector<PairEstimate>& estimates,
                             const PairThresholdSet& thresholds, bool itemsCategories);

// The same for a file of tables, each named by its line (`line` in place
// of item1,item2).
std::string OrdinalTablesText(const std::vector<std::uint64_t>& lines,
                              const ContingencyTables& counts,
                              const std::vector<PairEstimate>& estimates,
                              const PairThresholdSet& thresholds);

// The tables of a file of tables, each named by its line.
std::string TablesText(const std::vector<std::uint64_t>& lines, const ContingencyTables& counts,
                       const std::vector<PairEstimate>& estimates);

}  // namespace fenwold

#endif
