// SPDX-License-Identifier: MIT
#include "writers/pairs_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/shortest_number.hpp"
#include "writers/matrix_text.hpp"

namespace fenwold {
namespace {

constexpr const char* kEstimateColumns = "n,n00,n01,n10,n11,r,se,threshold1,threshold2,status\n";

// Appends `value` in decimal.
void AppendCount(std::string& text, std::uint64_t value) {
  char digits[24];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, end.ptr);
}

// ",n,n00,n01,n10,n11,r,se,threshold1,threshold2,status" of one pair and its
// line end, written straight into the text (no string per value).
void AppendPair(std::string& text, const PairCounts t, const PairEstimate& e) {
  for (const std::uint64_t count : {e.n, std::uint64_t{t.count00}, std::uint64_t{t.count01},
                                    std::uint64_t{t.count10}, std::uint64_t{t.count11}}) {
    text += ',';
    AppendCount(text, count);
  }
  for (const double value : {e.r, e.se, e.threshold1, e.threshold2}) {
    text += ',';
    AppendShortest(text, value);
  }
  text += ',';
  text += PairStatusText(e.status);
  text += '\n';
}

constexpr const char* kOrdinalColumns =
    "n,rows,columns,r,se,status,table,thresholds1,thresholds2\n";

// ",n,rows,columns,r,se,status,table,thresholds1,thresholds2" of one pair of
// tables of any size and its line end.
void AppendOrdinalPair(std::string& text, const TableView& t, const PairEstimate& e,
                       const PairThresholdSet& thresholds, std::size_t p, bool itemsCategories) {
  // The rows and columns shown: all, or those with a count.
  bool row[kMaximumCategories] = {};
  bool column[kMaximumCategories] = {};
  for (std::uint32_t r = 0; r < t.rows; ++r) {
    for (std::uint32_t c = 0; c < t.columns; ++c) {
      const bool shown = itemsCategories || t.cell(r, c) != 0;
      row[r] = row[r] || shown;
      column[c] = column[c] || shown;
    }
  }
  const auto rows = static_cast<std::uint64_t>(std::count(row, row + t.rows, true));
  const auto columns = static_cast<std::uint64_t>(std::count(column, column + t.columns, true));
  for (const std::uint64_t count : {e.n, rows, columns}) {
    text += ',';
    AppendCount(text, count);
  }
  for (const double value : {e.r, e.se}) {
    text += ',';
    AppendShortest(text, value);
  }
  text += ',';
  text += PairStatusText(e.status);
  text += ',';
  if (rows * columns == 0) {
    text += "NA";
  }
  bool firstRow = true;
  for (std::uint32_t r = 0; r < t.rows; ++r) {
    if (!row[r]) {
      continue;
    }
    if (!firstRow) {
      text += '/';
    }
    firstRow = false;
    bool firstCell = true;
    for (std::uint32_t c = 0; c < t.columns; ++c) {
      if (!column[c]) {
        continue;
      }
      if (!firstCell) {
        text += ' ';
      }
      firstCell = false;
      AppendCount(text, t.cell(r, c));
    }
  }
  // The thresholds of the table estimated (none: NA).
  const std::uint32_t estimatedRows = thresholds.rows[p];
  const std::uint32_t estimatedColumns = thresholds.columns[p];
  const double* values = thresholds.values.data() + thresholds.start[p];
  const auto appendThresholds = [&text](const double* first, std::uint32_t count) {
    text += ',';
    if (count == 0) {
      text += "NA";
    }
    for (std::uint32_t k = 0; k < count; ++k) {
      if (k != 0) {
        text += ' ';
      }
      AppendShortest(text, first[k]);
    }
  };
  const std::uint32_t first = estimatedRows > 0 ? estimatedRows - 1 : 0;
  const std::uint32_t second = estimatedColumns > 0 ? estimatedColumns - 1 : 0;
  appendThresholds(values, first);
  appendThresholds(values + first, second);
  text += '\n';
}

// A text of one row a pair (i, j), i < j, in pair order after `text` (the
// header): each pair's two names as fields (each name made a field once,
// not once per pair), then what appendRest(text, p) appends; about
// `rowBytes` a row.
template <typename AppendRest>
std::string PerPairText(const std::vector<std::string>& names, std::string text, std::size_t pairs,
                        std::size_t rowBytes, const AppendRest& appendRest) {
  text.reserve(pairs * rowBytes);
  const std::size_t n = names.size();
  std::vector<std::string> fields(n);
  for (std::size_t i = 0; i < n; ++i) {
    fields[i] = CsvField(names[i]);
  }
  std::size_t p = 0;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j, ++p) {
      text += fields[i];
      text += ',';
      text += fields[j];
      appendRest(text, p);
    }
  }
  return text;
}

}  // namespace

std::string OrdinalPairsText(const std::vector<std::string>& names, const ContingencyTables& counts,
                             const std::vector<PairEstimate>& estimates,
                             const PairThresholdSet& thresholds, bool itemsCategories) {
  return PerPairText(names, std::string("item1,item2,") + kOrdinalColumns, counts.size(), 160,
                     [&](std::string& text, std::size_t p) {
                       AppendOrdinalPair(text, counts.table(p), estimates[p], thresholds, p,
                                         itemsCategories);
                     });
}

std::string OrdinalTablesText(const std::vector<std::uint64_t>& lines,
                              const ContingencyTables& counts,
                              const std::vector<PairEstimate>& estimates,
                              const PairThresholdSet& thresholds) {
  std::string text = "line,";
  text += kOrdinalColumns;
  for (std::size_t p = 0; p < counts.size(); ++p) {
    AppendCount(text, lines[p]);
    AppendOrdinalPair(text, counts.table(p), estimates[p], thresholds, p, false);
  }
  return text;
}

std::string PairsText(const std::vector<std::string>& names, const ContingencyTables& counts,
                      const std::vector<PairEstimate>& estimates) {
  // About 120 bytes a row.
  return PerPairText(names, std::string("item1,item2,") + kEstimateColumns, counts.size(), 128,
                     [&](std::string& text, std::size_t p) {
                       AppendPair(text, FourfoldOf(counts.table(p)), estimates[p]);
                     });
}

std::string TablesText(const std::vector<std::uint64_t>& lines, const ContingencyTables& counts,
                       const std::vector<PairEstimate>& estimates) {
  std::string text = "line,";
  text += kEstimateColumns;
  text.reserve(counts.size() * 80);
  for (std::size_t p = 0; p < counts.size(); ++p) {
    AppendCount(text, lines[p]);
    AppendPair(text, FourfoldOf(counts.table(p)), estimates[p]);
  }
  return text;
}

}  // namespace fenwold
