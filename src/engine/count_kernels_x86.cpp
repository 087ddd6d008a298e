// SPDX-License-Identifier: MIT
// The x86-64 kernels: the popcount instruction, and AVX2 vectors.  Each
// function carries its instruction set as a target attribute, so the
// program stays built for baseline x86-64 and picks a kernel at run time.
//
// The AVX2 kernel counts a 256-bit vector by nibbles: a byte shuffle looks
// up the bits of each low and high nibble (0 to 4), the two are added into
// byte counters (at most 8 per vector), and after at most 31 vectors
// (at most 248) the byte counters are summed into 64-bit lanes by a sum of
// absolute differences against zero.  Words past the last whole vector are
// counted with the popcount instruction.  The AVX-512 kernel counts a
// 512-bit vector with the vector popcount instruction (VPOPCNTQ) into eight
// 64-bit lanes, and the words past the last whole vector with the popcount
// instruction; the lanes of up to eight counts are summed at once, by three
// rounds of adds of their halves (Count4, and the grid's rows), and a row
// of the grid keeps its accumulators in registers (a function for each
// number of columns).  All three kernels are exact.
#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <utility>

#include "engine/count_kernels.hpp"

namespace fenwold {
namespace {

#define FENWOLD_POPCNT __attribute__((target("popcnt")))
#define FENWOLD_AVX2 __attribute__((target("avx2,popcnt")))
#define FENWOLD_AVX512 __attribute__((target("avx512f,avx512vpopcntdq,popcnt")))

FENWOLD_POPCNT std::uint32_t PopcountCount1(const std::uint64_t* x, const std::uint64_t* y,
                                            std::size_t words) {
  std::uint64_t total = 0;
  for (std::size_t w = 0; w < words; ++w) {
    total += static_cast<std::uint64_t>(__builtin_popcountll(x[w] & y[w]));
  }
  return static_cast<std::uint32_t>(total);
}

FENWOLD_POPCNT void PopcountCount2(const std::uint64_t* x1, const std::uint64_t* x2,
                                   const std::uint64_t* y, std::size_t words,
                                   std::uint32_t out[2]) {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  for (std::size_t w = 0; w < words; ++w) {
    first += static_cast<std::uint64_t>(__builtin_popcountll(x1[w] & y[w]));
    second += static_cast<std::uint64_t>(__builtin_popcountll(x2[w] & y[w]));
  }
  out[0] = static_cast<std::uint32_t>(first);
  out[1] = static_cast<std::uint32_t>(second);
}

FENWOLD_POPCNT void PopcountCount4(const std::uint64_t* oi, const std::uint64_t* si,
                                   const std::uint64_t* oj, const std::uint64_t* sj,
                                   std::size_t words, std::uint32_t out[4]) {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  std::uint64_t c = 0;
  std::uint64_t d = 0;
  for (std::size_t w = 0; w < words; ++w) {
    a += static_cast<std::uint64_t>(__builtin_popcountll(oi[w] & oj[w]));
    b += static_cast<std::uint64_t>(__builtin_popcountll(oi[w] & sj[w]));
    c += static_cast<std::uint64_t>(__builtin_popcountll(si[w] & oj[w]));
    d += static_cast<std::uint64_t>(__builtin_popcountll(si[w] & sj[w]));
  }
  out[0] = static_cast<std::uint32_t>(a);
  out[1] = static_cast<std::uint32_t>(b);
  out[2] = static_cast<std::uint32_t>(c);
  out[3] = static_cast<std::uint32_t>(d);
}

constexpr std::size_t kVectorWords = 4;
constexpr std::size_t kVectorsPerRound = 31;

struct NibbleCounter {
  __m256i table;
  __m256i lowNibbles;
};

FENWOLD_AVX2 inline NibbleCounter MakeNibbleCounter() {
  return {_mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,  //
                           0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4),
          _mm256_set1_epi8(0x0F)};
}

// Byte counts (at most 8 each) of the bits of v.
FENWOLD_AVX2 inline __m256i ByteCounts(const NibbleCounter& n, __m256i v) {
  const __m256i low = _mm256_and_si256(v, n.lowNibbles);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), n.lowNibbles);
  return _mm256_add_epi8(_mm256_shuffle_epi8(n.table, low), _mm256_shuffle_epi8(n.table, high));
}

FENWOLD_AVX2 inline __m256i Load(const std::uint64_t* words, std::size_t vector) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(words + vector * kVectorWords));
}

FENWOLD_AVX2 inline __m256i AddBytesToLanes(__m256i lanes, __m256i bytes) {
  return _mm256_add_epi64(lanes, _mm256_sad_epu8(bytes, _mm256_setzero_si256()));
}

FENWOLD_AVX2 inline std::uint64_t SumOfLanes(__m256i lanes) {
  const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(lanes),
                                     _mm256_extracti128_si256(lanes, 1));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(half)) +
         static_cast<std::uint64_t>(_mm_extract_epi64(half, 1));
}

FENWOLD_AVX2 std::uint32_t Avx2Count1(const std::uint64_t* x, const std::uint64_t* y,
                                      std::size_t words) {
  const NibbleCounter n = MakeNibbleCounter();
  const std::size_t vectors = words / kVectorWords;
  __m256i lanes = _mm256_setzero_si256();
  for (std::size_t v = 0; v < vectors;) {
    const std::size_t end = vectors - v < kVectorsPerRound ? vectors : v + kVectorsPerRound;
    __m256i bytes = _mm256_setzero_si256();
    for (; v < end; ++v) {
      bytes = _mm256_add_epi8(bytes, ByteCounts(n, _mm256_and_si256(Load(x, v), Load(y, v))));
    }
    lanes = AddBytesToLanes(lanes, bytes);
  }
  // The words left over after the last whole vector: the popcount kernel.
  const std::size_t done = vectors * kVectorWords;
  return static_cast<std::uint32_t>(SumOfLanes(lanes)) +
         PopcountCount1(x + done, y + done, words - done);
}

FENWOLD_AVX2 void Avx2Count2(const std::uint64_t* x1, const std::uint64_t* x2,
                             const std::uint64_t* y, std::size_t words, std::uint32_t out[2]) {
  const NibbleCounter n = MakeNibbleCounter();
  const std::size_t vectors = words / kVectorWords;
  __m256i lanes1 = _mm256_setzero_si256();
  __m256i lanes2 = _mm256_setzero_si256();
  for (std::size_t v = 0; v < vectors;) {
    const std::size_t end = vectors - v < kVectorsPerRound ? vectors : v + kVectorsPerRound;
    __m256i bytes1 = _mm256_setzero_si256();
    __m256i bytes2 = _mm256_setzero_si256();
    for (; v < end; ++v) {
      const __m256i Y = Load(y, v);
      bytes1 = _mm256_add_epi8(bytes1, ByteCounts(n, _mm256_and_si256(Load(x1, v), Y)));
      bytes2 = _mm256_add_epi8(bytes2, ByteCounts(n, _mm256_and_si256(Load(x2, v), Y)));
    }
    lanes1 = AddBytesToLanes(lanes1, bytes1);
    lanes2 = AddBytesToLanes(lanes2, bytes2);
  }
  const std::size_t done = vectors * kVectorWords;
  PopcountCount2(x1 + done, x2 + done, y + done, words - done, out);
  out[0] += static_cast<std::uint32_t>(SumOfLanes(lanes1));
  out[1] += static_cast<std::uint32_t>(SumOfLanes(lanes2));
}

FENWOLD_AVX2 void Avx2Count4(const std::uint64_t* oi, const std::uint64_t* si,
                             const std::uint64_t* oj, const std::uint64_t* sj, std::size_t words,
                             std::uint32_t out[4]) {
  const NibbleCounter n = MakeNibbleCounter();
  const std::size_t vectors = words / kVectorWords;
  __m256i lanesA = _mm256_setzero_si256();
  __m256i lanesB = _mm256_setzero_si256();
  __m256i lanesC = _mm256_setzero_si256();
  __m256i lanesD = _mm256_setzero_si256();
  for (std::size_t v = 0; v < vectors;) {
    const std::size_t end = vectors - v < kVectorsPerRound ? vectors : v + kVectorsPerRound;
    __m256i bytesA = _mm256_setzero_si256();
    __m256i bytesB = _mm256_setzero_si256();
    __m256i bytesC = _mm256_setzero_si256();
    __m256i bytesD = _mm256_setzero_si256();
    for (; v < end; ++v) {
      const __m256i onesI = Load(oi, v);
      const __m256i scoredI = Load(si, v);
      const __m256i onesJ = Load(oj, v);
      const __m256i scoredJ = Load(sj, v);
      bytesA = _mm256_add_epi8(bytesA, ByteCounts(n, _mm256_and_si256(onesI, onesJ)));
      bytesB = _mm256_add_epi8(bytesB, ByteCounts(n, _mm256_and_si256(onesI, scoredJ)));
      bytesC = _mm256_add_epi8(bytesC, ByteCounts(n, _mm256_and_si256(scoredI, onesJ)));
      bytesD = _mm256_add_epi8(bytesD, ByteCounts(n, _mm256_and_si256(scoredI, scoredJ)));
    }
    lanesA = AddBytesToLanes(lanesA, bytesA);
    lanesB = AddBytesToLanes(lanesB, bytesB);
    lanesC = AddBytesToLanes(lanesC, bytesC);
    lanesD = AddBytesToLanes(lanesD, bytesD);
  }
  const std::size_t done = vectors * kVectorWords;
  PopcountCount4(oi + done, si + done, oj + done, sj + done, words - done, out);
  out[0] += static_cast<std::uint32_t>(SumOfLanes(lanesA));
  out[1] += static_cast<std::uint32_t>(SumOfLanes(lanesB));
  out[2] += static_cast<std::uint32_t>(SumOfLanes(lanesC));
  out[3] += static_cast<std::uint32_t>(SumOfLanes(lanesD));
}

constexpr std::size_t kWideVectorWords = 8;

FENWOLD_AVX512 inline __m512i LoadWide(const std::uint64_t* words, std::size_t vector) {
  return _mm512_loadu_si512(words + vector * kWideVectorWords);
}

// The sum of the eight lanes (through memory: GCC 12's reduction
// intrinsic trips its own uninitialised-value warning).
FENWOLD_AVX512 inline std::uint64_t SumOfWideLanes(__m512i lanes) {
  alignas(64) std::uint64_t words[kWideVectorWords];
  _mm512_store_si512(words, lanes);
  std::uint64_t total = 0;
  for (const std::uint64_t word : words) {
    total += word;
  }
  return total;
}

// The sums of the lanes of eight vectors, lane d the sum of v[d]'s, by
// three rounds of adding two vectors' halves (their lanes in pairs, then
// their 128-bit quarters in pairs, twice); the zero-masked forms of the
// moves, as the plain ones start from an undefined vector in GCC 12's
// headers.
FENWOLD_AVX512 inline __m512i SumsOfEightLanes(const __m512i v[8]) {
  __m512i pairs[4];
  for (std::size_t k = 0; k < 4; ++k) {
    pairs[k] = _mm512_add_epi64(_mm512_maskz_unpacklo_epi64(0xFF, v[2 * k], v[2 * k + 1]),
                                _mm512_maskz_unpackhi_epi64(0xFF, v[2 * k], v[2 * k + 1]));
  }
  __m512i quads[2];
  for (std::size_t k = 0; k < 2; ++k) {
    quads[k] = _mm512_add_epi64(
        _mm512_maskz_shuffle_i64x2(0xFF, pairs[2 * k], pairs[2 * k + 1], 0x88),
        _mm512_maskz_shuffle_i64x2(0xFF, pairs[2 * k], pairs[2 * k + 1], 0xDD));
  }
  return _mm512_add_epi64(_mm512_maskz_shuffle_i64x2(0xFF, quads[0], quads[1], 0x88),
                          _mm512_maskz_shuffle_i64x2(0xFF, quads[0], quads[1], 0xDD));
}

// The sums of the lanes of v[0 .. count), count at most 8, into out (the
// sums fit 32 bits); v holds eight vectors.
FENWOLD_AVX512 inline void StoreSumsOfLanes(const __m512i v[8], unsigned count,
                                            std::uint32_t* out) {
  alignas(64) std::uint64_t sums[kWideVectorWords];
  _mm512_store_si512(sums, SumsOfEightLanes(v));
  for (unsigned k = 0; k < count; ++k) {
    out[k] = static_cast<std::uint32_t>(sums[k]);
  }
}

FENWOLD_AVX512 inline __m512i AddCount(__m512i lanes, __m512i x, __m512i y) {
  return _mm512_add_epi64(lanes, _mm512_popcnt_epi64(_mm512_and_si512(x, y)));
}

FENWOLD_AVX512 std::uint32_t Avx512Count1(const std::uint64_t* x, const std::uint64_t* y,
                                          std::size_t words) {
  const std::size_t vectors = words / kWideVectorWords;
  __m512i lanes = _mm512_setzero_si512();
  for (std::size_t v = 0; v < vectors; ++v) {
    lanes = AddCount(lanes, LoadWide(x, v), LoadWide(y, v));
  }
  const std::size_t done = vectors * kWideVectorWords;
  return static_cast<std::uint32_t>(SumOfWideLanes(lanes)) +
         PopcountCount1(x + done, y + done, words - done);
}

FENWOLD_AVX512 void Avx512Count2(const std::uint64_t* x1, const std::uint64_t* x2,
                                 const std::uint64_t* y, std::size_t words, std::uint32_t out[2]) {
  const std::size_t vectors = words / kWideVectorWords;
  __m512i lanes1 = _mm512_setzero_si512();
  __m512i lanes2 = _mm512_setzero_si512();
  for (std::size_t v = 0; v < vectors; ++v) {
    const __m512i Y = LoadWide(y, v);
    lanes1 = AddCount(lanes1, LoadWide(x1, v), Y);
    lanes2 = AddCount(lanes2, LoadWide(x2, v), Y);
  }
  const std::size_t done = vectors * kWideVectorWords;
  PopcountCount2(x1 + done, x2 + done, y + done, words - done, out);
  out[0] += static_cast<std::uint32_t>(SumOfWideLanes(lanes1));
  out[1] += static_cast<std::uint32_t>(SumOfWideLanes(lanes2));
}

FENWOLD_AVX512 void Avx512Count4(const std::uint64_t* oi, const std::uint64_t* si,
                                 const std::uint64_t* oj, const std::uint64_t* sj,
                                 std::size_t words, std::uint32_t out[4]) {
  const std::size_t vectors = words / kWideVectorWords;
  __m512i lanesA = _mm512_setzero_si512();
  __m512i lanesB = _mm512_setzero_si512();
  __m512i lanesC = _mm512_setzero_si512();
  __m512i lanesD = _mm512_setzero_si512();
  for (std::size_t v = 0; v < vectors; ++v) {
    const __m512i onesI = LoadWide(oi, v);
    const __m512i scoredI = LoadWide(si, v);
    const __m512i onesJ = LoadWide(oj, v);
    const __m512i scoredJ = LoadWide(sj, v);
    lanesA = AddCount(lanesA, onesI, onesJ);
    lanesB = AddCount(lanesB, onesI, scoredJ);
    lanesC = AddCount(lanesC, scoredI, onesJ);
    lanesD = AddCount(lanesD, scoredI, scoredJ);
  }
  const std::size_t done = vectors * kWideVectorWords;
  const __m512i zero = _mm512_setzero_si512();
  const __m512i lanes[8] = {lanesA, lanesB, lanesC, lanesD, zero, zero, zero, zero};
  StoreSumsOfLanes(lanes, 4, out);
  if (done != words) {
    std::uint32_t rest[4];
    PopcountCount4(oi + done, si + done, oj + done, sj + done, words - done, rest);
    for (int k = 0; k < 4; ++k) {
      out[k] += rest[k];
    }
  }
}

// The grid a row at a time: each word of x's plane read once, against
// every plane of y.
FENWOLD_POPCNT void PopcountCountGrid(const std::uint64_t* x, std::uint32_t rows,
                                      const std::uint64_t* y, std::uint32_t columns,
                                      std::size_t stride, std::size_t words, std::uint32_t* out) {
  for (std::uint32_t c = 0; c < rows; ++c) {
    std::uint64_t totals[kMaximumCategories] = {};
    const std::uint64_t* row = x + c * stride;
    for (std::size_t w = 0; w < words; ++w) {
      const std::uint64_t word = row[w];
      for (std::uint32_t d = 0; d < columns; ++d) {
        totals[d] += static_cast<std::uint64_t>(__builtin_popcountll(word & y[d * stride + w]));
      }
    }
    for (std::uint32_t d = 0; d < columns; ++d) {
      out[std::size_t{c} * columns + d] = static_cast<std::uint32_t>(totals[d]);
    }
  }
}

FENWOLD_AVX2 void Avx2CountGrid(const std::uint64_t* x, std::uint32_t rows, const std::uint64_t* y,
                                std::uint32_t columns, std::size_t stride, std::size_t words,
                                std::uint32_t* out) {
  for (std::uint32_t c = 0; c < rows; ++c) {
    for (std::uint32_t d = 0; d < columns; ++d) {
      out[std::size_t{c} * columns + d] = Avx2Count1(x + c * stride, y + d * stride, words);
    }
  }
}

// One row of the grid, x's plane `row` against kColumns planes of y, with
// the accumulators in registers (a fixed number of them; an array indexed
// at run time stays in memory, a load and a store for each count).
template <std::uint32_t kColumns>
FENWOLD_AVX512 void GridRow(const std::uint64_t* row, const std::uint64_t* y, std::size_t stride,
                            std::size_t words, std::uint32_t* sums) {
  const std::size_t vectors = words / kWideVectorWords;
  // (Whole eights for the sums: the ones past kColumns stay 0.)
  constexpr std::uint32_t kHeld = (kColumns + 7) / 8 * 8;
  __m512i lanes[kHeld];
#pragma GCC unroll 16
  for (std::uint32_t d = 0; d < kHeld; ++d) {
    lanes[d] = _mm512_setzero_si512();
  }
  for (std::size_t v = 0; v < vectors; ++v) {
    const __m512i X = LoadWide(row, v);
#pragma GCC unroll 16
    for (std::uint32_t d = 0; d < kColumns; ++d) {
      lanes[d] = AddCount(lanes[d], X, LoadWide(y + d * stride, v));
    }
  }
  for (std::uint32_t d = 0; d < kColumns; d += kWideVectorWords) {
    StoreSumsOfLanes(lanes + d, std::min<std::uint32_t>(kColumns - d, kWideVectorWords), sums + d);
  }
  const std::size_t done = vectors * kWideVectorWords;
  if (done != words) {
    for (std::uint32_t d = 0; d < kColumns; ++d) {
      sums[d] += PopcountCount1(row + done, y + d * stride + done, words - done);
    }
  }
}

using GridRowFunction = void (*)(const std::uint64_t* row, const std::uint64_t* y,
                                 std::size_t stride, std::size_t words, std::uint32_t* sums);

// GridRow for each number of columns, 1 to kMaximumCategories.
template <std::uint32_t... kColumns>
constexpr std::array<GridRowFunction, sizeof...(kColumns) + 1> GridRows(
    std::integer_sequence<std::uint32_t, kColumns...> /*columns*/) {
  return {nullptr, GridRow<kColumns + 1>...};
}
constexpr auto kGridRows =
    GridRows(std::make_integer_sequence<std::uint32_t, kMaximumCategories>());

FENWOLD_AVX512 void Avx512CountGrid(const std::uint64_t* x, std::uint32_t rows,
                                    const std::uint64_t* y, std::uint32_t columns,
                                    std::size_t stride, std::size_t words, std::uint32_t* out) {
  if (columns == 0) {
    return;
  }
  const GridRowFunction countRow = kGridRows[columns];
  for (std::uint32_t c = 0; c < rows; ++c) {
    countRow(x + c * stride, y, stride, words, out + std::size_t{c} * columns);
  }
}

#undef FENWOLD_POPCNT
#undef FENWOLD_AVX2
#undef FENWOLD_AVX512

}  // namespace

extern const CountFunctions kPopcountFunctions;
extern const CountFunctions kAvx2Functions;
extern const CountFunctions kAvx512Functions;
const CountFunctions kPopcountFunctions = {PopcountCount1, PopcountCount2, PopcountCount4,
                                           PopcountCountGrid};
const CountFunctions kAvx2Functions = {Avx2Count1, Avx2Count2, Avx2Count4, Avx2CountGrid};
const CountFunctions kAvx512Functions = {Avx512Count1, Avx512Count2, Avx512Count4, Avx512CountGrid};

}  // namespace fenwold

#endif
