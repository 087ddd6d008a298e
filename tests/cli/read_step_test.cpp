// SPDX-License-Identifier: MIT
// The read step in this process: the data through a pipe, standard error
// captured, every message the step can end with and its exit status, and
// the warnings (and -q); with --ordinal and --missing too: the error of an
// item of more than 16 categories, 0/1 data giving the tables they give
// without --ordinal, and the check of the matrix by its cells.
//
// Sources: the expected texts are those the end-to-end tests see on
// standard error when the program reads the same bytes (each message is
// "fenwold: " and the text).  Tolerance: none, byte for byte.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_line.hpp"
#include "cli/exit_status.hpp"
#include "cli/read_step.hpp"
#include "engine/bit_planes.hpp"
#include "engine/pair_sums.hpp"
#include "platform/system.hpp"
#include "support/temporary_folder.hpp"

namespace fenwold_test {
namespace {

using fenwold::InputFormat;

// Standard error kept, and with `largestBlock` the free memory told by
// it (the blocks asked for kept); everything else the real system's.
class CapturedErrors final : public fenwold::System {
 public:
  ssize_t Write(int descriptor, const void* buffer, std::size_t size) override {
    if (descriptor == STDERR_FILENO) {
      errors.append(static_cast<const char*>(buffer), size);
      return static_cast<ssize_t>(size);
    }
    return System::Write(descriptor, buffer, size);
  }
  bool FreeBlockExceeds(std::size_t bytes) override {
    const std::lock_guard<std::mutex> lock(mutex);
    asked.push_back(bytes);
    return largestBlock == 0 ? System::FreeBlockExceeds(bytes) : bytes < largestBlock;
  }
  std::string errors;
  std::size_t largestBlock = 0;
  std::mutex mutex;
  std::vector<std::size_t> asked;
};

// The read step of `line` over `bytes` (through a pipe, or with `file` a
// regular file) under `system`: its status, `tables` and `names` filled.
int RunReadStep(const fenwold::CommandLine& line, const std::string& bytes, CapturedErrors& system,
                fenwold::PairTables& tables, std::vector<std::string>& names, bool file = false,
                fenwold::KeptScores* kept = nullptr) {
  int descriptor = -1;
  TemporaryFolder folder;
  if (file) {
    const std::string path = folder.PathOf("in.dat");
    folder.WriteFile("in.dat", bytes);
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } else {
    int ends[2];
    if (::pipe(ends) != 0) {
      ADD_FAILURE() << std::strerror(errno);
      return -1;
    }
    EXPECT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(ends[1]);
    descriptor = ends[0];
  }
  fenwold::OpenedData opened;
  opened.descriptor = descriptor;
  EXPECT_EQ(::fstat(descriptor, &opened.status), 0);
  fenwold::ReplaceSystem(&system);
  const int status = fenwold::ReadStep(line, opened, tables, names, kept);  // closes the data
  fenwold::ReplaceSystem(nullptr);
  return status;
}

struct ReadCase {
  const char* label;
  InputFormat input;
  const char* bytes;
  bool quiet;
  int status;
  const char* errors;   // standard error, whole
  std::uint32_t items;  // of a read that succeeds
  bool ordinal = false;
  std::vector<std::int64_t> missing = {};
};
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.label; }

class ReadStepMessages : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadStepMessages, AreThoseOfTheProgram) {
  const ReadCase& c = GetParam();
  fenwold::CommandLine line;
  line.data = "in.dat";
  line.input = c.input;
  line.quiet = c.quiet;
  line.ordinal = c.ordinal;
  line.missing = c.missing;
  line.jobs = 2;
  CapturedErrors system;
  fenwold::PairTables tables;
  std::vector<std::string> names;
  const int status = RunReadStep(line, c.bytes, system, tables, names);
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
        ReadCase{"ATsvTable", InputFormat::Tsv, "a\tb\n0\t1\n1\t0\n", false, kOk, "", 2},
        ReadCase{"OrdinalDigitsAreNoValuesLeftOut", InputFormat::Digits, "0121\n0101\n09.0\n",
                 false, kOk, "", 4, true},
        ReadCase{
            "DigitsNamedMissingAreNotCounted",
            InputFormat::Digits,
            "0191\n0121\n0000\n",
            false,
            kOk,
            "fenwold: warning: in.dat: values 2-9 left out as missing in 1 item: item3 has 1\n",
            4,
            false,
            {9}},
        ReadCase{"APointIsNoOrdinalDigitWithoutOrdinal",
                 InputFormat::Digits,
                 "01\n0.\n",
                 false,
                 kData,
                 "fenwold: in.dat:2: item 2: invalid value '.'\n",
                 0,
                 false,
                 {9}},
        ReadCase{"AnOrdinalTableReadAsDigitsHasTheHint", InputFormat::Digits, "a,b\n1,2\n", false,
                 kData,
                 "fenwold: in.dat:1: item 1: invalid value 'a' (a CSV file? use --input=csv)\n", 0,
                 true},
        ReadCase{"AnInvalidOrdinalValueNamesItsItem", InputFormat::Csv, "a,b\n0,2.5\n", false,
                 kData, "fenwold: in.dat:2: column 2, item 'b': invalid value '2.5'\n", 0, true},
        ReadCase{"ANamedMissingValueIsNoInvalidScore",
                 InputFormat::Csv,
                 "a,b\n0,-9\n1,1\n",
                 false,
                 kOk,
                 "",
                 2,
                 false,
                 {-9}},
        ReadCase{
            "AnItemOfMoreThanSixteenCategories", InputFormat::Csv,
            "id,age\n1,10\n1,11\n1,12\n1,13\n1,14\n1,15\n1,16\n1,17\n1,18\n1,19\n1,20\n"
            "1,21\n1,22\n1,23\n1,24\n1,25\n1,26\n1,27\n1,26\n",
            false, kData,
            "fenwold: in.dat: item 'age' has 18 distinct values; ordinal items have at most 16 "
            "(a continuous variable is not ordinal data)\n",
            0, true},
        ReadCase{"SeveralItemsOfMoreThanSixteenCategories", InputFormat::Csv,
                 "a,b,c\n0,1,1\n0,2,2\n0,3,3\n0,4,4\n0,5,5\n0,6,6\n0,7,7\n0,8,8\n0,9,9\n0,10,10\n"
                 "0,11,11\n0,12,12\n0,13,13\n0,14,14\n0,15,15\n0,16,16\n0,17,17\n1,17,-18\n",
                 false, kData,
                 "fenwold: in.dat: 2 items have more than 16 distinct values; the first, item 'b', "
                 "has 17; ordinal items have at most 16 (a continuous variable is not ordinal "
                 "data)\n",
                 0, true}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.label); });

// A continuous variable: its distinct values counted to 100016, then "at
// least" (a regular file, read by workers at positions).
TEST(ReadStep, ACountOfDistinctValuesAtItsBoundSaysAtLeast) {
  std::string bytes = "x,income\n";
  for (int v = 0; v < 100100; ++v) {
    bytes += std::to_string(v % 2) + "," + std::to_string(20000 + v) + "\n";
  }
  fenwold::CommandLine line;
  line.data = "in.dat";
  line.input = InputFormat::Csv;
  line.ordinal = true;
  line.jobs = 4;
  CapturedErrors system;
  fenwold::PairTables tables;
  std::vector<std::string> names;
  EXPECT_EQ(RunReadStep(line, bytes, system, tables, names, true), kData);
  EXPECT_EQ(system.errors,
            "fenwold: in.dat: item 'income' has at least 100016 distinct values; ordinal items "
            "have at most 16 (a continuous variable is not ordinal data)\n");
}

// 0/1 data with --ordinal: every item's categories 0 and 1, and each pair's
// table the one without it, rows 0 then 1; in every format.
TEST(ReadStep, ZeroOneDataGiveTheSameTablesWithOrdinal) {
  std::string digits;
  std::string csv = "a,b,c,d,e\n";
  for (int c = 0; c < 300; ++c) {
    std::string cases;
    for (int k = 0; k < 5; ++k) {
      cases += (c * (k + 3) / 7 + k) % 3 == 0 ? '1' : (c + k) % 11 == 0 ? '-' : '0';
    }
    for (int k = 0; k < 5; ++k) {
      digits += cases[k] == '-' ? "9" : std::string(1, cases[k]);
      csv += (k == 0 ? "" : ",") + (cases[k] == '-' ? std::string("NA") : std::string(1, cases[k]));
    }
    digits += "\n";
    csv += "\n";
  }
  for (const InputFormat input : {InputFormat::Digits, InputFormat::Csv}) {
    const std::string& bytes = input == InputFormat::Digits ? digits : csv;
    fenwold::CommandLine line;
    line.data = "in.dat";
    line.input = input;
    line.missing = {9};
    line.jobs = 3;
    CapturedErrors system;
    fenwold::PairTables scores;
    std::vector<std::string> names;
    ASSERT_EQ(RunReadStep(line, bytes, system, scores, names), kOk) << system.errors;
    line.ordinal = true;
    fenwold::PairTables categories;
    ASSERT_EQ(RunReadStep(line, bytes, system, categories, names), kOk) << system.errors;
    EXPECT_EQ(system.errors, "");
    ASSERT_TRUE(categories.categorised());
    ASSERT_EQ(categories.items, scores.items);
    EXPECT_EQ(categories.cases, scores.cases);
    EXPECT_EQ(categories.scored, scores.scored);
    for (std::uint32_t k = 0; k < categories.items; ++k) {
      ASSERT_EQ(categories.categories(k), 2u);
      EXPECT_EQ(categories.categoryValue[categories.categoryStart[k]], 0);
      EXPECT_EQ(categories.categoryValue[categories.categoryStart[k] + 1], 1);
    }
    EXPECT_EQ(categories.counts.allCells(), scores.counts.allCells());
  }
}

// Before the cells of ordinal items are known, the matrix is asked for
// with every item of the most categories it may have, then with the
// categories met so far: the run goes on where the second fits, and ends
// with the message of too many items where neither does.
TEST(ReadStep, TheMatrixOfOrdinalItemsIsCheckedByItsCells) {
  const std::string bytes = "a,b,c,d,e,f,g,h\n1,2,3,4,5,6,7,8\n2,3,4,5,6,7,8,9\n";
  fenwold::CommandLine line;
  line.data = "in.dat";
  line.input = InputFormat::Csv;
  line.ordinal = true;
  line.jobs = 1;
  fenwold::PairTables tables;
  std::vector<std::string> names;
  CapturedErrors none;
  none.largestBlock = 1;
  EXPECT_EQ(RunReadStep(line, bytes, none, tables, names), fenwold::kExitSystemFault);
  EXPECT_EQ(none.errors, "fenwold: too many items: 8 items need 0.0 GiB for the matrix\n");
  ASSERT_GE(none.asked.size(), 2u);
  const std::size_t most = none.asked[0];
  const std::size_t least = none.asked[1];
  // 28 pairs of 16 x 16 cells, then of 2 x 2: at 8 bytes a cell.
  EXPECT_EQ(most - least, std::size_t{28} * (256 - 4) * 8);

  CapturedErrors some;
  some.largestBlock = (most + least) / 2;
  EXPECT_EQ(RunReadStep(line, bytes, some, tables, names), kOk) << some.errors;
  EXPECT_EQ(tables.items, 8u);

  // 0/1 scores: one size, of 2 x 2 tables.
  line.ordinal = false;
  CapturedErrors scores;
  scores.largestBlock = 1;
  const std::string zeroOne = "a,b,c,d,e,f,g,h\n1,0,1,0,1,0,1,0\n";
  EXPECT_EQ(RunReadStep(line, zeroOne, scores, tables, names), fenwold::kExitSystemFault);
  EXPECT_EQ(scores.asked.size(), 1u);
}

// The cases kept for the asymptotic covariance: the scores as the codes of
// their values, a missing one kMissingValue, a short case padded; with
// --format=acov the check refuses a NACOV that cannot be had even with
// every item of two categories, before the cases are read on.
TEST(ReadStep, KeepsTheCasesAndChecksTheNacov) {
  const std::string bytes = "a,b,c\n3,,5\n-1,7,5\n3,7,NA\n";
  fenwold::CommandLine line;
  line.data = "in.dat";
  line.input = InputFormat::Csv;
  line.ordinal = true;
  line.thresholds = fenwold::ThresholdsFrom::Item;
  line.format = fenwold::OutputFormat::Acov;
  line.jobs = 1;
  fenwold::PairTables tables;
  std::vector<std::string> names;
  fenwold::KeptScores kept;
  CapturedErrors system;
  ASSERT_EQ(RunReadStep(line, bytes, system, tables, names, false, &kept), kOk) << system.errors;
  ASSERT_EQ(kept.cases, 3u);
  ASSERT_EQ(kept.items, 3u);
  ASSERT_NE(kept.codes, nullptr);
  const std::int64_t kMissing = -99;
  const std::vector<std::int64_t> expected = {3, kMissing, 5, -1, 7, 5, 3, 7, kMissing};
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const std::uint8_t code = kept.scores[k];
    const std::int64_t value = code == fenwold::kMissingValue
                                   ? kMissing
                                   : kept.codes->value(static_cast<std::uint32_t>(k % 3), code);
    EXPECT_EQ(value, expected[k]) << k;
  }

  // 8 items: the matrix fits in 100 KB (28 pairs of at most 16 x 16 cells
  // at 8 bytes: 57 KB), NACOV's block of cases (36 statistics of 2048
  // cases at 8 bytes: 590 KB) does not.
  const std::string eight = "a,b,c,d,e,f,g,h\n1,2,3,4,5,6,7,8\n2,3,4,5,6,7,8,9\n";
  CapturedErrors small;
  small.largestBlock = 100000;
  fenwold::KeptScores none;
  EXPECT_EQ(RunReadStep(line, eight, small, tables, names, false, &none),
            fenwold::kExitSystemFault);
  EXPECT_EQ(small.errors.rfind("fenwold: too many items: 8 items need at least ", 0), 0u)
      << small.errors;
  EXPECT_NE(small.errors.find(" GiB for the asymptotic covariance matrix"), std::string::npos)
      << small.errors;
}

}  // namespace
}  // namespace fenwold_test
