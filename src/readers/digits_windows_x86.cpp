// SPDX-License-Identifier: MIT
// The x86-64 line scanners, AVX2 and AVX-512 (F, BW and VBMI2), each with
// its instruction set as a target attribute: the program stays built for
// baseline x86-64 and DigitsLineScannerOf picks one at run time.
//
// In each window: the items (a digit: the byte less '0' at most 9,
// unsigned; with `point` also '.'), the blanks, and the bytes before the
// first that is neither; those items' values are gathered side by side into
// the row, and the scan stops at that byte.  AVX2 gathers 8 bytes at a time
// with a byte shuffle whose order is the entry of their item mask in
// kGatherOrders (the positions of the mask's bits, lowest first), storing 8
// bytes and advancing by the mask's count; AVX-512 gathers a whole window
// with the byte-compress instruction.  Windows past the room's last whole
// window are left (the caller gives a larger row); AVX2 scans the bytes
// after the last whole window with the portable loop's rules, a byte at a
// time, AVX-512 reads them as a window under a mask.
#if defined(__x86_64__)

#include <immintrin.h>

#include <array>

#include "readers/digits_windows.hpp"

namespace fenwold {

#define FENWOLD_DIGITS_AVX2 __attribute__((target("avx2,popcnt,bmi")))
#define FENWOLD_DIGITS_AVX512 \
  __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt,bmi")))

namespace {

// For each 8-bit mask, the shuffle that gathers the bytes of its set bits
// to the front, lowest first (byte i of the entry: the position of the
// mask's i-th set bit; 0 past its count, a byte the caller overwrites).
constexpr std::array<std::uint64_t, 256> GatherOrders() {
  std::array<std::uint64_t, 256> orders{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    std::uint64_t order = 0;
    unsigned taken = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if (((mask >> bit) & 1u) != 0) {
        order |= std::uint64_t{bit} << (8 * taken);
        ++taken;
      }
    }
    orders[mask] = order;
  }
  return orders;
}

constexpr std::array<std::uint64_t, 256> kGatherOrders = GatherOrders();

constexpr std::size_t kNarrowWindow = 32;
constexpr std::size_t kWideWindow = 64;

// The items before the window's first byte that is neither an item nor a
// blank, `stops` the mask of such bytes (not 0), and in `stop` that byte's
// place.
FENWOLD_DIGITS_AVX2 inline std::uint64_t ItemsBeforeStop(std::uint64_t items, std::uint64_t stops,
                                                         unsigned& stop) {
  stop = static_cast<unsigned>(__builtin_ctzll(stops));
  return items & ((stops & (0 - stops)) - 1);
}

}  // namespace

FENWOLD_DIGITS_AVX2 void Avx2ScanDigitsLine(const unsigned char* limit, bool point,
                                            std::uint8_t* row, std::size_t room,
                                            DigitsLineScan& scan) {
  const __m256i digitZero = _mm256_set1_epi8('0');
  const __m256i nine = _mm256_set1_epi8(9);
  const __m256i blank = _mm256_set1_epi8(' ');
  // (Without `point` a '0', which is an item anyway.)
  const __m256i pointByte = _mm256_set1_epi8(point ? '.' : '0');
  const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
  const unsigned char* at = scan.at;
  std::uint64_t items = scan.items;
  while (limit - at >= static_cast<std::ptrdiff_t>(kNarrowWindow) &&
         room - items >= kNarrowWindow) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i values = _mm256_sub_epi8(bytes, digitZero);
    // A digit: its value at most 9 (unsigned: min(value, 9) == value).
    const __m256i digits = _mm256_cmpeq_epi8(_mm256_min_epu8(values, nine), values);
    const __m256i itemBytes = _mm256_or_si256(digits, _mm256_cmpeq_epi8(bytes, pointByte));
    const auto itemMask = static_cast<std::uint32_t>(_mm256_movemask_epi8(itemBytes));
    const auto blankMask =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, blank)));
    const std::uint32_t stops = ~(itemMask | blankMask);
    unsigned stop = kNarrowWindow;
    const auto taken = stops == 0
                           ? itemMask
                           : static_cast<std::uint32_t>(ItemsBeforeStop(itemMask, stops, stop));
    std::uint8_t* out = row + items;
    if (taken == 0xFFFFFFFFu) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), values);
    } else if (taken == 0x55555555u || taken == 0xAAAAAAAAu) {
      // An item and a blank in turn: the items' bytes of each 16-bit pair
      // packed, the two lanes' halves joined.
      const __m256i pairs = taken == 0x55555555u ? _mm256_and_si256(values, lowBytes)
                                                 : _mm256_srli_epi16(values, 8);
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(pairs, pairs), 0x08);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    } else {
      alignas(32) std::uint8_t window[kNarrowWindow];
      _mm256_store_si256(reinterpret_cast<__m256i*>(window), values);
      std::uint8_t* next = out;
      for (unsigned part = 0; part < 4; ++part) {
        const unsigned mask = (taken >> (8 * part)) & 0xFFu;
        const __m128i eight =
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(window + 8 * std::size_t{part}));
        const __m128i order = _mm_cvtsi64_si128(static_cast<long long>(kGatherOrders[mask]));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(next), _mm_shuffle_epi8(eight, order));
        next += __builtin_popcount(mask);
      }
    }
    items += static_cast<std::uint64_t>(__builtin_popcount(taken));
    // (The next window's address from a branch, not from this window's
    // masks, so that its load need not wait for them.)
    if (stops != 0) {
      scan.at = at + stop;
      scan.items = items;
      return;
    }
    at += kNarrowWindow;
  }
  // The bytes after the last whole window (or past the room), one at a
  // time.
  scan.at = at;
  scan.items = items;
  ScanDigitsBytes(limit, point, row, room, scan);
}

FENWOLD_DIGITS_AVX512 void Avx512ScanDigitsLine(const unsigned char* limit, bool point,
                                                std::uint8_t* row, std::size_t room,
                                                DigitsLineScan& scan) {
  const __m512i digitZero = _mm512_set1_epi8('0');
  const __m512i nine = _mm512_set1_epi8(9);
  const __m512i blank = _mm512_set1_epi8(' ');
  const __m512i pointByte = _mm512_set1_epi8('.');
  const unsigned char* at = scan.at;
  std::uint64_t items = scan.items;
  while (at < limit && room - items >= kWideWindow) {
    const auto left = static_cast<std::size_t>(limit - at);
    // The last window, shorter than 64 bytes, read under a mask.
    const std::uint64_t inData = left >= kWideWindow ? ~std::uint64_t{0}
                                                     : (std::uint64_t{1} << left) - 1;
    const __m512i bytes = _mm512_maskz_loadu_epi8(inData, at);
    const __m512i values = _mm512_sub_epi8(bytes, digitZero);
    std::uint64_t itemMask = _mm512_cmple_epu8_mask(values, nine);
    if (point) {
      itemMask |= _mm512_cmpeq_epi8_mask(bytes, pointByte);
    }
    const std::uint64_t blankMask = _mm512_cmpeq_epi8_mask(bytes, blank);
    const std::uint64_t stops = ~(itemMask | blankMask) & inData;
    unsigned stop = 0;
    const std::uint64_t taken = stops == 0 ? itemMask : ItemsBeforeStop(itemMask, stops, stop);
    _mm512_storeu_si512(row + items, taken == ~std::uint64_t{0}
                                         ? values
                                         : _mm512_maskz_compress_epi8(taken, values));
    items += static_cast<std::uint64_t>(__builtin_popcountll(taken));
    // (The next window's address from a branch, not from this window's
    // masks, so that its load need not wait for them.)
    if (stops != 0) {
      at += stop;  // a byte that is no item
      break;
    }
    if (left <= kWideWindow) {
      at = limit;
      break;
    }
    at += kWideWindow;
  }
  scan.at = at;
  scan.items = items;
}

#define FENWOLD_DIGITS_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

FENWOLD_DIGITS_VBMI bool Avx512CodeDigitsRow(const std::uint8_t* table, const std::uint8_t* row,
                                             std::uint32_t count, std::uint8_t* coded,
                                             std::uint8_t unknown) {
  constexpr std::uint32_t kGroup = 8;   // items whose tables fill two registers
  constexpr std::size_t kEntries = 16;  // of each item's table
  const __m512i lowNibble = _mm512_set1_epi8(0x0F);
  // Each lane's place in its group's table: (lane mod 8) * 16.
  const __m512i places = _mm512_set1_epi64(0x7060504030201000);
  const __m512i unknownCode = _mm512_set1_epi8(static_cast<char>(unknown));
  std::uint64_t unknowns = 0;
  for (std::uint32_t first = 0; first < count; first += kWideWindow) {
    const std::uint32_t values = count - first < kWideWindow ? count - first : kWideWindow;
    const std::uint64_t inRow = values == kWideWindow ? ~std::uint64_t{0}
                                                      : (std::uint64_t{1} << values) - 1;
    const __m512i raw = _mm512_maskz_loadu_epi8(inRow, row + first);
    const __m512i index = _mm512_or_si512(_mm512_and_si512(raw, lowNibble), places);
    __m512i codes = _mm512_setzero_si512();
    for (std::uint32_t group = 0; group * kGroup < values; ++group) {
      const std::uint8_t* tables = table + (first + group * kGroup) * kEntries;
      const __m512i low = _mm512_loadu_si512(tables);
      const __m512i high = _mm512_loadu_si512(tables + kWideWindow);
      codes = _mm512_mask_blend_epi8(std::uint64_t{0xFF} << (kGroup * group), codes,
                                     _mm512_permutex2var_epi8(low, index, high));
    }
    _mm512_mask_storeu_epi8(coded + first, inRow, codes);
    unknowns |= _mm512_cmpeq_epi8_mask(codes, unknownCode) & inRow;
  }
  return unknowns != 0;
}

#undef FENWOLD_DIGITS_VBMI
#undef FENWOLD_DIGITS_AVX2
#undef FENWOLD_DIGITS_AVX512

}  // namespace fenwold

#endif
