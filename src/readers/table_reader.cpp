// SPDX-License-Identifier: MIT
// ReadTable: one pass over the bytes, one field at a time, with a small
// state machine for the quotes.  Each field's text is gathered in one
// reused string; a case's scores go into one reused row and from there to
// the plane builder.
#include "readers/table_reader.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_set>

#include "readers/digits_stream.hpp"
#include "readers/escaped_text.hpp"
#include "readers/memory_source.hpp"
#include "readers/record_windows.hpp"

namespace fenwold {
namespace {

constexpr int kEnd = DataSource::kEndOfData;

// Cases read only for the reader's verdict.
class DiscardedCases final : public CaseSink {
 public:
  bool AddCase(const std::uint8_t* /*values*/, std::uint32_t /*count*/) override { return true; }
};

// The error of a NUL byte in an item name (which R and pandas would cut
// short or refuse when they read the output back).
const char* const kNulInName = "an item name holds a NUL byte";
const std::string kAfterQuote = "a character after a quoted field: ";

// A field of a score column is read no further than this many bytes when
// what it holds can no longer begin a score: a value of 10 MB (or the
// endless one of /dev/zero) is refused without being held.
constexpr std::size_t kLongestScoreField = std::size_t{1} << 16;
const char* const kLongField = "a field too long for a score";

// One field as read: its text (quotes removed, blanks around an unquoted
// field dropped) and the physical line it began on.
struct Field {
  std::string text;
  bool quoted = false;
  std::uint64_t line = 0;
};

// Where a pass over a plain record puts its fields: the 0/1 pass, the
// pass of small ordinal values, the pass that reads every field's value.
enum class Pass { ZeroOne, SmallValues, Every };

// The bytes of [at, at + 16) (all of them there) that end a field, that is
// the separator, CR or LF, as bits from bit 0 for `at`; `lineEnds` the CRs
// and LFs alone and `quotes` the double quotes.
struct FieldMarks {
  std::uint32_t ends = 0;
  std::uint32_t lineEnds = 0;
  std::uint32_t quotes = 0;
};

constexpr int kMarkWidth = 16;

FieldMarks MarkSixteen(const unsigned char* at, unsigned char separator) {
  FieldMarks marks;
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i lineEnds = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')),
                                        _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')));
  const __m128i separators = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(separator)));
  marks.lineEnds = static_cast<std::uint32_t>(_mm_movemask_epi8(lineEnds));
  marks.ends = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(lineEnds, separators)));
  marks.quotes =
      static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'))));
#else
  for (int k = 0; k < kMarkWidth; ++k) {
    const unsigned char byte = at[k];
    const std::uint32_t bit = std::uint32_t{1} << k;
    marks.lineEnds |= byte == '\n' || byte == '\r' ? bit : 0;
    marks.ends |= byte == separator || byte == '\n' || byte == '\r' ? bit : 0;
    marks.quotes |= byte == '"' ? bit : 0;
  }
#endif
  return marks;
}

// The same for the fewer than 16 bytes of [at, limit).
FieldMarks MarkTail(const unsigned char* at, const unsigned char* limit, unsigned char separator) {
  FieldMarks marks;
  for (int k = 0; at + k < limit; ++k) {
    const unsigned char byte = at[k];
    const std::uint32_t bit = std::uint32_t{1} << k;
    marks.lineEnds |= byte == '\n' || byte == '\r' ? bit : 0;
    marks.ends |= byte == separator || byte == '\n' || byte == '\r' ? bit : 0;
    marks.quotes |= byte == '"' ? bit : 0;
  }
  return marks;
}

// The plain record at `begin`, lying whole in [begin, limit): `columns`
// fields, each a score unquoted (in the row-name column anything unquoted,
// or a quoted name without quotes or line ends inside), scored into `row`
// (ordinal values coded by `coder`).  Returns its line end, or nullptr for
// anything else (left to the field reader, which finds what there is to
// report).
//
// Where the processor has AVX-512, ScanRecordWindows takes the fields 62
// bytes at a time while they are 0, 1, NA or empty (ScanSmallValueWindows,
// for ordinal values, while they are one or two digits or a missing form).
// Otherwise, and for the record's last bytes, the bytes are marked sixteen
// at a time (separators, line ends, quotes) and the fields taken from the
// marks, so that no loop runs over the bytes of a field.  This first pass
// takes only those fields, nearly every field of such files, without a
// branch on which of them it is (a branch there would be mispredicted at
// every NA of a file with values missing at random); a record with any
// other field is read again by the pass that reads every field's value
// (Pass::Every).  The small values' pass leaves the values in the row and
// codes them all at the end.
template <Pass kPass>
const unsigned char* ScanPlainRecord(const unsigned char* begin, const unsigned char* limit,
                                     unsigned char separator, std::uint64_t columns, bool rowNames,
                                     std::uint8_t* row, const ValueRules& rules,
                                     ValueCoder* coder) {
  const unsigned char* fieldStart = begin;
  std::uint64_t column = 0;
  if (rowNames) {
    // The row name, skipped to its separator: unquoted, or quoted (as R
    // writes them) without quotes or line ends inside.
    const unsigned char* at = begin;
    if (at < limit && *at == '"') {
      ++at;
      while (at < limit && *at != '"' && *at != '\r' && *at != '\n') {
        ++at;
      }
      if (at == limit || *at != '"') {
        return nullptr;
      }
      ++at;
    } else {
      while (at < limit && *at != separator && *at != '\r' && *at != '\n' && *at != '"') {
        ++at;
      }
    }
    if (at == limit || *at != separator) {
      return nullptr;
    }
    fieldStart = at + 1;
    column = 1;
  }
  std::uint8_t* out = row;
  // A record of fields the first pass does not take: read again by the
  // pass of every value.
  const auto again = [&]() {
    return ScanPlainRecord<Pass::Every>(begin, limit, separator, columns, rowNames, row, rules,
                                        coder);
  };
  // The first pass's end: the small values coded.
  const auto taken = [&](const unsigned char* lineEnd) {
    if constexpr (kPass == Pass::SmallValues) {
      const auto count = static_cast<std::uint32_t>(out - row);
      std::memcpy(row, coder->CodeRow(row, count), count);
    }
    return lineEnd;
  };
  if constexpr (kPass != Pass::Every) {
    if (RecordWindowsInUse()) {
      WindowsScan scan;
      scan.fieldStart = fieldStart;
      scan.column = column;
      scan.out = out;
      const WindowsEnd windows = kPass == Pass::ZeroOne
                                     ? ScanRecordWindows(limit, separator, columns, scan)
                                     : ScanSmallValueWindows(limit, separator, columns, scan);
      switch (windows) {
        case WindowsEnd::LineEnd:
          out = scan.out;
          return scan.column == columns ? taken(scan.lineEnd) : nullptr;
        case WindowsEnd::Unusual:
          return again();
        case WindowsEnd::Other:
          return nullptr;
        case WindowsEnd::Tail:
          fieldStart = scan.fieldStart;
          column = scan.column;
          out = scan.out;
          break;
      }
    }
  }
  std::uint32_t unusual = 0;  // a field the first pass does not take met
  for (const unsigned char* at = fieldStart; at < limit; at += kMarkWidth) {
    const FieldMarks marks = limit - at >= kMarkWidth ? MarkSixteen(at, separator)
                                                      : MarkTail(at, limit, separator);
    if (marks.quotes != 0) {
      // A quote before the record's line end makes it one for the field reader.
      const std::uint32_t before = marks.lineEnds == 0
                                       ? ~std::uint32_t{0}
                                       : (marks.lineEnds & (0u - marks.lineEnds)) - 1;
      if ((marks.quotes & before) != 0) {
        return nullptr;
      }
    }
    for (std::uint32_t ends = marks.ends; ends != 0; ends &= ends - 1) {
      const unsigned char* fieldEnd = at + __builtin_ctz(ends);
      if (++column > columns) {
        return nullptr;
      }
      const auto size = static_cast<std::size_t>(fieldEnd - fieldStart);
      static_assert(kMissingValue == 0xFF && ValueCoder::kRawMissing == 0xFF,
                    "a missing score is all bits set");
      if constexpr (kPass == Pass::Every) {
        std::int64_t value = 0;
        const FieldKind kind = FieldValue(
            std::string_view(reinterpret_cast<const char*>(fieldStart), size), rules, value);
        if (kind == FieldKind::Invalid) {
          return nullptr;
        }
        const auto item = static_cast<std::uint32_t>(out - row);
        *out++ = kind == FieldKind::Missing ? kMissingValue
                 : rules.ordinal            ? coder->Code(item, value)
                                            : static_cast<std::uint8_t>(value);
      } else if constexpr (kPass == Pass::ZeroOne) {
        const unsigned first = fieldStart[0];           // the end itself when empty
        const unsigned second = fieldStart[size >= 2];  // within the field or its end
        const auto bit = static_cast<std::uint32_t>(size == 1) &
                         static_cast<std::uint32_t>((first | 1u) == '1');
        const auto missing = static_cast<std::uint32_t>(size == 0) |
                             (static_cast<std::uint32_t>(size == 2) &
                              static_cast<std::uint32_t>(first == 'N') &
                              static_cast<std::uint32_t>(second == 'A'));
        unusual |= (bit | missing) ^ 1u;
        *out++ = static_cast<std::uint8_t>((first & 1u) | (0u - missing));
      } else {
        // One or two digits, or empty, NA, . or NaN.
        const unsigned first = fieldStart[0];
        const unsigned second = fieldStart[size >= 2];
        const unsigned third = fieldStart[2 * static_cast<std::size_t>(size >= 3)];
        const unsigned digit0 = first - '0';
        const unsigned digit1 = second - '0';
        const auto one = static_cast<std::uint32_t>(size == 1) &
                         static_cast<std::uint32_t>(digit0 <= 9);
        const auto two = static_cast<std::uint32_t>(size == 2) &
                         static_cast<std::uint32_t>(digit0 <= 9) &
                         static_cast<std::uint32_t>(digit1 <= 9);
        const auto missing =
            static_cast<std::uint32_t>(size == 0) |
            (static_cast<std::uint32_t>(size == 1) & static_cast<std::uint32_t>(first == '.')) |
            (static_cast<std::uint32_t>(size == 2) & static_cast<std::uint32_t>(first == 'N') &
             static_cast<std::uint32_t>(second == 'A')) |
            (static_cast<std::uint32_t>(size == 3) & static_cast<std::uint32_t>(first == 'N') &
             static_cast<std::uint32_t>(second == 'a') & static_cast<std::uint32_t>(third == 'N'));
        unusual |= (one | two | missing) ^ 1u;
        *out++ = static_cast<std::uint8_t>(((digit0 * 10 + digit1) & (0u - two)) |
                                           (digit0 & (0u - one)) | (0xFFu & (0u - missing)));
      }
      if (*fieldEnd != separator) {
        if (column != columns) {
          return nullptr;
        }
        if constexpr (kPass != Pass::Every) {
          if (unusual != 0) {
            return again();
          }
        }
        return taken(fieldEnd);
      }
      fieldStart = fieldEnd + 1;
    }
  }
  return nullptr;  // the record runs past the buffer
}

// Source: DataSource or MemorySource.
template <class Source>
class RecordReader {
 public:
  RecordReader(Source& source, char separator, const ValueRules& rules)
      : source_(source), separator_(separator), rules_(rules) {}

  // Reads the next field into `field`.  `lastInRecord` tells whether the
  // record ended after it.  Returns false at the end of the data before any
  // byte of a new record (then `atEnd`), or on a malformed field (then
  // `error` is set).
  bool NextField(Field& field, bool& lastInRecord, bool& atEnd, std::string& error) {
    field.text.clear();
    field.quoted = false;
    atEnd = false;
    nextLook_ = 0;
    if (atRecordStart_) {
      // Skip empty lines.
      for (;;) {
        const int next = Peek();
        if (next == kEnd) {
          atEnd = true;
          return false;
        }
        if (!SkipLineEnd(next)) {
          break;
        }
      }
      recordLine_ = line_;
      atRecordStart_ = false;
    }
    field.line = line_;
    SkipBlanks();
    int next = Peek();
    if (next == '"') {
      field.quoted = true;
      source_.Advance();
      for (;;) {
        next = Peek();
        if (next == kEnd) {
          error = "a quoted field is not closed";
          return false;
        }
        source_.Advance();
        if (next == '"') {
          if (Peek() != '"') {
            break;
          }
          source_.Advance();
        } else if (next == '\n' || (next == '\r' && Peek() != '\n')) {
          ++line_;
        } else if (next == 0 && refuseNul_) {
          error = kNulInName;
          return false;
        }
        field.text.push_back(static_cast<char>(next));
        if (TooLong(field.text)) {
          error = kLongField;
          return false;
        }
      }
      SkipBlanks();
      next = Peek();
      if (next != separator_ && next != kEnd && next != '\r' && next != '\n') {
        error = kAfterQuote + Escaped(next);
        return false;
      }
    } else {
      // An unquoted field: the run of bytes up to its end, a buffer at a
      // time.
      const unsigned char* begin = nullptr;
      const unsigned char* limit = nullptr;
      const auto separator = static_cast<unsigned char>(separator_);
      while (next != kEnd && source_.Span(begin, limit)) {
        const unsigned char* at = begin;
        while (at < limit && *at != separator && *at != '\r' && *at != '\n') {
          ++at;
        }
        field.text.append(reinterpret_cast<const char*>(begin),
                          static_cast<std::size_t>(at - begin));
        source_.Consume(static_cast<std::size_t>(at - begin));
        if (refuseNul_ && std::memchr(begin, 0, static_cast<std::size_t>(at - begin)) != nullptr) {
          error = kNulInName;
          return false;
        }
        if (TooLong(field.text)) {
          error = kLongField;
          return false;
        }
        if (at < limit) {
          break;
        }
      }
      next = Peek();
      while (!field.text.empty() && IsBlank(field.text.back())) {
        field.text.pop_back();
      }
    }
    if (next == kEnd && metReadFailure_) {
      return false;  // the field may go on beyond the failed read
    }
    if (next == separator_) {
      source_.Advance();
      lastInRecord = false;
      return true;
    }
    if (next != kEnd) {
      SkipLineEnd(next);
    }
    lastInRecord = true;
    atRecordStart_ = true;
    return true;
  }

  std::uint64_t recordLine() const { return recordLine_; }

  // Item names: a NUL byte in a field ends the reading there, with the
  // error kNulInName.
  void RefuseNul(bool refuse) { refuseNul_ = refuse; }
  // A score column's field: read no further than kLongestScoreField bytes
  // once it can no longer begin a score, with the error kLongField.
  void LimitField(bool limit) { limitField_ = limit; }

  // At a record start: a record of `columns` unquoted fields, each a score
  // (or in the row-name column anything unquoted), that lies whole in the
  // source's buffer, scored straight into `row` (ordinal values coded by
  // `coder`) and consumed with its line end.  False, with nothing consumed, for anything else (an
  // empty line, a quote, a field that is not a score, another number of fields, a record running
  // past the buffer): NextField then reads it and finds what there is to report.  A record taken
  // here is one NextField would read to the same scores.
  bool PlainRecord(std::uint64_t columns, bool rowNames, std::uint8_t* row, ValueCoder* coder) {
    const unsigned char* begin = nullptr;
    const unsigned char* limit = nullptr;
    if (!atRecordStart_ || !source_.Span(begin, limit)) {
      return false;
    }
    const auto separator = static_cast<unsigned char>(separator_);
    // Ordinal values: the pass of small values first.  0/1 scores of which
    // 0 or 1 is read as missing: every value read as such.
    const unsigned char* at = rules_.ordinal ? ScanPlainRecord<Pass::SmallValues>(
                                                   begin, limit, separator, columns, rowNames, row,
                                                   rules_, coder)
                              : rules_.IsMissing(0) || rules_.IsMissing(1)
                                  ? ScanPlainRecord<Pass::Every>(begin, limit, separator, columns,
                                                                 rowNames, row, rules_, coder)
                                  : ScanPlainRecord<Pass::ZeroOne>(begin, limit, separator, columns,
                                                                   rowNames, row, rules_, coder);
    if (at == nullptr || at == begin) {
      return false;  // (at == begin: an empty line, which is skipped)
    }
    std::size_t lineEnd = 1;
    if (*at == '\r') {
      if (at + 1 == limit) {
        return false;  // an LF may follow in the next buffer
      }
      lineEnd = at[1] == '\n' ? 2 : 1;
    }
    source_.Consume(static_cast<std::size_t>(at - begin) + lineEnd);
    recordLine_ = line_;
    ++line_;
    return true;
  }
  // Line ends consumed so far.
  std::uint64_t lineEnds() const { return line_ - 1; }

  // The reader met the end of the bytes where a read failed: what it read
  // there is not the end of the data.  (The source reads ahead, so failed()
  // alone may come true while bytes before the failure are still unread.)
  bool metReadFailure() const { return metReadFailure_; }

 private:
  int Peek() {
    const int next = source_.Peek();
    if (next == kEnd && source_.failed()) {
      metReadFailure_ = true;
    }
    return next;
  }

  bool IsBlank(int byte) const { return byte == ' ' || (byte == '\t' && separator_ != '\t'); }

  // Past kLongestScoreField bytes, at each doubling of the field (so that
  // a long field is looked at in time proportional to it).
  bool TooLong(const std::string& text) {
    if (!limitField_ || text.size() <= kLongestScoreField || text.size() < nextLook_) {
      return false;
    }
    nextLook_ = 2 * text.size();
    return !CouldBeginValue(text, rules_);
  }

  void SkipBlanks() {
    while (IsBlank(Peek())) {
      source_.Advance();
    }
  }

  // Consumes a line end (LF, CR LF or CR) at `next`; false when there is none.
  bool SkipLineEnd(int next) {
    if (next != '\r' && next != '\n') {
      return false;
    }
    source_.Advance();
    if (next == '\r' && Peek() == '\n') {
      source_.Advance();
    }
    ++line_;
    return true;
  }

  Source& source_;
  char separator_;
  const ValueRules& rules_;
  std::uint64_t line_ = 1;
  std::uint64_t recordLine_ = 1;
  bool atRecordStart_ = true;
  bool metReadFailure_ = false;
  bool refuseNul_ = false;
  bool limitField_ = false;
  std::size_t nextLook_ = 0;  // TooLong: the size of the field's next look
};

// For a duplicate name in a header whose names are all numbers (or
// missing values): the first row is a case, and the file has no header row.
std::string NoHeaderHint(const std::vector<std::string>& names, const std::string& duplicate) {
  const auto number = [](const std::string& name) {
    std::int64_t value = 0;
    return FieldValue(name, ValueRules(), value) != FieldKind::Invalid ||
           (name.find_first_of("0123456789") != std::string::npos &&
            name.find_first_not_of("0123456789.+- ") == std::string::npos);
  };
  if (!number(duplicate) || !std::all_of(names.begin(), names.end(), number)) {
    return "";
  }
  return " (the first row holds numbers: does the file lack a header row of item names?)";
}

std::string Place(std::uint64_t column, const std::string& name) {
  return "column " + std::to_string(column) + ", item " + QuotedText(name);
}

TableReadEnd Malformed(std::uint64_t line, std::string message) {
  TableReadEnd end;
  end.kind = TableReadEnd::Kind::Malformed;
  end.line = line;
  end.message = std::move(message);
  return end;
}

TableReadEnd Ended(TableReadEnd::Kind kind) {
  TableReadEnd end;
  end.kind = kind;
  return end;
}

// "expected 3 fields, found 5"; `cut`: the record's end was not read (a
// failed read, or a record refused before its end), so it has more.
TableReadEnd FieldCount(std::uint64_t line, std::uint64_t expected, std::uint64_t found, bool cut) {
  return Malformed(line, "expected " + std::to_string(expected) + " fields, found " +
                             (cut ? "more than " : "") + std::to_string(found));
}

// The end of a record after a field that could not be read: the table's
// end at a record start, a failed read, or the reader's error.
template <class Reader>
TableReadEnd FieldNotRead(const Reader& reader, bool atEnd, bool recordStart, const Field& field,
                          const std::string& error) {
  if (reader.metReadFailure()) {
    return Ended(TableReadEnd::Kind::ReadFailed);
  }
  if (atEnd && recordStart) {
    return Ended(TableReadEnd::Kind::Done);
  }
  return Malformed(field.line, error);
}

// A field of a score column that the reader stopped as too long to be one,
// as a message shows it.
std::string LongValue(const Field& field) {
  return QuotedStart(field.text) + " (more than " + std::to_string(kLongestScoreField) + " bytes)";
}

// The header pass: the item names into `names` and the shape of the
// records into `header`.  False when the table ends here, with `end` its
// end: Done without a header (no items), Malformed or ReadFailed; or Done
// with header.tooManyNames when `limits` refuse the names.
template <class Reader>
bool ReadHeader(Reader& reader, std::vector<std::string>& names, TableHeader& header,
                TableReadEnd& end, const DigitsDataLimits* limits) {
  Field field;
  bool last = false;
  bool atEnd = false;
  std::string error;
  names.clear();
  std::unordered_set<std::string> seen;
  reader.RefuseNul(true);
  for (;;) {
    if (!reader.NextField(field, last, atEnd, error)) {
      if (reader.metReadFailure()) {
        end = Ended(TableReadEnd::Kind::ReadFailed);
      } else if (atEnd) {
        end = Ended(TableReadEnd::Kind::Done);  // no header: no items
      } else if (error == kNulInName) {
        end = Malformed(field.line, "column " + std::to_string(header.columns + 1) + ": " + error);
      } else if (field.quoted && error == kAfterQuote + Escaped('"')) {
        end = Malformed(field.line, error + kBlankSeparatedHint);  // "a" "b" "c"
      } else {
        end = Malformed(field.line, error);
      }
      return false;
    }
    const std::uint64_t column = ++header.columns;
    if (column == 1 && field.text.empty() && !last) {
      header.rowNames = true;
    } else if (field.text.empty()) {
      end = Malformed(field.line, "column " + std::to_string(column) + ": empty item name");
      return false;
    } else if (!seen.insert(field.text).second) {
      end = Malformed(field.line, "column " + std::to_string(column) + ": duplicate item name " +
                                      QuotedText(field.text) + NoHeaderHint(names, field.text));
      return false;
    } else {
      names.push_back(field.text);
      // The names so far against the limits, at each power of two of them
      // (so that a header of too many is not read whole first).
      const std::uint64_t count = names.size();
      if (limits != nullptr &&
          (count > limits->maximumItems ||
           (limits->itemsFit && count >= DigitsDataLimits::kFirstItemsChecked &&
            (count & (count - 1)) == 0 && !limits->itemsFit(count)))) {
        header.tooManyNames = count;
        end = Ended(TableReadEnd::Kind::Done);
        return false;
      }
    }
    if (last) {
      reader.RefuseNul(false);
      header.lineEnds = reader.lineEnds();
      // All the names: their matrix (a single item has none).
      const std::uint64_t count = names.size();
      if (limits != nullptr && count >= 2 &&
          (count > limits->maximumItems || (limits->itemsFit && !limits->itemsFit(count)))) {
        header.tooManyNames = count;
        header.namesComplete = true;
        end = Ended(TableReadEnd::Kind::Done);
        return false;
      }
      return true;
    }
  }
}

// The value of one field of a record (kMissingScore for a missing score),
// and its item; false with `fault` for a field that is no score.  Not for
// the row-name column.
bool FieldScore(const TableHeader& header, const std::vector<std::string>& names,
                std::uint64_t column, const Field& field, const ValueRules& rules,
                std::size_t& item, std::int64_t& value, TableReadEnd& fault) {
  item = column - 1 - (header.rowNames ? 1 : 0);
  const FieldKind kind = FieldValue(field.text, rules, value);
  if (kind == FieldKind::Invalid) {
    // (A value longer than a score field is read is shown as the reader
    // shows one it stopped: the same message however far it was read.)
    fault = Malformed(
        field.line,
        Place(column, names[item]) + ": invalid value " +
            (field.text.size() > kLongestScoreField ? LongValue(field) : QuotedText(field.text)));
    return false;
  }
  value = kind == FieldKind::Missing ? kMissingScore : value;
  return true;
}

// The first record after the header, which settles the records' shape: one
// field more than the header has names, and the header no row-name column,
// is R's write.table layout (the row names have no name): column 1 then
// holds row names.  Its values go into `values` (kMissingScore for a
// missing score: they are coded as the cases begin); false at the table's
// end (`end`: Done, Malformed, ReadFailed).
template <class Reader>
bool ReadFirstRecord(Reader& reader, TableHeader& header, const std::vector<std::string>& names,
                     const ValueRules& rules, std::vector<std::int64_t>& values,
                     TableReadEnd& end) {
  Field field;
  bool last = false;
  bool atEnd = false;
  std::string error;
  const std::uint64_t most = header.columns + (header.rowNames ? 0 : 1);
  std::vector<Field> fields;
  std::uint64_t column = 0;
  for (;;) {
    // Column 1 may hold row names, of any length; columns 2 on, up to the
    // most fields the record may have, hold scores whatever the shape.
    reader.LimitField(column > 0 && column < most);
    if (!reader.NextField(field, last, atEnd, error)) {
      reader.LimitField(false);
      if (column >= most && (reader.metReadFailure() || error == kLongField)) {
        // A field beyond the most the record may have: too many fields,
        // whatever follows.
        end = FieldCount(reader.recordLine(), header.columns, column, true);
      } else if (error == kLongField && !reader.metReadFailure()) {
        // (The item the column holds is settled by the record's end.)
        end = Malformed(field.line, "column " + std::to_string(column + 1) + ": invalid value " +
                                        LongValue(field));
      } else {
        end = FieldNotRead(reader, atEnd, column == 0, field, error);
      }
      return false;
    }
    ++column;
    if (column <= most) {
      fields.push_back(field);
    }
    if (last) {
      break;
    }
  }
  reader.LimitField(false);
  if (column == header.columns + 1 && !header.rowNames) {
    header.columns = column;
    header.rowNames = true;
  }
  if (column != header.columns) {
    end = FieldCount(reader.recordLine(), header.columns, column, false);
    return false;
  }
  values.assign(names.size(), kMissingScore);
  for (std::uint64_t c = header.rowNames ? 2 : 1; c <= column; ++c) {
    std::size_t item = 0;
    std::int64_t value = 0;
    if (!FieldScore(header, names, c, fields[c - 1], rules, item, value, end)) {
      return false;
    }
    values[item] = value;
  }
  header.lineEnds = reader.lineEnds();
  return true;
}

// The record pass: every later record one case into `builder`, to the end
// of the table; `cases` counts them.  Ordinal values are coded by `coder`
// (made here when null).
template <class Reader>
TableReadEnd ReadRecords(Reader& reader, const TableHeader& header,
                         const std::vector<std::string>& names, const ValueRules& rules,
                         CaseSink& builder, const std::function<void()>& progress,
                         std::uint64_t& cases, ValueCoder* coder = nullptr) {
  std::unique_ptr<ValueCoder> own;
  if (rules.ordinal && coder == nullptr) {
    own = std::make_unique<ValueCoder>(rules, ValueCoder::kFieldsTable);
    coder = own.get();
  }
  Field field;
  bool last = false;
  bool atEnd = false;
  std::string error;
  const std::uint64_t columns = header.columns;
  std::vector<std::uint8_t> row(names.size(), kMissingValue);
  TableReadEnd fault;
  const auto add = [&]() {
    if (cases == kMaximumCases) {
      fault = Ended(TableReadEnd::Kind::TooManyCases);
      return false;
    }
    if (!builder.AddCase(row.data(), static_cast<std::uint32_t>(row.size()))) {
      fault = Ended(TableReadEnd::Kind::OutOfMemory);
      return false;
    }
    ++cases;
    if ((cases & 4095) == 0 && progress) {
      progress();
    }
    return true;
  };
  for (;;) {
    while (reader.PlainRecord(columns, header.rowNames, row.data(), coder)) {
      if (!add()) {
        return fault;
      }
    }
    std::uint64_t column = 0;
    for (;;) {
      // Score columns are read only so far (a longer field is no score).
      reader.LimitField(!(header.rowNames && column == 0) && column < columns);
      if (!reader.NextField(field, last, atEnd, error)) {
        if (error == kLongField && !reader.metReadFailure()) {
          return Malformed(field.line,
                           Place(column + 1, names[column - (header.rowNames ? 1 : 0)]) +
                               ": invalid value " + LongValue(field));
        }
        return FieldNotRead(reader, atEnd, column == 0, field, error);
      }
      ++column;
      if (column > columns) {
        // Count the rest of the record for the message.
        reader.LimitField(false);
        while (!last && reader.NextField(field, last, atEnd, error)) {
          ++column;
        }
        return FieldCount(reader.recordLine(), columns, column, !last);
      }
      if (!(header.rowNames && column == 1)) {
        std::size_t item = 0;
        std::int64_t value = 0;
        if (!FieldScore(header, names, column, field, rules, item, value, fault)) {
          return fault;
        }
        row[item] = value == kMissingScore ? kMissingValue
                    : rules.ordinal        ? coder->Code(static_cast<std::uint32_t>(item), value)
                                           : static_cast<std::uint8_t>(value);
      }
      if (last) {
        break;
      }
    }
    if (column < columns) {
      return FieldCount(reader.recordLine(), columns, column, false);
    }
    if (!add()) {
      return fault;
    }
  }
}

}  // namespace

TableReadEnd ReadTable(DataSource& source, char separator, CaseSink& builder,
                       std::vector<std::string>& names, const std::function<void()>& progress,
                       const ValueRules& rules) {
  RecordReader<DataSource> reader(source, separator, rules);
  TableHeader header;
  TableReadEnd end;
  std::vector<std::int64_t> values;
  if (!ReadHeader(reader, names, header, end, nullptr) ||
      !ReadFirstRecord(reader, header, names, rules, values, end)) {
    return end;
  }
  ValueCoder coder(rules, ValueCoder::kFieldsTable);
  std::vector<std::uint8_t> first;
  CaseOfValues(values, rules, &coder, first);
  if (!builder.AddCase(first.data(), static_cast<std::uint32_t>(first.size()))) {
    return Ended(TableReadEnd::Kind::OutOfMemory);
  }
  std::uint64_t cases = 1;
  return ReadRecords(reader, header, names, rules, builder, progress, cases, &coder);
}

bool ReadTableStart(DataSource& source, char separator, std::vector<std::string>& names,
                    TableHeader& header, std::vector<std::int64_t>& first, TableReadEnd& end,
                    const DigitsDataLimits* limits, const ValueRules& rules) {
  RecordReader<DataSource> reader(source, separator, rules);
  if (!ReadHeader(reader, names, header, end, limits)) {
    return false;
  }
  return ReadFirstRecord(reader, header, names, rules, first, end);
}

namespace {

// Whether the bytes [begin, end), the start of the data (`whole`: all of
// them), read as a table with `separator`: a header of two names or more
// and records without a fault, at least one (a record cut by the end of
// the bytes counts as read).
bool ReadsAsTable(const unsigned char* begin, const unsigned char* end, bool whole, char separator,
                  const ValueRules& rules) {
  MemorySource source(begin, end, !whole);
  RecordReader<MemorySource> reader(source, separator, rules);
  std::vector<std::string> names;
  TableHeader header;
  TableReadEnd read;
  std::vector<std::int64_t> first;
  if (!ReadHeader(reader, names, header, read, nullptr) || names.size() < 2 ||
      !ReadFirstRecord(reader, header, names, rules, first, read)) {
    return false;
  }
  DiscardedCases scratch;
  std::uint64_t cases = 0;
  const TableReadEnd rest = ReadRecords(reader, header, names, rules, scratch, {}, cases);
  return rest.kind == TableReadEnd::Kind::Done || rest.kind == TableReadEnd::Kind::ReadFailed;
}

// Whether the first line of [begin, end) is two or more quoted names with
// a blank between each, as R's write.table writes its header by default.
bool BlankSeparatedQuotedNames(const unsigned char* begin, const unsigned char* end) {
  std::size_t names = 0;
  const unsigned char* at = begin;
  for (;;) {
    if (at == end || *at != '"') {
      return false;
    }
    ++at;
    while (at != end && *at != '"' && *at != '\r' && *at != '\n') {
      ++at;
    }
    if (at == end || *at != '"') {
      return false;
    }
    ++at;
    ++names;
    if (at == end || *at == '\r' || *at == '\n') {
      return names >= 2;
    }
    if (*at != ' ') {
      return false;
    }
    ++at;
  }
}

}  // namespace

TableGuess GuessTable(const unsigned char* begin, const unsigned char* end, bool whole,
                      const ValueRules& rules) {
  const ValueRules unrecorded = Unrecorded(rules);
  if (ReadsAsTable(begin, end, whole, '\t', unrecorded)) {
    return TableGuess::Tsv;
  }
  if (ReadsAsTable(begin, end, whole, ',', unrecorded)) {
    return TableGuess::Csv;
  }
  if (BlankSeparatedQuotedNames(begin, end)) {
    return TableGuess::BlankSeparated;
  }
  return TableGuess::None;
}

const char* const kBlankSeparatedHint =
    " (R's write.table output? Write it with write.csv(x, row.names = FALSE) or "
    "write.table(x, sep = \",\"), and read it with --input=csv)";

TableReadEnd ReadTableBlock(const unsigned char* begin, const unsigned char* end,
                            bool readFailedAtEnd, char separator, const TableHeader& header,
                            const std::vector<std::string>& names, CaseSink& builder,
                            std::uint64_t& cases, const ValueRules& rules) {
  MemorySource source(begin, end, readFailedAtEnd);
  RecordReader<MemorySource> reader(source, separator, rules);
  cases = 0;
  TableReadEnd read = ReadRecords(reader, header, names, rules, builder, {}, cases);
  read.lineEnds = reader.lineEnds();
  return read;
}

const unsigned char* LastRecordEnd(const unsigned char* begin, const unsigned char* end,
                                   char separator) {
  if (std::memchr(begin, '"', static_cast<std::size_t>(end - begin)) == nullptr) {
    return LastLineEnd(begin, end);  // no quotes: every line end ends a record
  }
  const auto sep = static_cast<unsigned char>(separator);
  const auto isBlank = [sep](unsigned char byte) {
    return byte == ' ' || (byte == '\t' && sep != '\t');
  };
  const unsigned char* lastEnd = begin;
  const unsigned char* at = begin;
  // At the start of a field.
  for (;;) {
    while (at < end && isBlank(*at)) {
      ++at;
    }
    if (at == end) {
      return lastEnd;
    }
    if (*at == '"') {
      // A quoted field, to its closing quote (a doubled quote goes on).
      ++at;
      for (;;) {
        const void* quote = std::memchr(at, '"', static_cast<std::size_t>(end - at));
        if (quote == nullptr) {
          return lastEnd;
        }
        at = static_cast<const unsigned char*>(quote) + 1;
        if (at == end) {
          return lastEnd;  // a doubled quote may follow
        }
        if (*at != '"') {
          break;
        }
        ++at;
      }
      while (at < end && isBlank(*at)) {
        ++at;
      }
      if (at == end) {
        return lastEnd;
      }
      if (*at != sep && *at != '\r' && *at != '\n') {
        return end;  // malformed: the reader stops there, inside this block
      }
    } else {
      while (at < end && *at != sep && *at != '\r' && *at != '\n') {
        ++at;
      }
      if (at == end) {
        return lastEnd;
      }
    }
    // At the separator or line end after a field (or at an empty line).
    if (*at == sep) {
      ++at;
      continue;
    }
    if (*at == '\r') {
      if (at + 1 == end) {
        return lastEnd;  // an LF may follow
      }
      at += at[1] == '\n' ? 2 : 1;
    } else {
      ++at;
    }
    lastEnd = at;
  }
}

}  // namespace fenwold
