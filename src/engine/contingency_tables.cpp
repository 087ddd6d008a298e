// SPDX-License-Identifier: MIT
#include "engine/contingency_tables.hpp"

namespace fenwold {

std::uint64_t TableView::total() const {
  std::uint64_t sum = 0;
  for (std::size_t c = 0; c < std::size_t{rows} * columns; ++c) {
    sum += cells[c];
  }
  return sum;
}

ContingencyTables ContingencyTables::Fourfold(std::size_t count) {
  ContingencyTables tables;
  tables.cells_.assign(4 * count, 0);
  tables.count_ = count;
  return tables;
}

ContingencyTables ContingencyTables::ItemPairs(const std::vector<std::uint32_t>& categories) {
  const std::size_t n = categories.size();
  bool allTwo = true;
  for (const std::uint32_t k : categories) {
    allTwo = allTwo && k == 2;
  }
  const std::size_t pairs = n < 2 ? 0 : n * (n - 1) / 2;
  if (allTwo) {
    return Fourfold(pairs);
  }
  ContingencyTables tables;
  tables.offsets_.reserve(pairs);
  tables.shapes_.reserve(pairs);
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      tables.offsets_.push_back(offset);
      tables.shapes_.push_back(
          {static_cast<std::uint8_t>(categories[i]), static_cast<std::uint8_t>(categories[j])});
      offset += std::uint64_t{categories[i]} * categories[j];
    }
  }
  tables.cells_.assign(offset, 0);
  tables.count_ = pairs;
  return tables;
}

void ContingencyTables::Append(std::uint32_t rows, std::uint32_t columns,
                               const std::uint32_t* cells) {
  // Places are kept from the first table of another size on (the first
  // table of all among them, when no table has come before it).
  const bool placed = !offsets_.empty() || rows != 2 || columns != 2;
  if (offsets_.empty() && placed) {
    // The first table of another size: every table so far gets its place.
    offsets_.reserve(count_ + 1);
    shapes_.reserve(count_ + 1);
    for (std::size_t t = 0; t < count_; ++t) {
      offsets_.push_back(4 * t);
      shapes_.push_back({2, 2});
    }
  }
  const std::size_t size = std::size_t{rows} * columns;
  if (placed) {
    offsets_.push_back(cells_.size());
    shapes_.push_back({static_cast<std::uint8_t>(rows), static_cast<std::uint8_t>(columns)});
  }
  cells_.insert(cells_.end(), cells, cells + size);
  ++count_;
}

}  // namespace fenwold
