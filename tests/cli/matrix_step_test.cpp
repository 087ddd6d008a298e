// SPDX-License-Identifier: MIT
// The matrix step in this process: the pairs' results in, the messages on
// standard error, the exit status and the text out, for the check, the
// smoothing, a pair with no coefficient and -q.
//
// Sources: the expected messages are those the program prints for the same
// matrices (its end-to-end tests check the same texts); the smoothed text
// is the library's smoothing of the same matrix.  Tolerance: none.
#include <unistd.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_line.hpp"
#include "cli/exit_status.hpp"
#include "cli/matrix_step.hpp"
#include "engine/pair_estimates.hpp"
#include "platform/system.hpp"

namespace fenwold_test {
namespace {

using fenwold::OutputFormat;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class CapturedErrors final : public fenwold::System {
 public:
  ssize_t Write(int descriptor, const void* buffer, std::size_t size) override {
    if (descriptor == STDERR_FILENO) {
      errors.append(static_cast<const char*>(buffer), size);
      return static_cast<ssize_t>(size);
    }
    return System::Write(descriptor, buffer, size);
  }
  std::string errors;
};

// The results of three items' pairs (1,2), (1,3), (2,3) with these
// coefficients (NaN: no coefficient).
std::vector<fenwold::EstimatedPair> Results(const std::vector<double>& r) {
  std::vector<fenwold::EstimatedPair> results(r.size());
  for (std::size_t p = 0; p < r.size(); ++p) {
    results[p].estimate.r = r[p];
    results[p].estimate.status = std::isnan(r[p]) ? fenwold::PairStatus::ZeroMarginal
                                                  : fenwold::PairStatus::Ok;
  }
  return results;
}

struct MatrixCase {
  const char* label;
  std::vector<double> coefficients;
  OutputFormat format;
  bool smooth;
  bool quiet;
  int status;
  const char* errors;
  const char* textStart;  // the text's start ("" for none)
};
void PrintTo(const MatrixCase& c, std::ostream* out) { *out << c.label; }

class MatrixStepMessages : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(MatrixStepMessages, AreThoseOfTheProgram) {
  const MatrixCase& c = GetParam();
  fenwold::CommandLine line;
  line.format = c.format;
  line.smooth = c.smooth;
  line.quiet = c.quiet;
  CapturedErrors system;
  fenwold::ReplaceSystem(&system);
  std::string text;
  const int status = fenwold::MatrixStep(line, {"x", "y", "z"}, 100, Results(c.coefficients), text);
  fenwold::ReplaceSystem(nullptr);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(system.errors, c.errors);
  EXPECT_EQ(text.rfind(c.textStart, 0), 0u) << text;
}

constexpr int kOk = fenwold::kExitSuccess;
// Not positive definite, with one largest change when smoothed.
const std::vector<double> kIndefinite = {0.9, 0.7, -0.6};

INSTANTIATE_TEST_SUITE_P(
    MatrixStep, MatrixStepMessages,
    ::testing::Values(
        MatrixCase{"PositiveDefiniteSaysNothing",
                   {0.5, 0.25, 0.125},
                   OutputFormat::Csv,
                   false,
                   false,
                   kOk,
                   "",
                   ",x,y,z\nx,1.0000000,0.5000000,0.2500000"},
        MatrixCase{"NotPositiveDefiniteWarns", kIndefinite, OutputFormat::Csv, false, false, kOk,
                   "fenwold: warning: the matrix is not positive definite (smallest eigenvalue "
                   "-0.474, 1 negative); see --smooth and --correct\n",
                   ",x,y,z\nx,1.0000000,0.9000000,0.7000000"},
        MatrixCase{"QuietChecksNothing", kIndefinite, OutputFormat::Lower, false, true, kOk, "",
                   ""},
        MatrixCase{"SmoothingSaysWhatItChanged", kIndefinite, OutputFormat::Csv, true, false, kOk,
                   "fenwold: warning: smoothed: largest change 0.263 (x, y)\n", ",x,y,z\n"},
        MatrixCase{"SmoothingNeedsEveryCoefficient",
                   {0.5, kNaN, 0.25},
                   OutputFormat::Csv,
                   true,
                   false,
                   fenwold::kExitDataFault,
                   "fenwold: --smooth needs a coefficient for every pair\n",
                   ""},
        MatrixCase{"NaIsWrittenWithoutACheck",
                   {0.5, kNaN, 0.25},
                   OutputFormat::Csv,
                   false,
                   false,
                   kOk,
                   "",
                   ",x,y,z\nx,1.0000000,0.5000000,NA"}),
    [](const ::testing::TestParamInfo<MatrixCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace fenwold_test
