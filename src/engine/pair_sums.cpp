// SPDX-License-Identifier: MIT
// PairSums and MergePairSums.  A tile is visited column by column (item j,
// then every item i < j against it), so item j's planes stay in the first-
// level cache and the sums are written in order.
//
// Faults: a refused allocation when the items grow (AddTile, false) or for
// the merged tables (MergePairSums, false).
#include "engine/pair_sums.hpp"

#include <algorithm>
#include <exception>

#include "engine/count_kernels.hpp"

namespace fenwold {

PairSums::PairSums(CountKernel kernel)
    : kernel_(KernelAvailable(kernel) ? kernel : BestCountKernel()) {}

// Builds the new layout beside the old one, copies each pair's cells and each plane's total to
// their new places, and then replaces the members. Widening one item moves the sums of later
// pairs, so appending is not enough here.
void PairSums::Relayout(const std::vector<std::uint32_t>& planes) {
  const auto n = static_cast<std::uint32_t>(planes.size());
  std::vector<std::size_t> before(n);
  std::vector<std::size_t> column(n);
  std::size_t sums = 0;
  std::size_t total = 0;
  // Both offsets are noted before item k's own share is added. With planes 2, 3 and 2, `before` is
  // 0, 2, 5 and `column` is 0, 0, 6, and there are 6 + 4 + 6 = 16 sums.
  for (std::uint32_t k = 0; k < n; ++k) {
    before[k] = total;
    column[k] = sums;
    sums += std::size_t{planes[k]} * total;
    total += planes[k];
  }
  std::vector<std::uint32_t> laid(sums, 0);
  std::vector<std::uint64_t> totals(total, 0);
  for (std::uint32_t j = 0; j < items_; ++j) {
    for (std::uint32_t p = 0; p < planes_[j]; ++p) {
      totals[before[j] + p] = planeTotals_[planesBefore_[j] + p];
    }
    for (std::uint32_t i = 0; i < j; ++i) {
      // The source is found with the old members and the destination with the new offsets, so no
      // member may change until the copying is done.
      const std::uint32_t* from = sums_.data() + SumsOf(i, j);
      std::uint32_t* to = laid.data() + column[j] + std::size_t{planes[j]} * before[i];
      for (std::uint32_t r = 0; r < planes_[i]; ++r) {
        for (std::uint32_t c = 0; c < planes_[j]; ++c) {
          // The row length differs on the two sides when item j gains planes: going from 2 to 3
          // columns, cell (1, 0) moves from index 2 to index 3. Cells of new planes keep the zero
          // they were created with.
          to[std::size_t{r} * planes[j] + c] = from[std::size_t{r} * planes_[j] + c];
        }
      }
    }
  }
  sums_.swap(laid);
  planeTotals_.swap(totals);
  planes_ = planes;
  planesBefore_.swap(before);
  columnStart_.swap(column);
  items_ = n;
}

// Coded categories: the cells of every pair by code, each counted on the
// tile's planes (the tile may have fewer planes of an item than the sums,
// never more once laid out again).  Where every case of the tile is scored
// in the second item, its last category's cells follow from the first
// item's totals in the tile, and the same the other way round.
bool PairSums::AddCategoryTile(const PlaneTile& tile) {
  categories_ = true;
  const std::uint32_t n = tile.items;
  // A layout is needed for more items, but also when a known item shows a category in this tile
  // that the sums have no plane for.
  bool grows = n > items_;
  for (std::uint32_t k = 0; k < n && k < items_ && !grows; ++k) {
    grows = tile.planes(k) > planes_[k];
  }
  if (grows) {
    try {
      std::vector<std::uint32_t> planes(std::max(n, items_), 0);
      for (std::uint32_t k = 0; k < planes.size(); ++k) {
        const std::uint32_t mine = k < items_ ? planes_[k] : 0;
        const std::uint32_t theirs = k < n ? tile.planes(k) : 0;
        // The larger count is kept because a tile may lack categories, or whole items, that
        // earlier tiles had; their sums must not be lost.
        planes[k] = std::max(mine, theirs);
      }
      Relayout(planes);
    } catch (const std::exception&) {
      return false;
    }
  }
  const CountFunctions& count = CountFunctionsOf(kernel_);
  std::uint32_t grid[kMaximumCategories * kMaximumCategories];
  for (std::uint32_t j = 1; j < n; ++j) {
    const std::uint32_t columns = tile.planes(j);
    // An item with no plane has no cells to add, and skipping it keeps `columns - 1` below from
    // wrapping round.
    if (columns == 0) {
      continue;
    }
    const bool jComplete = tile.categorisedInTile(j) == tile.cases;
    std::uint32_t* column = sums_.data() + columnStart_[j];
    // Taken from the sums, not the tile: if the sums hold 4 planes of item j and the tile 3, rows
    // still lie 4 apart and the fourth column is left as it was.
    const std::size_t stride = planes_[j];  // of a pair's cells in the sums
    for (std::uint32_t i = 0; i < j; ++i) {
      const std::uint32_t rows = tile.planes(i);
      if (rows == 0) {
        continue;
      }
      const bool iComplete = tile.categorisedInTile(i) == tile.cases;
      // Dropping a row or column saves counting it. An item with a single category, scored
      // throughout the tile, leaves no rows to count; its row then comes wholly from item j's
      // totals.
      const std::uint32_t countedRows = iComplete ? rows - 1 : rows;
      const std::uint32_t countedColumns = jComplete ? columns - 1 : columns;
      count.countGrid(tile.plane(tile.planeStart[i]), countedRows, tile.plane(tile.planeStart[j]),
                      countedColumns, tile.stride, tile.countWords, grid);
      // grid is countedRows x countedColumns; the cells rows x columns.
      std::uint32_t cells[kMaximumCategories][kMaximumCategories];
      for (std::uint32_t r = 0; r < countedRows; ++r) {
        std::uint32_t sum = 0;
        for (std::uint32_t c = 0; c < countedColumns; ++c) {
          cells[r][c] = grid[std::size_t{r} * countedColumns + c];
          sum += cells[r][c];
        }
        // If the row's plane holds 7 cases and the counted cells are 2 and 4, the last cell is 7 -
        // 2 - 4 = 1.
        if (jComplete) {  // the row's cases are all scored in j
          cells[r][columns - 1] = tile.planeTotals[tile.planeStart[i] + r] - sum;
        }
      }
      // This must follow the loop above: when both items are complete, the last column is summed
      // here too, and its upper cells have only just been filled in.
      if (iComplete) {  // the column's cases are all scored in i
        for (std::uint32_t c = 0; c < columns; ++c) {
          std::uint32_t sum = 0;
          for (std::uint32_t r = 0; r + 1 < rows; ++r) {
            sum += cells[r][c];
          }
          cells[rows - 1][c] = tile.planeTotals[tile.planeStart[j] + c] - sum;
        }
      }
      std::uint32_t* pair = column + stride * planesBefore_[i];
      for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint32_t c = 0; c < columns; ++c) {
          pair[r * stride + c] += cells[r][c];
        }
      }
    }
  }
  // The totals are added outside the pair loops so that item 0, and items whose pairs were
  // skipped, are counted as well, once per tile.
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::size_t first = planesBefore_[k];
    for (std::uint32_t p = 0; p < tile.planes(k); ++p) {
      planeTotals_[first + p] += tile.planeTotals[tile.planeStart[k] + p];
    }
  }
  cases_ += tile.cases;
  return true;
}

// For 0/1 scores an item's planes never change in number, so new items are appended and existing
// sums keep their offsets. A tile with fewer items than the sums adds only to the items it has.
bool PairSums::AddTile(const PlaneTile& tile) {
  if (tile.categories) {
    return AddCategoryTile(tile);
  }
  const std::uint32_t n = tile.items;
  if (n > items_) {
    try {
      std::size_t sums = sums_.size();
      std::size_t planes = planeTotals_.size();
      // Each new item's offsets are the sizes reached so far. Going from two items to three, with
      // two planes each, item 2 starts at plane 4 and sum 4, and the sums grow from 4 to 4 + 2 * 4
      // = 12.
      for (std::uint32_t k = items_; k < n; ++k) {
        planesBefore_.push_back(planes);
        columnStart_.push_back(sums);
        planes_.push_back(tile.planes(k));
        sums += std::size_t{tile.planes(k)} * planes;
        planes += tile.planes(k);
      }
      sums_.reserve(sums);  // exactly: the sums may be large
      sums_.resize(sums, 0);
      planeTotals_.resize(planes, 0);
    } catch (const std::exception&) {
      return false;
    }
    items_ = n;
  }
  const CountFunctions& count = CountFunctionsOf(kernel_);
  std::uint32_t* sums = sums_.data();
  for (std::uint32_t j = 1; j < n; ++j) {
    std::uint32_t* column = sums + columnStart_[j];
    const std::size_t planesJ = planes_[j];
    for (std::uint32_t i = 0; i < j; ++i) {
      std::uint32_t abcd[4];
      CountPairOnTile(count, tile, i, j, abcd);
      // The pair's place is the one SumsOf gives, with the part that depends on j worked out once
      // per column.
      std::uint32_t* pair = column + planesJ * planesBefore_[i];
      pair[0] += abcd[0];
      pair[1] += abcd[1];
      pair[2] += abcd[2];
      pair[3] += abcd[3];
    }
  }
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::size_t first = planesBefore_[k];
    for (std::uint32_t p = 0; p < planes_[k]; ++p) {
      planeTotals_[first + p] += tile.planeTotals[tile.planeStart[k] + p];
    }
  }
  cases_ += tile.cases;
  return true;
}

// Turns codes into places by value and adds every part's cells there. `n` must be at least the
// items of any part, and `tables.scored` must already have n entries, as MergePairSums sees to.
void PairSums::MergeCategorySums(const std::vector<PairSums>& parts, PairTables& tables,
                                 const CategoryCodes& codes, std::uint32_t n) {
  std::vector<std::uint32_t> categories(n);
  std::vector<std::vector<std::uint8_t>> rank(n);  // rank[k][code]: its place by value
  tables.categoryStart.assign(std::size_t{n} + 1, 0);
  for (std::uint32_t k = 0; k < n; ++k) {
    // `order` lists codes by place, and `rank` is its inverse. If codes 0, 1, 2 stand for the
    // values 5, 9, 2, then `order` is 2, 0, 1 and `rank` is 1, 2, 0.
    const std::vector<std::uint8_t> order = codes.Order(k);
    categories[k] = static_cast<std::uint32_t>(order.size());
    rank[k].assign(order.size(), 0);
    for (std::size_t place = 0; place < order.size(); ++place) {
      rank[k][order[place]] = static_cast<std::uint8_t>(place);
      tables.categoryValue.push_back(codes.value(k, order[place]));
    }
    tables.categoryStart[k + 1] = tables.categoryStart[k] + order.size();
  }
  tables.categoryCount.assign(tables.categoryStart[n], 0);
  tables.counts = ContingencyTables::ItemPairs(categories);
  for (const PairSums& part : parts) {
    for (std::uint32_t k = 0; k < part.items_; ++k) {
      for (std::uint32_t p = 0; p < part.planes_[k]; ++p) {
        const std::uint64_t total = part.planeTotals_[part.planesBefore_[k] + p];
        tables.categoryCount[tables.categoryStart[k] + rank[k][p]] += total;
        // A scored case is in one category of the item, so the plane totals add up to its scored
        // cases.
        tables.scored[k] += total;
      }
    }
    for (std::uint32_t j = 1; j < part.items_; ++j) {
      const std::uint32_t columns = part.planes_[j];
      for (std::uint32_t i = 0; i < j; ++i) {
        const std::uint32_t* from = part.sums_.data() + part.SumsOf(i, j);
        std::uint32_t* to = tables.counts.cells(PairIndex(i, j, n));
        for (std::uint32_t r = 0; r < part.planes_[i]; ++r) {
          for (std::uint32_t c = 0; c < columns; ++c) {
            // The part's rows are as long as its own planes of item j, the table's as long as all
            // the categories in `codes`; a part that never met a category adds nothing to its row
            // or column.
            to[std::size_t{rank[i][r]} * categories[j] + rank[j][c]] +=
                from[std::size_t{r} * columns + c];
          }
        }
      }
    }
  }
}

bool MergePairSums(const std::vector<PairSums>& parts, PairTables& tables,
                   const CategoryCodes* codes) {
  // Parts may have seen different numbers of items; the widest fixes the size of the tables, and
  // with no parts there are no items.
  const PairSums* widest = nullptr;
  std::uint64_t cases = 0;
  for (const PairSums& part : parts) {
    if (widest == nullptr || part.items_ > widest->items_) {
      widest = &part;
    }
    cases += part.cases_;
  }
  const std::uint32_t n = widest == nullptr ? 0 : widest->items_;
  tables.items = n;
  tables.cases = cases;
  try {
    tables.ones.assign(n, 0);
    tables.scored.assign(n, 0);
    if (codes != nullptr) {
      // The codes may know more items than any part has sums for; these still get their
      // categories, with zero counts.
      const std::uint32_t all = std::max(n, codes->items());
      tables.items = all;
      tables.ones.assign(all, 0);
      tables.scored.assign(all, 0);
      PairSums::MergeCategorySums(parts, tables, *codes, all);
      return true;
    }
    // The cells are added index by index below, which relies on an item having the same number of
    // planes in each part as in the widest.
    tables.counts = ContingencyTables::ItemPairs(n == 0 ? std::vector<std::uint32_t>{}
                                                        : widest->planes_);
  } catch (const std::exception&) {
    tables = PairTables{};
    return false;
  }
  // The sums go into the tables' cells first, then become cells.
  for (const PairSums& part : parts) {
    const std::uint32_t m = part.items_;
    for (std::uint32_t k = 0; k < m; ++k) {
      const std::size_t first = part.planesBefore_[k];
      // An item's first plane total gives the cases scored 1, its last the cases scored at all.
      tables.ones[k] += part.planeTotals_[first];
      tables.scored[k] += part.planeTotals_[first + part.planes_[k] - 1];
    }
    for (std::uint32_t j = 1; j < m; ++j) {
      for (std::uint32_t i = 0; i < j; ++i) {
        const std::uint32_t* from = part.sums_.data() + part.SumsOf(i, j);
        // The index takes n, not this part's m, because a pair's number depends on the item count:
        // (1, 2) is pair 2 among three items but pair 3 among four.
        std::uint32_t* to = tables.counts.cells(PairIndex(i, j, n));
        const std::size_t size = std::size_t{part.planes_[i]} * part.planes_[j];
        for (std::size_t c = 0; c < size; ++c) {
          to[c] += from[c];
        }
      }
    }
  }
  // Done once per pair and only after all parts are in, since the conversion expects sums and
  // writes the cells over them in the same storage.
  for (std::size_t p = 0; p < tables.counts.size(); ++p) {
    const TableView table = tables.counts.table(p);
    CellsFromSums(table.cells, table.rows, table.columns, tables.counts.cells(p));
  }
  return true;
}

}  // namespace fenwold
