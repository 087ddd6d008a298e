// SPDX-License-Identifier: MIT
// ReadDigitsData: the command line's reading of raw data in the digits
// format, straight into the bit planes.
//
// The dialogue's digits rules (ReadDigits) with the command line's
// departures: a line ends at CR, CR LF or a lone LF; lines without items are
// skipped everywhere; blanks after the last item are ignored; no limit of
// cases (but the 32-bit counts: 2^32 - 1) or items.  The number of items is
// the largest of any case; shorter cases miss the items they lack, and the
// result tells how many were shorter and the line of the first.
//
// The values (ValueRules): without ordinal, 0 and 1 are scores and 2 to 9
// missing, counted per item for the warning; a digit named in `missing` is
// missing and not counted.  With ordinal every digit is a category, coded
// in the rules' CategoryCodes before the case reaches the builder (which
// must be one of coded categories), a '.' is a missing score, and so is a
// digit named in `missing`; nothing is counted for the warning.
#ifndef FENWOLD_READERS_DIGITS_DATA_HPP
#define FENWOLD_READERS_DIGITS_DATA_HPP

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/bit_planes.hpp"
#include "readers/data_source.hpp"
#include "readers/digits_reader.hpp"
#include "readers/score_values.hpp"

namespace fenwold {

struct DigitsDataEnd {
  DigitsReadEnd read;         // Done, Invalid (with its place), ReadFailed or Stopped
  bool outOfMemory = false;   // Stopped: the builder ran short
  bool tooManyCases = false;  // Stopped: a case beyond 2^32 - 1
  std::uint64_t shorter = 0;  // cases with fewer items than the longest
  std::uint64_t firstShorterLine = 0;
  std::uint32_t longest = 0;  // items of the longest case
  std::uint64_t cases = 0;    // cases read
  std::uint64_t firstCaseLine = 0;
  bool tooManyItems = false;  // Stopped: a line of more than the maximum of items
  std::uint64_t tooManyItemsLine = 0;
  std::uint64_t tooWide = 0;  // Stopped: the items of a line whose matrix would not fit
  // tooWide: the line was refused before its end, when it reached that many
  // items (it holds at least so many).
  bool tooWideAtLeast = false;
  // Values 2 to 9 (missing for the analysis): per item the cases holding
  // one (the items beyond the vector hold none); then, from them, the items
  // holding any and the first of them (from 1) with its number of such
  // values.
  std::vector<std::uint64_t> ordinal;
  std::uint32_t ordinalItems = 0;
  std::uint32_t firstOrdinalItem = 0;
  std::uint64_t firstOrdinalCount = 0;
};

struct DigitsDataLimits {
  // Items of one line (the counts are 32-bit); less only for tests.
  std::uint32_t maximumItems = 0xFFFFFFFFu;
  // Whether the matrix of so many items can be held (empty: always);
  // called whenever a line is longer than every line before it, and while
  // such a line is read, when its items reach a power of two from
  // kFirstItemsChecked on, so that a line whose matrix cannot be held is
  // refused before it is read whole.  Called on the workers' threads when
  // the data are streamed, and on the reading thread for a line longer
  // than a block.
  std::function<bool(std::uint64_t items)> itemsFit;

  static constexpr std::uint64_t kFirstItemsChecked = 4096;
};

// The first power of two of items from kFirstItemsChecked on, above
// `above` and at most `upTo`, whose matrix `limits` cannot hold; 0 when
// there is none (or no itemsFit).
std::uint64_t FirstItemsThatDoNotFit(std::uint64_t above, std::uint64_t upTo,
                                     const DigitsDataLimits& limits);

// The rules above, as DigitsRules (with `ordinal`, '.' an item).
DigitsRules CommandLineDigitsRules(bool ordinal = false);

// Reads all of `source` into `builder`; `progress` (may be empty) is called
// after every few thousand cases.  A line beyond the limits stops the read
// where it goes beyond them.
DigitsDataEnd ReadDigitsData(DataSource& source, CaseSink& builder,
                             const std::function<void()>& progress,
                             const DigitsDataLimits& limits = DigitsDataLimits(),
                             const ValueRules& values = ValueRules());

// The same reading of the bytes [begin, end), a block held in memory that
// begins at a line start, into `builder`, under the same limits; lines are
// counted from 1 at `begin`.  With `readFailedAtEnd` the data went on
// beyond `end` but could not be read (a read failure, unless an invalid
// item comes first).
DigitsDataEnd ReadDigitsBlock(const unsigned char* begin, const unsigned char* end,
                              bool readFailedAtEnd, CaseSink& builder,
                              const DigitsDataLimits& limits = DigitsDataLimits(),
                              const ValueRules& values = ValueRules());

// Fills ordinalItems, firstOrdinalItem and firstOrdinalCount of `end` from
// its per-item counts `ordinal`.
void SummariseOrdinal(DigitsDataEnd& end);

}  // namespace fenwold

#endif
