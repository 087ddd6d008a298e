// SPDX-License-Identifier: MIT
// The asymptotic covariance formats from a hand-made NACOV: lavaan's names
// (a name holding a comma quoted whole), every number shortest and NA for a
// NaN, the header first and the rows in the statistics' order, the
// diagonal form.
//
// Sources: the expected texts follow the format's definition by hand.
// Tolerance: none.
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "writers/acov_text.hpp"

namespace fenwold_test {
namespace {

std::string AllRows(fenwold::AcovCsvRows rows) {
  std::string text;
  while (rows.Next(text)) {
  }
  return text;
}

TEST(AcovText, NamesRowsAndDiagonal) {
  const std::vector<std::string> names = {"A1", "b,2"};
  const std::vector<std::string> labels = {fenwold::AcovStatisticName(names, false, 0, 1),
                                           fenwold::AcovStatisticName(names, false, 1, 1),
                                           fenwold::AcovStatisticName(names, false, 1, 2),
                                           fenwold::AcovStatisticName(names, true, 0, 1)};
  EXPECT_EQ(labels, (std::vector<std::string>{"A1|t1", "b,2|t1", "b,2|t2", "A1~~b,2"}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> nacov = {1.5,     0.1,     -2e-300, nan,  //
                                     0.1,     0.25,    1.0 / 3, nan,  //
                                     -2e-300, 1.0 / 3, 4,       nan,  //
                                     nan,     nan,     nan,     nan};
  EXPECT_EQ(AllRows(fenwold::AcovCsvRows(labels, nacov, false)),
            ",A1|t1,\"b,2|t1\",\"b,2|t2\",\"A1~~b,2\"\n"
            "A1|t1,1.5,0.1,-2e-300,NA\n"
            "\"b,2|t1\",0.1,0.25,0.3333333333333333,NA\n"
            "\"b,2|t2\",-2e-300,0.3333333333333333,4,NA\n"
            "\"A1~~b,2\",NA,NA,NA,NA\n");
  const std::vector<double> diagonal = {1.5, 0.25, 4, nan};
  EXPECT_EQ(AllRows(fenwold::AcovCsvRows(labels, diagonal, true)),
            "statistic,nacov\n"
            "A1|t1,1.5\n"
            "\"b,2|t1\",0.25\n"
            "\"b,2|t2\",4\n"
            "\"A1~~b,2\",NA\n");
}

}  // namespace
}  // namespace fenwold_test
