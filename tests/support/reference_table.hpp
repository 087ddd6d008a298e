// SPDX-License-Identifier: MIT
// Reference tables (tab-separated numbers under one header row: points
// with values computed offline at high precision, as tests/gaussian/data/
// and tests/exact/data/ hold them) and the error summary every accuracy test
// reports: the number of points, the largest and the RMS error and the
// worst row, printed with %.3e.
#ifndef FENWOLD_TESTS_SUPPORT_REFERENCE_TABLE_HPP
#define FENWOLD_TESTS_SUPPORT_REFERENCE_TABLE_HPP

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fenwold_test {

// One row: each field read as a double (a point: the decimal of a double,
// which reads back to it) and as a long double (a reference value, which
// keeps 64 bits of its 25 digits; a point read so and rounded to double
// may land on the next double), and the row's line in the file (0 for a
// case made by the test).
struct ReferenceRow {
  std::vector<double> points;
  std::vector<long double> fields;
  std::size_t line = 0;
};

// The rows of the file below its header, the first `numbers` fields of
// each (all when 0); a test fails when the file is missing or such a field
// does not read as a number.
inline std::vector<ReferenceRow> ReadReferenceTable(const std::string& path,
                                                    std::size_t numbers = 0) {
  std::ifstream in(path);
  std::vector<ReferenceRow> rows;
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return rows;
  }
  std::string line;
  std::getline(in, line);  // the header
  std::size_t number = 1;
  while (std::getline(in, line)) {
    ++number;
    ReferenceRow row;
    row.line = number;
    std::istringstream fields(line);
    std::string field;
    while ((numbers == 0 || row.fields.size() < numbers) && std::getline(fields, field, '\t')) {
      char* end = nullptr;
      row.points.push_back(std::strtod(field.c_str(), nullptr));
      row.fields.push_back(std::strtold(field.c_str(), &end));
      if (end == field.c_str() || *end != '\0') {
        ADD_FAILURE() << path << ":" << number << ": not a number: '" << field << "'";
      }
    }
    rows.push_back(row);
  }
  return rows;
}

// The errors of one claim over the rows it covers.
class ErrorSummary {
 public:
  explicit ErrorSummary(std::string claim) : claim_(std::move(claim)) {}

  void Add(long double error, const ReferenceRow& row) {
    const double magnitude = static_cast<double>(std::fabs(error));
    ++count_;
    squares_ += static_cast<long double>(magnitude) * magnitude;
    if (!(magnitude <= largest_)) {  // (a NaN error is the worst)
      largest_ = magnitude;
      worst_ = row;
    }
  }

  std::size_t count() const { return count_; }
  double largest() const { return largest_; }

  // "CLAIM: N points, max 3.142e-16, RMS 8.000e-17, worst line 12 (x ...)".
  std::string Report() const {
    char numbers[96];
    const double rms = count_ == 0 ? 0.0 : std::sqrt(static_cast<double>(squares_ / count_));
    std::snprintf(numbers, sizeof numbers, "%zu points, max %.3e, RMS %.3e", count_, largest_, rms);
    std::string text = claim_ + ": " + numbers + ", worst ";
    text += worst_.line > 0 ? "line " + std::to_string(worst_.line) + " (" : "case (";
    for (std::size_t i = 0; i < worst_.points.size(); ++i) {
      char field[40];
      std::snprintf(field, sizeof field, "%s%.17g", i == 0 ? "" : " ", worst_.points[i]);
      text += field;
    }
    return text + ")";
  }

  // Prints the report, records it as a property of the test and checks the
  // largest error against the tolerance (and that the claim covered rows).
  void Check(double tolerance) const {
    const std::string report = Report();
    std::printf("%s; tolerance %.3e\n", report.c_str(), tolerance);
    ::testing::Test::RecordProperty(claim_, report);
    EXPECT_GT(count_, 0u) << claim_;
    EXPECT_LE(largest_, tolerance) << report;
  }

 private:
  std::string claim_;
  std::size_t count_ = 0;
  long double squares_ = 0;
  double largest_ = 0;
  ReferenceRow worst_;
};

// |value - reference| / |reference|, in long double.
inline long double RelativeError(double value, long double reference) {
  return std::fabs(static_cast<long double>(value) - reference) / std::fabs(reference);
}

}  // namespace fenwold_test

#endif
