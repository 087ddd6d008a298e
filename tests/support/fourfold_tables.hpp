// SPDX-License-Identifier: MIT
// Fourfold tables as the tests write them (a vector of PairCounts) and as
// the engine holds them (ContingencyTables of 2 x 2), one into the other.
#ifndef FENWOLD_TEST_SUPPORT_FOURFOLD_TABLES_HPP
#define FENWOLD_TEST_SUPPORT_FOURFOLD_TABLES_HPP

#include <cstdint>
#include <vector>

#include "engine/contingency_tables.hpp"

namespace fenwold_test {

inline fenwold::ContingencyTables TablesOf(const std::vector<fenwold::PairCounts>& counts) {
  fenwold::ContingencyTables tables = fenwold::ContingencyTables::Fourfold(counts.size());
  for (std::size_t p = 0; p < counts.size(); ++p) {
    std::uint32_t* cells = tables.cells(p);
    cells[0] = counts[p].count00;
    cells[1] = counts[p].count01;
    cells[2] = counts[p].count10;
    cells[3] = counts[p].count11;
  }
  return tables;
}

// Every table of `tables` (all 2 x 2) as its four cells.
inline std::vector<fenwold::PairCounts> FourfoldTablesOf(const fenwold::ContingencyTables& tables) {
  std::vector<fenwold::PairCounts> counts(tables.size());
  for (std::size_t p = 0; p < tables.size(); ++p) {
    counts[p] = fenwold::FourfoldOf(tables.table(p));
  }
  return counts;
}

}  // namespace fenwold_test

#endif
