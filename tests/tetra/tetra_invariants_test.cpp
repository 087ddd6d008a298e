// SPDX-License-Identifier: MIT
// Invariants of Tetra over every small table and over large seeded samples
// of big tables: the fault code is 0 to 3, rtetra lies in [-1, 1], no
// floating-point flag is raised, and the reflected table (count01, count00,
// count11, count10) gives the same fault code and exactly -rtetra.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>

#include "tetra/floating_point_faults.hpp"
#include "tetra/sample_tables.hpp"
#include "tetra/tetra.hpp"
#include "tetra/tetra_trace.hpp"

namespace {

using fenwold_test::DrawSampleTable;

struct Tally {
  long tables = 0;
  long byFaultcode[4] = {0, 0, 0, 0};
  long quadraturePhase = 0;  // tables whose iteration reached the quadrature
};

std::string Describe(const Tally& tally) {
  std::ostringstream text;
  text << tally.tables << " tables; faultcode 0/1/2/3: " << tally.byFaultcode[0] << "/"
       << tally.byFaultcode[1] << "/" << tally.byFaultcode[2] << "/" << tally.byFaultcode[3]
       << "; quadrature phase: " << tally.quadraturePhase;
  return text.str();
}

// Checks one table and its reflection; returns false (after reporting) on
// the first violation so that a broken core does not flood the output.
bool CheckTable(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d, Tally& tally) {
  double rtetra = 42;
  std::int16_t faultcode = 42;
  fenwold::ClearFloatingPointFaults();
  fenwold::Tetra(a, b, c, d, rtetra, faultcode);
  const bool fault = fenwold::FloatingPointFault() != fenwold::FloatingPointFlag::None;

  // The reflection through the overload with a trace, to see the path.
  double reflectedR = 42;
  std::int16_t reflectedCode = 42;
  fenwold::TetraTrace trace;
  fenwold::ClearFloatingPointFaults();
  fenwold::Tetra(b, a, d, c, reflectedR, reflectedCode, &trace);
  const bool reflectedFault = fenwold::FloatingPointFault() != fenwold::FloatingPointFlag::None;

  const std::string table = "(" + std::to_string(a) + ", " + std::to_string(b) + ", " +
                            std::to_string(c) + ", " + std::to_string(d) + ")";
  ++tally.tables;
  if (trace.quadratureEvaluations > 0) ++tally.quadraturePhase;
  if (faultcode < 0 || faultcode > 3) {
    ADD_FAILURE() << table << ": faultcode " << faultcode;
    return false;
  }
  ++tally.byFaultcode[faultcode];
  bool ok = true;
  if (!(rtetra >= -1.0 && rtetra <= 1.0)) {
    ADD_FAILURE() << table << ": rtetra " << rtetra;
    ok = false;
  }
  if (fault || reflectedFault) {
    ADD_FAILURE() << table << ": floating-point fault " << fault << " / reflected "
                  << reflectedFault;
    ok = false;
  }
  if (reflectedCode != faultcode || reflectedR != -rtetra) {
    ADD_FAILURE() << table << ": " << faultcode << ", " << rtetra << " but reflected "
                  << reflectedCode << ", " << reflectedR;
    ok = false;
  }
  if ((faultcode == 1 || faultcode == 2) && rtetra != 0) {
    ADD_FAILURE() << table << ": faultcode " << faultcode << " with rtetra " << rtetra;
    ok = false;
  }
  if (faultcode == 3 && std::fabs(rtetra) != 1.0) {
    ADD_FAILURE() << table << ": faultcode 3 with rtetra " << rtetra;
    ok = false;
  }
  return ok;
}

// Every table with all four counts from 0 to 12: 13^4 = 28561 tables.
TEST(TetraInvariants, EverySmallTable) {
  Tally tally;
  for (int a = 0; a <= 12; ++a) {
    for (int b = 0; b <= 12; ++b) {
      for (int c = 0; c <= 12; ++c) {
        for (int d = 0; d <= 12; ++d) {
          ASSERT_TRUE(CheckTable(static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b),
                                 static_cast<std::uint16_t>(c), static_cast<std::uint16_t>(d),
                                 tally));
        }
      }
    }
  }
  EXPECT_EQ(tally.tables, 28561);
  // Exactly one empty cell: 4 * 12^3 tables; a zero marginal: the rest of
  // the tables with two or more empty cells but for the two diagonals.
  EXPECT_EQ(tally.byFaultcode[3], 4 * 12 * 12 * 12);
  RecordProperty("tally", Describe(tally));
}

// Large seeded samples, each a few hundred thousand tables with counts up to
// 65535 (measured: about 3 microseconds a table and its reflection, so each
// test takes about a second).
void CheckSample(std::uint64_t seed, int tables, int mode, Tally& tally) {
  std::mt19937_64 generator(seed);
  for (int i = 0; i < tables; ++i) {
    const std::array<std::uint16_t, 4> counts = DrawSampleTable(generator, mode);
    ASSERT_TRUE(CheckTable(counts[0], counts[1], counts[2], counts[3], tally)) << "sample " << i;
  }
}

TEST(TetraInvariants, UniformSixteenBitTables) {
  Tally tally;
  CheckSample(20260101, 200000, 0, tally);
  EXPECT_EQ(tally.tables, 200000);
  RecordProperty("tally", Describe(tally));
}

TEST(TetraInvariants, LogarithmicScaleTables) {
  Tally tally;
  CheckSample(20260102, 200000, 1, tally);
  EXPECT_GT(tally.byFaultcode[0], 100000);
  EXPECT_GT(tally.byFaultcode[2], 0);
  EXPECT_GT(tally.byFaultcode[3], 0);
  RecordProperty("tally", Describe(tally));
}

TEST(TetraInvariants, StronglyAssociatedTables) {
  Tally tally;
  CheckSample(20260103, 100000, 2, tally);
  EXPECT_GT(tally.byFaultcode[0], 50000);
  EXPECT_GT(tally.quadraturePhase, 10000);
  RecordProperty("tally", Describe(tally));
}

}  // namespace
