// SPDX-License-Identifier: MIT
// Contingency tables of any size (R x C counts, 2 x 2 the common case) and
// a set of them in one array of cells: the tables of every pair of items,
// each as large as its two items' categories make it, or tables of their
// own sizes one after another (a file of tables).
//
// A table's cells are row-major: cell (row, column) at
// cells[row * columns + column], the first item's categories the rows, in
// their order (for 0/1 items: 0, then 1, so that a fourfold table's cells
// are n00, n01, n10, n11).  Counts are 32 bits: no table holds more than
// kMaximumCases cases.  Where every table is 2 x 2 (0/1 items) a table's
// place follows from its index alone; otherwise each table's place and
// size are kept (10 bytes a table).
#ifndef FENWOLD_ENGINE_CONTINGENCY_TABLES_HPP
#define FENWOLD_ENGINE_CONTINGENCY_TABLES_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fenwold {

// The most categories a table's item may have.
constexpr std::uint32_t kMaximumCategories = 16;

// One table, seen in the cells of its set.
struct TableView {
  std::uint32_t rows = 0;
  std::uint32_t columns = 0;
  const std::uint32_t* cells = nullptr;

  std::uint32_t cell(std::uint32_t row, std::uint32_t column) const {
    return cells[std::size_t{row} * columns + column];
  }
  std::uint64_t total() const;
};

// The fourfold table of 0/1 items i < j: countXY holds the cases with value
// X in item i and Y in item j (the four cells of a 2 x 2 TableView, in its
// order), as the estimators of a fourfold table take them.
struct PairCounts {
  std::uint32_t count00 = 0;
  std::uint32_t count01 = 0;
  std::uint32_t count10 = 0;
  std::uint32_t count11 = 0;
};

// The four cells of a 2 x 2 table.
inline PairCounts FourfoldOf(const TableView& table) {
  return {table.cells[0], table.cells[1], table.cells[2], table.cells[3]};
}

class ContingencyTables {
 public:
  ContingencyTables() = default;

  // `count` tables of 2 x 2, every cell 0.  Memory running short throws
  // std::bad_alloc (a size past what a vector holds, std::length_error).
  static ContingencyTables Fourfold(std::size_t count);
  // The tables of every pair of items, in PairIndex order: pair (i, j) has
  // categories[i] rows and categories[j] columns, every cell 0.  Throws as
  // Fourfold.
  static ContingencyTables ItemPairs(const std::vector<std::uint32_t>& categories);

  // Appends a table of its own size (rows, columns from 1 to
  // kMaximumCategories), its cells from `cells`.  Throws as Fourfold.
  void Append(std::uint32_t rows, std::uint32_t columns, const std::uint32_t* cells);

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Every table 2 x 2.
  bool fourfold() const { return offsets_.empty(); }

  TableView table(std::size_t t) const {
    if (offsets_.empty()) {
      return {2, 2, cells_.data() + 4 * t};
    }
    return {shapes_[t].rows, shapes_[t].columns, cells_.data() + offsets_[t]};
  }
  std::uint32_t* cells(std::size_t t) {
    return cells_.data() + (offsets_.empty() ? 4 * t : offsets_[t]);
  }
  // All the cells of all the tables, in order.
  std::vector<std::uint32_t>& allCells() { return cells_; }
  const std::vector<std::uint32_t>& allCells() const { return cells_; }

 private:
  struct Shape {
    std::uint8_t rows;
    std::uint8_t columns;
  };

  std::size_t count_ = 0;
  std::vector<std::uint32_t> cells_;
  // Empty while every table is 2 x 2; else each table's first cell and
  // its size.
  std::vector<std::uint64_t> offsets_;
  std::vector<Shape> shapes_;
};

}  // namespace fenwold

#endif
