// SPDX-License-Identifier: MIT
// Helpers of the polychoric tests: a table by value, the estimate of it,
// its eight transforms, bit-for-bit comparison and the floating-point
// flags around a call.
#ifndef FENWOLD_TESTS_POLYCHORIC_ESTIMATES_HPP
#define FENWOLD_TESTS_POLYCHORIC_ESTIMATES_HPP

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "polychoric/polychoric.hpp"

namespace fenwold::polychoric::testing {

struct Counts {
  int rows;
  int columns;
  std::vector<std::uint32_t> cells;
  // For the Item estimand: the two items' thresholds (else empty).
  std::vector<double> thresholds1 = {};
  std::vector<double> thresholds2 = {};
};

inline Estimate EstimateOf(const Counts& t, Thresholds which, double correct = 0.0) {
  Options options;
  options.thresholds = which;
  options.correct = correct;
  options.itemThresholds1 = t.thresholds1.empty() ? nullptr : t.thresholds1.data();
  options.itemThresholds2 = t.thresholds2.empty() ? nullptr : t.thresholds2.data();
  return EstimatePolychoric(Table{t.rows, t.columns, t.cells.data()}, options);
}

inline bool SameBits(double a, double b) {
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y || (std::isnan(a) && std::isnan(b));
}

// One of the eight symmetries: transposed first, then the result's rows
// and columns reversed; the sign it gives the coefficient.
struct Transformed {
  Counts table;
  double sign;
  bool transposed;
  bool reverseRows;
  bool reverseColumns;
};

inline std::vector<Transformed> Transforms(const Counts& t) {
  std::vector<Transformed> all;
  for (int k = 0; k < 8; ++k) {
    const bool transpose = (k & 4) != 0;
    const bool reverseRows = (k & 1) != 0;
    const bool reverseColumns = (k & 2) != 0;
    Counts out;
    out.rows = transpose ? t.columns : t.rows;
    out.columns = transpose ? t.rows : t.columns;
    out.cells.resize(t.cells.size());
    for (int i = 0; i < out.rows; ++i) {
      for (int j = 0; j < out.columns; ++j) {
        const int i2 = reverseRows ? out.rows - 1 - i : i;
        const int j2 = reverseColumns ? out.columns - 1 - j : j;
        out.cells[i * out.columns + j] = transpose ? t.cells[j2 * t.columns + i2]
                                                   : t.cells[i2 * t.columns + j2];
      }
    }
    if (!t.thresholds1.empty()) {
      const std::vector<double>& first = transpose ? t.thresholds2 : t.thresholds1;
      const std::vector<double>& second = transpose ? t.thresholds1 : t.thresholds2;
      for (std::size_t i = 0; i < first.size(); ++i) {
        out.thresholds1.push_back(reverseRows ? -first[first.size() - 1 - i] : first[i]);
      }
      for (std::size_t j = 0; j < second.size(); ++j) {
        out.thresholds2.push_back(reverseColumns ? -second[second.size() - 1 - j] : second[j]);
      }
    }
    all.push_back(
        {out, reverseRows != reverseColumns ? -1.0 : 1.0, transpose, reverseRows, reverseColumns});
  }
  return all;
}

// The tab-separated fields of a line of the reference files.
inline std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, '\t')) {
    fields.push_back(field);
  }
  return fields;
}

// The blank-separated values of a field.
template <typename T>
std::vector<T> Values(const std::string& text) {
  std::vector<T> values;
  std::stringstream stream(text);
  T v{};
  while (stream >> v) {
    values.push_back(v);
  }
  return values;
}

// The division-by-zero, invalid and overflow flags a call raises.
template <typename Call>
int RaisedFlags(const Call& call) {
  std::feclearexcept(FE_ALL_EXCEPT);
  call();
  return std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
}

}  // namespace fenwold::polychoric::testing

#endif
