// SPDX-License-Identifier: MIT
// The digits line scanners: every kernel the processor runs against the
// portable one and against the rules worked out here (items are the digits,
// and '.' with ordinal digits; blanks are skipped; the scan stops at the
// first other byte), on wide generated lines of every layout with a fault
// put at every kind of place: the first byte, either side of a 32- and a
// 64-byte window's end, inside the last short window, the last byte; each
// with rows too small for the line (the reader asks for more room).  Then
// whole blocks of such lines read by ReadDigitsBlock with each kernel
// forced: the same outcome, place of the fault, counts and planes.  And the
// ordinal digits' row coders against their table lookup.
//
// Sources: the expected items and stops follow from the rules above, one
// byte at a time.  Tolerance: none.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/bit_planes.hpp"
#include "readers/digits_data.hpp"
#include "readers/digits_windows.hpp"
#include "readers/score_values.hpp"
#include "support/category_tables.hpp"
#include "support/reader_input.hpp"

namespace fenwold_test {
namespace {

using fenwold::DigitsScanKernel;

std::vector<DigitsScanKernel> AvailableKernels() {
  std::vector<DigitsScanKernel> kernels;
  for (const DigitsScanKernel kernel :
       {DigitsScanKernel::Portable, DigitsScanKernel::Avx2, DigitsScanKernel::Avx512}) {
    if (fenwold::DigitsScanKernelAvailable(kernel)) {
      kernels.push_back(kernel);
    }
  }
  return kernels;
}

std::string KernelName(DigitsScanKernel kernel) {
  switch (kernel) {
    case DigitsScanKernel::Portable:
      return "portable";
    case DigitsScanKernel::Avx2:
      return "avx2";
    case DigitsScanKernel::Avx512:
      return "avx512";
  }
  return "?";
}

enum class Layout { SideBySide, BlankAfterEach, BlankBeforeEach, RandomBlanks };

// `items` items in the layout: digits (and with `point` some '.').
std::string LineOf(std::size_t items, Layout layout, bool point, std::mt19937& random) {
  std::string line;
  for (std::size_t k = 0; k < items; ++k) {
    const char item = point && random() % 5 == 0 ? '.' : static_cast<char>('0' + random() % 10);
    switch (layout) {
      case Layout::SideBySide:
        line += item;
        break;
      case Layout::BlankAfterEach:
        line += item;
        line += ' ';
        break;
      case Layout::BlankBeforeEach:
        line += ' ';
        line += item;
        break;
      case Layout::RandomBlanks:
        line += std::string(random() % 4 == 0 ? random() % 70 : 0, ' ');
        line += item;
        break;
    }
  }
  return line;
}

struct Scanned {
  std::size_t stop = 0;  // bytes from the start
  std::vector<std::uint8_t> values;
};

// The rules, a byte at a time.
Scanned ByTheRules(const std::string& bytes, bool point) {
  Scanned scanned;
  for (; scanned.stop < bytes.size(); ++scanned.stop) {
    const auto byte = static_cast<unsigned char>(bytes[scanned.stop]);
    if (byte == ' ') {
      continue;
    }
    const bool item = (byte >= '0' && byte <= '9') || (point && byte == '.');
    if (!item) {
      break;
    }
    scanned.values.push_back(static_cast<std::uint8_t>(byte - '0'));
  }
  return scanned;
}

// As the reader scans: a row of `room` values, twice as large whenever
// the scanner stops with it full.
Scanned ByTheScanner(const std::string& bytes, bool point, DigitsScanKernel kernel,
                     std::size_t room) {
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* limit = begin + bytes.size();
  const fenwold::DigitsLineScanner scanLine = fenwold::DigitsLineScannerOf(kernel);
  std::vector<std::uint8_t> row(room);
  fenwold::DigitsLineScan scan;
  scan.at = begin;
  for (;;) {
    scanLine(limit, point, row.data(), room, scan);
    if (scan.at == limit || !fenwold::IsItemOrBlank(*scan.at, point)) {
      break;
    }
    room *= 2;
    row.resize(room);
  }
  Scanned scanned;
  scanned.stop = static_cast<std::size_t>(scan.at - begin);
  scanned.values.assign(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(scan.items));
  return scanned;
}

TEST(DigitsLineScanners, StopAtTheFirstByteThatIsNoItemWhereverItIs) {
  // Line ends, Ctrl-Z, the neighbours of the digits and of the blank, the
  // point (no item without ordinal digits), bytes with the top bit set.
  const unsigned char faults[] = {'\r', '\n', 26, '\t', '/', ':', '.', 'a', 0x80, 0xFF, 0, 0x1F};
  std::mt19937 random(21);
  for (const bool point : {false, true}) {
    for (const Layout layout : {Layout::SideBySide, Layout::BlankAfterEach, Layout::BlankBeforeEach,
                                Layout::RandomBlanks}) {
      for (const std::size_t items : {1u, 31u, 32u, 33u, 63u, 64u, 65u, 100u, 129u, 300u, 700u}) {
        const std::string line = LineOf(items, layout, point, random);
        // No fault (the scan meets the end of the bytes), then a fault at
        // each kind of place.
        std::vector<std::size_t> places = {line.size()};
        for (const std::size_t at :
             {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{63}, std::size_t{64},
              std::size_t{65}, line.size() - line.size() % 64 + 7, line.size() - 1}) {
          if (at < line.size()) {
            places.push_back(at);
          }
        }
        for (const std::size_t at : places) {
          for (const unsigned char fault : faults) {
            std::string bytes = line;
            if (at < line.size()) {
              bytes[at] = static_cast<char>(fault);
              bytes += "\r\n0101";  // a next line, never reached
            }
            const Scanned expected = ByTheRules(bytes, point);
            for (const DigitsScanKernel kernel : AvailableKernels()) {
              for (const std::size_t room :
                   {std::size_t{1}, std::size_t{40}, std::size_t{100000}}) {
                SCOPED_TRACE(KernelName(kernel) + (point ? ", ordinal" : "") + ", layout " +
                             std::to_string(static_cast<int>(layout)) + ", " +
                             std::to_string(items) + " items, fault " + std::to_string(fault) +
                             " at " + std::to_string(at) + ", room " + std::to_string(room));
                const Scanned scanned = ByTheScanner(bytes, point, kernel, room);
                ASSERT_EQ(scanned.stop, expected.stop);
                ASSERT_EQ(scanned.values, expected.values);
              }
            }
            if (at == line.size()) {
              break;  // (no fault byte to vary)
            }
          }
        }
      }
    }
  }
}

// Everything a read of a block tells, as text.
std::string OutcomeText(const fenwold::DigitsDataEnd& end) {
  return "kind " + std::to_string(static_cast<int>(end.read.kind)) + " line " +
         std::to_string(end.read.line) + " item " + std::to_string(end.read.item) + " byte " +
         std::to_string(end.read.byte) + " cases " + std::to_string(end.cases) + " longest " +
         std::to_string(end.longest) + " shorter " + std::to_string(end.shorter) + " from " +
         std::to_string(end.firstShorterLine) + " first " + std::to_string(end.firstCaseLine) +
         " values 2-9 in " + std::to_string(end.ordinalItems) + " items, first " +
         std::to_string(end.firstOrdinalItem) + " " + std::to_string(end.firstOrdinalCount) +
         " lines " + std::to_string(end.read.lineEnds) + " too many " +
         std::to_string(end.tooManyItems) + " at " + std::to_string(end.tooManyItemsLine);
}

// Lines of many layouts and lengths, line ends of every kind, empty and
// blank lines, and at `fault` (if any) one byte replaced by `byte`.
std::string WideBlock(bool point, std::size_t fault, char byte, std::mt19937& random) {
  const char* lineEnds[] = {"\r\n", "\n", "\r"};
  std::string bytes;
  for (int line = 0; line < 120; ++line) {
    const auto layout = static_cast<Layout>(random() % 4);
    const std::size_t items = line % 17 == 3 ? 0 : 60 + random() % 140;
    bytes += LineOf(items, layout, point, random);
    if (line % 11 == 5) {
      bytes += "   ";  // blanks after the last item
    }
    bytes += lineEnds[random() % 3];
  }
  if (fault < bytes.size()) {
    bytes[fault] = byte;
  }
  return bytes;
}

TEST(DigitsLineScanners, ReadersGiveTheSameCasesWithEveryKernel) {
  std::mt19937 random(22);
  for (const bool ordinal : {false, true}) {
    for (int block = 0; block < 12; ++block) {
      const std::size_t fault = block % 3 == 0 ? std::string::npos : random() % 20000;
      const char byte = "x\t.\x1A/:"[block % 6];
      const std::string bytes = WideBlock(ordinal, fault, byte, random);
      const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
      std::string first;
      for (const DigitsScanKernel kernel : AvailableKernels()) {
        SCOPED_TRACE(KernelName(kernel) + (ordinal ? ", ordinal" : "") + ", block " +
                     std::to_string(block) + ", fault at " + std::to_string(fault));
        fenwold::UseDigitsScanKernel(kernel);
        fenwold::ValueRules values;
        values.ordinal = ordinal;
        std::string text;
        if (ordinal) {
          CodedCases coded;
          values.codes = &coded.codes();
          const fenwold::DigitsDataEnd end = fenwold::ReadDigitsBlock(
              begin, begin + bytes.size(), false, coded.sink(), {}, values);
          text = OutcomeText(end) + "\n" + coded.Text();
        } else {
          fenwold::PlaneBuilder builder;
          const fenwold::DigitsDataEnd end = fenwold::ReadDigitsBlock(begin, begin + bytes.size(),
                                                                      false, builder, {}, values);
          fenwold::BitPlanes planes;
          std::string columns;
          static_cast<void>(FinishPlanes(builder, planes, columns));
          text = OutcomeText(end) + "\n" + columns;
        }
        fenwold::UseDigitsScanKernel(fenwold::BestDigitsScanKernel());
        if (kernel == DigitsScanKernel::Portable) {
          first = text;
          // The faults are met: an invalid byte where one was put (a '.'
          // is an item of ordinal digits, a Ctrl-Z in a block no fault).
          if (fault == std::string::npos) {
            EXPECT_EQ(text.substr(0, 6), "kind 0");
          }
        } else {
          EXPECT_EQ(text, first);
        }
      }
    }
  }
}

// The row coders (the kernels that have one) against their definition,
// coded[k] = table[16 k + (row[k] & 15)], on rows of 1 to 200 values (every
// end of a window of 64 and of a run of 8) of digits, kRawPoint and
// kRawMissing, with no unknown code, or one at the first, a window's last,
// a window's first or the last place, and with every code unknown.
TEST(DigitsRowCoders, CodeAsTheTableSaysWhereverAnUnknownCodeIs) {
  constexpr std::uint8_t kUnknown = 0xEE;
  std::mt19937 random(23);
  for (const DigitsScanKernel kernel : AvailableKernels()) {
    const fenwold::DigitsRowCoder coder = fenwold::DigitsRowCoderOf(kernel);
    if (coder == nullptr) continue;
    for (std::uint32_t count = 1; count <= 200; ++count) {
      const std::uint32_t runs = (count + 7) / 8 * 8;
      std::vector<std::uint8_t> row(count);
      for (std::uint8_t& value : row) {
        const unsigned pick = random() % 12;
        value = pick < 10 ? static_cast<std::uint8_t>(pick)
                          : (pick == 10 ? fenwold::ValueCoder::kRawPoint
                                        : fenwold::ValueCoder::kRawMissing);
      }
      for (const std::size_t unknownAt :
           {std::size_t{count}, std::size_t{0}, std::size_t{63}, std::size_t{64},
            std::size_t{count - 1}, std::size_t{count + 1}}) {
        SCOPED_TRACE(KernelName(kernel) + ", " + std::to_string(count) + " values, unknown at " +
                     std::to_string(unknownAt));
        std::vector<std::uint8_t> table(std::size_t{16} * runs);
        for (std::uint8_t& entry : table) {
          entry = static_cast<std::uint8_t>(random() % 16);
        }
        if (unknownAt == count + 1) {
          std::fill(table.begin(), table.end(), kUnknown);
        } else if (unknownAt < count) {
          table[16 * unknownAt + (row[unknownAt] & 15)] = kUnknown;
        }
        std::vector<std::uint8_t> expected(count);
        bool anyUnknown = false;
        for (std::uint32_t k = 0; k < count; ++k) {
          expected[k] = table[std::size_t{16} * k + (row[k] & 15)];
          anyUnknown = anyUnknown || expected[k] == kUnknown;
        }
        std::vector<std::uint8_t> coded(count, 0xAA);
        EXPECT_EQ(coder(table.data(), row.data(), count, coded.data(), kUnknown), anyUnknown);
        EXPECT_EQ(coded, expected);
      }
    }
  }
}

}  // namespace
}  // namespace fenwold_test
