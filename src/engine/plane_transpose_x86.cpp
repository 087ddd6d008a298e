// SPDX-License-Identifier: MIT
// The x86-64 transposition kernels, AVX2 and AVX-512 (F and BW), each
// function with its instruction set as a target attribute, so that the
// program stays built for baseline x86-64 and picks a kernel at run time.
//
// Both make each case's word of a run of 64 items from compares of its
// bytes: AVX2 two 32-byte compares and their byte masks (movemask), AVX-512
// one 64-byte compare into a mask register.  AVX2 then transposes the 64 x
// 64 matrix on 64-bit words (TransposeBits); AVX-512 on the eight vectors
// that hold it, register r the rows 8 r to 8 r + 7: the rounds of 32, 16 and
// 8 bits exchange blocks between registers 4, 2 and 1 apart, the rounds of
// 4, 2 and 1 between the lanes of one register (the register with its lanes
// swapped, shifted one way in the lanes of the first row of a pair and the
// other way in the second's, and a bitwise select).  Exact: the words of the
// portable kernel, as the tests check.
#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>

#include "engine/bit_planes.hpp"
#include "engine/contingency_tables.hpp"
#include "engine/plane_transpose.hpp"

namespace fenwold {
namespace {

#define FENWOLD_TRANSPOSE_AVX2 __attribute__((target("avx2")))
#define FENWOLD_TRANSPOSE_AVX512 __attribute__((target("avx512f,avx512bw")))

constexpr std::uint32_t kRunItems = 64;
constexpr std::uint32_t kBlockCases = 64;
constexpr std::size_t kNoPlane = ~std::size_t{0};

const std::uint8_t* RowOf(const TransposeBlock& block, std::uint32_t c, std::uint32_t first) {
  return block.rows + std::size_t{c} * block.rowBytes + first;
}

// The most planes of the items of the run from `first`.
std::uint32_t MostPlanes(const std::uint32_t* planeStart, std::uint32_t first, std::uint32_t run) {
  std::uint32_t planes = 0;
  for (std::uint32_t t = 0; t < run; ++t) {
    planes = std::max(planes, planeStart[first + t + 1] - planeStart[first + t]);
  }
  return planes;
}

// The run's words, m[t] item first + t's, into its planes: plane
// `planeOf(k)` of item k, where it has one.
template <class PlaneOf>
inline void StoreWords(const TransposeBlock& block, const std::uint64_t* m, std::uint32_t first,
                       std::uint32_t run, PlaneOf planeOf) {
  for (std::uint32_t t = 0; t < run; ++t) {
    const std::size_t plane = planeOf(first + t);
    if (plane != kNoPlane) {
      block.words[plane * block.stride + block.word] = m[t];
    }
  }
}

// ---- AVX2 ----

FENWOLD_TRANSPOSE_AVX2 inline std::uint64_t Mask64(__m256i low, __m256i high) {
  const auto lowBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(low));
  const auto highBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(high));
  return std::uint64_t{lowBits} | (std::uint64_t{highBits} << 32);
}

FENWOLD_TRANSPOSE_AVX2 void Avx2Scores(const TransposeBlock& block) {
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i notZeroOrOne = _mm256_set1_epi8(static_cast<char>(0xFE));
  const __m256i zero = _mm256_setzero_si256();
  for (std::uint32_t first = 0; first < block.items; first += kRunItems) {
    const std::uint32_t run = std::min(kRunItems, block.items - first);
    alignas(64) std::uint64_t ones[kBlockCases];
    alignas(64) std::uint64_t scored[kBlockCases];
    for (std::uint32_t c = 0; c < kBlockCases; ++c) {
      const std::uint8_t* row = RowOf(block, c, first);
      const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
      const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32));
      ones[c] = Mask64(_mm256_cmpeq_epi8(low, one), _mm256_cmpeq_epi8(high, one));
      scored[c] = Mask64(_mm256_cmpeq_epi8(_mm256_and_si256(low, notZeroOrOne), zero),
                         _mm256_cmpeq_epi8(_mm256_and_si256(high, notZeroOrOne), zero));
    }
    TransposeBits(ones);
    TransposeBits(scored);
    StoreWords(block, ones, first, run, [](std::size_t k) { return 2 * k; });
    StoreWords(block, scored, first, run, [](std::size_t k) { return 2 * k + 1; });
  }
}

FENWOLD_TRANSPOSE_AVX2 void Avx2Codes(const TransposeBlock& block,
                                      const std::uint32_t* planeStart) {
  for (std::uint32_t first = 0; first < block.items; first += kRunItems) {
    const std::uint32_t run = std::min(kRunItems, block.items - first);
    const std::uint32_t planes = MostPlanes(planeStart, first, run);
    for (std::uint32_t p = 0; p < planes; ++p) {
      const __m256i code = _mm256_set1_epi8(static_cast<char>(p));
      alignas(64) std::uint64_t m[kBlockCases];
      for (std::uint32_t c = 0; c < kBlockCases; ++c) {
        const std::uint8_t* row = RowOf(block, c, first);
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32));
        m[c] = Mask64(_mm256_cmpeq_epi8(low, code), _mm256_cmpeq_epi8(high, code));
      }
      TransposeBits(m);
      StoreWords(block, m, first, run, [planeStart, p](std::size_t k) {
        return planeStart[k] + p < planeStart[k + 1] ? std::size_t{planeStart[k] + p} : kNoPlane;
      });
    }
  }
}

FENWOLD_TRANSPOSE_AVX2 bool Avx2CodeBeyond(const TransposeBlock& block,
                                           const std::uint8_t* planes) {
  const __m256i missing = _mm256_set1_epi8(static_cast<char>(kMissingValue));
  std::uint64_t beyond = 0;
  for (std::uint32_t first = 0; first < block.items; first += kRunItems) {
    const std::uint32_t run = std::min(kRunItems, block.items - first);
    const std::uint64_t inRun = run == kRunItems ? ~std::uint64_t{0}
                                                 : (std::uint64_t{1} << run) - 1;
    const __m256i planesLow = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(planes + first));
    const __m256i planesHigh =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(planes + first + 32));
    for (std::uint32_t c = 0; c < kBlockCases; ++c) {
      const std::uint8_t* row = RowOf(block, c, first);
      const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
      const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32));
      // (A byte at least its item's planes: the larger of the two is the
      // byte.)
      const std::uint64_t atLeast = Mask64(
          _mm256_cmpeq_epi8(_mm256_max_epu8(low, planesLow), low),
          _mm256_cmpeq_epi8(_mm256_max_epu8(high, planesHigh), high));
      const std::uint64_t isMissing = Mask64(_mm256_cmpeq_epi8(low, missing),
                                             _mm256_cmpeq_epi8(high, missing));
      beyond |= atLeast & ~isMissing & inRun;
    }
  }
  return beyond != 0;
}

// ---- AVX-512 ----

// Shifts and lane moves in their zero-masked forms (all lanes kept): the
// plain forms start from an undefined vector in GCC 12's headers, which its
// own uninitialised-value warning trips over.
template <unsigned kShift>
FENWOLD_TRANSPOSE_AVX512 inline __m512i Up(__m512i x) {
  return _mm512_maskz_slli_epi64(0xFF, x, kShift);
}
template <unsigned kShift>
FENWOLD_TRANSPOSE_AVX512 inline __m512i Down(__m512i x) {
  return _mm512_maskz_srli_epi64(0xFF, x, kShift);
}
// The register with lane l in the place of lane l ^ kDistance.
template <int kDistance>
FENWOLD_TRANSPOSE_AVX512 inline __m512i Partners(__m512i x) {
  return _mm512_maskz_permutexvar_epi64(
      0xFF,
      _mm512_set_epi64(7 ^ kDistance, 6 ^ kDistance, 5 ^ kDistance, 4 ^ kDistance, 3 ^ kDistance,
                       2 ^ kDistance, 1 ^ kDistance, 0 ^ kDistance),
      x);
}

// A round between registers: rows of `low` and the rows kShift further on
// in `high`, their kShift-bit blocks of `mask` exchanged.
template <unsigned kShift>
FENWOLD_TRANSPOSE_AVX512 inline void SwapAcross(__m512i& low, __m512i& high, std::uint64_t mask) {
  const __m512i m = _mm512_set1_epi64(static_cast<long long>(mask));
  // t = ((low >> kShift) ^ high) & m.
  const __m512i t = _mm512_ternarylogic_epi64(Down<kShift>(low), high, m, 0x28);
  high = _mm512_xor_si512(high, t);
  low = _mm512_xor_si512(low, Up<kShift>(t));
}

// A round within a register: the lanes in `lowLanes` hold the first rows
// of the pairs, the lanes kShift further on their partners.  The first row takes the partner's
// blocks shifted up into the bits of mask << kShift, the second the partner's shifted down into
// those of mask.
template <unsigned kShift>
FENWOLD_TRANSPOSE_AVX512 inline __m512i SwapWithin(__m512i x, __mmask8 lowLanes,
                                                   std::uint64_t mask) {
  const __m512i partner = Partners<kShift>(x);
  const __m512i shifted = _mm512_mask_blend_epi64(lowLanes, Down<kShift>(partner),
                                                  Up<kShift>(partner));
  const std::uint64_t raised = mask << kShift;
  const __m512i select = _mm512_mask_blend_epi64(lowLanes,
                                                 _mm512_set1_epi64(static_cast<long long>(mask)),
                                                 _mm512_set1_epi64(static_cast<long long>(raised)));
  // select ? shifted : x.
  return _mm512_ternarylogic_epi64(select, shifted, x, 0xCA);
}

// m[0 .. 64) transposed as TransposeBits does.
FENWOLD_TRANSPOSE_AVX512 void TransposeVectors(std::uint64_t* m) {
  __m512i r[8];
  for (std::size_t i = 0; i < 8; ++i) {
    r[i] = _mm512_load_si512(m + 8 * i);
  }
  for (int i = 0; i < 4; ++i) {
    SwapAcross<32>(r[i], r[i + 4], 0x00000000FFFFFFFFu);
  }
  for (const int i : {0, 1, 4, 5}) {
    SwapAcross<16>(r[i], r[i + 2], 0x0000FFFF0000FFFFu);
  }
  for (const int i : {0, 2, 4, 6}) {
    SwapAcross<8>(r[i], r[i + 1], 0x00FF00FF00FF00FFu);
  }
  for (int i = 0; i < 8; ++i) {
    r[i] = SwapWithin<4>(r[i], 0x0F, 0x0F0F0F0F0F0F0F0Fu);
    r[i] = SwapWithin<2>(r[i], 0x33, 0x3333333333333333u);
    r[i] = SwapWithin<1>(r[i], 0x55, 0x5555555555555555u);
  }
  for (std::size_t i = 0; i < 8; ++i) {
    _mm512_store_si512(m + 8 * i, r[i]);
  }
}

FENWOLD_TRANSPOSE_AVX512 void Avx512Scores(const TransposeBlock& block) {
  const __m512i one = _mm512_set1_epi8(1);
  for (std::uint32_t first = 0; first < block.items; first += kRunItems) {
    const std::uint32_t run = std::min(kRunItems, block.items - first);
    alignas(64) std::uint64_t ones[kBlockCases];
    alignas(64) std::uint64_t scored[kBlockCases];
    for (std::uint32_t c = 0; c < kBlockCases; ++c) {
      const __m512i bytes = _mm512_loadu_si512(RowOf(block, c, first));
      ones[c] = _mm512_cmpeq_epi8_mask(bytes, one);
      scored[c] = _mm512_cmple_epu8_mask(bytes, one);
    }
    TransposeVectors(ones);
    TransposeVectors(scored);
    StoreWords(block, ones, first, run, [](std::size_t k) { return 2 * k; });
    StoreWords(block, scored, first, run, [](std::size_t k) { return 2 * k + 1; });
  }
}

FENWOLD_TRANSPOSE_AVX512 void Avx512Codes(const TransposeBlock& block,
                                          const std::uint32_t* planeStart) {
  for (std::uint32_t first = 0; first < block.items; first += kRunItems) {
    const std::uint32_t run = std::min(kRunItems, block.items - first);
    const std::uint32_t planes = MostPlanes(planeStart, first, run);
    alignas(64) std::uint64_t m[kMaximumCategories][kBlockCases];
    // Each row read once, compared with every code.
    for (std::uint32_t c = 0; c < kBlockCases; ++c) {
      const __m512i bytes = _mm512_loadu_si512(RowOf(block, c, first));
      for (std::uint32_t p = 0; p < planes; ++p) {
        m[p][c] = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(static_cast<char>(p)));
      }
    }
    for (std::uint32_t p = 0; p < planes; ++p) {
      TransposeVectors(m[p]);
      StoreWords(block, m[p], first, run, [planeStart, p](std::size_t k) {
        return planeStart[k] + p < planeStart[k + 1] ? std::size_t{planeStart[k] + p} : kNoPlane;
      });
    }
  }
}

FENWOLD_TRANSPOSE_AVX512 bool Avx512CodeBeyond(const TransposeBlock& block,
                                               const std::uint8_t* planes) {
  const __m512i missing = _mm512_set1_epi8(static_cast<char>(kMissingValue));
  std::uint64_t beyond = 0;
  for (std::uint32_t first = 0; first < block.items; first += kRunItems) {
    const std::uint32_t run = std::min(kRunItems, block.items - first);
    const std::uint64_t inRun = run == kRunItems ? ~std::uint64_t{0}
                                                 : (std::uint64_t{1} << run) - 1;
    const __m512i itemPlanes = _mm512_loadu_si512(planes + first);
    for (std::uint32_t c = 0; c < kBlockCases; ++c) {
      const __m512i bytes = _mm512_loadu_si512(RowOf(block, c, first));
      beyond |= _mm512_mask_cmpge_epu8_mask(_mm512_cmpneq_epi8_mask(bytes, missing), bytes,
                                            itemPlanes) &
                inRun;
    }
  }
  return beyond != 0;
}

#undef FENWOLD_TRANSPOSE_AVX2
#undef FENWOLD_TRANSPOSE_AVX512

}  // namespace

extern const TransposeFunctions kAvx2TransposeFunctions;
extern const TransposeFunctions kAvx512TransposeFunctions;
const TransposeFunctions kAvx2TransposeFunctions = {Avx2Scores, Avx2Codes, Avx2CodeBeyond};
const TransposeFunctions kAvx512TransposeFunctions = {Avx512Scores, Avx512Codes, Avx512CodeBeyond};

}  // namespace fenwold

#endif
