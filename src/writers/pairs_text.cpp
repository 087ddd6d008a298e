// SPDX-License-Identifier: MIT
#include "writers/pairs_text.hpp"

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

}  // namespace

std::string PairsText(const std::vector<std::string>& names, const ContingencyTables& counts,
                      const std::vector<PairEstimate>& estimates) {
  std::string text = "item1,item2,";
  text += kEstimateColumns;
  text.reserve(counts.size() * 128);  // about 120 bytes a row
  const std::size_t n = names.size();
  // Each name as a field once, not once per pair.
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
      AppendPair(text, FourfoldOf(counts.table(p)), estimates[p]);
    }
  }
  return text;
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
