// SPDX-License-Identifier: MIT
// PairSums and MergePairSums.  A tile is visited column by column (item j,
// then every item i < j against it), so item j's planes stay in the first-
// level cache and the sums are written in order.
//
// Faults: a refused allocation when the items grow (AddTile, false) or for
// the merged tables (MergePairSums, false).
#include "engine/pair_sums.hpp"

#include <exception>

#include "engine/count_kernels.hpp"

namespace fenwold {

PairSums::PairSums(CountKernel kernel)
    : kernel_(KernelAvailable(kernel) ? kernel : BestCountKernel()) {}

bool PairSums::AddTile(const PlaneTile& tile) {
  const std::uint32_t n = tile.items;
  if (n > items_) {
    try {
      std::size_t sums = sums_.size();
      std::size_t planes = planeTotals_.size();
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

bool MergePairSums(const std::vector<PairSums>& parts, PairTables& tables) {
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
      tables.ones[k] += part.planeTotals_[first];
      tables.scored[k] += part.planeTotals_[first + part.planes_[k] - 1];
    }
    for (std::uint32_t j = 1; j < m; ++j) {
      for (std::uint32_t i = 0; i < j; ++i) {
        const std::uint32_t* from = part.sums_.data() + part.SumsOf(i, j);
        std::uint32_t* to = tables.counts.cells(PairIndex(i, j, n));
        const std::size_t size = std::size_t{part.planes_[i]} * part.planes_[j];
        for (std::size_t c = 0; c < size; ++c) {
          to[c] += from[c];
        }
      }
    }
  }
  for (std::size_t p = 0; p < tables.counts.size(); ++p) {
    const TableView table = tables.counts.table(p);
    CellsFromSums(table.cells, table.rows, table.columns, tables.counts.cells(p));
  }
  return true;
}

}  // namespace fenwold
