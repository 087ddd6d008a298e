// SPDX-License-Identifier: MIT
// ScanRecordWindows and ScanSmallValueWindows on x86-64 with AVX-512 (F,
// BW and VBMI2, chosen at run time; the program stays built for baseline
// x86-64).  Elsewhere they are never in use.
#include "readers/record_windows.hpp"

#include <atomic>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace fenwold {
namespace {

std::atomic<bool> portableAsked{false};

#if defined(__x86_64__)
bool ProcessorHasWindows() {
  return static_cast<bool>(__builtin_cpu_supports("avx512f")) &&
         static_cast<bool>(__builtin_cpu_supports("avx512bw")) &&
         static_cast<bool>(__builtin_cpu_supports("avx512vbmi2"));
}
#else
bool ProcessorHasWindows() { return false; }
#endif

}  // namespace

bool RecordWindowsInUse() {
  static const bool available = ProcessorHasWindows();
  return available && !portableAsked.load(std::memory_order_relaxed);
}

void UsePortableRecordScan(bool portable) { portableAsked.store(portable); }

#if defined(__x86_64__)
namespace {

#define FENWOLD_WINDOWS_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi,lzcnt")))

// The fields of 0/1 scores: a start followed by 0 or 1 and an end, by N, A
// and an end, or by an end (empty); their values a digit's low bit, else
// missing.  Starts at 0 to 61.
struct ZeroOneFields {
  static constexpr std::uint64_t kStartable = (std::uint64_t{1} << 62) - 1;

  FENWOLD_WINDOWS_TARGET __attribute__((always_inline)) static std::uint64_t Take(
      __m512i bytes, std::uint64_t ends, const unsigned char* /*at*/, __m512i& values) {
    const __m512i one = _mm512_set1_epi8(1);
    const std::uint64_t digits = _mm512_cmpeq_epi8_mask(_mm512_or_si512(bytes, one),
                                                        _mm512_set1_epi8('1'));  // '0' or '1'
    const std::uint64_t notAvailable = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('N')) &
                                       (_mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('A')) >> 1) &
                                       (ends >> 2);
    values = _mm512_mask_blend_epi8(digits, _mm512_set1_epi8(static_cast<char>(0xFF)),
                                    _mm512_and_si512(bytes, one));
    return (digits & (ends >> 1)) | notAvailable | ends;
  }
};

// The fields of ordinal values: one or two digits (their value), or empty,
// NA, . or NaN (missing).  Starts at 0 to 60: a field of three bytes and
// its end lie in the window from each.
struct SmallValueFields {
  static constexpr std::uint64_t kStartable = (std::uint64_t{1} << 61) - 1;

  FENWOLD_WINDOWS_TARGET __attribute__((always_inline)) static std::uint64_t Take(
      __m512i bytes, std::uint64_t ends, const unsigned char* at, __m512i& values) {
    const __m512i digitZero = _mm512_set1_epi8('0');
    // Each byte's digit value (a digit: at most 9, unsigned), and the next
    // byte's (none after the last: masked).
    const __m512i values0 = _mm512_sub_epi8(bytes, digitZero);
    const __m512i next = _mm512_sub_epi8(_mm512_maskz_loadu_epi8(~std::uint64_t{0} >> 1, at + 1),
                                         digitZero);
    const std::uint64_t digits = _mm512_cmple_epu8_mask(values0, _mm512_set1_epi8(9));
    const std::uint64_t ns = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('N'));
    const std::uint64_t one = digits & (ends >> 1);
    const std::uint64_t two = digits & (digits >> 1) & (ends >> 2);
    const std::uint64_t notAvailable =
        ns & (_mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('A')) >> 1) & (ends >> 2);
    const std::uint64_t notANumber =
        ns & (_mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('a')) >> 1) & (ns >> 2) & (ends >> 3);
    const std::uint64_t points = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('.')) & (ends >> 1);
    // Ten times the first of two digits and the second (no multiply of
    // bytes: 8 v + 2 v).
    const __m512i twice = _mm512_add_epi8(values0, values0);
    const __m512i eight = _mm512_add_epi8(_mm512_add_epi8(twice, twice),
                                          _mm512_add_epi8(twice, twice));
    const __m512i pair = _mm512_add_epi8(_mm512_add_epi8(eight, twice), next);
    values = _mm512_mask_blend_epi8(
        two, _mm512_mask_blend_epi8(one, _mm512_set1_epi8(static_cast<char>(0xFF)), values0), pair);
    return one | two | notAvailable | notANumber | points | ends;
  }
};

// The loop of windows, for the fields of `Fields`: each window's starts
// taken and their values compressed into the row.
template <class Fields>
FENWOLD_WINDOWS_TARGET WindowsEnd ScanWindows(const unsigned char* limit, unsigned char separator,
                                              std::uint64_t columns, WindowsScan& scan) {
  const __m512i separators = _mm512_set1_epi8(static_cast<char>(separator));
  const __m512i lineFeed = _mm512_set1_epi8('\n');
  const __m512i carriageReturn = _mm512_set1_epi8('\r');
  const __m512i quote = _mm512_set1_epi8('"');
  const unsigned char* at = scan.fieldStart;
  while (limit - at >= 64) {
    const __m512i bytes = _mm512_loadu_si512(at);
    const std::uint64_t lineEnds = _mm512_cmpeq_epi8_mask(bytes, lineFeed) |
                                   _mm512_cmpeq_epi8_mask(bytes, carriageReturn);
    const std::uint64_t ends = lineEnds | _mm512_cmpeq_epi8_mask(bytes, separators);
    const std::uint64_t quotes = _mm512_cmpeq_epi8_mask(bytes, quote);
    const std::uint64_t firstLineEnd = lineEnds & (0 - lineEnds);
    // Quotes up to the line end (or anywhere, without one) leave the
    // record to the field reader.
    if ((quotes & (firstLineEnd - 1)) != 0) {
      return WindowsEnd::Other;
    }
    // Field starts: this window's first byte and the byte after each end,
    // up to the line end.
    std::uint64_t starts = ((ends << 1) | 1) & Fields::kStartable;
    if (firstLineEnd != 0) {
      starts &= (firstLineEnd << 1) - 1;  // (all bits when the line end is byte 63)
    }
    __m512i values;
    const std::uint64_t taken = starts & Fields::Take(bytes, ends, at, values);
    if (taken != starts) {
      return WindowsEnd::Unusual;
    }
    const auto count = static_cast<std::uint64_t>(__builtin_popcountll(starts));
    if (scan.column + count > columns) {
      return WindowsEnd::Other;
    }
    _mm512_mask_storeu_epi8(scan.out, (std::uint64_t{1} << count) - 1,
                            _mm512_maskz_compress_epi8(starts, values));
    scan.out += count;
    scan.column += count;
    // The last field taken ends at the first end from its start.
    const auto last = static_cast<unsigned>(63 - __builtin_clzll(starts));
    const unsigned end = last + static_cast<unsigned>(__builtin_ctzll(ends >> last));
    if (((lineEnds >> end) & 1) != 0) {
      scan.lineEnd = at + end;
      return WindowsEnd::LineEnd;
    }
    at += end + 1;
  }
  scan.fieldStart = at;
  return WindowsEnd::Tail;
}

}  // namespace

WindowsEnd ScanRecordWindows(const unsigned char* limit, unsigned char separator,
                             std::uint64_t columns, WindowsScan& scan) {
  return ScanWindows<ZeroOneFields>(limit, separator, columns, scan);
}

WindowsEnd ScanSmallValueWindows(const unsigned char* limit, unsigned char separator,
                                 std::uint64_t columns, WindowsScan& scan) {
  return ScanWindows<SmallValueFields>(limit, separator, columns, scan);
}
#else
WindowsEnd ScanRecordWindows(const unsigned char*, unsigned char, std::uint64_t, WindowsScan&) {
  return WindowsEnd::Unusual;
}
WindowsEnd ScanSmallValueWindows(const unsigned char*, unsigned char, std::uint64_t, WindowsScan&) {
  return WindowsEnd::Unusual;
}
#endif

}  // namespace fenwold
