// SPDX-License-Identifier: MIT
// Tests of Tetra with 32-bit counts: every table of 16-bit counts gives the
// bits recorded from the 16-bit build (the corpus and case tables one by
// one, large seeded samples through a digest), also when all its cells are
// multiplied by a power of two, and tables with counts up to 2^32 - 1 give
// sound results: fault code 0 to 3, rtetra in [-1, 1], no floating-point
// flag, and exactly -rtetra for the reflected table.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>

#include "normal/independent_normal.hpp"
#include "tetra/floating_point_faults.hpp"
#include "tetra/recorded_tetra_results.hpp"
#include "tetra/sample_tables.hpp"
#include "tetra/tetra.hpp"
#include "tetra/tetra_trace.hpp"

namespace {

using fenwold_test::Bits;
using fenwold_test::DrawSampleTable;
using fenwold_test::RecordedResult;

constexpr std::uint32_t kMax = 0xffffffffu;

struct Table {
  std::uint32_t count00, count01, count10, count11;
};

std::string Name(const Table& t) {
  return "(" + std::to_string(t.count00) + ", " + std::to_string(t.count01) + ", " +
         std::to_string(t.count10) + ", " + std::to_string(t.count11) + ")";
}

struct Estimate {
  double rtetra = 0;
  std::int16_t faultcode = 0;
  fenwold::TetraTrace trace;
  bool flagRaised = false;
};

Estimate Estimated(const Table& t) {
  Estimate estimate;
  fenwold::ClearFloatingPointFaults();
  fenwold::Tetra(t.count00, t.count01, t.count10, t.count11, estimate.rtetra, estimate.faultcode,
                 &estimate.trace);
  estimate.flagRaised = fenwold::FloatingPointFault() != fenwold::FloatingPointFlag::None;
  return estimate;
}

Table Reflect(const Table& t) { return {t.count01, t.count00, t.count11, t.count10}; }

Table Scaled(const RecordedResult& row, std::uint32_t factor) {
  return {row.count00 * factor, row.count01 * factor, row.count10 * factor, row.count11 * factor};
}

// Multiplying every cell by 2^m leaves each proportion the same quotient,
// and sqrt(4^m x) = 2^m sqrt(x) holds exactly, so the whole computation
// repeats bit for bit: 2^16 takes 16-bit tables to cells near 2^32 and
// totals near 2^34.  (Other factors change the roundings of the square
// roots of the colligation.)
constexpr std::uint32_t kExactFactors[] = {1, 2, 8, 1u << 15, 1u << 16};

TEST(TetraWideCounts, GivesTheRecordedResults) {
  struct Set {
    const char* name;
    const RecordedResult* rows;
    std::size_t size;
  };
  const Set sets[] = {
      {"corpus", fenwold_test::kCorpusResults, std::size(fenwold_test::kCorpusResults)},
      {"cases", fenwold_test::kCaseResults, std::size(fenwold_test::kCaseResults)},
  };
  for (const Set& set : sets) {
    for (std::size_t i = 0; i < set.size; ++i) {
      const RecordedResult& row = set.rows[i];
      for (const std::uint32_t factor : kExactFactors) {
        const Table table = Scaled(row, factor);
        double rtetra = 42;
        std::int16_t faultcode = 42;
        fenwold::Tetra(table.count00, table.count01, table.count10, table.count11, rtetra,
                       faultcode);
        EXPECT_EQ(faultcode, row.faultcode) << set.name << " " << Name(table);
        EXPECT_EQ(Bits(rtetra), row.rtetraBits) << set.name << " " << Name(table);
      }
    }
  }
}

// FNV-1a, as the recorded digests were made.
struct Digest {
  std::uint64_t value = 1469598103934665603u;
  void Add(std::uint64_t word) {
    for (int i = 0; i < 8; ++i) {
      value ^= (word >> (8 * i)) & 0xffu;
      value *= 1099511628211u;
    }
  }
};

// The digest of a seeded sample of 16-bit tables (mode 0 uniform, 1 on a
// logarithmic scale, 2 strongly associated), each estimated with its cells
// multiplied by `factor`.
std::uint64_t SeededSampleDigest(int mode, std::uint32_t factor) {
  std::mt19937_64 generator(20260701 + mode);
  Digest digest;
  for (int i = 0; i < 100000; ++i) {
    const std::array<std::uint16_t, 4> c = DrawSampleTable(generator, mode);
    double rtetra = 0;
    std::int16_t faultcode = 0;
    fenwold::Tetra(c[0] * factor, c[1] * factor, c[2] * factor, c[3] * factor, rtetra, faultcode);
    digest.Add(std::uint64_t{c[0]} | std::uint64_t{c[1]} << 16 | std::uint64_t{c[2]} << 32 |
               std::uint64_t{c[3]} << 48);
    digest.Add(static_cast<std::uint64_t>(faultcode));
    digest.Add(Bits(rtetra));
  }
  return digest.value;
}

TEST(TetraWideCounts, SeededSampleDigest) {
  for (int mode = 0; mode < 3; ++mode) {
    for (const std::uint32_t factor : {1u, 1u << 16}) {
      EXPECT_EQ(SeededSampleDigest(mode, factor), fenwold_test::kSampleDigests[mode])
          << "mode " << mode << ", factor " << factor;
    }
  }
}

// Decisions on the counts themselves, which must be exact far beyond the
// range of a double's products or of signed 64-bit arithmetic.
TEST(TetraWideCounts, ExactDecisionsOnLargeCounts) {
  struct Case {
    Table table;
    bool exact;
    std::int16_t faultcode;
    double rtetra;
  };
  // 65535 * 65521 squared equals 65535^2 * 65521^2: ad = bc near 2^64.
  constexpr std::uint32_t kProduct = 65535u * 65521u;
  const Case cases[] = {
      {{kMax, kMax, kMax, kMax}, true, 0, 0.0},
      {{kProduct, 65535u * 65535u, 65521u * 65521u, kProduct}, true, 0, 0.0},
      {{kMax, 0, 0, kMax}, true, 0, 1.0},
      {{0, kMax, kMax, 0}, true, 0, -1.0},
      {{kMax, 0, 1, kMax}, true, 3, 1.0},
      {{kMax, kMax, 1, 0}, true, 3, -1.0},
      {{0, 0, kMax, kMax}, true, 2, 0.0},
      {{kMax, 0, kMax, 0}, true, 2, 0.0},
      // a = d, b = c: the closed form, which rounds to exactly 1 once the
      // off-diagonal cells are below about 3e-9 of a + b.
      {{kMax, 1, 1, kMax}, false, 0, 1.0},
      {{1, kMax, kMax, 1}, false, 0, -1.0},
  };
  for (const Case& c : cases) {
    const Estimate estimate = Estimated(c.table);
    EXPECT_EQ(estimate.trace.exact, c.exact) << Name(c.table);
    EXPECT_EQ(estimate.faultcode, c.faultcode) << Name(c.table);
    EXPECT_EQ(estimate.rtetra, c.rtetra) << Name(c.table);
    EXPECT_FALSE(estimate.flagRaised) << Name(c.table);
    const Estimate reflected = Estimated(Reflect(c.table));
    EXPECT_EQ(reflected.faultcode, c.faultcode) << Name(c.table);
    EXPECT_EQ(reflected.rtetra, -estimate.rtetra) << Name(c.table);
  }
  // ad - bc = 1 at ad = (2^32 - 2)^2, which neither a double nor a signed
  // 64-bit product tells from independence: a positive coefficient of the
  // order of its model value (ad - bc)/(N^2 phi(h) phi(k)), about 1e-20,
  // accepted at once; the reflected table is the one oriented.
  const Table nearIndependent{kMax - 1, kMax - 2, kMax, kMax - 1};
  const Estimate near = Estimated(nearIndependent);
  EXPECT_FALSE(near.trace.exact);
  EXPECT_FALSE(near.trace.reflected);
  EXPECT_EQ(near.faultcode, 0);
  EXPECT_GT(near.rtetra, 0.0);
  EXPECT_LT(near.rtetra, 1e-18);
  EXPECT_EQ(near.trace.seriesEvaluations, 1);
  const Estimate nearReflected = Estimated(Reflect(nearIndependent));
  EXPECT_TRUE(nearReflected.trace.reflected);
  EXPECT_EQ(Bits(nearReflected.rtetra), Bits(-near.rtetra));
}

// Soundness over seeded samples of 32-bit tables.
struct Tally {
  long tables = 0;
  long byFaultcode[4] = {0, 0, 0, 0};
  long quadraturePhase = 0;
};

bool CheckSound(const Table& t, Tally& tally) {
  const Estimate estimate = Estimated(t);
  const Estimate reflected = Estimated(Reflect(t));
  ++tally.tables;
  if (estimate.trace.quadratureEvaluations > 0) ++tally.quadraturePhase;
  if (estimate.faultcode < 0 || estimate.faultcode > 3) {
    ADD_FAILURE() << Name(t) << ": faultcode " << estimate.faultcode;
    return false;
  }
  ++tally.byFaultcode[estimate.faultcode];
  const double r = estimate.rtetra;
  bool ok = r >= -1.0 && r <= 1.0 && !estimate.flagRaised && !reflected.flagRaised &&
            reflected.faultcode == estimate.faultcode && reflected.rtetra == -r;
  if (estimate.faultcode == 1 || estimate.faultcode == 2) ok = ok && r == 0;
  if (estimate.faultcode == 3) ok = ok && std::fabs(r) == 1;
  if (estimate.faultcode == 0 && !estimate.trace.exact) {
    // An estimated coefficient has the sign of ad - bc; only the closed
    // form of a = d, b = c can round to +-1.
    const std::uint64_t ad = std::uint64_t{t.count00} * t.count11;
    const std::uint64_t bc = std::uint64_t{t.count01} * t.count10;
    ok = ok && (ad > bc ? r >= 0 : r <= 0);
    if (!estimate.trace.medianSplit) ok = ok && std::fabs(r) < 1;
  }
  if (!ok) {
    ADD_FAILURE() << Name(t) << ": faultcode " << estimate.faultcode << ", rtetra " << r
                  << ", flag " << estimate.flagRaised << "; reflected " << reflected.faultcode
                  << ", " << reflected.rtetra << ", flag " << reflected.flagRaised;
  }
  return ok;
}

TEST(TetraWideCounts, SoundOnThirtyTwoBitTables) {
  enum Mode { Uniform, LogScale, StronglyAssociated, TotalNearTwoToThe32, CellsNearTheTop };
  for (const Mode mode :
       {Uniform, LogScale, StronglyAssociated, TotalNearTwoToThe32, CellsNearTheTop}) {
    std::mt19937_64 generator(20260710 + mode);
    Tally tally;
    for (int i = 0; i < 40000; ++i) {
      std::uint32_t c[4] = {0, 0, 0, 0};
      for (auto& count : c) {
        const std::uint64_t draw = generator();
        switch (mode) {
          case Uniform:
            count = static_cast<std::uint32_t>(draw);
            break;
          case LogScale:
          case StronglyAssociated:
            // Zero to 32 significant bits.
            count = static_cast<std::uint32_t>((draw >> 6) &
                                               ((std::uint64_t{1} << (draw % 33)) - 1));
            break;
          case TotalNearTwoToThe32:
            // Four cells of up to 2^30 each, below 2^32 together.
            count = static_cast<std::uint32_t>(draw >> 34);
            break;
          case CellsNearTheTop:
            count = kMax - static_cast<std::uint32_t>(draw % 4096);
            break;
        }
      }
      if (mode == StronglyAssociated) {
        // Large diagonal, small off-diagonal cells: the quadrature phase.
        c[0] |= 1u << 20;
        c[3] |= 1u << 20;
        c[1] %= 256;
        c[2] %= 65536;
      }
      ASSERT_TRUE(CheckSound({c[0], c[1], c[2], c[3]}, tally)) << "mode " << mode << ", " << i;
    }
    EXPECT_EQ(tally.tables, 40000);
    if (mode == StronglyAssociated) {
      EXPECT_GT(tally.quadraturePhase, 10000);
    }
    if (mode == LogScale) {
      EXPECT_GT(tally.byFaultcode[2], 0);
      EXPECT_GT(tally.byFaultcode[3], 0);
    }
    RecordProperty(
        "mode" + std::to_string(mode),
        std::to_string(tally.byFaultcode[0]) + "/" + std::to_string(tally.byFaultcode[1]) + "/" +
            std::to_string(tally.byFaultcode[2]) + "/" + std::to_string(tally.byFaultcode[3]) +
            ", quadrature " + std::to_string(tally.quadraturePhase));
  }
}

}  // namespace
