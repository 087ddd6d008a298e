// SPDX-License-Identifier: MIT
// NACOV from the cases' influences, blocked, on threads and a BLAS: see
// nacov.hpp.
#include "acov/nacov.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "acov/blas.hpp"
#include "acov/parallel.hpp"

namespace fenwold::acov {

namespace {

constexpr std::uint64_t kTooMany = std::numeric_limits<std::uint64_t>::max();
// Statistics whose columns one thread builds at a time.
constexpr std::size_t kColumnsPerTask = 16;

// a * b, or kTooMany when it does not fit.
std::uint64_t Times(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kTooMany / a) {
    return kTooMany;
  }
  return a * b;
}

std::uint64_t Plus(std::uint64_t a, std::uint64_t b) { return a > kTooMany - b ? kTooMany : a + b; }

// OpenBLAS on one thread while ours multiply, the caller's setting back
// after (nothing with a BLAS that has no such setting).
class SingleThreadedBlas {
 public:
  SingleThreadedBlas() noexcept {
    if (openblas_get_num_threads != nullptr && openblas_set_num_threads != nullptr) {
      saved_ = openblas_get_num_threads();
      openblas_set_num_threads(1);
    }
  }
  ~SingleThreadedBlas() {
    if (saved_ > 0) {
      openblas_set_num_threads(saved_);
    }
  }
  SingleThreadedBlas(const SingleThreadedBlas&) = delete;
  SingleThreadedBlas& operator=(const SingleThreadedBlas&) = delete;

 private:
  int saved_ = 0;
};

// The address space one thread's BLAS calls may map: OpenBLAS's buffer
// (BUFFER_SIZE of its x86-64 builds, 128 MiB: the mappings of a run under
// strace) with room to spare.
constexpr std::size_t kBlasBufferBytes = (std::size_t{128} << 20) + (std::size_t{4} << 20);

// The most threads, of `threads` and then halving, whose BLAS buffers the
// address space holds now, or 0 when not even one thread's does.  OpenBLAS
// asks for a thread's buffer at its first call on that thread and keeps it;
// when the mapping fails it tries again for ever (a process under a limit
// of its address space hung there), so the room is asked for first: a
// block of that size allocated and given back at once (never touched, so
// it costs no memory).
// Buffers once mapped stay OpenBLAS's for any calling thread to take, so
// as many threads as once multiplied together need no room again.
std::atomic<int> blasThreadsThatRan{0};

int BlasThreadsThatFit(int threads) noexcept {
  if (threads <= blasThreadsThatRan.load()) {
    return threads;
  }
  for (int t = threads; t >= 1; t /= 2) {
    const std::size_t bytes = static_cast<std::size_t>(t) * kBlasBufferBytes;
    const std::unique_ptr<char[]> room(new (std::nothrow) char[bytes]);
    if (room != nullptr) {
      return t;
    }
  }
  return 0;
}

}  // namespace

std::uint64_t StatisticCount(const std::vector<int>& categories) noexcept {
  std::uint64_t count = 0;
  for (const int k : categories) {
    count += k > 1 ? static_cast<std::uint64_t>(k - 1) : 0;
  }
  const std::uint64_t p = categories.size();
  return Plus(count, p < 2 ? 0 : Times(p, p - 1) / 2);
}

std::uint64_t NacovBytes(std::uint64_t statistics, std::uint64_t items, int threads,
                         std::size_t blockCases) noexcept {
  const std::uint64_t q = statistics;
  const std::uint64_t workers = threads > 0 ? static_cast<std::uint64_t>(threads) : 1;
  std::uint64_t doubles = Times(q, q);            // the total
  doubles = Plus(doubles, q);                     // the diagonal's compensation
  doubles = Plus(doubles, Times(q, blockCases));  // the block's influences
  doubles = Plus(doubles, Times(kTileRows * kPanelColumns, workers));  // the tiles' products
  std::uint64_t bytes = Times(doubles, sizeof(double));
  bytes = Plus(bytes, Times(Times(items, blockCases), 2));  // the codes, twice
  return bytes;
}

NacovAccumulator::NacovAccumulator(const Influences& influences, NacovOptions options) noexcept
    : influences_(influences), options_(options) {
  options_.threads = std::max(options_.threads, 1);
  options_.blockCases = std::max<std::size_t>(options_.blockCases, 1);
  statistics_ = influences.statistics();
  items_ = influences.items();
  const std::uint64_t q = statistics_;
  if (Times(q, q) > std::numeric_limits<std::size_t>::max() / sizeof(double) ||
      q > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ||
      options_.blockCases > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    fault_ = Fault::TooLarge;
    return;
  }
  try {
    pending_.resize(items_ * options_.blockCases);
    byItem_.resize(items_ * options_.blockCases);
    block_.resize(statistics_ * options_.blockCases);
    total_.assign(statistics_ * statistics_, 0.0);
    diagonalCompensation_.assign(statistics_, 0.0);
    products_.resize(kTileRows * kPanelColumns * static_cast<std::size_t>(options_.threads));
    // The tiles of the lower triangle, largest work first: panels of
    // kPanelColumns columns from the diagonal down, cut every kTileRows
    // rows.
    for (std::size_t first = 0; first < statistics_; first += kPanelColumns) {
      const std::size_t columns = std::min(kPanelColumns, statistics_ - first);
      for (std::size_t row = first; row < statistics_; row += kTileRows) {
        tiles_.push_back({row, first, std::min(kTileRows, statistics_ - row), columns});
      }
    }
    std::size_t offset = 0;
    for (std::size_t i = 0; i < items_; ++i) {
      countOffsets_.push_back(offset);
      offset += static_cast<std::size_t>(influences.categories(i));
    }
    categoryCounts_.assign(offset, 0);
  } catch (const std::bad_alloc&) {
    fault_ = Fault::OutOfMemory;
  } catch (const std::length_error&) {
    fault_ = Fault::OutOfMemory;
  }
}

Fault NacovAccumulator::Add(const std::uint8_t* codes, std::size_t cases) noexcept {
  while (fault_ == Fault::None && cases > 0) {
    const std::size_t room = options_.blockCases - pendingCases_;
    const std::size_t taken = std::min(room, cases);
    std::memcpy(pending_.data() + pendingCases_ * items_, codes, taken * items_);
    pendingCases_ += taken;
    codes += taken * items_;
    cases -= taken;
    if (pendingCases_ == options_.blockCases) {
      ProcessBlock();
    }
  }
  return fault_;
}

void NacovAccumulator::ProcessBlock() noexcept {
  const std::size_t b = pendingCases_;
  const std::size_t stride = options_.blockCases;
  const int threads = options_.threads;
  pendingCases_ = 0;
  casesAdded_ += b;

  // The codes item by item, checked and counted.
  std::atomic<bool> outOfRange{false};
  ParallelFor(threads, items_, [&](std::size_t item, int) {
    const auto categories = static_cast<std::uint8_t>(influences_.categories(item) - 1);
    std::uint8_t* column = byItem_.data() + item * stride;
    std::uint64_t* counts = categoryCounts_.data() + countOffsets_[item];
    bool bad = false;
    for (std::size_t n = 0; n < b; ++n) {
      const std::uint8_t code = pending_[n * items_ + item];
      column[n] = code;
      if (code > categories) {
        bad = true;
        column[n] = 0;
      }
      ++counts[column[n]];
    }
    if (bad) {
      outOfRange.store(true);
    }
  });
  if (outOfRange.load()) {
    fault_ = Fault::CodeOutOfRange;
    return;
  }

  // The influences: column s of the block is statistic s's lookup read at
  // each case's codes.
  const std::size_t tasks = (statistics_ + kColumnsPerTask - 1) / kColumnsPerTask;
  ParallelFor(threads, tasks, [&](std::size_t task, int) {
    const std::size_t end = std::min(statistics_, (task + 1) * kColumnsPerTask);
    for (std::size_t s = task * kColumnsPerTask; s < end; ++s) {
      const double* lookup = influences_.Lookup(s);
      const std::uint32_t first = influences_.FirstItem(s);
      const std::uint32_t second = influences_.SecondItem(s);
      const std::uint8_t* rowCodes = byItem_.data() + first * stride;
      double* column = block_.data() + s * stride;
      if (first == second) {
        for (std::size_t n = 0; n < b; ++n) {
          column[n] = lookup[rowCodes[n]];
        }
      } else {
        const std::uint8_t* columnCodes = byItem_.data() + second * stride;
        const std::size_t width = static_cast<std::size_t>(influences_.categories(second));
        for (std::size_t n = 0; n < b; ++n) {
          column[n] = lookup[rowCodes[n] * width + columnCodes[n]];
        }
      }
    }
  });

  // The lower triangle of the block's product, tile by tile (a panel of
  // columns, cut into rows), each tile added to the total with its
  // compensation.
  if (blasThreads_ == 0) {
    blasThreads_ = BlasThreadsThatFit(threads);
    if (blasThreads_ == 0) {
      fault_ = Fault::OutOfMemory;
      return;
    }
  }
  const SingleThreadedBlas oneThread;
  const std::size_t q = statistics_;
  ParallelFor(blasThreads_, tiles_.size(), [&](std::size_t index, int worker) {
    const Tile& tile = tiles_[index];
    double* product = products_.data() +
                      static_cast<std::size_t>(worker) * kTileRows * kPanelColumns;
    const int m = static_cast<int>(tile.rows);
    const int n = static_cast<int>(tile.columns);
    const int k = static_cast<int>(b);
    const int leading = static_cast<int>(stride);
    const double one = 1.0;
    const double zero = 0.0;
    dgemm_("T", "N", &m, &n, &k, &one, block_.data() + tile.firstRow * stride, &leading,
           block_.data() + tile.firstColumn * stride, &leading, &zero, product, &m, 1, 1);
    for (std::size_t ii = 0; ii < tile.rows; ++ii) {
      const std::size_t i = tile.firstRow + ii;
      // Only the lower triangle: j <= i.
      const std::size_t columns = std::min(tile.columns, i + 1 - tile.firstColumn);
      for (std::size_t jj = 0; jj < columns; ++jj) {
        const std::size_t j = tile.firstColumn + jj;
        const double x = product[ii + jj * tile.rows];
        double& sum = total_[i + j * q];
        double& compensation = i == j ? diagonalCompensation_[j] : total_[j + i * q];
        // Knuth's two-sum: sum + x = next + error exactly.
        const double next = sum + x;
        const double back = next - sum;
        const double error = (sum - (next - back)) + (x - back);
        sum = next;
        compensation += error;
      }
    }
  });
  if (blasThreadsThatRan.load() < blasThreads_) {
    blasThreadsThatRan.store(blasThreads_);
  }
}

Fault NacovAccumulator::Finish(std::vector<double>& nacov) noexcept {
  if (fault_ == Fault::None && pendingCases_ > 0) {
    ProcessBlock();
  }
  if (fault_ != Fault::None) {
    return fault_;
  }
  if (casesAdded_ != influences_.cases()) {
    fault_ = Fault::CasesDifferFromTables;
    return fault_;
  }
  for (std::size_t i = 0; i < items_; ++i) {
    const std::vector<std::uint64_t>& expected = influences_.counts(i);
    if (!std::equal(expected.begin(), expected.end(),
                    categoryCounts_.begin() + static_cast<std::ptrdiff_t>(countOffsets_[i]))) {
      fault_ = Fault::CasesDifferFromTables;
      return fault_;
    }
  }
  const std::size_t q = statistics_;
  const double cases = static_cast<double>(casesAdded_);
  for (std::size_t j = 0; j < q; ++j) {
    total_[j + j * q] = (total_[j + j * q] + diagonalCompensation_[j]) / cases;
  }
  // Each element is its sum and its compensation, mirrored; in squares of
  // 64, so that the mirror's reads stay in the cache.
  constexpr std::size_t kSquare = 64;
  for (std::size_t j0 = 0; j0 < q; j0 += kSquare) {
    for (std::size_t i0 = j0; i0 < q; i0 += kSquare) {
      for (std::size_t j = j0; j < std::min(q, j0 + kSquare); ++j) {
        for (std::size_t i = std::max(i0, j + 1); i < std::min(q, i0 + kSquare); ++i) {
          const double value = (total_[i + j * q] + total_[j + i * q]) / cases;
          total_[i + j * q] = value;
          total_[j + i * q] = value;
        }
      }
    }
  }
  const double missing = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t s = 0; s < q; ++s) {
    if (!influences_.HasInfluence(s)) {
      for (std::size_t t = 0; t < q; ++t) {
        total_[s + t * q] = missing;
        total_[t + s * q] = missing;
      }
    }
  }
  nacov = std::move(total_);
  total_.clear();
  fault_ = Fault::Finished;
  return Fault::None;
}

}  // namespace fenwold::acov
