// SPDX-License-Identifier: MIT
// The 1500 public ordinal tables (tests/polychoric/data/
// polychoric-public.tsv, see its README) as the front ends' tests take
// them: each table's counts and its 40-digit values as written.
#ifndef FENWOLD_TESTS_SUPPORT_POLYCHORIC_PUBLIC_TABLES_HPP
#define FENWOLD_TESTS_SUPPORT_POLYCHORIC_PUBLIC_TABLES_HPP

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace fenwold_test {

inline std::vector<std::string> SplitFields(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = line.find(separator, at);
    fields.push_back(line.substr(at, end == std::string::npos ? end : end - at));
    if (end == std::string::npos) {
      return fields;
    }
    at = end + 1;
  }
}

struct PublicOrdinalTable {
  int line = 0;  // in the file, from 1
  int rows = 0;
  int columns = 0;
  std::vector<std::uint32_t> counts;  // row by row
  std::string r;                      // the two-step r: NA, 1, -1, 0 or 40 digits
  std::string se;                     // its standard error, or NA
  std::string status;                 // ok, empty category, limit, ..., constant item
  std::string rJoint;                 // the joint estimate, "-" where the set has none
  std::string seJoint;

  // The table as a line of --input=tables --ordinal: "R C n11 ... nRC".
  std::string TablesLine() const {
    std::string text = std::to_string(rows) + " " + std::to_string(columns);
    for (const std::uint32_t count : counts) {
      text += " " + std::to_string(count);
    }
    return text;
  }
};

// The tables of `folder`/polychoric-public.tsv, in its order.
inline std::vector<PublicOrdinalTable> ReadPublicOrdinalTables(const std::string& folder) {
  std::ifstream in(folder + "/polychoric-public.tsv");
  std::vector<PublicOrdinalTable> tables;
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    if (text.empty() || text[0] == '#') {
      continue;
    }
    const std::vector<std::string> f = SplitFields(text, '\t');
    PublicOrdinalTable t;
    t.line = number;
    t.rows = std::stoi(f[0]);
    t.columns = std::stoi(f[1]);
    std::size_t at = 2;
    for (int k = 0; k < t.rows * t.columns; ++k) {
      t.counts.push_back(static_cast<std::uint32_t>(std::stoul(f[at++])));
    }
    t.r = f[at++];
    ++at;  // se_known
    t.se = f[at++];
    at += static_cast<std::size_t>(t.rows - 1 + t.columns - 1);
    t.status = f[at++];
    t.rJoint = f[at++];
    t.seJoint = f[at++];
    tables.push_back(t);
  }
  return tables;
}

}  // namespace fenwold_test

#endif
