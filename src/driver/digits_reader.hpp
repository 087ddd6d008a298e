// ReadDigits: the one reader of raw data in the digits format, shared by
// the dialogue and the command line.
//
// A case is one line of items, each a single byte: '0' to '9' is a score
// (0 and 1 analysed, 2 to 9 missing), anything else is invalid.  Items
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
//                         without items are skipped everywhere).
// Empty lines are always skipped.  What the cases go into, and the limits
// of their number and length, are the Destination's:
//
//   bool BeginCase(bool first)        false: the destination stopped the run
//   bool AddItem(std::uint32_t item, std::uint8_t value)
//                                     item from 1; false: stopped
//   void EndCase(std::uint32_t items, std::uint64_t line)
//                                     the case is complete (also called
//                                     before an invalid item is reported)
//
// The Source gives the bytes: int Peek() (kEndOfData at the end of the
// data), void Advance(), bool failed().
//
// Result: Done at the end of the data (the last case ended), Stopped when
// the destination stopped, Invalid at an item that is not a digit (case,
// item, physical line and the byte, or kNoItem for an empty item; its value
// 0 has been added first), ReadFailed when the source's read failed.
#ifndef FENWOLD_DRIVER_DIGITS_READER_HPP
#define FENWOLD_DRIVER_DIGITS_READER_HPP

#include <cstdint>

namespace fenwold {

struct DigitsRules {
  bool lineFeedEndsLine = false;
  bool trailingBlanksIgnored = false;
  bool firstCaseAtStart = true;
};

struct DigitsReadEnd {
  enum class Kind { Done, Stopped, Invalid, ReadFailed };
  static constexpr int kNoItem = -1;  // the empty item

  Kind kind = Kind::Done;
  std::uint64_t caseNumber = 0;  // cases begun
  std::uint32_t item = 0;        // the invalid item, from 1
  std::uint64_t line = 0;        // physical line of the invalid item, from 1
  int byte = kNoItem;            // the invalid item's byte
};

constexpr int kDigitsEndOfData = -1;

template <class Source, class Destination>
DigitsReadEnd ReadDigits(Source& source, Destination& destination, const DigitsRules& rules) {
  constexpr int kCarriageReturn = 13;
  constexpr int kLineFeed = 10;
  constexpr int kBlank = ' ';
  using Kind = DigitsReadEnd::Kind;

  DigitsReadEnd end;
  std::uint64_t line = 1;
  std::uint32_t items = 0;
  bool inCase = false;
  const auto isLineEnd = [&rules](int byte) {
    return byte == kCarriageReturn || (rules.lineFeedEndsLine && byte == kLineFeed);
  };
  const auto finish = [&](Kind kind) {
    end.kind = kind;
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
    } else if (source.failed()) {
      return finish(Kind::ReadFailed);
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
    const bool valid = item >= '0' && item <= '9';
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
