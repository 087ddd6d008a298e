// SPDX-License-Identifier: MIT
#include "writers/thresholds_text.hpp"

#include "engine/shortest_number.hpp"
#include "writers/matrix_text.hpp"

namespace fenwold {

std::string ThresholdsText(const std::vector<std::string>& names, const PairTables& tables,
                           const ItemThresholdSet& thresholds) {
  std::string text = "item,k,category,n,cumulative,threshold\n";
  for (std::uint32_t item = 0; item < tables.items; ++item) {
    const std::string field = CsvField(names[item]);
    const std::uint32_t categories = tables.categorised() ? tables.categories(item) : 2;
    std::uint64_t cumulative = 0;
    for (std::uint32_t k = 1; k < categories; ++k) {
      std::int64_t value = static_cast<std::int64_t>(k) - 1;
      std::uint64_t count = 0;
      if (tables.categorised()) {
        value = tables.categoryValue[tables.categoryStart[item] + k - 1];
        count = tables.categoryCount[tables.categoryStart[item] + k - 1];
      } else {
        count = tables.scored[item] - tables.ones[item];  // the cases scored 0
        if (tables.ones[item] == 0 || count == 0) {
          break;  // a constant 0/1 item has one category
        }
      }
      cumulative += count;
      text += field;
      text += ',' + std::to_string(k) + ',' + std::to_string(value) + ',' +
              std::to_string(tables.scored[item]) + ',' + std::to_string(cumulative) + ',';
      AppendShortest(text, thresholds.of(item)[k - 1]);
      text += '\n';
    }
  }
  return text;
}

}  // namespace fenwold
