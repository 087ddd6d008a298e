// SPDX-License-Identifier: MIT
// The coefficient of one pair of items from its fourfold table.
#ifndef FENWOLD_DIALOGUE_PAIR_CORRELATION_HPP
#define FENWOLD_DIALOGUE_PAIR_CORRELATION_HPP

#include <cstdint>

#include "console/outcome.hpp"
#include "engine/pair_estimates.hpp"
#include "writers/six_byte_real.hpp"

namespace fenwold::dialogue {

// From the estimate of items a < b (from 1) (EstimateCounts with Method::Dialogue), reports a
// fault or a zero-cell warning (and waits for Enter), writes one progress
// dot and stores the coefficient in `result`.  Fault codes 1 and 2 write
// their report and return Stopped; a raised floating-point flag, a
// coefficient the six-byte format cannot hold and a failed console
// operation are Fatal.
Outcome PairCorrelation(std::uint16_t a, std::uint16_t b, const EstimatedPair& estimate,
                        SixByteReal& result);

}  // namespace fenwold::dialogue

#endif
