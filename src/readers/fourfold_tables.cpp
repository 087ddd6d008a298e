// SPDX-License-Identifier: MIT
#include "readers/fourfold_tables.hpp"

#include <cstring>

#include "readers/escaped_text.hpp"

namespace fenwold {
namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

constexpr std::size_t kLongestLine = std::size_t{1} << 16;

// One count: digits only, at most 4294967295.
bool ParseCount(const std::string& field, std::uint32_t& count, std::string& message) {
  const bool digits = !field.empty() && field.find_first_not_of("0123456789") == std::string::npos;
  if (!digits) {
    // A minus sign before digits is a negative count unless they are all
    // zeros ("-0" is no negative number, only not a count).
    const bool negative = field.size() > 1 && field[0] == '-' &&
                          field.find_first_not_of("0123456789", 1) == std::string::npos &&
                          field.find_first_not_of('0', 1) != std::string::npos;
    message = negative ? "count " + QuotedText(field) + " is negative"
                       : "invalid count " + QuotedText(field);
    return false;
  }
  std::uint64_t value = 0;
  for (const char c : field) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFu) {
      message = "count " + QuotedText(field) + " is larger than 4294967295";
      return false;
    }
  }
  count = static_cast<std::uint32_t>(value);
  return true;
}

// The fields of a line's text: false with `message` for an empty field;
// `skip` for a line with no table.
bool SplitFields(const std::string& text, std::vector<std::string>& fields, bool& skip,
                 std::string& message) {
  std::size_t at = 0;
  const std::size_t end = text.size();
  while (at < end && Blank(text[at])) {
    ++at;
  }
  skip = at == end || text[at] == '#';
  if (skip) {
    return true;
  }
  fields.clear();
  for (;;) {
    const std::size_t start = at;
    while (at < end && !Blank(text[at]) && text[at] != ',') {
      ++at;
    }
    if (at == start) {
      message = "an empty field";
      return false;
    }
    fields.push_back(text.substr(start, at - start));
    while (at < end && Blank(text[at])) {
      ++at;
    }
    if (at == end) {
      return true;
    }
    if (text[at] == ',') {
      ++at;
      while (at < end && Blank(text[at])) {
        ++at;
      }
      if (at == end) {
        message = "an empty field";
        return false;
      }
    }
  }
}

// The rows or columns of a table: digits, 2 to kMaximumCategories.
bool ParseSize(const std::string& field, const char* what, std::uint32_t& size,
               std::string& message) {
  std::uint32_t value = 0;
  std::string unused;
  if (!ParseCount(field, value, unused) || value < 2 || value > kMaximumCategories) {
    message = std::string("invalid number of ") + what + " " + QuotedText(field) + " (2 to " +
              std::to_string(kMaximumCategories) + ")";
    return false;
  }
  size = value;
  return true;
}

}  // namespace

bool ParseTableLine(const std::string& text, PairCounts& table, bool& skip, std::string& message) {
  std::vector<std::string> fields;
  if (!SplitFields(text, fields, skip, message)) {
    return false;
  }
  if (skip) {
    return true;
  }
  if (fields.size() != 4) {
    message = "expected 4 counts (n00 n01 n10 n11), found " + std::to_string(fields.size());
    return false;
  }
  std::uint32_t* cells[] = {&table.count00, &table.count01, &table.count10, &table.count11};
  for (std::size_t f = 0; f < 4; ++f) {
    if (!ParseCount(fields[f], *cells[f], message)) {
      return false;
    }
  }
  return true;
}

bool ParseSizedTableLine(const std::string& text, std::uint32_t& rows, std::uint32_t& columns,
                         std::vector<std::uint32_t>& cells, bool& skip, std::string& message) {
  std::vector<std::string> fields;
  if (!SplitFields(text, fields, skip, message)) {
    return false;
  }
  if (skip) {
    return true;
  }
  if (fields.size() < 2) {
    message = "expected the rows and the columns (2 to " + std::to_string(kMaximumCategories) +
              "), then the counts row by row; found 1 field";
    return false;
  }
  if (!ParseSize(fields[0], "rows", rows, message) ||
      !ParseSize(fields[1], "columns", columns, message)) {
    return false;
  }
  const std::size_t expected = std::size_t{rows} * columns;
  if (fields.size() - 2 != expected) {
    message = "expected " + std::to_string(expected) + " counts (" + std::to_string(rows) + " x " +
              std::to_string(columns) + "), found " + std::to_string(fields.size() - 2);
    return false;
  }
  cells.assign(expected, 0);
  for (std::size_t f = 0; f < expected; ++f) {
    if (!ParseCount(fields[f + 2], cells[f], message)) {
      return false;
    }
  }
  return true;
}

TablesReadEnd ReadFourfoldTables(DataSource& source, ContingencyTables& tables,
                                 std::vector<std::uint64_t>& lines,
                                 const std::function<void()>& progress, bool rowsAndColumns) {
  TablesReadEnd end;
  std::string text;
  std::uint64_t line = 1;
  bool afterCr = false;  // the last byte was a CR (a following LF ends nothing)
  bool pending = false;  // bytes of a line not yet ended
  std::vector<std::uint32_t> cells;
  const auto finishLine = [&]() {
    PairCounts table;
    std::uint32_t rows = 2;
    std::uint32_t columns = 2;
    bool skip = false;
    std::string message;
    const bool parsed = rowsAndColumns
                            ? ParseSizedTableLine(text, rows, columns, cells, skip, message)
                            : ParseTableLine(text, table, skip, message);
    if (!parsed) {
      end.kind = TablesReadEnd::Kind::Malformed;
      end.line = line;
      end.message = message;
      return false;
    }
    if (!skip) {
      if (!rowsAndColumns) {
        cells = {table.count00, table.count01, table.count10, table.count11};
      }
      tables.Append(rows, columns, cells.data());
      lines.push_back(line);
    }
    text.clear();
    pending = false;
    ++line;
    return true;
  };
  // A comment line is skipped without being kept; any other line is kept
  // up to kLongestLine bytes, and refused beyond (a table's four counts
  // and separators need no more), so that a line without an end (/dev/zero)
  // is not gathered whole.
  bool comment = false;
  const unsigned char* begin = nullptr;
  const unsigned char* limit = nullptr;
  while (source.Span(begin, limit)) {
    for (const unsigned char* at = begin; at < limit; ++at) {
      const unsigned char byte = *at;
      if (byte == '\n' && afterCr) {
        afterCr = false;
        continue;
      }
      afterCr = byte == '\r';
      if (byte == '\n' || byte == '\r') {
        if (comment) {
          text.clear();
          pending = true;  // (an empty line, for finishLine)
          comment = false;
        }
        if (!finishLine()) {
          return end;
        }
        continue;
      }
      pending = true;
      if (comment) {
        continue;
      }
      if (byte == '#' && text.find_first_not_of(" \t") == std::string::npos) {
        comment = true;
        continue;
      }
      if (text.size() == kLongestLine) {
        end.kind = TablesReadEnd::Kind::Malformed;
        end.line = line;
        end.message = "a line longer than " + std::to_string(kLongestLine) + " bytes (no " +
                      (rowsAndColumns ? "table" : "fourfold table") + " is)";
        return end;
      }
      text += static_cast<char>(byte);
    }
    source.Consume(static_cast<std::size_t>(limit - begin));
    if (progress) {
      progress();
    }
  }
  if (source.failed()) {
    end.kind = TablesReadEnd::Kind::ReadFailed;
    return end;
  }
  if (pending && !finishLine()) {
    return end;
  }
  return end;
}

}  // namespace fenwold
