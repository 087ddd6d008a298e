// SPDX-License-Identifier: MIT
// ScanDigitsLine: the items of a line of digits data, found by masks over
// windows of its bytes and their values put side by side in a row, for the
// digits reader's fast path of whole lines (digits_reader.hpp).
//
// From `scan.at` the bytes are items (the digits, and with `point` the '.'
// of ordinal data) and blanks, up to the first other byte: a line end (CR or
// LF), a Ctrl-Z, or any byte that is no item.  Each item's value, its byte
// less '0' (so a '.' is kPointValue), goes to row[scan.items], and the items
// are counted; blanks are skipped.  The scan stops at the first other byte
// (scan.at there), at `limit`, or, with the row full, at the first item or
// blank it has no room for (scan.at there; `room` is the row's size in
// values): the caller gives a larger row and scans on from there.  So the
// values and the place where a line's items end are the same whatever the
// kernel and the room.
//
// Kernels (DigitsScanKernel): Portable, a byte at a time, the reference the
// others are compared with; Avx2, windows of 32 bytes: a compare for each
// kind of byte, their byte masks, and the values of each 8 bytes gathered
// by a byte shuffle from a table of the 256 masks' orders (the windows of
// items alone or of an item and a blank in turn stored without it); Avx512
// (F, BW, VBMI and VBMI2), windows of 64 bytes: the compares into mask registers
// and the values gathered by the byte-compress instruction, the last window
// read under a mask.  A vector kernel stops for room before a window that
// may not fit (32 or 64 values).  The vector kernels carry their instruction
// sets as target attributes and are chosen at run time.  Exact: the tests
// and the readers' fuzzer compare every kernel with the portable one.
#ifndef FENWOLD_READERS_DIGITS_WINDOWS_HPP
#define FENWOLD_READERS_DIGITS_WINDOWS_HPP

#include <cstddef>
#include <cstdint>

namespace fenwold {

enum class DigitsScanKernel { Portable, Avx2, Avx512 };

struct DigitsLineScan {
  const unsigned char* at = nullptr;  // where the scan goes on, and where it stopped
  std::uint64_t items = 0;            // the values in the row
};

using DigitsLineScanner = void (*)(const unsigned char* limit, bool point, std::uint8_t* row,
                                   std::size_t room, DigitsLineScan& scan);

bool DigitsScanKernelAvailable(DigitsScanKernel kernel);
DigitsScanKernel BestDigitsScanKernel();
// The scanner of an available kernel (an unavailable one gives the best's).
DigitsLineScanner DigitsLineScannerOf(DigitsScanKernel kernel);

// The kernel the digits reader uses: BestDigitsScanKernel(), or the one
// asked for by UseDigitsScanKernel (for the tests and the fuzzer that
// compare them; an unavailable one means the best).
DigitsScanKernel DigitsScanKernelInUse();
void UseDigitsScanKernel(DigitsScanKernel kernel);

// The coding of a row of ordinal digits' raw values (0 to 9, and
// ValueCoder's kRawPoint and kRawMissing), ValueCoder::CodeRow's loop, by a
// kernel: coded[k] = table[16 k + (row[k] & 15)] for k < count, whether any
// code is `unknown` the result.  The table is readable for whole runs of 8
// items.  The Avx512 kernel's (AVX-512 VBMI: for each 8 items of a window of
// 64, the byte permute of two registers over their 128 bytes of table); no
// coder (nullptr) for the others, whose rows ValueCoder codes a byte at a
// time.
using DigitsRowCoder = bool (*)(const std::uint8_t* table, const std::uint8_t* row,
                                std::uint32_t count, std::uint8_t* coded, std::uint8_t unknown);
DigitsRowCoder DigitsRowCoderOf(DigitsScanKernel kernel);

// Whether `byte` is an item or a blank (with `point`, '.' is an item).
inline bool IsItemOrBlank(unsigned char byte, bool point) {
  return static_cast<unsigned>(byte - '0') <= 9 || byte == ' ' || (point && byte == '.');
}

// The scan of DigitsScanKernel::Portable, a byte at a time: also the
// vector kernels' way through the bytes after their last whole window.
inline void ScanDigitsBytes(const unsigned char* limit, bool point, std::uint8_t* row,
                            std::size_t room, DigitsLineScan& scan) {
  const unsigned char* at = scan.at;
  std::uint64_t items = scan.items;
  for (; at < limit; ++at) {
    const unsigned char byte = *at;
    if (byte == ' ') {
      continue;
    }
    if (!IsItemOrBlank(byte, point) || items == room) {
      break;
    }
    row[items++] = static_cast<std::uint8_t>(byte - '0');
  }
  scan.at = at;
  scan.items = items;
}

}  // namespace fenwold

#endif
