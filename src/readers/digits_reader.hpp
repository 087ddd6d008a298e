// SPDX-License-Identifier: MIT
// ReadDigits: the one reader of raw data in the digits format, shared by
// the dialogue and the command line.
//
// A case is one line of items, each a single byte: '0' to '9' is a score
// (0 and 1 analysed, 2 to 9 missing), anything else is invalid (but for the
// '.' of pointIsMissing).  Items
// stand next to each other or are separated by blanks, and blanks may come
// before the first item.  A CR ends a line, and an LF directly after it
// belongs to the line end; the end of the source's data (a Ctrl-Z, the
// physical end) ends the last line.
//
// The rules that differ between the two front ends are DigitsRules:
//   lineFeedEndsLine      a lone LF ends a line too (else it is an item);
//   trailingBlanksIgnored blanks after the last item end the line (else a
//                         blank before a line end is an empty item, which
//                         is invalid);
//   firstCaseAtStart      case 1 is begun before the first line, so empty
//                         lines at the start leave it empty (else a case is
//                         begun by the first item of a line, and lines
//                         without items are skipped everywhere);
//   pointIsMissing        a '.' is an item too, a missing score: its value
//                         is kPointValue (the command line's --ordinal).
// Empty lines are always skipped.  What the cases go into, and the limits
// of their number and length, are the Destination's:
//
//   bool BeginCase(bool first)        false: the destination stopped the run
//   bool AddItem(std::uint64_t item, std::uint8_t value)
//                                     item from 1; false: stopped
//   void EndCase(std::uint64_t items, std::uint64_t line)
//                                     the case is complete (also called
//                                     before an invalid item is reported)
//
// Items are counted in 64 bits on every path, so no count wraps: a line of
// more items than the destination can hold reaches it as that number.
//
// The Source gives the bytes: int Peek() (kEndOfData at the end of the
// data), void Advance(), bool failed().
//
// Result: Done at the end of the data (the last case ended), Stopped when
// the destination stopped, Invalid at an item that is no digit (case,
// item, physical line and the byte, or kNoItem for an empty item; its value
// 0 has been added first), ReadFailed when the source's read failed.
#ifndef FENWOLD_READERS_DIGITS_READER_HPP
#define FENWOLD_READERS_DIGITS_READER_HPP

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace fenwold {

struct DigitsRules {
  bool lineFeedEndsLine = false;
  bool trailingBlanksIgnored = false;
  bool firstCaseAtStart = true;
  bool pointIsMissing = false;
};

// The value of a '.' item under pointIsMissing: the byte less '0', as the
// fast path computes every item's value.
constexpr std::uint8_t kPointValue = static_cast<std::uint8_t>('.' - '0');

struct DigitsReadEnd {
  enum class Kind { Done, Stopped, Invalid, ReadFailed };
  static constexpr int kNoItem = -1;  // the empty item

  Kind kind = Kind::Done;
  std::uint64_t caseNumber = 0;  // cases begun
  std::uint64_t item = 0;        // the invalid item, from 1
  std::uint64_t line = 0;        // physical line of the invalid item, from 1
  int byte = kNoItem;            // the invalid item's byte
  std::uint64_t lineEnds = 0;    // line ends read (where the reading ended)
};

constexpr int kDigitsEndOfData = -1;

// A Source that can also show its buffered bytes as one run
// (bool Span(const unsigned char*& begin, const unsigned char*& end), false
// at the end of the data, and void Consume(std::size_t count)) lets the
// reader take whole lines of digits and blanks at once.
// The Destination must then also give the row its case's values are kept
// in: std::uint8_t* ItemRow(std::size_t capacity), room for `capacity`
// values (nullptr: memory ran short); the reader fills it and calls
// BeginCase and EndCase, but not AddItem.  A line of more than 2^32 - 1
// items gets no row: BeginCase and EndCase with its number, which no
// destination takes.
template <class Source, class = void>
struct HasSpan : std::false_type {};
template <class Source>
struct HasSpan<Source, std::void_t<decltype(&Source::Span), decltype(&Source::Consume)>>
    : std::true_type {};

// The first byte of [begin, end) that is neither a digit nor a blank (nor,
// with kPoint, a '.'), or end: sixteen bytes at a time where SSE2 is there
// (it always is on x86-64), else one at a time.
template <bool kPoint>
inline const unsigned char* SkipItemsAndBlanks(const unsigned char* begin,
                                               const unsigned char* end) {
#if defined(__SSE2__)
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8('9');
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i point = _mm_set1_epi8('.');
  while (end - begin >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
    // A digit: '0' <= byte <= '9' (unsigned: max(byte, '0') == byte and
    // min(byte, '9') == byte).
    const __m128i digit = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(bytes, zero), bytes),
                                        _mm_cmpeq_epi8(_mm_min_epu8(bytes, nine), bytes));
    __m128i good = _mm_or_si128(digit, _mm_cmpeq_epi8(bytes, blank));
    if constexpr (kPoint) {
      good = _mm_or_si128(good, _mm_cmpeq_epi8(bytes, point));
    }
    const unsigned bad = ~static_cast<unsigned>(_mm_movemask_epi8(good)) & 0xFFFFu;
    if (bad != 0) {
      return begin + __builtin_ctz(bad);
    }
    begin += 16;
  }
#endif
  while (begin < end &&
         (static_cast<unsigned>(*begin - '0') <= 9 || *begin == ' ' || (kPoint && *begin == '.'))) {
    ++begin;
  }
  return begin;
}

inline const unsigned char* SkipDigitsAndBlanks(const unsigned char* begin,
                                                const unsigned char* end) {
  return SkipItemsAndBlanks<false>(begin, end);
}

// The items of [begin, end), a run of items and blanks (in 64 bits).
inline std::uint64_t CountItems(const unsigned char* begin, const unsigned char* end) {
  std::uint64_t items = 0;
  for (; begin < end; ++begin) {
    items += *begin != ' ' ? 1 : 0;
  }
  return items;
}

// The most items of a row the fast path fills (its counts are 32-bit).
constexpr std::uint64_t kMostRowItems = 0xFFFFFFFFu;

// The fast path of ReadDigits, for the rules where a blank before a line
// end and a line without items need no more than skipping (the command
// line's), between cases: lines of nothing but items (digits, and '.'
// under pointIsMissing) and blanks, with their line end, that lie whole in the source's buffer, in
// one tight pass each, and the same cases as ReadDigits' byte loop makes of them.  It stops at any
// other byte, or at a line that runs past the buffer, at the line's start, for the byte loop.
// `end.caseNumber` and `line` go on counting; false when the destination stopped the run.
template <class Source, class Destination>
bool ReadWholeLines(Source& source, Destination& destination, const DigitsRules& rules,
                    DigitsReadEnd& end, std::uint64_t& line) {
  constexpr unsigned char kCarriageReturn = 13;
  constexpr unsigned char kLineFeed = 10;
  constexpr unsigned char kBlank = ' ';
  for (;;) {
    const unsigned char* begin = nullptr;
    const unsigned char* limit = nullptr;
    if (!source.Span(begin, limit)) {
      return true;
    }
    const unsigned char* at = rules.pointIsMissing ? SkipItemsAndBlanks<true>(begin, limit)
                                                   : SkipItemsAndBlanks<false>(begin, limit);
    if (at == limit || !(*at == kCarriageReturn || (rules.lineFeedEndsLine && *at == kLineFeed))) {
      return true;
    }
    std::size_t lineEnd = 1;
    if (*at == kCarriageReturn) {
      if (at + 1 == limit) {
        return true;  // an LF may follow in the next block
      }
      lineEnd = at[1] == kLineFeed ? 2 : 1;
    }
    // A line of more bytes than a 32-bit count holds may hold more items:
    // they are counted first, in 64 bits.
    const auto lineBytes = static_cast<std::uint64_t>(at - begin);
    const std::uint64_t lineItems = lineBytes > kMostRowItems ? CountItems(begin, at) : 0;
    if (lineItems > kMostRowItems) {
      // More items than a row holds: the destination gets only their number.
      if (!destination.BeginCase(end.caseNumber == 0)) {
        return false;
      }
      ++end.caseNumber;
      destination.EndCase(lineItems, line);
      ++line;
      source.Consume(static_cast<std::size_t>(at - begin) + lineEnd);
      continue;
    }
    // The values go straight into the destination's row: an item is
    // stored (its byte less '0') and counted, a blank stored over by the
    // next item.  Room for every byte of the line, or for a line longer than
    // a 32-bit count, for its items and one vector more (a store may reach
    // past the last item by the blanks after it).
    std::uint8_t* values = destination.ItemRow(
        static_cast<std::size_t>(lineBytes > kMostRowItems ? lineItems + 16 : lineBytes));
    if (values == nullptr) {
      return false;
    }
    std::uint32_t items = 0;
    const unsigned char* byte = begin;
#if defined(__SSE2__)
    // Sixteen bytes at a time in the two common layouts: digits side by
    // side, and digits with one blank after (or before) each.  A vector is
    // stored whole only where it holds 16 or 8 digits, so it fits the row.
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i digitZero = _mm_set1_epi8('0');
    const __m128i lowByte = _mm_set1_epi16(0x00FF);
    for (; at - byte >= 16; byte += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(byte));
      const auto blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, blank)));
      auto* row = reinterpret_cast<__m128i*>(values + items);
      if (blanks == 0) {
        _mm_storeu_si128(row, _mm_sub_epi8(bytes, digitZero));
        items += 16;
      } else if (blanks == 0xAAAAu || blanks == 0x5555u) {
        const __m128i digits = blanks == 0xAAAAu ? _mm_and_si128(bytes, lowByte)
                                                 : _mm_srli_epi16(bytes, 8);
        _mm_storel_epi64(row, _mm_sub_epi8(_mm_packus_epi16(digits, digits), digitZero));
        items += 8;
      } else {
        for (int k = 0; k < 16; ++k) {
          values[items] = static_cast<std::uint8_t>(byte[k] - '0');
          items += byte[k] != kBlank ? 1 : 0;
        }
      }
    }
#endif
    for (; byte < at; ++byte) {
      values[items] = static_cast<std::uint8_t>(*byte - '0');
      items += *byte != kBlank ? 1 : 0;
    }
    if (items > 0) {
      if (!destination.BeginCase(end.caseNumber == 0)) {
        return false;
      }
      ++end.caseNumber;
      destination.EndCase(items, line);
    }
    ++line;
    source.Consume(static_cast<std::size_t>(at - begin) + lineEnd);
  }
}

template <class Source, class Destination>
DigitsReadEnd ReadDigits(Source& source, Destination& destination, const DigitsRules& rules) {
  constexpr int kCarriageReturn = 13;
  constexpr int kLineFeed = 10;
  constexpr int kBlank = ' ';
  using Kind = DigitsReadEnd::Kind;

  DigitsReadEnd end;
  std::uint64_t line = 1;
  std::uint64_t items = 0;
  bool inCase = false;
  const auto isLineEnd = [&rules](int byte) {
    return byte == kCarriageReturn || (rules.lineFeedEndsLine && byte == kLineFeed);
  };
  const auto finish = [&](Kind kind) {
    end.kind = kind;
    end.lineEnds = line - 1;
    return end;
  };

  if (rules.firstCaseAtStart) {
    if (!destination.BeginCase(true)) {
      return finish(Kind::Stopped);
    }
    end.caseNumber = 1;
    inCase = true;
  }

  for (;;) {
    if constexpr (HasSpan<Source>::value) {
      if (!inCase && rules.trailingBlanksIgnored && !rules.firstCaseAtStart &&
          !ReadWholeLines(source, destination, rules, end, line)) {
        return finish(Kind::Stopped);
      }
    }

    int next = source.Peek();
    if (next == kDigitsEndOfData) {
      break;
    }
    if (isLineEnd(next)) {
      // Line end: skip it (and an LF after a CR).  In the dialogue's rule a
      // non-empty line after it begins a new case here.
      source.Advance();
      if (next == kCarriageReturn && source.Peek() == kLineFeed) {
        source.Advance();
      }
      ++line;
      if (!rules.firstCaseAtStart) {
        if (inCase) {
          destination.EndCase(items, line - 1);
          inCase = false;
        }
        continue;
      }
      const int following = source.Peek();
      if (isLineEnd(following) || following == kDigitsEndOfData) {
        continue;
      }
      destination.EndCase(items, line - 1);
      if (!destination.BeginCase(false)) {
        return finish(Kind::Stopped);
      }
      ++end.caseNumber;
      items = 0;
      continue;
    }

    // One item, with the blanks in front of it; at a line end or the end
    // of the data the item text is empty.
    while (next == kBlank) {
      source.Advance();
      next = source.Peek();
    }
    int item = DigitsReadEnd::kNoItem;
    if (next != kDigitsEndOfData && !isLineEnd(next)) {
      item = next;
      source.Advance();
    } else if (next == kDigitsEndOfData && source.failed()) {
      return finish(Kind::ReadFailed);  // the line may go on beyond the failed read
    } else if (rules.trailingBlanksIgnored) {
      continue;  // blanks before the line end: the line is complete
    }
    if (!inCase) {
      if (!destination.BeginCase(end.caseNumber == 0)) {
        return finish(Kind::Stopped);
      }
      ++end.caseNumber;
      items = 0;
      inCase = true;
    }
    ++items;
    const bool digit = item >= '0' && item <= '9';
    const bool valid = digit || (rules.pointIsMissing && item == '.');
    if (!destination.AddItem(items, static_cast<std::uint8_t>(valid ? item - '0' : 0))) {
      destination.EndCase(items, line);
      return finish(Kind::Stopped);
    }
    if (!valid) {
      destination.EndCase(items, line);
      end.item = items;
      end.line = line;
      end.byte = item;
      return finish(Kind::Invalid);
    }
  }
  if (inCase) {
    destination.EndCase(items, line);
  }
  return finish(source.failed() ? Kind::ReadFailed : Kind::Done);
}

}  // namespace fenwold

#endif
