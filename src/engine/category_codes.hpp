// SPDX-License-Identifier: MIT
// CategoryCodes: the categories of ordinal items as the data show them,
// shared by the threads that read the data.
//
// Each item's distinct values get codes 0, 1, 2, ... in the order they are
// first met (by any thread), at most kMaximumCategories of them; the codes
// are what the readers put in the cases and what the bit planes and the
// tables are indexed by, and Order gives the codes in the order of their
// values at the end.  A value past the most an item may have is counted
// among the item's distinct values (up to a bound) but gets no code: the
// item has too many categories for ordinal data, which the caller reports.
//
// Threads: Code may be called from any thread at once; a value already
// coded is found without a lock (values 0 to 63 by a table of atomic
// bytes, others by a look over at most 16 values), a new one takes the
// lock.  count() may be read at any time (a code is published after its
// value).  Order and the rest are for after the reading, Clear for before
// it.
#ifndef FENWOLD_ENGINE_CATEGORY_CODES_HPP
#define FENWOLD_ENGINE_CATEGORY_CODES_HPP

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "engine/contingency_tables.hpp"

namespace fenwold {

class CategoryCodes {
 public:
  // The distinct values counted of an item past its codes, at most.
  static constexpr std::size_t kCountedOverflow = 100000;

  CategoryCodes();
  CategoryCodes(const CategoryCodes&) = delete;
  CategoryCodes& operator=(const CategoryCodes&) = delete;

  // The code of `value` in `item` (from 0): true with `code` set, or false
  // when the item has kMaximumCategories codes and `value` is not one of
  // them.  Memory running short, or an item past 2^22, throws
  // std::bad_alloc.
  bool Code(std::uint32_t item, std::int64_t value, std::uint8_t& code);

  // Every code and counted value dropped, as before the first Code: for a
  // reading that starts over.  Not while another thread codes.
  void Clear();

  // The codes of `item` so far (0 for an item never met).
  std::uint32_t count(std::uint32_t item) const;
  // The items met so far (one past the largest).
  std::uint32_t items() const { return items_.load(std::memory_order_acquire); }

  // After the reading.  The value of a code.
  std::int64_t value(std::uint32_t item, std::uint8_t code) const;
  // The item's codes in the order of their values (order[k]: the code of
  // the k-th smallest value).
  std::vector<std::uint8_t> Order(std::uint32_t item) const;
  // Whether the item had more values than codes, and how many distinct
  // values it had (counted up to kMaximumCategories + kCountedOverflow).
  bool overflowed(std::uint32_t item) const;
  std::size_t distinct(std::uint32_t item) const;

 private:
  static constexpr std::uint32_t kChunkItems = 1024;
  static constexpr std::int64_t kTableValues = 64;
  static constexpr std::uint8_t kNoCode = 0xFF;

  struct Item {
    std::atomic<std::uint32_t> count{0};
    std::atomic<std::uint8_t> table[kTableValues];  // code of values 0 .. 63, kNoCode
    std::int64_t values[kMaximumCategories];
    Item() {
      for (std::atomic<std::uint8_t>& entry : table) {
        entry.store(kNoCode, std::memory_order_relaxed);
      }
    }
  };
  struct Chunk {
    Item items[kChunkItems];
  };

  const Item* Find(std::uint32_t item) const;
  Item& Get(std::uint32_t item);  // takes the lock to grow

  mutable std::mutex mutex_;
  // Chunks never move once made; the vector of them only under the lock,
  // and the pointers read by the threads from a copy published as
  // `published_` (a fixed array, so readers need no lock).
  // At most 2^22 items (no matrix of more could be held anyway).
  static constexpr std::size_t kMostChunks = std::size_t{1} << 12;
  std::vector<std::unique_ptr<Chunk>> chunks_;
  std::unique_ptr<std::atomic<Chunk*>[]> published_;
  std::atomic<std::uint32_t> items_{0};
  std::vector<std::set<std::int64_t>> overflow_;  // per item, under the lock
};

}  // namespace fenwold

#endif
