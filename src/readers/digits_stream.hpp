// SPDX-License-Identifier: MIT
// StreamDigits: the command line's digits data, read once and parsed on
// several workers (StreamBlocks, cut at line ends, a Ctrl-Z ending the
// data) into the caller's sinks: with CountingSinks every pair's fourfold
// table, with memory that does not grow with the number of cases.
//
// The blocks' outcomes are put back into the order of the data, so that
// the report is the one a single pass gives: the first fault in the data
// wins (an invalid item, at its physical line; a failed read; memory
// running short; a case beyond 2^32 - 1; a line beyond the limits), the
// line numbers count from the start of the data, and the number of items,
// the cases shorter than the longest and the values 2 to 9 are those of the
// whole data.  After a fault the blocks still unread are not read.  What
// reaches the sinks is the same for every number of workers and block
// size, up to the order in which the workers take the cases.
#ifndef FENWOLD_READERS_DIGITS_STREAM_HPP
#define FENWOLD_READERS_DIGITS_STREAM_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "readers/digits_data.hpp"
#include "stream/stream_blocks.hpp"
#include "stream/stream_sinks.hpp"

namespace fenwold {

struct DigitsStreamEnd {
  DigitsDataEnd data;  // as ReadDigitsData tells it, lines from the start
  int error = 0;       // ReadFailed: the read's errno
  // The first bytes of the data (at most kStartBytes, after a byte order
  // mark), for the hint of a message about the first line; `startWhole`:
  // they are all of the data.
  std::string start;
  bool startWhole = false;

  static constexpr std::size_t kStartBytes = std::size_t{64} * 1024;
};

// Reads the digits data of `descriptor` under `limits` into `sinks` (whose
// contents are void after a fault), the values read by `values` (its
// codes, if any, begun anew whenever the feed starts over, and then those
// of the data read).  `progress` (may be empty) gets the bytes read so
// far, on the calling thread.
DigitsStreamEnd StreamDigits(int descriptor, const StreamSettings& settings,
                             const DigitsDataLimits& limits, StreamSinks& sinks,
                             const std::function<void(std::uint64_t bytes)>& progress,
                             const ValueRules& values = ValueRules());

}  // namespace fenwold

#endif
