// The coefficient of one pair of items, and the fourfold table behind it.
#ifndef FENWOLD_MATRIX_PAIR_CORRELATION_HPP
#define FENWOLD_MATRIX_PAIR_CORRELATION_HPP

#include <cstdint>

#include "matrix/six_byte_real.hpp"
#include "platform/outcome.hpp"

namespace fenwold {

struct FourfoldTable {
  std::uint16_t count00 = 0;
  std::uint16_t count01 = 0;
  std::uint16_t count10 = 0;
  std::uint16_t count11 = 0;
};

// Counts items a and b (from 1) over cases 1 to ncase; a case in which
// either value is not 0 or 1 is left out.
FourfoldTable TabulatePair(std::uint16_t a, std::uint16_t b);

// Tabulates items a < b, estimates their coefficient, reports a fault or a
// zero-cell warning (and waits for Enter), writes one progress dot and
// stores the coefficient in `result`.  Fault codes 1 and 2 write their
// report and return Stopped; a raised floating-point flag, a coefficient
// the six-byte format cannot hold and a failed console operation are Fatal.
Outcome PairCorrelation(std::uint16_t a, std::uint16_t b, SixByteReal& result);

}  // namespace fenwold

#endif
