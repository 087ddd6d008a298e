// SPDX-License-Identifier: MIT
// PairSums: the tables of every pair of items, summed tile by tile while
// the tiles stream past (each tile counted once and then free for reuse);
// MergePairSums adds the sums of several workers into the tables.
//
// One PairSums belongs to one thread.  Per pair (i, j) it keeps, for every
// plane c of item i and d of item j (bit_planes.hpp), the cases in both:
// for 0/1 items the four sums a, b, c and d of CountPairOnTile, in 32
// bits: every sum is at most the number of cases, and a reader never takes
// more than kMaximumCases (2^32 - 1) cases, so neither a worker's part nor
// the total can wrap.  The tables follow from the sums by CellsFromSums.
// They are exact integers, so they are the same for every split of the
// cases into tiles and workers, in every order.  Memory: 4 bytes per pair of
// planes of each pair (16 bytes per pair of 0/1 items) and 8 per plane,
// whatever the number of cases.
#ifndef FENWOLD_ENGINE_PAIR_SUMS_HPP
#define FENWOLD_ENGINE_PAIR_SUMS_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/bit_planes.hpp"
#include "engine/category_codes.hpp"
#include "engine/contingency_tables.hpp"
#include "engine/count_pairs.hpp"

namespace fenwold {

// Every pair's table and every item's totals over all cases.  With coded
// categories each item's categories are in the order of their values, its
// rows (first item) and columns (second) in the tables too; every category
// the item has is there, a row or column of zeros where the pair's cases
// lack it.
struct PairTables {
  std::uint32_t items = 0;
  std::uint64_t cases = 0;
  std::vector<std::uint64_t> ones;    // per item: cases scored 1 (0/1 scores; else 0)
  std::vector<std::uint64_t> scored;  // per item: cases scored (any category)
  ContingencyTables counts;           // n (n - 1) / 2 tables in PairIndex order
  // Coded categories (empty for 0/1 scores): item k's categories are
  // categoryStart[k] .. categoryStart[k + 1] - 1 of the two vectors.
  std::vector<std::size_t> categoryStart;
  std::vector<std::int64_t> categoryValue;   // in increasing order within an item
  std::vector<std::uint64_t> categoryCount;  // the item's cases in that category

  bool categorised() const { return !categoryStart.empty(); }
  std::uint32_t categories(std::uint32_t item) const {
    return static_cast<std::uint32_t>(categoryStart[item + 1] - categoryStart[item]);
  }
};

class PairSums {
 public:
  // A kernel this processor does not run is replaced by BestCountKernel().
  explicit PairSums(CountKernel kernel = BestCountKernel());

  // Adds every pair of the tile's items (the sums widen to its items, and
  // with coded categories to its items' planes).  False when memory for
  // more items ran short.  The tiles of one PairSums are all of 0/1 scores
  // or all of coded categories.
  bool AddTile(const PlaneTile& tile);

  std::uint32_t items() const { return items_; }
  std::uint64_t cases() const { return cases_; }

 private:
  friend bool MergePairSums(const std::vector<PairSums>& parts, PairTables& tables,
                            const CategoryCodes* codes);

  bool AddCategoryTile(const PlaneTile& tile);
  // The tables of coded categories: every item with the categories `codes`
  // has, in the order of their values; each part's cells (by code) added
  // where their codes' values fall.  Throws std::bad_alloc.
  static void MergeCategorySums(const std::vector<PairSums>& parts, PairTables& tables,
                                const CategoryCodes& codes, std::uint32_t n);
  // Coded categories: the sums laid out again for more items or more
  // planes of an item (`planes` per item, none fewer than now).
  void Relayout(const std::vector<std::uint32_t>& planes);

  // Where the sums of pair (i, j), i < j, begin: columns in item order, so
  // that more items only append.
  std::size_t SumsOf(std::uint32_t i, std::uint32_t j) const {
    return columnStart_[j] + std::size_t{planes_[j]} * planesBefore_[i];
  }

  CountKernel kernel_;
  std::uint32_t items_ = 0;
  std::uint64_t cases_ = 0;
  std::vector<std::uint32_t> sums_;
  std::vector<std::uint32_t> planes_;       // per item
  std::vector<std::size_t> planesBefore_;   // per item: the planes of the items before it
  std::vector<std::size_t> columnStart_;    // per item j: the sums of the pairs (i, j)
  std::vector<std::uint64_t> planeTotals_;  // per plane, in item order
  // Coded categories: the sums of a pair are its cells by code, row-major
  // (planes_[i] rows of planes_[j]); for 0/1 scores CountPairOnTile's sums.
  bool categories_ = false;
};

// The tables of the cases of all parts (items: the most of any part; items
// a part lacks are missing in its cases).  With coded categories `codes`
// (the codes the parts' tiles were built with) gives every item's
// categories and their order.  False when memory ran short.
bool MergePairSums(const std::vector<PairSums>& parts, PairTables& tables,
                   const CategoryCodes* codes = nullptr);

}  // namespace fenwold

#endif
