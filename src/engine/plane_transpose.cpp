// SPDX-License-Identifier: MIT
// The portable transposition kernel (byte compares into words, the swaps on
// 64-bit words), the reference of the vector kernels, and the choice of
// kernel at run time.
#include "engine/plane_transpose.hpp"

#include <algorithm>
#include <atomic>

#include "engine/bit_planes.hpp"

namespace fenwold {

#if defined(__x86_64__)
// In plane_transpose_x86.cpp.
extern const TransposeFunctions kAvx2TransposeFunctions;
extern const TransposeFunctions kAvx512TransposeFunctions;
#endif

// Six rounds with j = 32, 16, 8, 4, 2, 1. Each round works on the rows the previous one left, so
// the transposition is complete only after the last.
void TransposeBits(std::uint64_t m[64]) {
  // Round j exchanges, in every pair of rows k and k + j (k without the
  // bit j), the j-bit blocks above the diagonal of k's row with those
  // below it in the other row: `mask` holds the low j bits of every 2 j.
  std::uint64_t mask = 0x00000000FFFFFFFFu;
  // j is halved before the mask is updated, so the shift uses the new j: for j = 16,
  // 0x00000000FFFFFFFF ^ 0x0000FFFFFFFF0000 gives 0x0000FFFF0000FFFF.
  for (unsigned j = 32; j != 0; j >>= 1, mask ^= mask << j) {
    // Setting bit j, adding one and clearing bit j steps over the partner rows: for j = 2, k runs
    // 0, 1, 4, 5, 8 and so on.
    for (unsigned k = 0; k < 64; k = ((k | j) + 1) & ~j) {
      // t marks the bits in which the two blocks differ, so flipping them in both rows exchanges
      // the blocks without a copy.
      const std::uint64_t t = ((m[k] >> j) ^ m[k | j]) & mask;
      m[k | j] ^= t;
      m[k] ^= t << j;
    }
  }
}

namespace {

constexpr std::uint32_t kRunItems = 64;
constexpr std::uint32_t kBlockCases = 64;

const std::uint8_t* RowOf(const TransposeBlock& block, std::uint32_t c, std::uint32_t first) {
  return block.rows + std::size_t{c} * block.rowBytes + first;
}

void PortableScores(const TransposeBlock& block) {
  for (std::uint32_t first = 0; first < block.items; first += kRunItems) {
    // The last run may be short: 70 items give runs of 64 and 6. Bits from `run` upwards stay 0,
    // and their transposed words are not stored.
    const std::uint32_t run = std::min(kRunItems, block.items - first);
    std::uint64_t ones[kBlockCases];
    std::uint64_t scored[kBlockCases];
    for (std::uint32_t c = 0; c < kBlockCases; ++c) {
      const std::uint8_t* row = RowOf(block, c, first);
      std::uint64_t o = 0;
      std::uint64_t s = 0;
      for (std::uint32_t t = 0; t < run; ++t) {
        o |= static_cast<std::uint64_t>(row[t] == 1) << t;
        // The byte is unsigned, so this holds for 0 and 1 alone. A case scored 0 has its bit set
        // here and clear in `ones`; a missing one has it clear in both.
        s |= static_cast<std::uint64_t>(row[t] <= 1) << t;
      }
      ones[c] = o;
      scored[c] = s;
    }
    TransposeBits(ones);
    TransposeBits(scored);
    for (std::uint32_t t = 0; t < run; ++t) {
      const std::size_t k = first + t;
      // The whole word is assigned, so what it held before doesn't matter.
      block.words[2 * k * block.stride + block.word] = ones[t];
      block.words[(2 * k + 1) * block.stride + block.word] = scored[t];
    }
  }
}

// planeStart needs block.items + 1 entries that never decrease, since an item's number of planes
// is an unsigned difference of neighbours.
void PortableCodes(const TransposeBlock& block, const std::uint32_t* planeStart) {
  for (std::uint32_t first = 0; first < block.items; first += kRunItems) {
    const std::uint32_t run = std::min(kRunItems, block.items - first);
    std::uint32_t planes = 0;
    for (std::uint32_t t = 0; t < run; ++t) {
      planes = std::max(planes, planeStart[first + t + 1] - planeStart[first + t]);
    }
    for (std::uint32_t p = 0; p < planes; ++p) {
      std::uint64_t m[kBlockCases];
      for (std::uint32_t c = 0; c < kBlockCases; ++c) {
        const std::uint8_t* row = RowOf(block, c, first);
        std::uint64_t bits = 0;
        for (std::uint32_t t = 0; t < run; ++t) {
          bits |= static_cast<std::uint64_t>(row[t] == p) << t;
        }
        m[c] = bits;
      }
      TransposeBits(m);
      for (std::uint32_t t = 0; t < run; ++t) {
        const std::size_t k = first + t;
        // Items with fewer planes than the run's most must be skipped: with starts 0, 2, 7, item 0
        // at p = 2 would otherwise overwrite the first plane of item 1.
        if (planeStart[k] + p < planeStart[k + 1]) {
          block.words[(planeStart[k] + p) * block.stride + block.word] = m[t];
        }
      }
    }
  }
}

// With planes[k] = 3 the codes 0 to 2 pass and 3 is beyond. The scan stops at the first such byte.
bool PortableCodeBeyond(const TransposeBlock& block, const std::uint8_t* planes) {
  for (std::uint32_t c = 0; c < kBlockCases; ++c) {
    const std::uint8_t* row = RowOf(block, c, 0);
    for (std::uint32_t k = 0; k < block.items; ++k) {
      if (row[k] != kMissingValue && row[k] >= planes[k]) {
        return true;
      }
    }
  }
  return false;
}

constexpr TransposeFunctions kPortableTransposeFunctions = {PortableScores, PortableCodes,
                                                            PortableCodeBeyond};

// The kernel asked for, as its number plus one (0: none asked).
std::atomic<int> askedKernel{0};

}  // namespace

bool TransposeKernelAvailable(TransposeKernel kernel) {
  switch (kernel) {
    case TransposeKernel::Portable:
      return true;
#if defined(__x86_64__)
    case TransposeKernel::Avx2:
      return static_cast<bool>(__builtin_cpu_supports("avx2"));
    // Both features are required because the kernel's functions are compiled for both.
    case TransposeKernel::Avx512:
      return static_cast<bool>(__builtin_cpu_supports("avx512f")) &&
             static_cast<bool>(__builtin_cpu_supports("avx512bw"));
#endif
    default:
      return false;
  }
}

TransposeKernel BestTransposeKernel() {
  // The widest kernel is tried first, and the static keeps the answer after the first call.
  static const TransposeKernel best = TransposeKernelAvailable(TransposeKernel::Avx512)
                                          ? TransposeKernel::Avx512
                                      : TransposeKernelAvailable(TransposeKernel::Avx2)
                                          ? TransposeKernel::Avx2
                                          : TransposeKernel::Portable;
  return best;
}

const TransposeFunctions& TransposeFunctionsOf(TransposeKernel kernel) {
  // After this the kernel is an available one, so the switch can't hand out functions the
  // processor is unable to run.
  if (!TransposeKernelAvailable(kernel)) {
    kernel = BestTransposeKernel();
  }
  switch (kernel) {
#if defined(__x86_64__)
    case TransposeKernel::Avx2:
      return kAvx2TransposeFunctions;
    case TransposeKernel::Avx512:
      return kAvx512TransposeFunctions;
#endif
    default:
      return kPortableTransposeFunctions;
  }
}

TransposeKernel TransposeKernelInUse() {
  const int asked = askedKernel.load(std::memory_order_relaxed);
  if (asked == 0) {
    return BestTransposeKernel();
  }
  // Undoes the offset of UseTransposeKernel: a stored 1 is Portable, 3 is Avx512.
  const auto kernel = static_cast<TransposeKernel>(asked - 1);
  return TransposeKernelAvailable(kernel) ? kernel : BestTransposeKernel();
}

// Portable has the value 0, so without the added one asking for it would read as no request.
void UseTransposeKernel(TransposeKernel kernel) { askedKernel.store(static_cast<int>(kernel) + 1); }

}  // namespace fenwold
