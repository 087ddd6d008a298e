// SPDX-License-Identifier: MIT
#include "engine/category_codes.hpp"

#include <algorithm>
#include <new>

namespace fenwold {

// Turns the values met in each item into small codes, mostly without locking. Code gets the item's
// entry from Get, which grows the storage under the mutex if the item is new, then looks the value
// up through atomics and takes the mutex only to add it. Writers fill data first and store the
// atomic that reveals it last, with release, so a reader's acquire load sees finished data. Find
// serves the readers, which give empty or zero results for an item not met.
CategoryCodes::CategoryCodes() : published_(std::make_unique<std::atomic<Chunk*>[]>(kMostChunks)) {
  for (std::size_t c = 0; c < kMostChunks; ++c) {
    published_[c].store(nullptr, std::memory_order_relaxed);
  }
}

// Item 2500 is entry 452 of chunk 2 (2500 = 2 x 1024 + 452).
const CategoryCodes::Item* CategoryCodes::Find(std::uint32_t item) const {
  if (item >= items()) {
    return nullptr;
  }
  const Chunk* chunk = published_[item / kChunkItems].load(std::memory_order_acquire);
  return chunk == nullptr ? nullptr : &chunk->items[item % kChunkItems];
}

CategoryCodes::Item& CategoryCodes::Get(std::uint32_t item) {
  if (const Item* found = Find(item)) {
    return const_cast<Item&>(*found);
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  if (item / kChunkItems >= kMostChunks) {
    throw std::bad_alloc();
  }
  // Another thread may have made the chunk while this one waited for the lock, so the sizes are
  // tested afresh. Skipped items get their chunks too, leaving no gap in the array.
  while (chunks_.size() <= item / kChunkItems) {
    chunks_.push_back(std::make_unique<Chunk>());
    published_[chunks_.size() - 1].store(chunks_.back().get(), std::memory_order_release);
  }
  if (overflow_.size() <= item) {
    overflow_.resize(std::size_t{item} + 1);
  }
  // Raised last, once chunk and overflow set exist, because Find trusts any item below this
  // number. It never lowers a larger number set by another thread.
  if (items_.load(std::memory_order_relaxed) <= item) {
    items_.store(item + 1, std::memory_order_release);
  }
  return chunks_[item / kChunkItems]->items[item % kChunkItems];
}

bool CategoryCodes::Code(std::uint32_t item, std::int64_t value, std::uint8_t& code) {
  Item& entry = Get(item);
  // Coded already: found without the lock.
  if (value >= 0 && value < kTableValues) {
    const std::uint8_t found = entry.table[value].load(std::memory_order_acquire);
    if (found != kNoCode) {
      code = found;
      return true;
    }
  } else {
    // A count that is just out of date only sends the value on to the locked search.
    const std::uint32_t known = entry.count.load(std::memory_order_acquire);
    for (std::uint32_t c = 0; c < known; ++c) {
      if (entry.values[c] == value) {
        code = static_cast<std::uint8_t>(c);
        return true;
      }
    }
  }
  // New here: under the lock, looked for again (another thread may have
  // coded it meanwhile), then coded or counted past the codes.
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::uint32_t known = entry.count.load(std::memory_order_relaxed);
  for (std::uint32_t c = 0; c < known; ++c) {
    if (entry.values[c] == value) {
      code = static_cast<std::uint8_t>(c);
      return true;
    }
  }
  // With codes 0 to 15 given out, a 17th distinct value lands here; `code` is left untouched, and
  // the set ignores repeats.
  if (known == kMaximumCategories) {
    std::set<std::int64_t>& more = overflow_[item];
    if (more.size() < kCountedOverflow) {
      more.insert(value);
    }
    return false;
  }
  // The value must be in place before its code is published by either store below.
  entry.values[known] = value;
  if (value >= 0 && value < kTableValues) {
    entry.table[value].store(static_cast<std::uint8_t>(known), std::memory_order_release);
  }
  entry.count.store(known + 1, std::memory_order_release);
  code = static_cast<std::uint8_t>(known);
  return true;
}

// Old entries of `values` may stay, since a count of 0 hides them.
void CategoryCodes::Clear() {
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::uint32_t met = items_.load(std::memory_order_relaxed);
  for (std::uint32_t item = 0; item < met; ++item) {
    Item& entry = chunks_[item / kChunkItems]->items[item % kChunkItems];
    entry.count.store(0, std::memory_order_relaxed);
    for (std::atomic<std::uint8_t>& code : entry.table) {
      code.store(kNoCode, std::memory_order_relaxed);
    }
  }
  for (std::set<std::int64_t>& more : overflow_) {
    more.clear();
  }
  // (The chunks stay: an item met again is found in them.)
  items_.store(0, std::memory_order_release);
}

std::uint32_t CategoryCodes::count(std::uint32_t item) const {
  const Item* entry = Find(item);
  return entry == nullptr ? 0 : entry->count.load(std::memory_order_acquire);
}

std::int64_t CategoryCodes::value(std::uint32_t item, std::uint8_t code) const {
  const Item* entry = Find(item);
  return entry != nullptr && code < entry->count.load(std::memory_order_acquire)
             ? entry->values[code]
             : 0;
}

std::vector<std::uint8_t> CategoryCodes::Order(std::uint32_t item) const {
  const Item* entry = Find(item);
  if (entry == nullptr) {
    return {};  // an item never met
  }
  std::vector<std::uint8_t> order(entry->count.load(std::memory_order_acquire));
  for (std::size_t c = 0; c < order.size(); ++c) {
    order[c] = static_cast<std::uint8_t>(c);
  }
  // Values met as 5, 2, 9 have codes 0, 1, 2 and give the order 1, 0, 2.
  std::sort(order.begin(), order.end(), [entry](std::uint8_t a, std::uint8_t b) {
    return entry->values[a] < entry->values[b];
  });
  return order;
}

bool CategoryCodes::overflowed(std::uint32_t item) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return item < overflow_.size() && !overflow_[item].empty();
}

// 16 codes and 3 values past them give 19.
std::size_t CategoryCodes::distinct(std::uint32_t item) const {
  const std::size_t codes = count(item);
  const std::lock_guard<std::mutex> lock(mutex_);
  return codes + (item < overflow_.size() ? overflow_[item].size() : 0);
}

}  // namespace fenwold
