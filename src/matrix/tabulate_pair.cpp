// TabulatePair: the fourfold table of two items over all cases, in one pass
// over the case records.
//
// The loop has no data-dependent branch: with v = 1 when both values are 0
// or 1 (else 0), it sums v, v*x, v*y and v*x*y, from which the four cells
// follow.  Missing values (0xFF) and the digits 2 to 9 give v = 0, so such a
// case drops out of this pair only.
#include <cstddef>

#include "driver/case_table.hpp"
#include "matrix/pair_correlation.hpp"

namespace fenwold {

FourfoldTable TabulatePair(std::uint16_t a, std::uint16_t b) {
  std::uint32_t counted = 0;
  std::uint32_t sumX = 0;
  std::uint32_t sumY = 0;
  std::uint32_t sumXY = 0;
  const std::size_t first = a - 1u;
  const std::size_t second = b - 1u;
  const CaseRecord* record = CaseTable;
  for (std::uint32_t k = 0; k < ncase; ++k, ++record) {
    const std::uint32_t x = record->item[first];
    const std::uint32_t y = record->item[second];
    const std::uint32_t valid = ((x | y) >> 1) == 0 ? 1u : 0u;
    counted += valid;
    sumX += valid & x;
    sumY += valid & y;
    sumXY += valid & x & y;
  }
  FourfoldTable table;
  table.count11 = static_cast<std::uint16_t>(sumXY);
  table.count10 = static_cast<std::uint16_t>(sumX - sumXY);
  table.count01 = static_cast<std::uint16_t>(sumY - sumXY);
  table.count00 = static_cast<std::uint16_t>(counted - sumX - sumY + sumXY);
  return table;
}

}  // namespace fenwold
