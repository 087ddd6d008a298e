// SPDX-License-Identifier: MIT
// The asymptotic covariance formats: NACOV (N times the asymptotic
// covariance matrix of the items' thresholds and the correlations, in
// lavaan's order) as CSV, each statistic named in lavaan's notation:
//
//   ,A1|t1,A1|t2,...,A1~~A2,...      the header: every statistic's name
//   A1|t1,0.83,0.41,...              a row per statistic: its name, its row
//
// `A1|tk` the k-th threshold of item A1, `A1~~A2` the correlation of A1 and
// A2 (the earlier item first).  The diagonal form has the header
// `statistic,nacov` and a row "name,value" per statistic.  Every number in
// the shortest form that reads back to the same double, NA for a NaN (a
// correlation at a limit has no influence); names holding a comma, a quote
// or a line end quoted as in the CSV matrix; LF line ends.
//
// The text of a q x q matrix is about 20 q^2 bytes (600 MB at q = 5,400),
// so it is made a row at a time.  Faults: none but memory running short
// (std::bad_alloc).
#ifndef FENWOLD_WRITERS_ACOV_TEXT_HPP
#define FENWOLD_WRITERS_ACOV_TEXT_HPP

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fenwold {

// The name of a threshold (item `item`, its k-th boundary: `other` = k,
// from 1) or of a correlation (items `item` < `other`), from the items'
// names, unquoted.
std::string AcovStatisticName(const std::vector<std::string>& names, bool correlation,
                              std::uint32_t item, std::uint32_t other);

// The CSV rows of NACOV (row-major q x q, or with `diagonal` its q
// diagonal elements) under `labels` (q names), the header first.  Both
// are read as the rows are made and must outlive this.
class AcovCsvRows {
 public:
  AcovCsvRows(const std::vector<std::string>& labels, const std::vector<double>& nacov,
              bool diagonal)
      : labels_(labels), nacov_(nacov), diagonal_(diagonal) {}

  // Appends the next row to `text`; false when every row has been given.
  bool Next(std::string& text);

 private:
  const std::vector<std::string>& labels_;
  const std::vector<double>& nacov_;
  bool diagonal_;
  std::size_t next_ = 0;  // 0 the header, then 1 + the statistic
};

}  // namespace fenwold

#endif
