// SPDX-License-Identifier: MIT
// Fuzz target for Tetra.
//
// Input: sixteen bytes or more are the four counts (count00, count01,
// count10, count11) as 32-bit little-endian numbers; eight to fifteen bytes
// give them as 16-bit little-endian numbers, and four to seven bytes as one
// byte each, so that small tables, with their empty cells and exact
// results, come up often.
//
// Checked for every table:
// - faultcode is 0 to 3 and rtetra a number in [-1, 1];
// - no division-by-zero, invalid-operation or overflow flag is raised;
// - exchanging the second item's values, (count01, count00, count11,
//   count10), gives the same fault code and exactly -rtetra;
// - the exact results: a zero row or column marginal (code 2, 0); both
//   diagonal cells empty (-1) or both off-diagonal cells empty (+1), code 0;
//   exactly one empty cell, code 3 with -1 on the diagonal and +1 off it;
//   independence, ad = bc (0, code 0);
// - otherwise: code 1 leaves rtetra 0; code 0 has the sign of ad - bc and a
//   magnitude below 1, and a table with a = d and b = c has the closed form
//   sign(a - b) cos(pi min(a, b) / (a + b)) (which rounds to exactly 1 in
//   magnitude once min(a, b) is below about 3e-9 (a + b)).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tetra/floating_point_faults.hpp"
#include "tetra/tetra.hpp"

namespace {

struct Table {
  std::uint32_t count00, count01, count10, count11;
};

struct Estimate {
  double rtetra;
  std::int16_t faultcode;
};

[[noreturn]] void Fail(const char* what, const Table& table, const Estimate& estimate) {
  static_cast<void>(std::fprintf(
      stderr, "tetra_fuzzer: %s\ntable (%u, %u, %u, %u): faultcode %d, rtetra %.17g (%a)\n", what,
      table.count00, table.count01, table.count10, table.count11, estimate.faultcode,
      estimate.rtetra, estimate.rtetra));
  std::abort();
}

Estimate Estimated(const Table& table) {
  Estimate estimate{0, 0};
  fenwold::ClearFloatingPointFaults();
  fenwold::Tetra(table.count00, table.count01, table.count10, table.count11, estimate.rtetra,
                 estimate.faultcode);
  const fenwold::FloatingPointFlag fault = fenwold::FloatingPointFault();
  if (fault != fenwold::FloatingPointFlag::None) {
    static_cast<void>(std::fprintf(stderr, "floating-point fault %d\n", static_cast<int>(fault)));
    Fail("a floating-point flag was raised", table, estimate);
  }
  if (estimate.faultcode < 0 || estimate.faultcode > 3) {
    Fail("fault code out of range", table, estimate);
  }
  if (!(estimate.rtetra >= -1 && estimate.rtetra <= 1)) {
    Fail("rtetra outside [-1, 1]", table, estimate);
  }
  return estimate;
}

void Expect(const Table& table, const Estimate& estimate, std::int16_t faultcode, double rtetra,
            const char* what) {
  if (estimate.faultcode != faultcode || estimate.rtetra != rtetra) {
    static_cast<void>(
        std::fprintf(stderr, "expected faultcode %d, rtetra %g\n", faultcode, rtetra));
    Fail(what, table, estimate);
  }
}

void CheckDocumentedResult(const Table& table, const Estimate& estimate) {
  const std::uint32_t a = table.count00;
  const std::uint32_t b = table.count01;
  const std::uint32_t c = table.count10;
  const std::uint32_t d = table.count11;
  const bool diagonalZero = a == 0 || d == 0;
  const bool offDiagonalZero = b == 0 || c == 0;
  if (diagonalZero && offDiagonalZero) {
    Expect(table, estimate, 2, 0.0, "a zero marginal must give code 2 and 0");
    return;
  }
  if (diagonalZero) {
    Expect(table, estimate, (a == 0 && d == 0) ? 0 : 3, -1.0,
           "empty diagonal cells must give -1 (code 0 for both, 3 for one)");
    return;
  }
  if (offDiagonalZero) {
    Expect(table, estimate, (b == 0 && c == 0) ? 0 : 3, 1.0,
           "empty off-diagonal cells must give +1 (code 0 for both, 3 for one)");
    return;
  }
  const std::uint64_t ad = std::uint64_t{a} * d;
  const std::uint64_t bc = std::uint64_t{b} * c;
  if (ad == bc) {
    Expect(table, estimate, 0, 0.0, "independence must give 0");
    return;
  }
  if (estimate.faultcode == 2 || estimate.faultcode == 3) {
    Fail("code 2 or 3 for a table without empty cells", table, estimate);
  }
  if (estimate.faultcode == 1) {
    if (estimate.rtetra != 0) {
      Fail("code 1 must leave rtetra 0", table, estimate);
    }
    return;
  }
  const bool medianSplit = a == d && b == c;
  if (!(std::fabs(estimate.rtetra) < 1) && !medianSplit) {
    Fail("an estimated coefficient must lie strictly inside (-1, 1)", table, estimate);
  }
  if ((ad > bc && estimate.rtetra < 0) || (ad < bc && estimate.rtetra > 0)) {
    Fail("the coefficient has the wrong sign", table, estimate);
  }
  if (medianSplit) {
    const long double pi = 3.141592653589793238462643383279502884L;
    const long double smaller = a < b ? a : b;
    const long double magnitude = std::cos(pi * smaller / (static_cast<long double>(a) + b));
    const long double expected = a > b ? magnitude : -magnitude;
    // The closed form rounds p00 and the result to double.
    if (std::fabs(static_cast<long double>(estimate.rtetra) - expected) > 1e-13L) {
      static_cast<void>(std::fprintf(stderr, "expected about %.17Lg\n", expected));
      Fail("a median-split table differs from its closed form", table, estimate);
    }
  }
}

std::uint32_t Read16(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8;
}

std::uint32_t Read32(const std::uint8_t* bytes) { return Read16(bytes) | Read16(bytes + 2) << 16; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Table table{};
  if (size >= 16) {
    table = {Read32(data), Read32(data + 4), Read32(data + 8), Read32(data + 12)};
  } else if (size >= 8) {
    table = {Read16(data), Read16(data + 2), Read16(data + 4), Read16(data + 6)};
  } else if (size >= 4) {
    table = {data[0], data[1], data[2], data[3]};
  } else {
    return 0;
  }
  const Estimate estimate = Estimated(table);
  CheckDocumentedResult(table, estimate);

  const Table reflected{table.count01, table.count00, table.count11, table.count10};
  const Estimate mirror = Estimated(reflected);
  CheckDocumentedResult(reflected, mirror);
  if (mirror.faultcode != estimate.faultcode || mirror.rtetra != -estimate.rtetra) {
    static_cast<void>(std::fprintf(
        stderr, "reflected table (%u, %u, %u, %u): faultcode %d, rtetra %.17g\n", reflected.count00,
        reflected.count01, reflected.count10, reflected.count11, mirror.faultcode, mirror.rtetra));
    Fail("exchanging the second item's values must negate rtetra exactly", table, estimate);
  }
  return 0;
}
