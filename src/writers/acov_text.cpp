// SPDX-License-Identifier: MIT
// The asymptotic covariance formats (acov_text.hpp).
#include "writers/acov_text.hpp"

#include "engine/shortest_number.hpp"
#include "writers/matrix_text.hpp"

namespace fenwold {

std::string AcovStatisticName(const std::vector<std::string>& names, bool correlation,
                              std::uint32_t item, std::uint32_t other) {
  return correlation ? names[item] + "~~" + names[other]
                     : names[item] + "|t" + std::to_string(other);
}

bool AcovCsvRows::Next(std::string& text) {
  const std::size_t q = labels_.size();
  if (next_ > q) {
    return false;
  }
  if (next_ == 0) {
    if (diagonal_) {
      text += "statistic,nacov";
    } else {
      for (const std::string& label : labels_) {
        text += ',';
        text += CsvField(label);
      }
    }
  } else {
    const std::size_t s = next_ - 1;
    text += CsvField(labels_[s]);
    if (diagonal_) {
      text += ',';
      AppendShortest(text, nacov_[s]);
    } else {
      const double* row = nacov_.data() + s * q;
      for (std::size_t t = 0; t < q; ++t) {
        text += ',';
        AppendShortest(text, row[t]);
      }
    }
  }
  text += '\n';
  ++next_;
  return true;
}

}  // namespace fenwold
