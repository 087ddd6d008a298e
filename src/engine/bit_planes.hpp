// SPDX-License-Identifier: MIT
// Item scores as bit planes, and the builder that makes them case by case.
//
// Each item has its bit sets over the cases, 64 cases a word: for an item
// of K categories (0/1 items: K = 2), the cases scored at least its k-th
// category, k = 1 .. K - 1 ("scored 1" for a 0/1 item), then the cases
// scored at all (any category).  A case missing in an item is in none of
// its sets.  The planes are laid out in tiles: one 64-byte aligned heap
// block per tile, holding for a run of cases every item's planes, so that
// all pairs can be counted on one tile while it stays in the second-level
// cache.
#ifndef FENWOLD_ENGINE_BIT_PLANES_HPP
#define FENWOLD_ENGINE_BIT_PLANES_HPP

#include <cstddef>
#include <cstdint>
#include <functional>

namespace fenwold {

// A value that no item was read into: left out of every fourfold table.
constexpr std::uint8_t kMissingValue = 0xFF;

// The most cases the planes hold: a fourfold table's counts are 32 bits.
constexpr std::uint64_t kMaximumCases = 0xFFFFFFFFu;

// One tile.  Item k (k < items) has the planes planeStart[k] to
// planeStart[k + 1] - 1, each at words + p stride and 64-byte aligned:
// for 0/1 scores, "scored 1", then "scored"; for coded categories
// (`categories`, CategoryCodes), one plane per code, "scored that
// category" (an item whose categories are not met yet has none).  Words
// [0, countWords) of a plane are the ones to count: the bits past the
// tile's cases are 0.  Items at or past `items` are missing in every case
// of the tile.
struct PlaneTile {
  std::uint64_t* words = nullptr;
  std::uint32_t* planeTotals = nullptr;       // per plane: the tile's cases in it
  const std::uint32_t* planeStart = nullptr;  // per item, and one past the last
  std::uint32_t items = 0;
  std::uint32_t cases = 0;       // a multiple of 64 except in the last tile
  std::uint32_t stride = 0;      // words per plane, a multiple of 8
  std::uint32_t countWords = 0;  // (cases + 63) / 64 rounded up to a multiple of 4
  bool categories = false;       // planes of coded categories
  void* block = nullptr;         // the heap block, for its release

  std::uint32_t planes(std::uint32_t item) const { return planeStart[item + 1] - planeStart[item]; }
  const std::uint64_t* plane(std::uint32_t p) const { return words + std::size_t{p} * stride; }
  // The cases of the tile scored at least the item's category c (c >= 1).
  const std::uint64_t* atLeast(std::uint32_t item, std::uint32_t c) const {
    return plane(planeStart[item] + c - 1);
  }
  const std::uint64_t* scored(std::uint32_t item) const { return plane(planeStart[item + 1] - 1); }
  std::uint32_t scoredInTile(std::uint32_t item) const {
    return planeTotals[planeStart[item + 1] - 1];
  }
  // A 0/1 item's plane of the cases scored 1, and their number.
  const std::uint64_t* ones(std::uint32_t item) const { return plane(planeStart[item]); }
  std::uint32_t onesInTile(std::uint32_t item) const { return planeTotals[planeStart[item]]; }
  // Every case of the tile scored in the item.
  bool complete(std::uint32_t item) const { return scoredInTile(item) == cases; }
  // Coded categories: the cases of the tile scored in the item at all.
  std::uint32_t categorisedInTile(std::uint32_t item) const {
    std::uint32_t sum = 0;
    for (std::uint32_t p = planeStart[item]; p < planeStart[item + 1]; ++p) {
      sum += planeTotals[p];
    }
    return sum;
  }
};

class CategoryCodes;

class BitPlanes {
 public:
  BitPlanes() = default;
  ~BitPlanes();
  BitPlanes(BitPlanes&& other) noexcept;
  BitPlanes& operator=(BitPlanes&& other) noexcept;
  BitPlanes(const BitPlanes&) = delete;
  BitPlanes& operator=(const BitPlanes&) = delete;

  std::uint32_t items() const { return items_; }
  std::uint64_t cases() const { return cases_; }
  // Item from 0: the cases scored 1, and the cases scored 0 or 1.
  std::uint64_t ones(std::uint32_t item) const { return totals_[2 * std::size_t{item}]; }
  std::uint64_t scored(std::uint32_t item) const { return totals_[2 * std::size_t{item} + 1]; }

  std::size_t tileCount() const { return tileCount_; }
  const PlaneTile& tile(std::size_t t) const { return tiles_[t]; }

 private:
  friend class PlaneBuilder;
  void Release();

  std::uint32_t items_ = 0;
  std::uint64_t cases_ = 0;
  std::uint64_t* totals_ = nullptr;  // ones and scored of each item, interleaved
  PlaneTile* tiles_ = nullptr;
  std::size_t tileCount_ = 0;
};

// Where a reader puts the cases it reads, one at a time: values[k] is item
// k's value (a category, or kMissingValue; items at or past `count` are
// missing in that case).  False when the sink cannot take more (memory ran
// short, or it refuses), which ends the reading.
class CaseSink {
 public:
  virtual ~CaseSink() = default;
  virtual bool AddCase(const std::uint8_t* values, std::uint32_t count) = 0;
};

// Appends cases one at a time.  values[k] is item k's value (0 and 1 are
// counted; any other byte is missing); items at or past `count` are missing
// in that case.  The planes have as many items as the largest count seen;
// it may grow at any case, and earlier cases then miss the new items.
// A case is kept as a row of its values in a block of 64, and the block is
// turned into a word per plane of every item when it is full (the
// transposition kernels, plane_transpose.hpp); a tile is closed and a wider
// one begun when a block has more items than the open tile.  Every byte of memory comes from
// AllocateBlock; after a failed allocation the builder refuses every further case.
//
// With a TileSink the builder streams: each tile is handed to the sink when
// it is closed (full, or before a wider one, or at FinishToSink) and its
// memory is then reused for the next tile, so the builder holds one tile
// whatever the number of cases.  A sink that returns false fails the
// builder as a refused allocation does.
using TileSink = std::function<bool(const PlaneTile& tile)>;

class PlaneBuilder final : public CaseSink {
 public:
  // The default size of a tile, in bytes.
  static constexpr std::size_t kTileBytes = std::size_t{384} * 1024;

  // No limit of items; cases up to 2^32 - 1.  `tileBytes` is the size a
  // tile aims at (at least 8 words per plane whatever it is).
  PlaneBuilder() : PlaneBuilder(kTileBytes) {}
  explicit PlaneBuilder(std::size_t tileBytes);
  // A streaming builder: every closed tile goes to `sink`.
  PlaneBuilder(std::size_t tileBytes, TileSink sink);
  // A builder of coded categories: values are the codes of `codes` (a
  // plane per code an item has when its tile opens; a code met later closes
  // the tile and opens one with it), kMissingValue missing.  `sink` may be
  // empty (the planes kept, as Finish gives them).
  PlaneBuilder(std::size_t tileBytes, TileSink sink, const CategoryCodes* codes);
  ~PlaneBuilder() override;
  PlaneBuilder(const PlaneBuilder&) = delete;
  PlaneBuilder& operator=(const PlaneBuilder&) = delete;

  // False when memory ran short (or the case would be case 2^32).
  bool AddCase(const std::uint8_t* values, std::uint32_t count) override;
  // Hands the planes of the cases added over to `planes` (whose old
  // contents are released) and leaves the builder empty.  False when
  // memory ran short now or before; `planes` is then left empty.
  bool Finish(BitPlanes& planes);
  // A streaming builder's end: the last cases go to the sink as a tile,
  // and the builder is left empty.  False when memory ran short (now or
  // before) or the sink refused a tile.
  bool FinishToSink();

  // Items of the longest case, and cases added (since the last finish).
  std::uint32_t items() const { return items_; }
  std::uint64_t cases() const { return cases_; }

 private:
  bool WidenBlock(std::uint32_t items);
  bool CodesFit(const PlaneTile& tile);
  bool FlushBlock();
  bool OpenTile();
  bool CloseTile();
  void Reset();

  std::size_t tileBytes_;
  TileSink sink_;
  const CategoryCodes* codes_ = nullptr;  // null: 0/1 scores
  bool failed_ = false;
  std::uint32_t items_ = 0;
  std::uint64_t cases_ = 0;
  // The block of up to 64 cases: case c's values at block_[c rowBytes_ ...].
  std::uint8_t* block_ = nullptr;
  std::uint32_t* codeCounts_ = nullptr;  // coded categories: per item, at the last tile open
  std::uint8_t* tilePlanes_ = nullptr;   // coded categories: per item, the open tile's planes
  std::uint32_t blockItems_ = 0;         // values a row holds
  std::size_t rowBytes_ = 0;             // blockItems_ rounded up to a multiple of 64
  std::uint32_t blockCases_ = 0;
  PlaneTile* tiles_ = nullptr;
  std::size_t tileCount_ = 0;
  std::size_t tileCapacity_ = 0;
  bool tileOpen_ = false;
  // A streaming builder's one tile, kept between closing and reopening.
  bool tileSpare_ = false;
};

}  // namespace fenwold

#endif
