// SPDX-License-Identifier: MIT
// Fuzz target for the polychoric core (EstimatePolychoric).
//
// Input: byte 0 gives the rows (2 + byte % 15), byte 1 the columns, byte 2
// the estimand (byte % 3: pair, item, joint; joint only up to 8 x 8, for
// speed), whether to correct (bit 2: by 0.5) and the width of a count
// (bits 3-4: 1, 2 or 4 bytes, little-endian); then the counts row by row,
// the input read again from byte 3 when it runs out.  For the item
// estimand the thresholds of each item are -9 plus steps of
// (0.05 + b / 255) 18 / K (K categories) from the next bytes in turn: up
// to about 9.9, inside the contract's 12.
//
// Checked for every table:
// - no division-by-zero, invalid-operation or overflow flag is raised;
// - the outcome is a valid one; r is in [-1, 1] (NaN only without a
//   coefficient); the standard error is finite for an interior or
//   independent estimate strictly inside (-1, 1) (0 where the delta method
//   makes it so: a cross of counts about the centre, every u_ij = 0 at
//   r = 0);
// - pair and joint: a monotone staircase of observed cells gives +1 and
//   an antitone one -1 (uncorrected; 2 x 2 tables: with the exact method's
//   statuses); fewer than two observed rows or columns, no coefficient;
// - the transposed table gives the same r and se bit for bit, the table
//   with its rows (or its columns) reversed -r and the same se, both
//   reversed r (item thresholds transformed with the table).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "polychoric/estimates.hpp"
#include "polychoric/polychoric.hpp"
#include "tetra/floating_point_faults.hpp"

namespace {

namespace poly = fenwold::polychoric;

struct Case {
  int rows;
  int columns;
  std::vector<std::uint32_t> cells;
  std::vector<double> thresholds1;
  std::vector<double> thresholds2;
  poly::Thresholds which;
  double correct;
};

[[noreturn]] void Fail(const char* what, const Case& c, const poly::Estimate& e) {
  static_cast<void>(std::fprintf(stderr, "polychoric_fuzzer: %s\n%d x %d, estimand %d, correct %g:",
                                 what, c.rows, c.columns, static_cast<int>(c.which), c.correct));
  for (const std::uint32_t n : c.cells) {
    static_cast<void>(std::fprintf(stderr, " %u", n));
  }
  static_cast<void>(std::fprintf(stderr, "\nr %.17g (%a), se %.17g, outcome %d\n", e.r, e.r, e.se,
                                 static_cast<int>(e.outcome)));
  std::abort();
}

bool SameBits(double a, double b) {
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y || (std::isnan(a) && std::isnan(b)) || (a == 0 && b == 0);
}

poly::Estimate Estimated(const Case& c) {
  poly::Options options;
  options.thresholds = c.which;
  options.correct = c.correct;
  options.itemThresholds1 = c.thresholds1.data();
  options.itemThresholds2 = c.thresholds2.data();
  fenwold::ClearFloatingPointFaults();
  const poly::Estimate e = poly::EstimatePolychoric(poly::Table{c.rows, c.columns, c.cells.data()},
                                                    options);
  if (fenwold::FloatingPointFault() != fenwold::FloatingPointFlag::None) {
    Fail("a floating-point flag was raised", c, e);
  }
  const int outcome = static_cast<int>(e.outcome);
  if (outcome < 0 || outcome > static_cast<int>(poly::Outcome::InvalidInput) ||
      e.outcome == poly::Outcome::InvalidInput) {
    Fail("an invalid outcome for valid input", c, e);
  }
  if (e.outcome == poly::Outcome::ZeroMarginal) {
    if (!std::isnan(e.r)) {
      Fail("a coefficient without two observed categories", c, e);
    }
    return e;
  }
  if (!(e.r >= -1 && e.r <= 1)) {
    Fail("r outside [-1, 1]", c, e);
  }
  const bool estimated = e.outcome == poly::Outcome::Interior ||
                         e.outcome == poly::Outcome::Independent;
  if (estimated && std::fabs(e.r) < 1 && !(std::isfinite(e.se) && e.se >= 0)) {
    Fail("no finite standard error for an estimate", c, e);
  }
  return e;
}

// +1 for a monotone staircase of the cells with counts, -1 an antitone
// one, 0 otherwise (only rows and columns with counts count).
int Staircase(const Case& c) {
  bool monotone = true;
  bool antitone = true;
  for (int x = 0; x < c.rows * c.columns; ++x) {
    for (int y = x + 1; y < c.rows * c.columns; ++y) {
      if (c.cells[x] == 0 || c.cells[y] == 0) {
        continue;
      }
      const int product = (y / c.columns - x / c.columns) * (y % c.columns - x % c.columns);
      monotone = monotone && product >= 0;
      antitone = antitone && product <= 0;
    }
  }
  return monotone ? 1 : antitone ? -1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) {
    return 0;
  }
  Case c;
  c.rows = 2 + data[0] % 15;
  c.columns = 2 + data[1] % 15;
  c.which = static_cast<poly::Thresholds>(data[2] % 3);
  if (c.which == poly::Thresholds::Joint && c.rows * c.columns > 64) {
    c.which = poly::Thresholds::Pair;
  }
  c.correct = (data[2] & 4u) != 0 ? 0.5 : 0.0;
  const int width = (data[2] >> 3u) % 3 == 0 ? 1 : (data[2] >> 3u) % 3 == 1 ? 2 : 4;
  std::size_t at = 3;
  const auto next = [&]() {
    const std::uint8_t b = data[at];
    at = at + 1 < size ? at + 1 : 3;
    return b;
  };
  for (int k = 0; k < c.rows * c.columns; ++k) {
    std::uint32_t n = 0;
    for (int b = 0; b < width; ++b) {
      n |= std::uint32_t{next()} << (8u * static_cast<unsigned>(b));
    }
    c.cells.push_back(n);
  }
  double t = -9.0;
  for (int i = 0; i + 1 < c.rows; ++i) {
    t += (0.05 + next() / 255.0) * 18.0 / c.rows;
    c.thresholds1.push_back(t);
  }
  t = -9.0;
  for (int j = 0; j + 1 < c.columns; ++j) {
    t += (0.05 + next() / 255.0) * 18.0 / c.columns;
    c.thresholds2.push_back(t);
  }
  const poly::Estimate e = Estimated(c);
  if (c.which != poly::Thresholds::Item && c.correct == 0 &&
      e.outcome != poly::Outcome::ZeroMarginal) {
    const int staircase = Staircase(c);
    if (staircase != 0 && e.r != staircase) {
      Fail("a staircase that is not at its limit", c, e);
    }
    if (staircase == 0 &&
        (e.outcome == poly::Outcome::Limit || e.outcome == poly::Outcome::OneEmptyCell ||
         e.outcome == poly::Outcome::TwoEmptyCells)) {
      Fail("a limit for a table that is no staircase", c, e);
    }
  }
  // (The tests' transforms: Transforms(t)[0] is the table itself.)
  poly::testing::Counts counts{c.rows, c.columns, c.cells, c.thresholds1, c.thresholds2};
  const auto transforms = poly::testing::Transforms(counts);
  for (std::size_t k = 1; k < transforms.size(); ++k) {
    const poly::testing::Transformed& t = transforms[k];
    Case other = c;
    other.rows = t.table.rows;
    other.columns = t.table.columns;
    other.cells = t.table.cells;
    other.thresholds1 = t.table.thresholds1;
    other.thresholds2 = t.table.thresholds2;
    const poly::Estimate o = Estimated(other);
    if (o.outcome != e.outcome || !SameBits(o.r, t.sign * e.r) || !SameBits(o.se, e.se)) {
      static_cast<void>(std::fprintf(stderr, "transform %zu: r %.17g se %.17g outcome %d\n", k, o.r,
                                     o.se, static_cast<int>(o.outcome)));
      Fail("a transposition or reversal changed the estimate", c, e);
    }
  }
  return 0;
}
