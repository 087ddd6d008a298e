// SPDX-License-Identifier: MIT
// The read step in this process: the data through a pipe, standard error
// captured, every message the step can end with and its exit status, and
// the warnings (and -q).
//
// Sources: the expected texts are those the end-to-end tests see on
// standard error when the program reads the same bytes (each message is
// "fenwold: " and the text).  Tolerance: none, byte for byte.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_line.hpp"
#include "cli/exit_status.hpp"
#include "cli/read_step.hpp"
#include "engine/pair_sums.hpp"
#include "platform/system.hpp"

namespace fenwold_test {
namespace {

using fenwold::InputFormat;

// Standard error kept; everything else the real system's.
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

struct ReadCase {
  const char* label;
  InputFormat input;
  const char* bytes;
  bool quiet;
  int status;
  const char* errors;   // standard error, whole
  std::uint32_t items;  // of a read that succeeds
};
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.label; }

class ReadStepMessages : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadStepMessages, AreThoseOfTheProgram) {
  const ReadCase& c = GetParam();
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0) << std::strerror(errno);
  const std::string bytes = c.bytes;
  ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(ends[1]);

  fenwold::CommandLine line;
  line.data = "in.dat";
  line.input = c.input;
  line.quiet = c.quiet;
  line.jobs = 2;
  fenwold::OpenedData opened;
  opened.descriptor = ends[0];
  ASSERT_EQ(::fstat(ends[0], &opened.status), 0);
  CapturedErrors system;
  fenwold::ReplaceSystem(&system);
  fenwold::PairTables tables;
  std::vector<std::string> names;
  const int status = fenwold::ReadStep(line, opened, tables, names);  // closes the pipe
  fenwold::ReplaceSystem(nullptr);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(system.errors, c.errors);
  if (c.status == fenwold::kExitSuccess) {
    EXPECT_EQ(tables.items, c.items);
    EXPECT_EQ(names.size(), c.items);
  }
}

constexpr int kOk = fenwold::kExitSuccess;
constexpr int kData = fenwold::kExitDataFault;

INSTANTIATE_TEST_SUITE_P(
    ReadStep, ReadStepMessages,
    ::testing::Values(
        ReadCase{"CsvReadAsDigitsHasTheHint", InputFormat::Digits, "a,b\n0,1\n", false, kData,
                 "fenwold: in.dat:1: item 1: invalid value 'a' (a CSV file? use --input=csv)\n", 0},
        ReadCase{"TsvReadAsDigitsHasTheHint", InputFormat::Digits, "a\tb\n0\t1\n", false, kData,
                 "fenwold: in.dat:1: item 1: invalid value 'a' (a TSV file? use --input=tsv)\n", 0},
        ReadCase{"NoHintWhereTheTableFormatReadsNothing", InputFormat::Digits, "0\t1\n", false,
                 kData, "fenwold: in.dat:1: item 2: invalid value '\\t'\n", 0},
        ReadCase{"InvalidDigitPastTheFirstLineHasNoHint", InputFormat::Digits, "0101\n01x1\n",
                 false, kData, "fenwold: in.dat:2: item 3: invalid value 'x'\n", 0},
        ReadCase{"ShorterCasesAreAWarning", InputFormat::Digits, "0101\n01\n0011\n", false, kOk,
                 "fenwold: warning: in.dat: 1 case has fewer than 4 items (the first at line 2)\n",
                 4},
        ReadCase{
            "ValuesTwoToNineAreAWarning", InputFormat::Digits, "0121\n0101\n0000\n", false, kOk,
            "fenwold: warning: in.dat: values 2-9 left out as missing in 1 item: item3 has 1\n", 4},
        ReadCase{"QuietHasNoWarning", InputFormat::Digits, "0121\n01\n0000\n", true, kOk, "", 4},
        ReadCase{"OneItemIsTooFew", InputFormat::Digits, "0\n1\n", false, kData,
                 "fenwold: in.dat: fewer than two items\n", 0},
        ReadCase{"AHeaderWithoutCases", InputFormat::Csv, "a,b\n", false, kData,
                 "fenwold: in.dat: no cases\n", 0},
        ReadCase{"ARecordOfTooFewFields", InputFormat::Csv, "a,b\n0\n", false, kData,
                 "fenwold: in.dat:2: expected 2 fields, found 1\n", 0},
        ReadCase{"AnInvalidScoreNamesItsItem", InputFormat::Csv, "a,b\n0,2\n", false, kData,
                 "fenwold: in.dat:2: column 2, item 'b': invalid value '2'\n", 0},
        ReadCase{"ADuplicateName", InputFormat::Csv, "a,a\n0,1\n", false, kData,
                 "fenwold: in.dat:1: column 2: duplicate item name 'a'\n", 0},
        ReadCase{"ATsvTable", InputFormat::Tsv, "a\tb\n0\t1\n1\t0\n", false, kOk, "", 2}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace fenwold_test
