// TabulatePair: the fourfold table of two items over all cases, in one pass
// over the case records.
//
// The loop has no data-dependent branch.  Every pair of byte values (x, y)
// has a precomputed increment that packs the four cells into one 64-bit
// word, one 16-bit counter each: 1 in the field of cell xy when both values
// are 0 or 1, and nothing otherwise (a missing value, 0xFF, or a digit 2 to
// 9), so such a case drops out of this pair only.  No counter can pass
// MAXCASES, which fits its 16 bits.
#include <array>
#include <cstddef>

#include "matrix/case_table.hpp"
#include "matrix/pair_correlation.hpp"

namespace fenwold {
namespace {

static_assert(MAXCASES < (1u << 16), "a packed counter is 16 bits");

// Field of cell xy: bits 16 * (2x + y) to 16 * (2x + y) + 15.
constexpr int FieldShift(unsigned x, unsigned y) { return static_cast<int>(16 * (2 * x + y)); }

using IncrementTable = std::array<std::uint64_t, std::size_t{256} * 256>;

// The increment for values x and y is entry x * 256 + y.
const IncrementTable& Increments() {
  static const IncrementTable table = [] {
    IncrementTable increments{};
    for (unsigned x = 0; x <= 1; ++x) {
      for (unsigned y = 0; y <= 1; ++y) {
        increments[x * 256 + y] = std::uint64_t{1} << FieldShift(x, y);
      }
    }
    return increments;
  }();
  return table;
}

std::uint16_t Field(std::uint64_t packed, unsigned x, unsigned y) {
  return static_cast<std::uint16_t>(packed >> FieldShift(x, y));
}

}  // namespace

FourfoldTable TabulatePair(std::uint16_t a, std::uint16_t b) {
  const IncrementTable& increments = Increments();
  const std::uint8_t* first = CaseTable[0].item + (a - 1);
  const std::uint8_t* second = CaseTable[0].item + (b - 1);
  std::uint64_t packed = 0;
#pragma GCC unroll 4
  for (std::uint32_t k = 0; k < ncase; ++k) {
    const std::size_t offset = std::size_t{k} * sizeof(CaseRecord);
    packed += increments[std::size_t{first[offset]} << 8 | second[offset]];
  }
  FourfoldTable table;
  table.count00 = Field(packed, 0, 0);
  table.count01 = Field(packed, 0, 1);
  table.count10 = Field(packed, 1, 0);
  table.count11 = Field(packed, 1, 1);
  return table;
}

}  // namespace fenwold
