// The correlation matrix and its construction.
#ifndef FENWOLD_MATRIX_BUILD_MATRIX_HPP
#define FENWOLD_MATRIX_BUILD_MATRIX_HPP

#include "matrix/case_table.hpp"
#include "matrix/six_byte_real.hpp"
#include "platform/outcome.hpp"

namespace fenwold {

// Row r (from 1) is CorrelationMatrix[r - 1], a heap block of MAXITEMS
// elements; element c (from 1, c <= r) of it belongs to variables c and r.
// Only the lower triangle with the diagonal is written.
extern SixByteReal* CorrelationMatrix[MAXITEMS];

// Allocates rows 1 to nvar, then fills them column by column: the
// diagonal element, then the pairs (i, i+1), ..., (i, nvar).  A failed
// allocation is error 203; a stop or fatal fault of a pair ends it there.
Outcome BuildMatrix();

}  // namespace fenwold

#endif
