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
__attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi,lzcnt"))) WindowsEnd ScanRecordWindows(
    const unsigned char* limit, unsigned char separator, std::uint64_t columns, WindowsScan& scan) {
  constexpr std::uint64_t kStartable = (std::uint64_t{1} << 62) - 1;  // starts at 0 to 61
  const __m512i separators = _mm512_set1_epi8(static_cast<char>(separator));
  const __m512i lineFeed = _mm512_set1_epi8('\n');
  const __m512i carriageReturn = _mm512_set1_epi8('\r');
  const __m512i quote = _mm512_set1_epi8('"');
  const __m512i one = _mm512_set1_epi8(1);
  const __m512i digitOne = _mm512_set1_epi8('1');
  const __m512i letterN = _mm512_set1_epi8('N');
  const __m512i letterA = _mm512_set1_epi8('A');
  const __m512i missing = _mm512_set1_epi8(static_cast<char>(0xFF));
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
    std::uint64_t starts = ((ends << 1) | 1) & kStartable;
    if (firstLineEnd != 0) {
      starts &= (firstLineEnd << 1) - 1;  // (all bits when the line end is byte 63)
    }
    const std::uint64_t digits = _mm512_cmpeq_epi8_mask(_mm512_or_si512(bytes, one),
                                                        digitOne);  // '0' or '1'
    const std::uint64_t notAvailable = _mm512_cmpeq_epi8_mask(bytes, letterN) &
                                       (_mm512_cmpeq_epi8_mask(bytes, letterA) >> 1) & (ends >> 2);
    const std::uint64_t taken = starts & ((digits & (ends >> 1)) | notAvailable | ends);
    if (taken != starts) {
      return WindowsEnd::Unusual;
    }
    const auto count = static_cast<std::uint64_t>(__builtin_popcountll(starts));
    if (scan.column + count > columns) {
      return WindowsEnd::Other;
    }
    // Values: a digit's low bit, else missing (NA, or an empty field).
    const __m512i values = _mm512_mask_blend_epi8(digits, missing, _mm512_and_si512(bytes, one));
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

__attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi,lzcnt"))) WindowsEnd ScanSmallValueWindows(
    const unsigned char* limit, unsigned char separator, std::uint64_t columns, WindowsScan& scan) {
  constexpr std::uint64_t kStartable = (std::uint64_t{1} << 61) - 1;  // starts at 0 to 60
  const __m512i separators = _mm512_set1_epi8(static_cast<char>(separator));
  const __m512i lineFeed = _mm512_set1_epi8('\n');
  const __m512i carriageReturn = _mm512_set1_epi8('\r');
  const __m512i quote = _mm512_set1_epi8('"');
  const __m512i digitZero = _mm512_set1_epi8('0');
  const __m512i nine = _mm512_set1_epi8(9);
  const __m512i letterN = _mm512_set1_epi8('N');
  const __m512i letterA = _mm512_set1_epi8('A');
  const __m512i smallA = _mm512_set1_epi8('a');
  const __m512i point = _mm512_set1_epi8('.');
  const __m512i missing = _mm512_set1_epi8(static_cast<char>(0xFF));
  const unsigned char* at = scan.fieldStart;
  while (limit - at >= 64) {
    const __m512i bytes = _mm512_loadu_si512(at);
    const std::uint64_t lineEnds = _mm512_cmpeq_epi8_mask(bytes, lineFeed) |
                                   _mm512_cmpeq_epi8_mask(bytes, carriageReturn);
    const std::uint64_t ends = lineEnds | _mm512_cmpeq_epi8_mask(bytes, separators);
    const std::uint64_t quotes = _mm512_cmpeq_epi8_mask(bytes, quote);
    const std::uint64_t firstLineEnd = lineEnds & (0 - lineEnds);
    if ((quotes & (firstLineEnd - 1)) != 0) {
      return WindowsEnd::Other;
    }
    std::uint64_t starts = ((ends << 1) | 1) & kStartable;
    if (firstLineEnd != 0) {
      starts &= (firstLineEnd << 1) - 1;
    }
    // Each byte's digit value (a digit: at most 9, unsigned).
    const __m512i values0 = _mm512_sub_epi8(bytes, digitZero);
    const std::uint64_t digits = _mm512_cmple_epu8_mask(values0, nine);
    const std::uint64_t ns = _mm512_cmpeq_epi8_mask(bytes, letterN);
    const std::uint64_t one = digits & (ends >> 1);
    const std::uint64_t two = digits & (digits >> 1) & (ends >> 2);
    const std::uint64_t notAvailable = ns & (_mm512_cmpeq_epi8_mask(bytes, letterA) >> 1) &
                                       (ends >> 2);
    const std::uint64_t notANumber = ns & (_mm512_cmpeq_epi8_mask(bytes, smallA) >> 1) & (ns >> 2) &
                                     (ends >> 3);
    const std::uint64_t points = _mm512_cmpeq_epi8_mask(bytes, point) & (ends >> 1);
    const std::uint64_t taken = starts & (one | two | notAvailable | notANumber | points | ends);
    if (taken != starts) {
      return WindowsEnd::Unusual;
    }
    const auto count = static_cast<std::uint64_t>(__builtin_popcountll(starts));
    if (scan.column + count > columns) {
      return WindowsEnd::Other;
    }
    // Values: one digit's, ten times the first of two and the second, else
    // missing.  The byte after each (none after the last: 0).
    const __m512i next = _mm512_sub_epi8(_mm512_maskz_loadu_epi8(~std::uint64_t{0} >> 1, at + 1),
                                         digitZero);
    const __m512i twice = _mm512_add_epi8(values0, values0);
    const __m512i eight = _mm512_add_epi8(_mm512_add_epi8(twice, twice),
                                          _mm512_add_epi8(twice, twice));
    const __m512i pair = _mm512_add_epi8(_mm512_add_epi8(eight, twice), next);
    const __m512i values = _mm512_mask_blend_epi8(
        two, _mm512_mask_blend_epi8(one, missing, values0), pair);
    _mm512_mask_storeu_epi8(scan.out, (std::uint64_t{1} << count) - 1,
                            _mm512_maskz_compress_epi8(starts, values));
    scan.out += count;
    scan.column += count;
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
#else
WindowsEnd ScanRecordWindows(const unsigned char*, unsigned char, std::uint64_t, WindowsScan&) {
  return WindowsEnd::Unusual;
}
WindowsEnd ScanSmallValueWindows(const unsigned char*, unsigned char, std::uint64_t, WindowsScan&) {
  return WindowsEnd::Unusual;
}
#endif

}  // namespace fenwold
