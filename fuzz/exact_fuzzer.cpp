// SPDX-License-Identifier: MIT
// Fuzz target for the exact method's core, EstimateExact.
//
// Input: sixteen bytes or more are the four counts (n00, n01, n10, n11) as
// 32-bit little-endian numbers; eight to fifteen bytes give them as 16-bit
// little-endian numbers, and four to seven bytes as one byte each, so that
// small tables, with their empty cells and limits, come up often.  Up to
// four bytes after the counts (bytes 16-19, 8-11 or 4-6), when there are
// any, are a little-endian number x of m bytes that chooses a correction,
// added to the empty cells of a table without an empty marginal as the
// engine adds it: 10^(-9 x / (2^8m - 1)), from 1 (x = 0) down to exactly
// the smallest correction, 1e-9 (x = 2^8m - 1), on a log scale.
//
// Checked for every table:
// - no division-by-zero, invalid-operation or overflow flag is raised;
// - the outcome follows from the counts: an empty marginal is ZeroMarginal
//   (r and se NaN); one empty cell is OneEmptyCell, +1 for n01 or n10 and -1
//   for n00 or n11; an empty diagonal is TwoEmptyCells (-1 for n00 = n11 =
//   0, +1 for n01 = n10 = 0), both with no se; otherwise n00 n11 = n01 n10
//   (exactly, in 128-bit integers for counts) is Independent with r = 0, and
//   any other table Interior with the sign of n00 n11 - n01 n10;
// - r lies in [-1, 1]; an Interior or Independent estimate has a finite,
//   positive se;
// - the eight reflections of the table (rows swapped, columns swapped,
//   transposed, and their products) give the same outcome, the reflected
//   coefficient and thresholds bit for bit and the same se bit for bit.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "exact/exact_tetrachoric.hpp"
#include "fenwold/tetrachoric.hpp"
#include "tetra/floating_point_faults.hpp"

namespace {

using fenwold::exact::EstimateExact;
using fenwold::exact::ExactEstimate;
using fenwold::exact::ExactOutcome;

struct Table {
  double n00, n01, n10, n11;
};

struct Input {
  std::uint32_t counts[4];
  bool corrected;
  double correction;
};

const char* OutcomeName(ExactOutcome outcome) {
  switch (outcome) {
    case ExactOutcome::Interior:
      return "interior";
    case ExactOutcome::Independent:
      return "independent";
    case ExactOutcome::OneEmptyCell:
      return "one empty cell";
    case ExactOutcome::TwoEmptyCells:
      return "two empty cells";
    case ExactOutcome::ZeroMarginal:
      return "zero marginal";
    case ExactOutcome::InvalidCounts:
      return "invalid counts";
  }
  return "?";
}

[[noreturn]] void Fail(const char* what, const Table& table, const ExactEstimate& e) {
  static_cast<void>(std::fprintf(stderr,
                                 "exact_fuzzer: %s\ntable (%.17g, %.17g, %.17g, %.17g): %s, "
                                 "r %.17g (%a), se %.17g (%a), thresholds %.17g %.17g\n",
                                 what, table.n00, table.n01, table.n10, table.n11,
                                 OutcomeName(e.outcome), e.r, e.r, e.se, e.se, e.threshold1,
                                 e.threshold2));
  std::abort();
}

bool SameBits(double a, double b) {
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

std::uint32_t LittleEndian(const std::uint8_t* bytes, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = count; i > 0; --i) {
    value = (value << 8) | bytes[i - 1];
  }
  return value;
}

Input Decode(const std::uint8_t* data, std::size_t size) {
  Input input{{0, 0, 0, 0}, false, 0};
  std::size_t width = 1;
  if (size >= 16) {
    width = 4;
  } else if (size >= 8) {
    width = 2;
  }
  for (std::size_t i = 0; i < 4; ++i) {
    input.counts[i] = LittleEndian(data + i * width, width);
  }
  const std::size_t used = 4 * width;
  // (Bytes 4-7 of a short input: at most three, as an eighth makes 16-bit
  // counts.)
  std::size_t extra = size - used;
  if (extra > 4) {
    extra = 4;
  }
  if (extra > 0) {
    const std::uint32_t x = LittleEndian(data + used, extra);
    const std::uint32_t largest = extra == 4 ? 0xFFFFFFFFu : (1u << (8 * extra)) - 1;
    input.corrected = true;
    input.correction =
        x == largest ? fenwold::kSmallestCorrection
                     : std::pow(10.0, -9.0 * static_cast<double>(x) / static_cast<double>(largest));
  }
  return input;
}

ExactEstimate Estimated(const Table& t) {
  fenwold::ClearFloatingPointFaults();
  const ExactEstimate e = EstimateExact(t.n00, t.n01, t.n10, t.n11);
  const fenwold::FloatingPointFlag fault = fenwold::FloatingPointFault();
  if (fault != fenwold::FloatingPointFlag::None) {
    static_cast<void>(std::fprintf(stderr, "floating-point fault %d\n", static_cast<int>(fault)));
    Fail("a floating-point flag was raised", t, e);
  }
  return e;
}

// The outcome the counts (before any correction) call for, and the sign of
// the coefficient (0 where it has none or is 0).
void CheckOutcome(const Input& input, const Table& table, const ExactEstimate& e) {
  const std::uint64_t a = input.counts[0];
  const std::uint64_t b = input.counts[1];
  const std::uint64_t c = input.counts[2];
  const std::uint64_t d = input.counts[3];
  const bool zeroMarginal = a + b == 0 || c + d == 0 || a + c == 0 || b + d == 0;
  int empty = 0;
  for (const std::uint64_t count : {a, b, c, d}) {
    empty += count == 0 ? 1 : 0;
  }
  if (zeroMarginal) {
    if (e.outcome != ExactOutcome::ZeroMarginal || !std::isnan(e.r) || !std::isnan(e.se)) {
      Fail("an empty marginal must give ZeroMarginal with no r and no se", table, e);
    }
    return;
  }
  if (empty > 0 && !input.corrected) {
    const bool two = empty == 2;
    const double limit = (b == 0 || c == 0) ? 1.0 : -1.0;
    if (e.outcome != (two ? ExactOutcome::TwoEmptyCells : ExactOutcome::OneEmptyCell) ||
        e.r != limit || !std::isnan(e.se)) {
      Fail("empty cells must give their limit with no se", table, e);
    }
    return;
  }
  if (!(e.r >= -1 && e.r <= 1)) {
    Fail("r outside [-1, 1]", table, e);
  }
  if (!(std::isfinite(e.se) && e.se > 0)) {
    Fail("an estimated coefficient must have a finite, positive se", table, e);
  }
  if (input.corrected && empty > 0) {
    // The corrected cells are not whole numbers: the sign is the core's.
    if (e.outcome != ExactOutcome::Interior && e.outcome != ExactOutcome::Independent) {
      Fail("a corrected table must be estimated", table, e);
    }
    return;
  }
  const unsigned __int128 ad = static_cast<unsigned __int128>(a) * d;
  const unsigned __int128 bc = static_cast<unsigned __int128>(b) * c;
  if (ad == bc) {
    if (e.outcome != ExactOutcome::Independent || e.r != 0) {
      Fail("n00 n11 = n01 n10 must give exactly 0", table, e);
    }
    return;
  }
  if (e.outcome != ExactOutcome::Interior || (ad > bc && e.r < 0) || (ad < bc && e.r > 0)) {
    Fail("an interior coefficient must have the sign of n00 n11 - n01 n10", table, e);
  }
}

// The eight reflections, each with the sign it gives r and whether it
// swaps the items (and so the thresholds) and negates either threshold.
void CheckReflections(const Table& t, const ExactEstimate& base) {
  struct Reflection {
    Table table;
    double sign;        // of r
    bool swapsItems;    // transposed: threshold1 and threshold2 exchanged
    double firstSign;   // of the first item's threshold (its rows swapped)
    double secondSign;  // of the second item's threshold
  };
  const Table rows{t.n10, t.n11, t.n00, t.n01};
  const Table columns{t.n01, t.n00, t.n11, t.n10};
  const Table both{t.n11, t.n10, t.n01, t.n00};
  const Reflection plain[4] = {{t, 1, false, 1, 1},
                               {rows, -1, false, -1, 1},
                               {columns, -1, false, 1, -1},
                               {both, 1, false, -1, -1}};
  for (const Reflection& r : plain) {
    for (int transpose = 0; transpose < 2; ++transpose) {
      Reflection reflection = r;
      if (transpose == 1) {
        reflection.table = Table{r.table.n00, r.table.n10, r.table.n01, r.table.n11};
        reflection.swapsItems = true;
      }
      const ExactEstimate e = Estimated(reflection.table);
      if (e.outcome != base.outcome) {
        Fail("a reflection changed the outcome", reflection.table, e);
      }
      const double r0 = reflection.sign * base.r;
      if (!(SameBits(e.r, r0) || (e.r == 0 && r0 == 0) || (std::isnan(e.r) && std::isnan(r0)))) {
        Fail("a reflection must give the reflected r bit for bit", reflection.table, e);
      }
      if (!(SameBits(e.se, base.se) || (std::isnan(e.se) && std::isnan(base.se)))) {
        Fail("a reflection must give the same se bit for bit", reflection.table, e);
      }
      // The thresholds of the reflected table: each item's own, negated when
      // its values were exchanged, and in the other order when transposed.
      const double first = reflection.firstSign * base.threshold1;
      const double second = reflection.secondSign * base.threshold2;
      const double expected1 = reflection.swapsItems ? second : first;
      const double expected2 = reflection.swapsItems ? first : second;
      const auto same = [](double x, double y) {
        return SameBits(x, y) || (std::isnan(x) && std::isnan(y)) || (x == 0 && y == 0);
      };
      if (!same(e.threshold1, expected1) || !same(e.threshold2, expected2)) {
        Fail("a reflection must give the reflected thresholds bit for bit", reflection.table, e);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) {
    return 0;
  }
  const Input input = Decode(data, size);
  Table table{static_cast<double>(input.counts[0]), static_cast<double>(input.counts[1]),
              static_cast<double>(input.counts[2]), static_cast<double>(input.counts[3])};
  const bool zeroMarginal = table.n00 + table.n01 == 0 || table.n10 + table.n11 == 0 ||
                            table.n00 + table.n10 == 0 || table.n01 + table.n11 == 0;
  if (input.corrected && !zeroMarginal) {
    double* cells[4] = {&table.n00, &table.n01, &table.n10, &table.n11};
    for (double* cell : cells) {
      if (*cell == 0) {
        *cell = input.correction;
      }
    }
  }
  const ExactEstimate e = Estimated(table);
  CheckOutcome(input, table, e);
  CheckReflections(table, e);
  return 0;
}
