// SPDX-License-Identifier: MIT
// The 1500 ordinal tables of data/polychoric-public.tsv with their
// 40-digit values (see data/README.md for the columns).
#ifndef FENWOLD_TESTS_POLYCHORIC_PUBLIC_TABLES_HPP
#define FENWOLD_TESTS_POLYCHORIC_PUBLIC_TABLES_HPP

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "polychoric/estimates.hpp"

namespace fenwold::polychoric::testing {

// Turns each data line of the file into one PublicTable. ReadPublicTables walks the fields left to
// right with a single cursor, and ParseNumber translates the markers for missing and infinite
// values. How many counts and thresholds a line holds follows from the two sizes read first, so
// fields have to be consumed in file order. The coefficient stays text, which lets a test tell NA
// and an exact 0 from computed digits.
struct PublicTable {
  int line;
  int rows;
  int columns;
  std::vector<std::uint32_t> counts;
  std::string r;                    // as written: "NA", "1", "-1", "0" or 40 digits
  double seTwoStep;                 // NaN for NA
  std::vector<double> thresholds1;  // as given: -inf, inf, repeats
  std::vector<double> thresholds2;
  std::string status;
  bool hasJoint;
  double rJoint;
  double seJoint;
  std::string kind;
  double drWorst;  // NaN for "-"
  double log10MinPi;
};

// Both "NA" and "-" become NaN here; a caller that must tell them apart looks at the text itself,
// as hasJoint does.
inline double ParseNumber(const std::string& field) {
  if (field == "NA" || field == "-") {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (field == "inf") {
    return std::numeric_limits<double>::infinity();
  }
  if (field == "-inf") {
    return -std::numeric_limits<double>::infinity();
  }
  return std::strtod(field.c_str(), nullptr);
}

inline std::vector<PublicTable> ReadPublicTables(const std::string& path) {
  std::vector<PublicTable> tables;
  std::ifstream in(path);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Comment and blank lines count too, so t.line is the 1-based line in the file itself.
    ++number;
    if (line.empty() || line[0] == '#') {
      continue;
    }
    const std::vector<std::string> fields = Fields(line);
    PublicTable t{};
    t.line = number;
    std::size_t at = 0;
    t.rows = std::stoi(fields[at++]);
    t.columns = std::stoi(fields[at++]);
    // For a 3 x 4 table the counts are fields 2 to 13, r is field 14 and the thresholds are fields
    // 17 to 21.
    for (int k = 0; k < t.rows * t.columns; ++k) {
      t.counts.push_back(static_cast<std::uint32_t>(std::stoul(fields[at++])));
    }
    t.r = fields[at++];
    ++at;  // se_known
    t.seTwoStep = ParseNumber(fields[at++]);
    for (int k = 0; k + 1 < t.rows; ++k) {
      t.thresholds1.push_back(ParseNumber(fields[at++]));
    }
    for (int k = 0; k + 1 < t.columns; ++k) {
      t.thresholds2.push_back(ParseNumber(fields[at++]));
    }
    t.status = fields[at++];
    // Looks at the field without advancing, since the next line parses the same one. "NA" leaves
    // hasJoint true with a NaN rJoint.
    t.hasJoint = fields[at] != "-";
    t.rJoint = ParseNumber(fields[at++]);
    t.seJoint = ParseNumber(fields[at++]);
    t.kind = fields[at++];
    ++at;  // rho_true
    t.drWorst = ParseNumber(fields[at++]);
    ++at;  // dr_random
    t.log10MinPi = ParseNumber(fields[at++]);
    tables.push_back(t);
  }
  return tables;
}

}  // namespace fenwold::polychoric::testing

#endif
