// SPDX-License-Identifier: MIT
// BitPlanes and PlaneBuilder: item scores turned into bit planes, 64 cases
// at a time.
//
// A full block of 64 cases holds each item's 64 values together; one item
// becomes its two words by comparing 16 bytes at a time (SSE2, part of
// every x86-64 processor; a byte loop elsewhere): a byte equal to 1 sets
// the ones bit, a byte of 0 or 1 the scored bit, so every other byte value
// leaves the case out of that item.  The last, partial block is padded
// with missing values.  A tile holds as many words per plane as make about
// `tileBytes` for its items (a multiple of 8, at least 8), so a tile with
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
#include "platform/heap.hpp"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace fenwold {
namespace {

constexpr std::uint32_t kBlockCases = 64;
constexpr std::size_t kStrideMultiple = 8;  // words: a plane is 64-byte aligned
constexpr std::size_t kCountMultiple = 4;   // words of a 256-bit vector
constexpr std::size_t kAlignment = 64;
// At most 2^31 cases in one tile, so its counts fit 32 bits.
constexpr std::size_t kLargestStride = std::size_t{1} << 25;

// Item values of 64 cases into the ones word and the scored word.
void ConvertColumn(const std::uint8_t* values, std::uint64_t& ones, std::uint64_t& scored) {
#if defined(__x86_64__)
  const __m128i one = _mm_set1_epi8(1);
  const __m128i notZeroOrOne = _mm_set1_epi8(static_cast<char>(0xFE));
  const __m128i zero = _mm_setzero_si128();
  std::uint64_t o = 0;
  std::uint64_t s = 0;
  for (int q = 0; q < 4; ++q) {
    const __m128i v =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + std::size_t{16} * q));
    const auto isOne = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, one)));
    const auto isScored = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, notZeroOrOne), zero)));
    o |= std::uint64_t{isOne} << (16 * q);
    s |= std::uint64_t{isScored} << (16 * q);
  }
  ones = o;
  scored = s;
#else
  std::uint64_t o = 0;
  std::uint64_t s = 0;
  for (std::uint32_t t = 0; t < kBlockCases; ++t) {
    o |= std::uint64_t{values[t] == 1} << t;
    s |= std::uint64_t{values[t] <= 1} << t;
  }
  ones = o;
  scored = s;
#endif
}

// The cases of a block of 64 whose code is `code`, as one word.
std::uint64_t CodeWord(const std::uint8_t* values, std::uint8_t code) {
#if defined(__x86_64__)
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(code));
  std::uint64_t word = 0;
  for (int q = 0; q < 4; ++q) {
    const __m128i v =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + std::size_t{16} * q));
    const auto equal = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)));
    word |= std::uint64_t{equal} << (16 * q);
  }
  return word;
#else
  std::uint64_t word = 0;
  for (std::uint32_t t = 0; t < kBlockCases; ++t) {
    word |= std::uint64_t{values[t] == code} << t;
  }
  return word;
#endif
}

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
  blockItems_ = 0;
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
  // nothing of this case to keep).
  if (items_ > 0) {
    std::uint8_t* row = block_ + blockCases_;
    for (std::uint32_t k = 0; k < count; ++k) {
      row[std::size_t{k} * kBlockCases] = values[k];
    }
    for (std::uint32_t k = count; k < items_; ++k) {
      row[std::size_t{k} * kBlockCases] = kMissingValue;
    }
  }
  ++cases_;
  if (++blockCases_ == kBlockCases && !FlushBlock()) {
    failed_ = true;
    return false;
  }
  return true;
}

// More columns for the block; the new ones hold missing values, so the
// cases already in the block miss the new items.
bool PlaneBuilder::WidenBlock(std::uint32_t items) {
  std::uint32_t columns = blockItems_ > items / 2 ? 2 * blockItems_ : items;
  if (columns < items) {
    columns = items;  // doubling passed 2^32
  }
  const std::size_t bytes = std::size_t{columns} * kBlockCases;
  if (bytes / kBlockCases != columns) {
    return false;
  }
  // Coded categories: room after the columns for the codes each item has
  // when a tile opens, read once.
  const std::size_t snapshot = codes_ == nullptr ? 0 : std::size_t{columns} * sizeof(std::uint32_t);
  auto* widened = static_cast<std::uint8_t*>(AllocateBlock(bytes + snapshot));
  if (widened == nullptr) {
    return false;
  }
  const std::size_t kept = std::size_t{blockItems_} * kBlockCases;
  if (kept != 0) {
    std::memcpy(widened, block_, kept);
    ReleaseBlock(block_);
  }
  std::memset(widened + kept, kMissingValue, bytes - kept);
  block_ = widened;
  codeCounts_ = codes_ == nullptr ? nullptr : reinterpret_cast<std::uint32_t*>(widened + bytes);
  blockItems_ = columns;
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
  const std::size_t word = tile.cases / kBlockCases;
  if (codes_ != nullptr) {
    for (std::uint32_t k = 0; k < tile.items; ++k) {
      const std::uint8_t* column = block_ + std::size_t{k} * kBlockCases;
      for (std::uint32_t p = tile.planeStart[k]; p < tile.planeStart[k + 1]; ++p) {
        tile.words[std::size_t{p} * tile.stride + word] = CodeWord(
            column, static_cast<std::uint8_t>(p - tile.planeStart[k]));
      }
    }
  } else {
    for (std::uint32_t k = 0; k < tile.items; ++k) {
      std::uint64_t ones = 0;
      std::uint64_t scored = 0;
      ConvertColumn(block_ + std::size_t{k} * kBlockCases, ones, scored);
      tile.words[2 * std::size_t{k} * tile.stride + word] = ones;
      tile.words[(2 * std::size_t{k} + 1) * tile.stride + word] = scored;
    }
  }
  tile.cases += blockCases;
  return true;
}

// Whether every code in the block has its plane in the open tile (a code
// met since the tile opened has none).
bool PlaneBuilder::CodesFit(const PlaneTile& tile) const {
  for (std::uint32_t k = 0; k < tile.items; ++k) {
    const std::uint8_t planes = static_cast<std::uint8_t>(tile.planes(k));
    const std::uint8_t* column = block_ + std::size_t{k} * kBlockCases;
    for (std::uint32_t t = 0; t < kBlockCases; ++t) {
      if (column[t] != kMissingValue && column[t] >= planes) {
        return false;
      }
    }
  }
  return true;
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
    for (std::uint32_t k = 0; k < items_; ++k) {
      std::memset(block_ + std::size_t{k} * kBlockCases + blockCases_, kMissingValue,
                  kBlockCases - blockCases_);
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
    for (std::uint32_t k = 0; k < items_; ++k) {
      std::memset(block_ + std::size_t{k} * kBlockCases + blockCases_, kMissingValue,
                  kBlockCases - blockCases_);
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
