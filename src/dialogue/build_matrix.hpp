// SPDX-License-Identifier: MIT
// The correlation matrix and its construction.
#ifndef FENWOLD_DIALOGUE_BUILD_MATRIX_HPP
#define FENWOLD_DIALOGUE_BUILD_MATRIX_HPP

#include <vector>

#include "console/outcome.hpp"
#include "dialogue/case_table.hpp"
#include "engine/contingency_tables.hpp"
#include "engine/count_pairs.hpp"
#include "writers/six_byte_real.hpp"

namespace fenwold::dialogue {

// Row r (from 1) is CorrelationMatrix[r - 1], a heap block of MAXITEMS
// elements; element c (from 1, c <= r) of it belongs to variables c and r.
// Only the lower triangle with the diagonal is written.
extern SixByteReal* CorrelationMatrix[MAXITEMS];

// The fourfold tables of every pair of items 1 to nvar over cases 1 to
// ncase of the CaseTable, nvar (nvar - 1) / 2 of them in PairIndex order
// (items from 0): the bit planes of those cases are built and counted.  A
// value that is not 0 or 1 leaves the case out of the pairs of its item.
// False when memory ran short.
bool CountCaseTablePairs(ContingencyTables& tables);

// Allocates rows 1 to nvar, counts every pair's table, then fills the rows
// column by column: the diagonal element, then the pairs (i, i+1), ...,
// (i, nvar).  A failed allocation (rows or tables) is error 203; a stop or
// fatal fault of a pair ends it there.
Outcome BuildMatrix();

}  // namespace fenwold::dialogue

#endif
