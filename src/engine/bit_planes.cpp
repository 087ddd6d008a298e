// SPDX-License-Identifier: MIT
// BitPlanes and PlaneBuilder: item scores turned into bit planes, 64 cases
// at a time.
//
// A case is copied into the block as a row of its values (the items it
// lacks missing); a full block of 64 rows becomes one word of each plane of
// every item through the transposition kernel in use (plane_transpose.hpp,
// chosen at run time): for 0/1 scores a byte equal to 1 sets the ones bit,
// a byte of 0 or 1 the scored bit, so every other byte value leaves the
// case out of that item; for coded categories a byte equal to code p sets
// the bit of plane p.  The last, partial block is padded with missing
// values.  A tile holds as many words per plane as make about
// `tileBytes` for its items (a multiple of 8, at least 8; for coded
// categories in a tile of the default size at least 64), so a tile with
// few items holds many cases; when a block has more items than the open
// tile, that tile is closed and a wider one begun.  Closing a tile clears
// the words past its cases up to a whole vector and counts each item's
// ones and scored cases in it.
//
// Faults: a refused allocation makes AddCase or Finish return false; the
// builder then keeps refusing until Finish, which releases everything.
#include "engine/bit_planes.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "engine/category_codes.hpp"
#include "engine/count_kernels.hpp"
#include "engine/plane_transpose.hpp"
#include "platform/heap.hpp"

namespace fenwold {
namespace {

constexpr std::uint32_t kBlockCases = 64;
constexpr std::size_t kStrideMultiple = 8;  // words: a plane is 64-byte aligned
// Coded categories: at least so many words per plane in a tile of the
// default size, however many planes (each pair counts planes x planes
// words a word of the tile's cases, so the pairs' fixed costs would else
// outweigh the counting).
constexpr std::size_t kLeastCodedStride = 64;
constexpr std::size_t kCountMultiple = 4;  // words of a 256-bit vector
constexpr std::size_t kAlignment = 64;
constexpr std::size_t kRowMultiple = 64;  // bytes: the kernels read runs of 64 items
// At most 2^31 cases in one tile, so its counts fit 32 bits.
constexpr std::size_t kLargestStride = std::size_t{1} << 25;

std::size_t RoundUp(std::size_t n, std::size_t multiple) {
  return (n + multiple - 1) / multiple * multiple;
}

}  // namespace

BitPlanes::~BitPlanes() { Release(); }

BitPlanes::BitPlanes(BitPlanes&& other) noexcept { *this = std::move(other); }

BitPlanes& BitPlanes::operator=(BitPlanes&& other) noexcept {
  if (this != &other) {
    Release();
    items_ = other.items_;
    cases_ = other.cases_;
    totals_ = other.totals_;
    tiles_ = other.tiles_;
    tileCount_ = other.tileCount_;
    other.items_ = 0;
    other.cases_ = 0;
    other.totals_ = nullptr;
    other.tiles_ = nullptr;
    other.tileCount_ = 0;
  }
  return *this;
}

void BitPlanes::Release() {
  for (std::size_t t = 0; t < tileCount_; ++t) {
    ReleaseBlock(tiles_[t].block);
  }
  if (tiles_ != nullptr) {
    ReleaseBlock(tiles_);
  }
  if (totals_ != nullptr) {
    ReleaseBlock(totals_);
  }
  items_ = 0;
  cases_ = 0;
  totals_ = nullptr;
  tiles_ = nullptr;
  tileCount_ = 0;
}

PlaneBuilder::PlaneBuilder(std::size_t tileBytes) : tileBytes_(tileBytes) {}

PlaneBuilder::PlaneBuilder(std::size_t tileBytes, TileSink sink)
    : tileBytes_(tileBytes), sink_(std::move(sink)) {}

PlaneBuilder::PlaneBuilder(std::size_t tileBytes, TileSink sink, const CategoryCodes* codes)
    : tileBytes_(tileBytes), sink_(std::move(sink)), codes_(codes) {}

PlaneBuilder::~PlaneBuilder() { Reset(); }

void PlaneBuilder::Reset() {
  for (std::size_t t = 0; t < tileCount_; ++t) {
    ReleaseBlock(tiles_[t].block);
  }
  if (tiles_ != nullptr) {
    ReleaseBlock(tiles_);
  }
  if (block_ != nullptr) {
    ReleaseBlock(block_);
  }
  failed_ = false;
  items_ = 0;
  cases_ = 0;
  block_ = nullptr;
  codeCounts_ = nullptr;
  tilePlanes_ = nullptr;
  blockItems_ = 0;
  rowBytes_ = 0;
  blockCases_ = 0;
  tiles_ = nullptr;
  tileCount_ = 0;
  tileCapacity_ = 0;
  tileOpen_ = false;
  tileSpare_ = false;
}

bool PlaneBuilder::AddCase(const std::uint8_t* values, std::uint32_t count) {
  if (failed_ || cases_ == kMaximumCases) {
    return false;
  }
  if (count > items_) {
    if (count > blockItems_ && !WidenBlock(count)) {
      failed_ = true;
      return false;
    }
    items_ = count;
  }
  // Region: no case so far has had an item, so there is no block yet (and
  // nothing of this case to keep).  Else the bytes of the row past items_
  // are missing since the block was made: no row is written there.
  if (items_ > 0) {
    std::uint8_t* row = block_ + std::size_t{blockCases_} * rowBytes_;
    if (count != 0) {
      std::memcpy(row, values, count);
    }
    if (count < items_) {
      std::memset(row + count, kMissingValue, items_ - count);
    }
  }
  ++cases_;
  if (++blockCases_ == kBlockCases && !FlushBlock()) {
    failed_ = true;
    return false;
  }
  return true;
}

// Longer rows for the block; the new bytes hold missing values, so the
// cases already in the block miss the new items.
bool PlaneBuilder::WidenBlock(std::uint32_t items) {
  std::uint32_t columns = blockItems_ > items / 2 ? 2 * blockItems_ : items;
  if (columns < items) {
    columns = items;  // doubling passed 2^32
  }
  const std::size_t rowBytes = RoundUp(columns, kRowMultiple);
  const std::size_t bytes = rowBytes * kBlockCases;
  if (bytes / kBlockCases != rowBytes) {
    return false;
  }
  // Coded categories: room after the rows for the codes each item has when
  // a tile opens, read once, and for the open tile's planes of each item
  // as bytes.
  const std::size_t snapshot = codes_ == nullptr
                                   ? 0
                                   : std::size_t{columns} * sizeof(std::uint32_t) + rowBytes;
  auto* widened = static_cast<std::uint8_t*>(AllocateBlock(bytes + snapshot));
  if (widened == nullptr) {
    return false;
  }
  std::memset(widened, kMissingValue, bytes);
  if (block_ != nullptr) {
    for (std::uint32_t c = 0; c < blockCases_; ++c) {
      std::memcpy(widened + c * rowBytes, block_ + c * rowBytes_, items_);
    }
    ReleaseBlock(block_);
  }
  block_ = widened;
  codeCounts_ = codes_ == nullptr ? nullptr : reinterpret_cast<std::uint32_t*>(widened + bytes);
  tilePlanes_ = codes_ == nullptr ? nullptr
                                  : widened + bytes + std::size_t{columns} * sizeof(std::uint32_t);
  if (tilePlanes_ != nullptr) {
    std::memset(tilePlanes_, 0, rowBytes);
  }
  blockItems_ = columns;
  rowBytes_ = rowBytes;
  return true;
}

// Turns the block (full, or the padded last one) into one word per plane
// of the open tile, opening a tile first when there is none, it is full, or
// the block has more items.  Cases without items need no tile.
bool PlaneBuilder::FlushBlock() {
  const std::uint32_t blockCases = blockCases_;
  blockCases_ = 0;
  if (items_ == 0) {
    return true;
  }
  if (tileOpen_) {
    const PlaneTile& open = tiles_[tileCount_ - 1];
    if ((open.items < items_ || open.cases == std::size_t{open.stride} * kBlockCases ||
         (codes_ != nullptr && !CodesFit(open))) &&
        !CloseTile()) {
      return false;
    }
  }
  if (!tileOpen_ && !OpenTile()) {
    return false;
  }
  PlaneTile& tile = tiles_[tileCount_ - 1];
  TransposeBlock block;
  block.rows = block_;
  block.rowBytes = rowBytes_;
  block.items = tile.items;
  block.words = tile.words;
  block.stride = tile.stride;
  block.word = tile.cases / kBlockCases;
  const TransposeFunctions& transpose = TransposeFunctionsOf(TransposeKernelInUse());
  if (codes_ != nullptr) {
    transpose.codes(block, tile.planeStart);
  } else {
    transpose.scores(block);
  }
  tile.cases += blockCases;
  return true;
}

// Whether every code in the block has its plane in the open tile (a code
// met since the tile opened has none).
bool PlaneBuilder::CodesFit(const PlaneTile& tile) {
  for (std::uint32_t k = 0; k < tile.items; ++k) {
    tilePlanes_[k] = static_cast<std::uint8_t>(tile.planes(k));
  }
  TransposeBlock block;
  block.rows = block_;
  block.rowBytes = rowBytes_;
  block.items = tile.items;
  return !TransposeFunctionsOf(TransposeKernelInUse()).codeBeyond(block, tilePlanes_);
}

bool PlaneBuilder::OpenTile() {
  // The planes of each item: two for 0/1 scores, one per code known now
  // for coded categories.
  if (codes_ != nullptr) {
    for (std::uint32_t k = 0; k < items_; ++k) {
      codeCounts_[k] = codes_->count(k);
    }
  }
  const auto planesOf = [this](std::uint32_t item) -> std::uint32_t {
    return codes_ == nullptr ? 2 : codeCounts_[item];
  };
  std::size_t planeCount = 0;
  for (std::uint32_t k = 0; k < items_; ++k) {
    planeCount += planesOf(k);
  }
  if (tileSpare_) {
    // Streaming: the one tile again when it is laid out alike, else a new
    // one.
    tileSpare_ = false;
    PlaneTile& spare = tiles_[0];
    bool alike = spare.items == items_;
    for (std::uint32_t k = 0; alike && k < items_; ++k) {
      alike = spare.planes(k) == planesOf(k);
    }
    if (alike) {
      spare.cases = 0;
      spare.countWords = 0;
      tileOpen_ = true;
      return true;
    }
    ReleaseBlock(spare.block);
    tileCount_ = 0;
  }
  if (tileCount_ == tileCapacity_) {
    const std::size_t capacity = tileCapacity_ == 0 ? 16 : 2 * tileCapacity_;
    auto* tiles = static_cast<PlaneTile*>(AllocateBlock(capacity * sizeof(PlaneTile)));
    if (tiles == nullptr) {
      return false;
    }
    for (std::size_t t = 0; t < tileCount_; ++t) {
      tiles[t] = tiles_[t];
    }
    if (tiles_ != nullptr) {
      ReleaseBlock(tiles_);
    }
    tiles_ = tiles;
    tileCapacity_ = capacity;
  }
  const std::size_t planes = std::max<std::size_t>(planeCount, 1);
  std::size_t stride = tileBytes_ / (planes * sizeof(std::uint64_t));
  stride = stride < kStrideMultiple ? kStrideMultiple : stride / kStrideMultiple * kStrideMultiple;
  if (codes_ != nullptr && stride < kLeastCodedStride && tileBytes_ >= kTileBytes) {
    stride = kLeastCodedStride;
  }
  if (stride > kLargestStride) {
    stride = kLargestStride;
  }
  // Words, then the per-plane counts and where each item's planes begin,
  // plus room to align the words.
  const std::size_t perPlane = stride * sizeof(std::uint64_t) + sizeof(std::uint32_t);
  const std::size_t starts = (std::size_t{items_} + 1) * sizeof(std::uint32_t);
  if (planes > (std::numeric_limits<std::size_t>::max() - kAlignment - starts) / perPlane) {
    return false;
  }
  void* block = AllocateBlock(planes * perPlane + starts + kAlignment);
  if (block == nullptr) {
    return false;
  }
  PlaneTile tile;
  tile.block = block;
  void* aligned = block;
  std::size_t space = planes * perPlane + starts + kAlignment;
  tile.words = static_cast<std::uint64_t*>(
      std::align(kAlignment, planes * perPlane + starts, aligned, space));
  if (tile.words == nullptr) {  // the block holds an aligned run by its size
    ReleaseBlock(block);
    return false;
  }
  tile.planeTotals = reinterpret_cast<std::uint32_t*>(tile.words + planes * stride);
  std::uint32_t* planeStart = tile.planeTotals + planes;
  planeStart[0] = 0;
  for (std::uint32_t k = 0; k < items_; ++k) {
    planeStart[k + 1] = planeStart[k] + planesOf(k);
  }
  tile.planeStart = planeStart;
  tile.categories = codes_ != nullptr;
  tile.items = items_;
  tile.stride = static_cast<std::uint32_t>(stride);
  tiles_[tileCount_++] = tile;
  tileOpen_ = true;
  return true;
}

bool PlaneBuilder::CloseTile() {
  PlaneTile& tile = tiles_[tileCount_ - 1];
  const std::size_t used = (std::size_t{tile.cases} + kBlockCases - 1) / kBlockCases;
  tile.countWords = static_cast<std::uint32_t>(RoundUp(used, kCountMultiple));
  const CountFunctions& count = CountFunctionsOf(BestCountKernel());
  for (std::uint32_t k = 0; k < tile.items; ++k) {
    for (std::size_t plane = tile.planeStart[k]; plane < tile.planeStart[k + 1]; ++plane) {
      std::uint64_t* words = tile.words + plane * tile.stride;
      for (std::size_t w = used; w < tile.countWords; ++w) {
        words[w] = 0;
      }
    }
    for (std::uint32_t p = tile.planeStart[k]; p < tile.planeStart[k + 1]; ++p) {
      tile.planeTotals[p] = count.count1(tile.plane(p), tile.plane(p), tile.countWords);
    }
  }
  tileOpen_ = false;
  if (!sink_) {
    return true;
  }
  // Streaming: the sink has the tile; its memory waits for the next.
  tileSpare_ = true;
  return sink_(tile);
}

bool PlaneBuilder::Finish(BitPlanes& planes) {
  planes.Release();
  bool sound = !failed_;
  if (sound && blockCases_ != 0) {
    // Region: cases without any item have no block (nothing to pad).
    for (std::uint32_t c = blockCases_; items_ > 0 && c < kBlockCases; ++c) {
      std::memset(block_ + c * rowBytes_, kMissingValue, items_);
    }
    sound = FlushBlock();
  }
  if (sound && tileOpen_) {
    sound = CloseTile();
  }
  std::uint64_t* totals = nullptr;
  if (sound && items_ != 0) {
    totals =
        static_cast<std::uint64_t*>(AllocateBlock(2 * std::size_t{items_} * sizeof(std::uint64_t)));
    sound = totals != nullptr;
  }
  if (!sound) {
    Reset();
    return false;
  }
  // (Without items there are no totals, and no tile holds an item.)
  if (totals != nullptr) {
    for (std::size_t k = 0; k < 2 * std::size_t{items_}; ++k) {
      totals[k] = 0;
    }
    for (std::size_t t = 0; t < tileCount_; ++t) {
      const PlaneTile& tile = tiles_[t];
      for (std::uint32_t k = 0; k < tile.items; ++k) {
        totals[2 * std::size_t{k}] += tile.onesInTile(k);
        totals[2 * std::size_t{k} + 1] += tile.scoredInTile(k);
      }
    }
  }
  planes.items_ = items_;
  planes.cases_ = cases_;
  planes.totals_ = totals;
  planes.tiles_ = tiles_;
  planes.tileCount_ = tileCount_;
  tiles_ = nullptr;
  tileCount_ = 0;
  Reset();
  return true;
}

bool PlaneBuilder::FinishToSink() {
  bool sound = !failed_;
  if (sound && blockCases_ != 0) {
    // Region: cases without any item have no block (nothing to pad).
    for (std::uint32_t c = blockCases_; items_ > 0 && c < kBlockCases; ++c) {
      std::memset(block_ + c * rowBytes_, kMissingValue, items_);
    }
    sound = FlushBlock();
  }
  if (sound && tileOpen_) {
    sound = CloseTile();
  }
  Reset();
  return sound;
}

}  // namespace fenwold
