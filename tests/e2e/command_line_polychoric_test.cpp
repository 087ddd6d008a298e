// SPDX-License-Identifier: MIT
// The polychoric estimates through the program, over the 1500 public R x C
// tables with their 40-digit values (tests/polychoric/data, a copy of the
// public set): every table a line of --input=tables --ordinal, the pairs
// format read back; the two-step coefficient and standard error, the
// limits, zeros and NA exactly, and the joint estimate where the set has
// it.  Also 0/1 scores read with --ordinal: every format's output as
// without it, byte for byte.
//
// Sources: polychoric-public.tsv (computed in 50-digit arithmetic; see
// its README).  Tolerance: 1e-12 absolute for r, 1e-9 relative for the
// standard errors (both estimates); limits, 0 and NA exact.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/command_line_fixtures.hpp"
#include "e2e/command_line_runner.hpp"
#include "e2e/program_runner.hpp"
#include "e2e/raw_data_fixtures.hpp"
#include "support/polychoric_public_tables.hpp"

namespace fenwold_e2e {
namespace {

using fenwold_test::PublicOrdinalTable;

std::vector<std::string> Split(const std::string& line, char separator) {
  return fenwold_test::SplitFields(line, separator);
}

std::vector<PublicOrdinalTable> ReadPublicTables() {
  return fenwold_test::ReadPublicOrdinalTables(FENWOLD_POLYCHORIC_DATA);
}

// The pairs format's rows (line,n,rows,columns,r,se,status,table,...), by
// column name.
struct PairsRows {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::size_t Column(const std::string& name) const {
    for (std::size_t k = 0; k < header.size(); ++k) {
      if (header[k] == name) return k;
    }
    ADD_FAILURE() << "no column " << name;
    return 0;
  }
};

PairsRows RunTables(const std::vector<PublicOrdinalTable>& tables,
                    const std::vector<std::string>& more) {
  std::string input;
  for (const PublicOrdinalTable& t : tables) {
    input += t.TablesLine() + "\n";
  }
  TempDir dir;
  std::vector<std::string> args = {"--ordinal", "--input=tables", "-q"};
  args.insert(args.end(), more.begin(), more.end());
  args.push_back("-");
  const RunResult run = SpawnCommandLine(dir.Path(), args, input);
  EXPECT_TRUE(ExitedWith(run.end, 0)) << Visible(run.err.substr(0, 400));
  PairsRows rows;
  std::istringstream lines(run.out);
  std::string line;
  std::getline(lines, line);
  rows.header = Split(line, ',');
  while (std::getline(lines, line)) {
    rows.rows.push_back(Split(line, ','));
  }
  return rows;
}

// r: limits, 0 and NA exactly, else within 1e-12; se: NA exactly, else
// within 1e-9 relative.
void ExpectEstimate(const std::string& expectedR, const std::string& expectedSe,
                    const std::string& r, const std::string& se) {
  if (expectedR == "NA" || expectedR == "1" || expectedR == "-1" || expectedR == "0") {
    EXPECT_EQ(r, expectedR);
  } else {
    ASSERT_NE(r, "NA");
    EXPECT_NEAR(std::stod(r), std::stod(expectedR), 1e-12);
  }
  if (expectedSe == "NA") {
    EXPECT_EQ(se, "NA");
  } else {
    ASSERT_NE(se, "NA");
    const double expected = std::stod(expectedSe);
    EXPECT_NEAR(std::stod(se), expected, 1e-9 * expected);
  }
}

TEST(PolychoricTables, TheTwoStepEstimateOfEveryPublicTable) {
  const std::vector<PublicOrdinalTable> tables = ReadPublicTables();
  ASSERT_EQ(tables.size(), 1500u);
  const PairsRows out = RunTables(tables, {});
  ASSERT_EQ(out.rows.size(), tables.size());
  const std::size_t r = out.Column("r");
  const std::size_t se = out.Column("se");
  const std::size_t status = out.Column("status");
  for (std::size_t k = 0; k < tables.size(); ++k) {
    const PublicOrdinalTable& t = tables[k];
    SCOPED_TRACE("polychoric-public.tsv:" + std::to_string(t.line) + " (" + t.status + ")");
    ExpectEstimate(t.r, t.se, out.rows[k][r], out.rows[k][se]);
    // The set's statuses as the program words them: a fourfold table at a
    // limit keeps the tetrachoric names, by its empty cells.
    std::string limit = "limit";
    if (t.rows == 2 && t.columns == 2) {
      const auto empty = std::count(t.counts.begin(), t.counts.end(), 0u);
      limit = empty == 1 ? "one empty cell" : "two empty cells";
    }
    const std::string expected = t.status.rfind("limit", 0) == 0 ? limit
                                 : t.status == "constant item"   ? "zero marginal"
                                                                 : "ok";
    EXPECT_EQ(out.rows[k][status], expected);
  }
}

TEST(PolychoricTables, TheJointEstimateWhereTheSetHasIt) {
  std::vector<PublicOrdinalTable> tables;
  for (const PublicOrdinalTable& t : ReadPublicTables()) {
    if (t.rJoint != "-") {
      tables.push_back(t);
    }
  }
  ASSERT_GT(tables.size(), 100u);
  const PairsRows out = RunTables(tables, {"--thresholds=joint"});
  ASSERT_EQ(out.rows.size(), tables.size());
  const std::size_t r = out.Column("r");
  const std::size_t se = out.Column("se");
  for (std::size_t k = 0; k < tables.size(); ++k) {
    SCOPED_TRACE("polychoric-public.tsv:" + std::to_string(tables[k].line));
    ExpectEstimate(tables[k].rJoint, tables[k].seJoint, out.rows[k][r], out.rows[k][se]);
  }
}

// 0/1 scores read with --ordinal give what they give without it: the
// matrix formats and the thresholds byte for byte, the pairs format (its
// R x C layout) every pair's n, r, se and status to the last bit, and the
// asymptotic covariance byte for byte; on digits and on a CSV table with
// missing values, on the seeded latent data and on tables with empty
// cells.
TEST(PolychoricTables, ZeroOneScoresWithOrdinalAreTheScoresWithout) {
  std::vector<std::string> cases = LatentCases(7, 3000, 12, 0.0);
  // Two items with empty cells between them: a pair at a limit.
  for (std::size_t k = 0; k < cases.size(); ++k) {
    cases[k][10] = k % 50 == 0 ? '1' : '0';
    cases[k][11] = k % 100 == 0 ? '1' : '0';
  }
  std::vector<std::string> gaps = LatentCases(8, 2000, 9, 0.1);
  TempDir dir;
  dir.WriteFile("latent.dat", DigitsText(cases));
  dir.WriteFile("gaps.csv", TableText(gaps, ',', "NA", DefaultNames(9)));
  const auto run = [&dir](std::vector<std::string> args) {
    args.insert(args.begin(), "-q");
    const RunResult result = SpawnCommandLine(dir.Path(), args);
    EXPECT_TRUE(ExitedWith(result.end, 0)) << Visible(result.err);
    return result.out;
  };
  for (const char* data : {"latent.dat", "gaps.csv"}) {
    SCOPED_TRACE(data);
    for (const char* format :
         {"--format=lower", "--format=csv", "--format=svg", "--format=thresholds"}) {
      SCOPED_TRACE(format);
      EXPECT_EQ(run({format, data}), run({"--ordinal", format, data}));
    }
    EXPECT_EQ(run({"--thresholds=item", "--format=acov", data}),
              run({"--ordinal", "--thresholds=item", "--format=acov", data}));
    for (const char* thresholds : {"--thresholds=pair", "--thresholds=item"}) {
      SCOPED_TRACE(thresholds);
      const std::vector<std::string> plain = Split(run({thresholds, "--format=pairs", data}), '\n');
      const std::vector<std::string> ordinal = Split(
          run({"--ordinal", thresholds, "--format=pairs", data}), '\n');
      ASSERT_EQ(plain.size(), ordinal.size());
      // item1,item2,n,n00,n01,n10,n11,r,se,threshold1,threshold2,status
      // item1,item2,n,rows,columns,r,se,status,table,thresholds1,thresholds2
      for (std::size_t k = 1; k + 1 < plain.size(); ++k) {
        const std::vector<std::string> a = Split(plain[k], ',');
        const std::vector<std::string> b = Split(ordinal[k], ',');
        ASSERT_EQ(a.size(), 12u);
        ASSERT_EQ(b.size(), 11u);
        EXPECT_EQ(a[2], b[2]) << plain[k];
        EXPECT_EQ(a[7], b[5]) << plain[k];
        EXPECT_EQ(a[8], b[6]) << plain[k];
        EXPECT_EQ(a[11], b[7]) << plain[k];
        EXPECT_EQ(a[3] + " " + a[4] + "/" + a[5] + " " + a[6], b[8]) << plain[k];
      }
    }
  }
}

}  // namespace
}  // namespace fenwold_e2e
