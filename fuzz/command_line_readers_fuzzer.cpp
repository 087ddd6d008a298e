// SPDX-License-Identifier: MIT
// Fuzz target for the command line's data readers: ReadDigitsData and
// ReadTable (CSV and TSV) over a DataSource, and the streaming readers
// StreamDigits and StreamTable (blocks of 16 to 76 bytes, so that they end
// at every place, or of 32 to 512, so that long records lie whole in them, on one to four workers,
// with the smallest tiles).
//
// Input: the first byte picks the format (its value modulo 3: digits, csv,
// tsv) and the DataSource's block size (4 to 64 bytes, so that blocks end
// everywhere); the other bytes are the data file.  A hash of the input
// picks the value rules: --ordinal for one input in two, and for one in
// four --missing with a digit, -1 and 99.  The tests' fake system
// serves them from memory in reads of varying size, now and then
// interrupted (EINTR).  Each input is read four times, by each kind of reader
// once whole and once with the read failing (EIO) at a point chosen from
// the input.
//
// A reference reader here applies the documented rules of the command line
// to the bytes directly.  Digits: a UTF-8 byte order mark at the start is
// skipped; a Ctrl-Z ends the data; CR, CR LF and LF end lines; blanks are
// skipped and lines without items make no case; any byte other than a digit
// is an invalid item.  CSV and TSV: quoted fields with doubled quotes and
// line ends, records ending at LF, CR LF or CR, empty lines skipped, blanks
// (and, in CSV, tabs) around a field dropped; a header of unique non-empty
// names with an empty first name marking a column of row names; every
// record as many fields as the header; scores one or more digits with the
// value 0 or 1 and an optional point and zeros, or TRUE/FALSE in any case,
// missing values empty, NA, . or NaN.  With --ordinal a digit is a category
// and '.' a missing score; a table's value an integer with an optional sign
// and an optional point and zeros, below 2^63 in magnitude, or TRUE/FALSE;
// values named by --missing are missing, and without --ordinal a field of
// such a value is no invalid score.  Digits lines hold at most a limit of
// items (small for one input in eight): one more ends the read there.  When the read fails, the end
// of the data that the reader meets is a read failure, unless an error was already settled by the
// bytes before.
//
// Checked: the outcome, and its place (line, item and byte; line and, for an
// invalid score, the whole message); the source's error code; that nothing
// is read after the end or a failure; on success the number of cases and of
// items, every item's ones and scored cases, every pair's fourfold table
// (up to 64 items), the item names, and for digits the count and first line
// of the cases shorter than the longest and the items holding values 2-9
// (the first with its count, none with --ordinal).  With --ordinal, every
// item's categories and counts and every pair's R x C table, or for an item
// of more than 16 distinct values its count of them.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/bit_planes.hpp"
#include "engine/count_pairs.hpp"
#include "engine/pair_sums.hpp"
#include "platform/system.hpp"
#include "readers/data_source.hpp"
#include "readers/digits_data.hpp"
#include "readers/digits_stream.hpp"
#include "readers/record_windows.hpp"
#include "readers/score_values.hpp"
#include "readers/table_reader.hpp"
#include "readers/table_stream.hpp"
#include "support/category_tables.hpp"
#include "support/fake_system.hpp"

namespace {

constexpr std::size_t kNoFailure = static_cast<std::size_t>(-1);
constexpr std::int64_t kMissing = fenwold_test::kNoValue;
constexpr std::uint32_t kMostItemsForPairs = 64;

// The value rules of a run.
struct Values {
  bool ordinal = false;
  std::vector<std::int64_t> missing;

  bool IsMissing(std::int64_t value) const {
    return std::find(missing.begin(), missing.end(), value) != missing.end();
  }
};

enum class Format { Digits, Csv, Tsv };

const char* FormatName(Format format) {
  switch (format) {
    case Format::Digits:
      return "digits";
    case Format::Csv:
      return "csv";
    case Format::Tsv:
      return "tsv";
  }
  return "";
}

// What the rules make of the bytes.
struct Expected {
  enum class Kind { Done, Invalid, Malformed, ReadFailed, TooManyItems };
  Kind kind = Kind::Done;
  std::uint64_t line = 0;
  std::uint32_t item = 0;  // digits: the invalid item
  int byte = 0;            // digits: its byte
  std::string message;     // csv: the whole message, or its start (below)
  bool wholeMessage = false;
  std::vector<std::vector<std::int64_t>> cases;  // values, or kMissing
  std::vector<std::string> names;                // csv
  std::uint64_t shorter = 0;                     // digits
  std::uint64_t firstShorterLine = 0;
};

// The bytes the reader may see: the data up to the failure point, with the
// byte order mark skipped; `truncated` when a failed read ends them.
struct Bytes {
  const std::uint8_t* data = nullptr;
  std::size_t position = 0;
  std::size_t end = 0;
  bool truncated = false;

  int Peek() const { return position < end ? data[position] : -1; }
};

Bytes Available(const std::uint8_t* data, std::size_t size, std::size_t failAt) {
  Bytes bytes;
  bytes.data = data;
  bytes.end = std::min(size, failAt);
  bytes.truncated = failAt != kNoFailure;
  if (bytes.end >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
    bytes.position = 3;
  }
  return bytes;
}

Expected ReadDigitsReference(Bytes bytes, std::uint32_t maximumItems, const Values& values) {
  Expected expected;
  const std::uint8_t* controlZ = std::find(bytes.data + bytes.position, bytes.data + bytes.end,
                                           std::uint8_t{26});
  if (controlZ != bytes.data + bytes.end) {
    bytes.end = static_cast<std::size_t>(controlZ - bytes.data);
    bytes.truncated = false;  // the data end before the failed read
  }
  std::uint64_t line = 1;
  std::vector<std::uint64_t> caseLines;
  bool inCase = false;
  for (;;) {
    const int byte = bytes.Peek();
    if (byte < 0) {
      expected.kind = bytes.truncated ? Expected::Kind::ReadFailed : Expected::Kind::Done;
      break;
    }
    ++bytes.position;
    if (byte == '\r' || byte == '\n') {
      if (byte == '\r' && bytes.Peek() == '\n') {
        ++bytes.position;
      }
      ++line;
      inCase = false;
      continue;
    }
    if (byte == ' ') {
      continue;
    }
    if (!inCase) {
      expected.cases.emplace_back();
      caseLines.push_back(line);
      inCase = true;
    }
    std::vector<std::int64_t>& items = expected.cases.back();
    if (items.size() == maximumItems) {
      // One item more than a line may hold, whatever its byte.
      expected.kind = Expected::Kind::TooManyItems;
      expected.line = line;
      return expected;
    }
    if (byte == '.' && values.ordinal) {
      items.push_back(kMissing);
      continue;
    }
    if (byte < '0' || byte > '9') {
      expected.kind = Expected::Kind::Invalid;
      expected.line = line;
      expected.item = static_cast<std::uint32_t>(items.size() + 1);
      expected.byte = byte;
      return expected;
    }
    items.push_back(values.IsMissing(byte - '0') ? kMissing : byte - '0');
  }
  std::size_t longest = 0;
  for (const std::vector<std::int64_t>& items : expected.cases) {
    longest = std::max(longest, items.size());
  }
  for (std::size_t k = 0; k < expected.cases.size(); ++k) {
    if (expected.cases[k].size() < longest) {
      if (expected.shorter == 0) {
        expected.firstShorterLine = caseLines[k];
      }
      ++expected.shorter;
    }
  }
  return expected;
}

// The bytes of a text escaped as the messages show them.
std::string Escape(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\t') {
      shown += "\\t";
    } else if (byte == '\r') {
      shown += "\\r";
    } else if (byte == '\n') {
      shown += "\\n";
    } else if (byte == '\\' || byte == '\'') {
      shown += '\\';
      shown += c;
    } else if (byte >= 32 && byte < 127) {
      shown += c;
    } else {
      char code[8];
      static_cast<void>(std::snprintf(code, sizeof code, "\\x%02x", unsigned{byte}));
      shown += code;
    }
  }
  return shown;
}

// A text as the messages quote it: in single quotes, a text of more than 64
// bytes cut there with its length after the quotes.
std::string Shown(const std::string& text) {
  if (text.size() <= 64) {
    return "'" + Escape(text) + "'";
  }
  return "'" + Escape(text.substr(0, 64)) + "...' (" + std::to_string(text.size()) + " bytes)";
}

// The records of a table, one at a time.
class TableReference {
 public:
  TableReference(Bytes bytes, char separator) : bytes_(bytes), separator_(separator) {}

  struct Field {
    std::string text;
    bool quoted = false;
    std::uint64_t line = 0;
    bool last = false;
  };
  enum class Step { Field, NoMoreRecords, SyntaxError, ReadFailed };

  // The next field; at the start of a record the empty lines before it are
  // skipped first.
  Step Next(Field& field) {
    field = Field{};
    if (atRecordStart_) {
      while (IsLineEnd(bytes_.Peek())) {
        SkipLineEnd();
      }
      if (bytes_.Peek() < 0) {
        return bytes_.truncated ? Step::ReadFailed : Step::NoMoreRecords;
      }
      recordLine_ = line_;
      atRecordStart_ = false;
    }
    field.line = line_;
    SkipBlanks();
    if (bytes_.Peek() == '"') {
      field.quoted = true;
      ++bytes_.position;
      for (;;) {
        const int byte = bytes_.Peek();
        if (byte < 0) {
          return bytes_.truncated ? Step::ReadFailed : Step::SyntaxError;
        }
        ++bytes_.position;
        if (byte == '"') {
          if (bytes_.Peek() != '"') {
            break;
          }
          ++bytes_.position;
        } else if (byte == '\n' || (byte == '\r' && bytes_.Peek() != '\n')) {
          ++line_;
        }
        field.text.push_back(static_cast<char>(byte));
      }
      SkipBlanks();
    } else {
      for (int byte = bytes_.Peek(); byte >= 0 && byte != separator_ && !IsLineEnd(byte);
           byte = bytes_.Peek()) {
        field.text.push_back(static_cast<char>(byte));
        ++bytes_.position;
      }
      while (!field.text.empty() && IsBlank(static_cast<unsigned char>(field.text.back()))) {
        field.text.pop_back();
      }
    }
    const int byte = bytes_.Peek();
    if (byte == separator_) {
      ++bytes_.position;
      return Step::Field;
    }
    if (byte < 0) {
      if (bytes_.truncated) {
        return Step::ReadFailed;
      }
    } else if (IsLineEnd(byte)) {
      SkipLineEnd();
    } else {
      return Step::SyntaxError;  // a byte after the closing quote
    }
    field.last = true;
    atRecordStart_ = true;
    return Step::Field;
  }

  std::uint64_t recordLine() const { return recordLine_; }

 private:
  static bool IsLineEnd(int byte) { return byte == '\r' || byte == '\n'; }
  bool IsBlank(int byte) const { return byte == ' ' || (byte == '\t' && separator_ != '\t'); }
  void SkipBlanks() {
    while (IsBlank(bytes_.Peek())) {
      ++bytes_.position;
    }
  }
  void SkipLineEnd() {
    const int byte = bytes_.Peek();
    ++bytes_.position;
    if (byte == '\r' && bytes_.Peek() == '\n') {
      ++bytes_.position;
    }
    ++line_;
  }

  Bytes bytes_;
  char separator_;
  std::uint64_t line_ = 1;
  std::uint64_t recordLine_ = 1;
  bool atRecordStart_ = true;
};

// An integer: an optional sign, digits, and an optional point with one or
// more zeros, its magnitude below 2^63; `sign` whether it has one.
bool IntegerOf(const std::string& text, std::int64_t& value, bool& sign) {
  std::size_t at = 0;
  sign = !text.empty() && (text[0] == '+' || text[0] == '-');
  at += sign ? 1 : 0;
  const std::size_t digits = text.find_first_not_of("0123456789", at);
  const std::string integer = text.substr(at, digits == std::string::npos ? digits : digits - at);
  if (integer.empty()) {
    return false;
  }
  if (digits != std::string::npos) {
    const std::string fraction = text.substr(digits);
    if (fraction.size() < 2 || fraction[0] != '.' ||
        fraction.find_first_not_of('0', 1) != std::string::npos) {
      return false;
    }
  }
  const std::size_t first = integer.find_first_not_of('0');
  const std::string significant = first == std::string::npos ? "0" : integer.substr(first);
  // Below 2^63: fewer than 19 digits, or 19 up to 9223372036854775807.
  if (significant.size() > 19 ||
      (significant.size() == 19 && significant > "9223372036854775807")) {
    return false;
  }
  const auto magnitude = static_cast<std::int64_t>(std::stoull(significant));
  value = sign && text[0] == '-' ? -magnitude : magnitude;
  return true;
}

// The value of a field's text, kMissing, or false for an invalid one.
bool ValueOf(const std::string& field, const Values& values, std::int64_t& value) {
  // Blanks and tabs around the score, inside its quotes too, are ignored.
  std::string text = field;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.pop_back();
  }
  std::size_t lead = 0;
  while (lead < text.size() && (text[lead] == ' ' || text[lead] == '\t')) {
    ++lead;
  }
  text.erase(0, lead);
  if (text.empty() || text == "NA" || text == "." || text == "NaN") {
    value = kMissing;
    return true;
  }
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  bool sign = false;
  if (lower == "true" || lower == "false") {
    value = lower == "true" ? 1 : 0;
  } else if (!IntegerOf(text, value, sign)) {
    return false;
  }
  if (values.IsMissing(value)) {
    value = kMissing;
    return true;
  }
  // 0/1 scores: no sign, no other value.
  return values.ordinal || (!sign && (value == 0 || value == 1));
}

Expected ReadTableReference(const Bytes& bytes, char separator, const Values& values) {
  Expected expected;
  TableReference reader(bytes, separator);
  TableReference::Field field;
  using Step = TableReference::Step;
  const auto fault = [&expected](std::uint64_t line, std::string message, bool whole) {
    expected.kind = Expected::Kind::Malformed;
    expected.line = line;
    expected.message = std::move(message);
    expected.wholeMessage = whole;
    return expected;
  };
  const auto stepFault = [&](Step step) {
    if (step == Step::ReadFailed) {
      expected.kind = Expected::Kind::ReadFailed;
      return expected;
    }
    return fault(field.line, "", false);
  };

  // The header.
  bool rowNames = false;
  std::size_t columns = 0;
  for (;;) {
    const Step step = reader.Next(field);
    if (step == Step::NoMoreRecords) {
      return expected;
    }
    // A NUL byte in a name is refused where it stands, whatever follows.
    if (step != Step::NoMoreRecords && field.text.find('\0') != std::string::npos) {
      return fault(field.line,
                   "column " + std::to_string(columns + 1) + ": an item name holds a NUL byte",
                   true);
    }
    if (step != Step::Field) {
      return stepFault(step);
    }
    ++columns;
    const std::string column = "column " + std::to_string(columns) + ": ";
    if (columns == 1 && field.text.empty() && !field.last) {
      rowNames = true;
    } else if (field.text.empty()) {
      return fault(field.line, column + "empty item name", true);
    } else if (std::find(expected.names.begin(), expected.names.end(), field.text) !=
               expected.names.end()) {
      // (A hint may follow when every name is a score.)
      return fault(field.line, column + "duplicate item name " + Shown(field.text), false);
    } else {
      expected.names.push_back(field.text);
    }
    if (field.last) {
      break;
    }
  }

  // The first record settles the shape: one field more than the header
  // without row names makes column 1 row names (R's write.table).
  const std::size_t headerColumns = columns;
  const std::string fieldCount = "expected " + std::to_string(headerColumns) + " fields, found ";
  const std::size_t most = columns + (rowNames ? 0 : 1);
  std::vector<TableReference::Field> first;
  for (;;) {
    const Step step = reader.Next(field);
    if (step == Step::NoMoreRecords) {
      return expected;
    }
    if (step != Step::Field) {
      if (step == Step::ReadFailed && first.size() >= most) {
        return fault(reader.recordLine(), fieldCount, false);  // too many, whatever follows
      }
      return stepFault(step);
    }
    first.push_back(field);
    if (field.last) {
      break;
    }
  }
  if (first.size() == columns + 1 && !rowNames) {
    rowNames = true;
    ++columns;
  }
  if (first.size() != columns) {
    return fault(reader.recordLine(), fieldCount + std::to_string(first.size()), true);
  }

  // The cases, the first one's fields already read.
  const std::string shapeCount = "expected " + std::to_string(columns) + " fields, found ";
  for (bool firstRecord = true;; firstRecord = false) {
    std::vector<std::int64_t> record;
    std::size_t column = 0;
    for (;;) {
      if (firstRecord) {
        field = first[column];
      } else {
        const Step step = reader.Next(field);
        if (step == Step::NoMoreRecords) {
          return expected;
        }
        if (step != Step::Field) {
          return stepFault(step);
        }
      }
      ++column;
      if (column > columns) {
        return fault(reader.recordLine(), shapeCount, false);
      }
      if (!(rowNames && column == 1)) {
        std::int64_t value = 0;
        if (!ValueOf(field.text, values, value)) {
          const std::string& name = expected.names[record.size()];
          return fault(field.line,
                       "column " + std::to_string(column) + ", item " + Shown(name) +
                           ": invalid value " + Shown(field.text),
                       true);
        }
        record.push_back(value);
      }
      if (field.last) {
        break;
      }
    }
    if (column < columns) {
      return fault(reader.recordLine(), shapeCount + std::to_string(column), true);
    }
    expected.cases.push_back(record);
  }
}

std::string Printable(const std::uint8_t* data, std::size_t size) {
  std::string shown;
  char escaped[8];
  for (std::size_t k = 0; k < size; ++k) {
    if (data[k] >= 32 && data[k] < 127 && data[k] != '\\') {
      shown.push_back(static_cast<char>(data[k]));
    } else {
      static_cast<void>(std::snprintf(escaped, sizeof escaped, "\\x%02X", data[k]));
      shown += escaped;
    }
  }
  return shown;
}

struct Run {
  Format format;
  std::size_t blockSize;
  std::size_t failAt;
  const std::uint8_t* data;
  std::size_t size;
  std::uint32_t maximumItems;  // of a digits line
  std::size_t streamBlockBytes;
  Values values;
};

[[noreturn]] void Fail(const Run& run, const std::string& what) {
  static_cast<void>(
      std::fprintf(stderr, "command_line_readers_fuzzer (%s%s%s, block %zu, %s): %s\ndata \"%s\"\n",
                   FormatName(run.format), run.values.ordinal ? ", --ordinal" : "",
                   run.values.missing.empty() ? "" : ", --missing", run.blockSize,
                   run.failAt == kNoFailure ? "no failure"
                                            : ("failing at " + std::to_string(run.failAt)).c_str(),
                   what.c_str(), Printable(run.data, run.size).c_str()));
  std::abort();
}

// The tables against the expected cases: counts per item and per pair.
void CompareTables(const Run& run, const fenwold::PairTables& tables, const Expected& expected,
                   std::uint32_t items) {
  if (tables.cases != expected.cases.size()) {
    Fail(run, "cases " + std::to_string(tables.cases) + ", expected " +
                  std::to_string(expected.cases.size()));
  }
  if (expected.cases.empty()) {
    return;
  }
  if (tables.items != items) {
    Fail(run, "items " + std::to_string(tables.items) + ", expected " + std::to_string(items));
  }
  const auto value = [&expected](std::size_t c, std::uint32_t i) -> std::int64_t {
    return i < expected.cases[c].size() ? expected.cases[c][i] : kMissing;
  };
  const auto score = [](std::int64_t v) { return v == 0 || v == 1; };
  for (std::uint32_t i = 0; i < items; ++i) {
    std::uint64_t ones = 0;
    std::uint64_t scored = 0;
    for (std::size_t c = 0; c < expected.cases.size(); ++c) {
      if (score(value(c, i))) {
        ++scored;
        ones += static_cast<std::uint64_t>(value(c, i));
      }
    }
    if (tables.ones[i] != ones || tables.scored[i] != scored) {
      Fail(run, "item " + std::to_string(i + 1) + ": ones " + std::to_string(tables.ones[i]) +
                    " of " + std::to_string(tables.scored[i]) + ", expected " +
                    std::to_string(ones) + " of " + std::to_string(scored));
    }
  }
  if (items < 2 || items > kMostItemsForPairs) {
    return;
  }
  const fenwold::ContingencyTables& counts = tables.counts;
  for (std::uint32_t i = 0; i < items; ++i) {
    for (std::uint32_t j = i + 1; j < items; ++j) {
      std::uint32_t table[2][2] = {{0, 0}, {0, 0}};
      for (std::size_t c = 0; c < expected.cases.size(); ++c) {
        const std::int64_t first = value(c, i);
        const std::int64_t second = value(c, j);
        if (score(first) && score(second)) {
          ++table[first][second];
        }
      }
      const fenwold::PairCounts got =
          fenwold::FourfoldOf(counts.table(fenwold::PairIndex(i, j, items)));
      if (got.count00 != table[0][0] || got.count01 != table[0][1] || got.count10 != table[1][0] ||
          got.count11 != table[1][1]) {
        Fail(run, "the table of items " + std::to_string(i + 1) + " and " + std::to_string(j + 1) +
                      " differs");
      }
    }
  }
}

// Ordinal values: every item's categories and pair's table against those
// counted from the values, or for an item of more than 16 distinct values
// (whose first 16 met are coded) its count of them.
void CompareCategories(const Run& run, const fenwold::PairTables& tables,
                       const fenwold::CategoryCodes& codes, const Expected& expected,
                       std::uint32_t items) {
  if (tables.cases != expected.cases.size()) {
    Fail(run, "cases " + std::to_string(tables.cases) + ", expected " +
                  std::to_string(expected.cases.size()));
  }
  bool overflow = false;
  for (std::uint32_t k = 0; k < items; ++k) {
    std::vector<std::int64_t> distinct;
    for (const std::vector<std::int64_t>& values : expected.cases) {
      if (k < values.size() && values[k] != kMissing) {
        distinct.push_back(values[k]);
      }
    }
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    const bool over = distinct.size() > fenwold::kMaximumCategories;
    if (codes.overflowed(k) != over || (over && codes.distinct(k) != distinct.size())) {
      Fail(run, "item " + std::to_string(k + 1) + ": " + std::to_string(codes.distinct(k)) +
                    " distinct values counted, expected " + std::to_string(distinct.size()));
    }
    overflow = overflow || over;
  }
  if (overflow || expected.cases.empty() || items > kMostItemsForPairs) {
    return;
  }
  const std::string got = fenwold_test::CategoryTablesText(tables);
  const std::string want = fenwold_test::ExpectedCategoryTablesText(expected.cases, items);
  if (got != want) {
    Fail(run, "the categories' tables differ:\n" + got + "expected\n" + want);
  }
}

// The planes' totals and pair tables, as the streaming readers give them.
fenwold::PairTables TablesOf(const Run& run, const fenwold::BitPlanes& planes) {
  fenwold::PairTables tables;
  tables.items = planes.items();
  tables.cases = planes.cases();
  for (std::uint32_t k = 0; k < planes.items(); ++k) {
    tables.ones.push_back(planes.ones(k));
    tables.scored.push_back(planes.scored(k));
  }
  if (planes.items() <= kMostItemsForPairs &&
      !fenwold::CountAllPairs(planes, planes.items(), 1, tables.counts)) {
    Fail(run, "CountAllPairs failed");
  }
  return tables;
}

// The data file as the reader sees it, through the tests' fake system: the
// bytes in reads of varying size (from the seed), every `interruptEvery`-th
// read interrupted, and from byte `failAt` on a read error.  With
// `streamWorkers` the streaming readers read it on that many workers, in
// the run's stream blocks and the smallest tiles; else the single-pass
// readers.
void ReadAndCheck(const Run& run, unsigned seed, unsigned interruptEvery, unsigned streamWorkers) {
  fenwold_test::FakeSystem system;
  fenwold_test::FakeSystem::File file;
  file.content.assign(reinterpret_cast<const char*>(run.data), run.size);
  file.readSize = [seed](std::size_t read) {
    static constexpr std::size_t kChunks[] = {1, 2, 3, 5, 7, 64, 4096};
    const unsigned step = seed + static_cast<unsigned>(read) * 5u;
    return kChunks[step % (sizeof kChunks / sizeof kChunks[0])];
  };
  file.interruptEvery = interruptEvery;
  file.failAfter = run.failAt == kNoFailure ? fenwold_test::kUnlimited : run.failAt;
  // One streamed read in two knows the file's size, and its blocks are read
  // by the workers at positions (the path of a regular file).
  file.sizeKnown = (seed >> 7) % 2 == 0;
  system.files["data"] = file;
  fenwold::ReplaceSystem(&system);
  const int descriptor = system.Open("data", O_RDONLY, 0);
  fenwold::DataSource source(descriptor, run.format == Format::Digits, run.blockSize);
  fenwold::PlaneBuilder builder;
  // Ordinal values: the single pass's coded cases, or the streamed ones'
  // codes.
  fenwold_test::CodedCases coded;
  fenwold::CategoryCodes streamCodes;
  fenwold::ValueRules rules;
  rules.ordinal = run.values.ordinal;
  rules.missing = run.values.missing;
  if (rules.ordinal) {
    rules.codes = streamWorkers == 0 ? &coded.codes() : &streamCodes;
  }
  fenwold::CaseSink& sink = rules.ordinal ? coded.sink() : builder;
  const fenwold::CategoryCodes* sinkCodes = rules.ordinal ? &streamCodes : nullptr;
  const Bytes bytes = Available(run.data, run.size, run.failAt);
  Expected expected;
  Expected::Kind kind = Expected::Kind::Done;
  std::vector<std::string> names;
  std::uint64_t line = 0;
  std::string message;
  fenwold::DigitsDataEnd digits;
  fenwold::PairTables tables;
  bool failed = false;
  int error = 0;
  fenwold::StreamSettings settings;
  settings.workers = streamWorkers;
  settings.blockBytes = run.streamBlockBytes;
  settings.fileFeedWorkers = 1;
  settings.tileBytes = 1;
  if (run.format == Format::Digits) {
    fenwold::DigitsDataLimits limits;
    limits.maximumItems = run.maximumItems;
    if (streamWorkers == 0) {
      digits = fenwold::ReadDigitsData(source, sink, {}, limits, rules);
      failed = source.failed();
      error = source.error();
    } else {
      fenwold::CountingSinks sinks(settings.tileBytes, {}, sinkCodes);
      const fenwold::DigitsStreamEnd streamed = fenwold::StreamDigits(descriptor, settings, limits,
                                                                      sinks, {}, rules);
      if (streamed.data.read.kind == fenwold::DigitsReadEnd::Kind::Done &&
          !streamed.data.outOfMemory && !sinks.Merge(tables)) {
        Fail(run, "the tables could not be merged");
      }
      digits = streamed.data;
      error = streamed.error;
      failed = error != 0;
    }
    expected = ReadDigitsReference(bytes, run.maximumItems, run.values);
    using DigitsKind = fenwold::DigitsReadEnd::Kind;
    if ((digits.read.kind == DigitsKind::Stopped && !digits.tooManyItems) || digits.outOfMemory ||
        digits.tooManyCases) {
      Fail(run, "the reading stopped");
    }
    // A line of too many items settles the outcome there, whatever follows.
    kind = digits.tooManyItems                       ? Expected::Kind::TooManyItems
           : digits.read.kind == DigitsKind::Done    ? Expected::Kind::Done
           : digits.read.kind == DigitsKind::Invalid ? Expected::Kind::Invalid
                                                     : Expected::Kind::ReadFailed;
    line = digits.tooManyItems ? digits.tooManyItemsLine : digits.read.line;
  } else {
    const char separator = run.format == Format::Csv ? ',' : '\t';
    fenwold::TableReadEnd end;
    if (streamWorkers == 0) {
      end = fenwold::ReadTable(source, separator, sink, names, {}, rules);
      failed = source.failed();
      error = source.error();
    } else {
      fenwold::CountingSinks sinks(settings.tileBytes, {}, sinkCodes);
      const fenwold::TableStreamEnd streamed = fenwold::StreamTable(descriptor, separator, settings,
                                                                    {}, names, sinks, {}, rules);
      if (streamed.end.kind == fenwold::TableReadEnd::Kind::Done && !sinks.Merge(tables)) {
        Fail(run, "the tables could not be merged");
      }
      end = streamed.end;
      error = streamed.error;
      failed = error != 0;
    }
    expected = ReadTableReference(bytes, separator, run.values);
    using TableKind = fenwold::TableReadEnd::Kind;
    if (end.kind == TableKind::OutOfMemory || end.kind == TableKind::TooManyCases) {
      Fail(run, "the reading stopped");
    }
    kind = end.kind == TableKind::Done        ? Expected::Kind::Done
           : end.kind == TableKind::Malformed ? Expected::Kind::Malformed
                                              : Expected::Kind::ReadFailed;
    line = end.line;
    message = end.message;
  }
  static_cast<void>(system.Close(descriptor));
  fenwold::ReplaceSystem(nullptr);

  static const char* const kKinds[] = {"done", "invalid value", "malformed", "read failure",
                                       "too many items"};
  if (kind != expected.kind) {
    Fail(run, std::string("outcome ") + kKinds[static_cast<int>(kind)] + " (line " +
                  std::to_string(line) + ": " + message + "), expected " +
                  kKinds[static_cast<int>(expected.kind)] + " (line " +
                  std::to_string(expected.line) + ": " + expected.message + ")");
  }
  if (system.readsAfterEnd != 0) {
    Fail(run, "a read after the end of the data or a failed read");
  }
  if (kind == Expected::Kind::TooManyItems && line != expected.line) {
    Fail(run, "too many items at line " + std::to_string(line) + ", expected line " +
                  std::to_string(expected.line));
  }
  if (failed != (kind == Expected::Kind::ReadFailed) && kind != Expected::Kind::Invalid &&
      kind != Expected::Kind::Malformed && kind != Expected::Kind::TooManyItems) {
    Fail(run, "failed() disagrees with the outcome");
  }
  if (kind == Expected::Kind::ReadFailed && error != EIO) {
    Fail(run, "the error code is " + std::to_string(error));
  }
  if (kind == Expected::Kind::Invalid &&
      (digits.read.line != expected.line || digits.read.item != expected.item ||
       digits.read.byte != expected.byte)) {
    Fail(run, "invalid item " + std::to_string(digits.read.item) + " byte " +
                  std::to_string(digits.read.byte) + " at line " +
                  std::to_string(digits.read.line) + ", expected item " +
                  std::to_string(expected.item) + " byte " + std::to_string(expected.byte) +
                  " at line " + std::to_string(expected.line));
  }
  if (kind == Expected::Kind::Malformed &&
      (line != expected.line || (expected.wholeMessage ? message != expected.message
                                                       : message.compare(0, expected.message.size(),
                                                                         expected.message) != 0))) {
    Fail(run, "malformed at line " + std::to_string(line) + ": " + message + "\nexpected line " +
                  std::to_string(expected.line) + ": " + expected.message +
                  (expected.wholeMessage ? "" : "..."));
  }
  if (kind != Expected::Kind::Done) {
    return;
  }
  if (streamWorkers == 0 && rules.ordinal) {
    if (!coded.Merge(tables)) {
      Fail(run, "the tables could not be merged");
    }
  } else if (streamWorkers == 0) {
    fenwold::BitPlanes planes;
    if (!builder.Finish(planes)) {
      Fail(run, "Finish failed");
    }
    tables = TablesOf(run, planes);
  }
  std::uint32_t items = 0;
  if (run.format == Format::Digits) {
    for (const std::vector<std::int64_t>& values : expected.cases) {
      items = std::max(items, static_cast<std::uint32_t>(values.size()));
    }
    if (digits.longest != items || digits.shorter != expected.shorter ||
        digits.firstShorterLine != expected.firstShorterLine) {
      Fail(run, "longest " + std::to_string(digits.longest) + ", " +
                    std::to_string(digits.shorter) + " shorter from line " +
                    std::to_string(digits.firstShorterLine) + "; expected " +
                    std::to_string(items) + ", " + std::to_string(expected.shorter) +
                    " from line " + std::to_string(expected.firstShorterLine));
    }
    // Values 2 to 9 (not named missing): the items holding any, the first
    // and its count; none with --ordinal, where they are categories.
    std::vector<std::uint64_t> ordinal(items, 0);
    for (const std::vector<std::int64_t>& values : expected.cases) {
      for (std::size_t k = 0; k < values.size() && !rules.ordinal; ++k) {
        ordinal[k] += values[k] >= 2 && values[k] <= 9 ? 1 : 0;
      }
    }
    std::uint32_t holding = 0;
    std::uint32_t first = 0;
    for (std::uint32_t k = 0; k < items; ++k) {
      if (ordinal[k] != 0 && holding++ == 0) {
        first = k + 1;
      }
    }
    if (digits.ordinalItems != holding || digits.firstOrdinalItem != first ||
        (first != 0 && digits.firstOrdinalCount != ordinal[first - 1])) {
      Fail(run, "values 2-9 in " + std::to_string(digits.ordinalItems) + " items, first " +
                    std::to_string(digits.firstOrdinalItem) + "; expected " +
                    std::to_string(holding) + ", first " + std::to_string(first));
    }
  } else {
    if (names != expected.names) {
      Fail(run, "the item names differ");
    }
    items = static_cast<std::uint32_t>(names.size());
  }
  if (rules.ordinal) {
    CompareCategories(run, tables, *rules.codes, expected, items);
  } else {
    CompareTables(run, tables, expected, items);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const unsigned choice = data[0];
  // A seed for the read sizes, the failure point and the limit of items
  // from the bytes.
  unsigned hash = 2166136261u;
  for (std::size_t k = 0; k < size; ++k) {
    hash = (hash ^ data[k]) * 16777619u;
  }
  // One input in eight gets a small limit of items a line, so that wide
  // lines meet it in the byte loop and in the reader's fast path alike.
  const std::uint32_t maximumItems = (hash >> 12) % 8 == 0
                                         ? 1 + (hash >> 15) % 48
                                         : fenwold::DigitsDataLimits().maximumItems;
  // The streaming readers' blocks: 16 to 76 bytes, or for one input in two
  // 32 to 512, so that records of 64 bytes and more lie whole in a block
  // (where CSV and TSV records are scanned a vector at a time); the record
  // scanner is the vector one (where the processor has it) or the portable
  // one, one input in two each.
  const std::size_t blockSize = 4 + (choice / 3) % 61;
  const std::size_t streamBlockBytes = (hash >> 25) % 2 == 0 ? blockSize + 12 : blockSize * 8;
  fenwold::UsePortableRecordScan((hash >> 26) % 2 == 0);
  // The value rules: --ordinal for one input in two, --missing for one in
  // four (a digit, -1 and 99).
  Values values;
  values.ordinal = (hash >> 27) % 2 == 0;
  if ((hash >> 28) % 4 == 0) {
    values.missing = {static_cast<std::int64_t>((hash >> 29) % 8), -1, 99};
  }
  Run run{static_cast<Format>(choice % 3),
          blockSize,
          kNoFailure,
          data + 1,
          size - 1,
          maximumItems,
          streamBlockBytes,
          values};
  const unsigned workers = 1 + (hash >> 20) % 4;
  ReadAndCheck(run, hash, hash % 4 == 0 ? 3 + hash % 5 : 0, 0);
  ReadAndCheck(run, hash >> 1, hash % 5 == 0 ? 2 + hash % 3 : 0, workers);
  run.failAt = (hash >> 8) % (run.size + 1);
  ReadAndCheck(run, hash >> 3, (hash >> 4) % 3 == 0 ? 2 + (hash >> 6) % 4 : 0, 0);
  ReadAndCheck(run, hash >> 5, 0, workers);
  return 0;
}
