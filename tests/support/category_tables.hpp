// SPDX-License-Identifier: MIT
// The R x C tables of ordinal cases as text to compare, from the readers'
// coded cases and from the values the cases hold, counted here case by
// case: for the readers' unit tests and the fuzzer (no test framework).
//
// The text: "cases N items M", then per item its categories in increasing
// order with their counts ("item 2: -3=1 0=4 7=2"), then per pair i < j
// its table row by row ("pair 1 2: 3 0/1 4", a '/' between rows; every
// category of each item, a row or column of zeros where the pair lacks it).
#ifndef FENWOLD_TESTS_SUPPORT_CATEGORY_TABLES_HPP
#define FENWOLD_TESTS_SUPPORT_CATEGORY_TABLES_HPP

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/bit_planes.hpp"
#include "engine/category_codes.hpp"
#include "engine/count_pairs.hpp"
#include "engine/pair_sums.hpp"
#include "support/input_rules.hpp"

namespace fenwold_test {

// Per case its items' values; kNoValue missing, items past a case's end
// missing too.
constexpr std::int64_t kNoValue = std::numeric_limits<std::int64_t>::min();
using CaseValues = std::vector<std::vector<std::int64_t>>;

inline std::string CategoryTablesText(const fenwold::PairTables& tables) {
  std::string text = "cases " + std::to_string(tables.cases) + " items " +
                     std::to_string(tables.items) + "\n";
  if (!tables.categorised()) {
    return text + "(not categorised)\n";
  }
  for (std::uint32_t k = 0; k < tables.items; ++k) {
    text += "item " + std::to_string(k + 1) + ":";
    for (std::size_t c = tables.categoryStart[k]; c < tables.categoryStart[k + 1]; ++c) {
      text += " " + std::to_string(tables.categoryValue[c]) + "=" +
              std::to_string(tables.categoryCount[c]);
    }
    text += "\n";
  }
  for (std::uint32_t i = 0; i < tables.items; ++i) {
    for (std::uint32_t j = i + 1; j < tables.items; ++j) {
      const fenwold::TableView table = tables.counts.table(fenwold::PairIndex(i, j, tables.items));
      text += "pair " + std::to_string(i + 1) + " " + std::to_string(j + 1) + ":";
      for (std::uint32_t r = 0; r < table.rows; ++r) {
        for (std::uint32_t c = 0; c < table.columns; ++c) {
          text += (c == 0 ? (r == 0 ? " " : "/") : " ") + std::to_string(table.cell(r, c));
        }
      }
      text += "\n";
    }
  }
  return text;
}

// The same text counted from the values, over `items` items (at least the
// longest case's).
inline std::string ExpectedCategoryTablesText(const CaseValues& cases, std::size_t items) {
  for (const std::vector<std::int64_t>& values : cases) {
    items = std::max(items, values.size());
  }
  const auto value = [&cases](std::size_t c, std::size_t k) {
    return k < cases[c].size() ? cases[c][k] : kNoValue;
  };
  std::vector<std::vector<std::int64_t>> levels(items);
  for (std::size_t c = 0; c < cases.size(); ++c) {
    for (std::size_t k = 0; k < items; ++k) {
      if (value(c, k) != kNoValue) {
        levels[k].push_back(value(c, k));
      }
    }
  }
  for (std::vector<std::int64_t>& level : levels) {
    std::sort(level.begin(), level.end());
    level.erase(std::unique(level.begin(), level.end()), level.end());
  }
  const auto place = [&levels](std::size_t k, std::int64_t v) {
    return static_cast<std::size_t>(std::lower_bound(levels[k].begin(), levels[k].end(), v) -
                                    levels[k].begin());
  };
  std::string text = "cases " + std::to_string(cases.size()) + " items " + std::to_string(items) +
                     "\n";
  for (std::size_t k = 0; k < items; ++k) {
    text += "item " + std::to_string(k + 1) + ":";
    for (const std::int64_t level : levels[k]) {
      std::size_t count = 0;
      for (std::size_t c = 0; c < cases.size(); ++c) {
        count += value(c, k) == level ? 1 : 0;
      }
      text += " " + std::to_string(level) + "=" + std::to_string(count);
    }
    text += "\n";
  }
  for (std::size_t i = 0; i < items; ++i) {
    for (std::size_t j = i + 1; j < items; ++j) {
      std::vector<std::uint64_t> cells(levels[i].size() * levels[j].size(), 0);
      for (std::size_t c = 0; c < cases.size(); ++c) {
        if (value(c, i) != kNoValue && value(c, j) != kNoValue) {
          ++cells[place(i, value(c, i)) * levels[j].size() + place(j, value(c, j))];
        }
      }
      text += "pair " + std::to_string(i + 1) + " " + std::to_string(j + 1) + ":";
      for (std::size_t r = 0; r < levels[i].size(); ++r) {
        for (std::size_t c = 0; c < levels[j].size(); ++c) {
          text += (c == 0 ? (r == 0 ? " " : "/") : " ") +
                  std::to_string(cells[r * levels[j].size() + c]);
        }
      }
      text += "\n";
    }
  }
  return text;
}

// The values an ordinal rule's cases hold.
inline CaseValues RuleValues(const InputRule& rule, const Cases& held) {
  CaseValues values;
  for (const std::string& line : held) {
    values.emplace_back();
    for (const char category : line) {
      values.back().push_back(category == '-' ? kNoValue : CategoryValue(rule, category));
    }
  }
  return values;
}

// Where a single-pass reader's coded cases go: the run's codes, a plane
// builder of coded categories streaming its tiles into one set of sums.
class CodedCases {
 public:
  CodedCases()
      : builder_(
            1, [this](const fenwold::PlaneTile& tile) { return sums_[0].AddTile(tile); }, &codes_) {
  }

  fenwold::CategoryCodes& codes() { return codes_; }
  fenwold::CaseSink& sink() { return builder_; }

  // The tables of the cases added; false when they cannot be had.
  bool Merge(fenwold::PairTables& tables) {
    return builder_.FinishToSink() && fenwold::MergePairSums(sums_, tables, &codes_);
  }
  // The same as text ("finish failed" when they cannot be had).
  std::string Text() {
    fenwold::PairTables tables;
    return Merge(tables) ? CategoryTablesText(tables) : "finish failed";
  }

 private:
  fenwold::CategoryCodes codes_;
  std::vector<fenwold::PairSums> sums_ = std::vector<fenwold::PairSums>(1);
  fenwold::PlaneBuilder builder_;
};

}  // namespace fenwold_test

#endif
