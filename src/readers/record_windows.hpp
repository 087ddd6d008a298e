// SPDX-License-Identifier: MIT
// ScanRecordWindows: the fields of a CSV or TSV record that are a single 0
// or 1, NA or empty, found and scored 62 bytes at a time with AVX-512 (the
// byte-compress instruction of VBMI2), for the reader of plain records.
//
// From `scan.fieldStart`, the start of a field of a record, each window of
// 64 bytes (the last two only looked at) is marked: separators, line ends,
// quotes, the digits 0 and 1, the letters N and A.  A field starts after
// each end; a start followed by 0 or 1 and an end, by N, A and an end, or by
// an end is a field of those kinds, and their values (0, 1, or missing) are
// compressed into `scan.out` in one instruction.  The next window begins
// where the last field taken ends, so every window begins at a field start.
//
// Ends (WindowsEnd): LineEnd when the record's line end is met
// (`scan.lineEnd`, every field up to there taken: the caller checks their
// number); Tail when fewer than 64 bytes are left before `limit` (the
// fields before `scan.fieldStart` taken, the caller goes on from there);
// Unusual at any other field (the caller reads the record with a scanner
// that scores every field); Other at a quote before the line end or more
// than `columns` fields (the record is left to the field reader).  Exact:
// the fields and values are those of the portable scanner, which the tests
// and the fuzzer compare with it.
//
// ScanSmallValueWindows is the same for ordinal scores: the fields that are
// one or two digits (their value, 0 to 99) or a missing form (empty, NA, .
// or NaN: ValueCoder::kRawMissing), 61 bytes at a time (a field of three
// bytes and its end lie in the window from every start taken); any other
// field is Unusual.
#ifndef FENWOLD_READERS_RECORD_WINDOWS_HPP
#define FENWOLD_READERS_RECORD_WINDOWS_HPP

#include <cstdint>

namespace fenwold {

enum class WindowsEnd { Tail, LineEnd, Unusual, Other };

struct WindowsScan {
  const unsigned char* fieldStart = nullptr;
  std::uint64_t column = 0;     // fields of the record taken so far
  std::uint8_t* out = nullptr;  // where the next field's value goes
  const unsigned char* lineEnd = nullptr;
};

// Whether this processor runs ScanRecordWindows, and the readers use it
// (UsePortableRecordScan(true) turns it off, for tests that compare).
bool RecordWindowsInUse();
void UsePortableRecordScan(bool portable);

WindowsEnd ScanRecordWindows(const unsigned char* limit, unsigned char separator,
                             std::uint64_t columns, WindowsScan& scan);
WindowsEnd ScanSmallValueWindows(const unsigned char* limit, unsigned char separator,
                                 std::uint64_t columns, WindowsScan& scan);

}  // namespace fenwold

#endif
