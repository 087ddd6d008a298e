// SPDX-License-Identifier: MIT
// ReadDigitsData: small raw data files through a pipe (and, for failed
// reads, through a replacement System), read into bit planes.  The input
// rules come from the shared list (support/input_rules.hpp), the per-item
// counts expected computed from the cases each rule spells; here besides:
// the longest case gives the number of items and the shorter ones are
// counted (worked out by hand), and a failed read.  The rules of --ordinal
// and --missing too: the tables of the categories (or the columns of 0/1
// scores) against those counted from the values the rule's cases hold.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/bit_planes.hpp"
#include "readers/data_source.hpp"
#include "readers/digits_data.hpp"
#include "readers/score_values.hpp"
#include "support/category_tables.hpp"
#include "support/input_rules.hpp"
#include "support/reader_input.hpp"

namespace fenwold_test {
namespace {

using fenwold::DigitsReadEnd;

struct DigitsRead {
  fenwold::DigitsDataEnd end;
  int error = 0;        // the source's error code
  std::string columns;  // per item "ones/scored", after "cases N:"
};

DigitsRead ReadFrom(int descriptor, std::size_t blockSize,
                    const fenwold::DigitsDataLimits& limits = fenwold::DigitsDataLimits()) {
  fenwold::DataSource source(descriptor, true, blockSize);
  fenwold::PlaneBuilder builder;
  DigitsRead read;
  read.end = fenwold::ReadDigitsData(source, builder, {}, limits);
  read.error = source.error();
  fenwold::BitPlanes planes;
  static_cast<void>(FinishPlanes(builder, planes, read.columns));
  return read;
}

// The bytes through a pipe (small enough for the pipe's buffer).
DigitsRead ReadDigits(const std::string& bytes, std::size_t blockSize = 5) {
  return ReadThroughPipe(bytes,
                         [blockSize](int descriptor) { return ReadFrom(descriptor, blockSize); });
}

// The bytes in reads of 3, then a failed read.
DigitsRead ReadDigitsFailing(const std::string& bytes, std::size_t blockSize) {
  return ReadFailingAfter(bytes,
                          [blockSize](int descriptor) { return ReadFrom(descriptor, blockSize); });
}

struct ValueRead {
  fenwold::DigitsDataEnd end;
  std::string text;  // ordinal: the tables' text; else the columns
};

// The bytes through a pipe, read by the rule's value rules (0/1 scores for
// a rule without them).
ValueRead ReadValues(const std::string& bytes, std::size_t blockSize, const InputRule& rule) {
  return ReadThroughPipe(bytes, [&](int descriptor) {
    fenwold::DataSource source(descriptor, true, blockSize);
    ValueRead read;
    fenwold::ValueRules values;
    values.ordinal = rule.ordinal;
    values.missing = rule.missing;
    if (rule.ordinal) {
      CodedCases coded;
      values.codes = &coded.codes();
      read.end = fenwold::ReadDigitsData(source, coded.sink(), {}, {}, values);
      read.text = coded.Text();
    } else {
      fenwold::PlaneBuilder builder;
      read.end = fenwold::ReadDigitsData(source, builder, {}, {}, values);
      fenwold::BitPlanes planes;
      static_cast<void>(FinishPlanes(builder, planes, read.text));
    }
    return read;
  });
}

// Every raw data rule of the shared list, and every rule of --ordinal and
// --missing, at block sizes that cut lines, line ends and byte order marks
// anywhere, and one that holds the file.
TEST(ReadDigitsDataTest, FollowsEveryRawDataRule) {
  std::vector<InputRule> rules = DigitsRules();
  for (const InputRule& rule : ValueDigitsRules()) {
    rules.push_back(rule);
  }
  for (const InputRule& rule : rules) {
    const bool values = rule.ordinal || !rule.missing.empty();
    const Cases given = rule.ordinal ? OrdinalCases()
                                     : Cases{"1011", "0110", "1100", "0001", "1110"};
    const std::string bytes = RuleBytes(rule, given);
    const Cases held = HeldCases(rule, given);
    const std::string expected = rule.ordinal ? ExpectedCategoryTablesText(RuleValues(rule, held),
                                                                           HeldItems(rule, given))
                                              : ExpectedColumns(held, HeldItems(rule, given));
    for (const std::size_t block : {std::size_t{4}, std::size_t{5}, std::size_t{1} << 20}) {
      SCOPED_TRACE(rule.label + ", block " + std::to_string(block));
      const ValueRead read = ReadValues(bytes, block, rule);
      if (rule.refused) {
        EXPECT_EQ(read.end.read.kind, DigitsReadEnd::Kind::Invalid);
        EXPECT_EQ(read.end.read.line, rule.line);
        EXPECT_EQ(read.end.read.item, rule.item);
        EXPECT_EQ(read.end.read.byte, rule.byte);
      } else {
        EXPECT_EQ(read.end.read.kind, DigitsReadEnd::Kind::Done);
        EXPECT_EQ(read.text, expected);
        // The value rules' digits are categories, or missing values named:
        // none counted for the warning of values 2-9.
        if (values) {
          EXPECT_EQ(read.end.ordinalItems, 0u);
        }
      }
    }
  }
}

TEST(ReadDigitsDataTest, ShorterCasesAreCountedWithTheLineOfTheFirst) {
  struct Case {
    std::string bytes;
    std::uint32_t longest;
    std::uint64_t shorter;
    std::uint64_t firstShorterLine;
    std::string columns;  // the items a case lacks are missing
  };
  const Case cases[] = {
      {"101\n011\n", 3, 0, 0, "cases 2: 1/2 1/2 2/2"},
      {"101\n1\n10111\n01\n", 5, 3, 1, "cases 4: 3/4 1/3 2/2 1/1 1/1"},  // the longest late
      {"10111\n\n101\n1\n10111\n", 5, 2, 3,
       "cases 4: 4/4 0/3 3/3 2/2 2/2"},  // lines counted over the empty one
      {"\r\n\r\n111\r\n11\r\n", 3, 1, 4, "cases 2: 2/2 2/2 1/1"},
      {"1\n01\n110\n", 3, 2, 1, "cases 3: 2/3 2/2 0/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const DigitsRead read = ReadDigits(c.bytes);
    EXPECT_EQ(read.end.read.kind, DigitsReadEnd::Kind::Done);
    EXPECT_EQ(read.end.longest, c.longest);
    EXPECT_EQ(read.end.shorter, c.shorter);
    EXPECT_EQ(read.end.firstShorterLine, c.firstShorterLine);
    EXPECT_EQ(read.columns, c.columns);
  }
}

// The source reads a whole block ahead, so the failure is known before the
// bytes in front of it are read: what those bytes settle must still win,
// and the failure counts only where the reader meets it.
TEST(ReadDigitsDataTest, AFailedReadIsReportedWhereTheReaderMeetsIt) {
  for (const std::size_t block : {std::size_t{4}, std::size_t{64}}) {
    SCOPED_TRACE("block " + std::to_string(block));
    const DigitsRead failed = ReadDigitsFailing("101\n01", block);
    EXPECT_EQ(failed.end.read.kind, DigitsReadEnd::Kind::ReadFailed);
    EXPECT_EQ(failed.error, EIO);

    const DigitsRead blank = ReadDigitsFailing("101\n01 ", block);
    EXPECT_EQ(blank.end.read.kind, DigitsReadEnd::Kind::ReadFailed);

    const DigitsRead invalid = ReadDigitsFailing("1 \n\t1", block);
    EXPECT_EQ(invalid.end.read.kind, DigitsReadEnd::Kind::Invalid);
    EXPECT_EQ(invalid.end.read.line, 2u);
    EXPECT_EQ(invalid.end.read.byte, '\t');

    const DigitsRead ended = ReadDigitsFailing("101\n011\x1A", block);
    EXPECT_EQ(ended.end.read.kind, DigitsReadEnd::Kind::Done);
    EXPECT_EQ(ended.columns, "cases 2: 1/2 1/2 2/2");
  }
}

// Values 2 to 9 are missing, and counted per item for the one warning of
// the run: how many items hold any, the first of them and its count.
TEST(ReadDigitsDataTest, ValuesTwoToNineAreCountedPerItem) {
  struct Case {
    std::string bytes;
    std::uint32_t items;
    std::uint32_t first;
    std::uint64_t count;
  };
  const Case cases[] = {
      {"0101\n1010\n", 0, 0, 0},
      {"0121\n1030\n0191\n", 1, 3, 3},
      {"01 2 3\n9999\n0101\n", 4, 1, 1},  // the blanks separate, they are no item
      {"01\n0103\n", 1, 4, 1},            // an item only the longer case has
      {"1\n1\n2\n", 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    for (const std::size_t blockSize : {std::size_t{5}, std::size_t{1} << 16}) {
      DigitsRead read = ReadThroughPipe(
          c.bytes, [blockSize](int descriptor) { return ReadFrom(descriptor, blockSize); });
      EXPECT_EQ(read.end.read.kind, DigitsReadEnd::Kind::Done);
      EXPECT_EQ(read.end.ordinalItems, c.items);
      EXPECT_EQ(read.end.firstOrdinalItem, c.first);
      EXPECT_EQ(read.end.firstOrdinalCount, c.count);
    }
  }
}

// A line of more items than the counts hold (the limit made small here)
// stops the read at that line, in the byte loop and in the fast path of
// whole lines alike; and a line whose matrix would not fit stops it before
// the next line is read.
TEST(ReadDigitsDataTest, ALineBeyondTheLimitsStopsTheRead) {
  fenwold::DigitsDataLimits small;
  small.maximumItems = 6;
  for (const std::size_t blockSize : {std::size_t{4}, std::size_t{1} << 16}) {
    SCOPED_TRACE(blockSize);
    DigitsRead read = ReadThroughPipe("010101\n\n0101010\n0101\n", [&](int descriptor) {
      return ReadFrom(descriptor, blockSize, small);
    });
    EXPECT_EQ(read.end.read.kind, DigitsReadEnd::Kind::Stopped);
    EXPECT_TRUE(read.end.tooManyItems);
    EXPECT_EQ(read.end.tooManyItemsLine, 3u);
  }
  fenwold::DigitsDataLimits fits;
  std::vector<std::uint32_t> asked;
  fits.itemsFit = [&asked](std::uint64_t items) {
    asked.push_back(static_cast<std::uint32_t>(items));
    return items < 5;
  };
  DigitsRead read = ReadThroughPipe("0101\n011\n01011\n01\n010111\n",
                                    [&](int descriptor) { return ReadFrom(descriptor, 5, fits); });
  EXPECT_EQ(read.end.read.kind, DigitsReadEnd::Kind::Stopped);
  EXPECT_EQ(read.end.tooWide, 5u);
  EXPECT_EQ(asked, (std::vector<std::uint32_t>{4, 5}));
}

// A line longer than every one before is asked about its matrix at each
// power of two of its items from 4096 on while it is read item by item
// (it runs past the source's block): a line too long for the memory is
// refused there, never gathered whole.  A line that lies whole in the
// block is asked about its own number.
TEST(ReadDigitsDataTest, ALongLineIsRefusedWhereItsMatrixStopsFitting) {
  struct Case {
    std::string bytes;
    std::size_t block;
    std::uint64_t tooWide;
    bool atLeast;
    std::vector<std::uint64_t> asked;
  };
  const std::size_t whole = std::size_t{1} << 20;
  const Case cases[] = {
      {std::string(100000, '0'), 64, 8192, true, {4096, 8192}},
      {std::string(100000, '0'), whole, 8192, true, {4096, 8192}},
      {std::string(200000, '1') + "\n", 64, 8192, true, {4096, 8192}},
      {std::string(200000, '1') + "\n", whole, 200000, false, {200000}},
      {"01\n" + std::string(6000, '0') + "\n", 64, 6000, false, {2, 4096, 6000}},
      {std::string(4000, '0') + "\n" + std::string(4000, '1') + "\n", 64, 0, false, {4000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes.size()) + " bytes, blocks of " + std::to_string(c.block));
    std::vector<std::uint64_t> asked;
    fenwold::DigitsDataLimits limits;
    limits.itemsFit = [&asked](std::uint64_t items) {
      asked.push_back(items);
      return items < 5000;
    };
    const DigitsRead read = ReadThroughFile(
        c.bytes, [&](int descriptor) { return ReadFrom(descriptor, c.block, limits); });
    EXPECT_EQ(read.end.tooWide, c.tooWide);
    EXPECT_EQ(read.end.tooWideAtLeast, c.atLeast);
    EXPECT_EQ(asked, c.asked);
  }
}

// A block of `size` bytes that reads as `size` - 1 times '0' and an LF,
// without the memory: one page of digits mapped again and again, the last
// page of another file.  Unmapped when it goes.
class RepeatedDigits {
 public:
  static constexpr std::size_t kPage = std::size_t{1} << 21;

  explicit RepeatedDigits(std::size_t size) : size_((size + kPage - 1) / kPage * kPage) {
    base_ = ::mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base_ == MAP_FAILED) {
      base_ = nullptr;
      return;
    }
    const std::string digits(kPage, '0');
    std::string last(kPage, '0');
    last[(size - 1) % kPage] = '\n';
    const int full = Page(digits);
    const int end = Page(last);
    for (std::size_t at = 0; at < size_ && full >= 0 && end >= 0; at += kPage) {
      void* page = ::mmap(static_cast<char*>(base_) + at, kPage, PROT_READ, MAP_SHARED | MAP_FIXED,
                          at + kPage >= size_ ? end : full, 0);
      mapped_ = page != MAP_FAILED;
      if (!mapped_) {
        break;
      }
    }
    for (const int descriptor : {full, end}) {
      if (descriptor >= 0) {
        ::close(descriptor);
      }
    }
  }
  ~RepeatedDigits() {
    if (base_ != nullptr) {
      ::munmap(base_, size_);
    }
  }
  RepeatedDigits(const RepeatedDigits&) = delete;
  RepeatedDigits& operator=(const RepeatedDigits&) = delete;

  const unsigned char* begin() const {
    return mapped_ ? static_cast<unsigned char*>(base_) : nullptr;
  }

 private:
  static int Page(const std::string& bytes) {
    const int descriptor = ::memfd_create("digits", MFD_CLOEXEC);
    if (descriptor >= 0 &&
        ::write(descriptor, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      ::close(descriptor);
      return -1;
    }
    return descriptor;
  }

  std::size_t size_;
  void* base_ = nullptr;
  bool mapped_ = false;
};

// A line of 2^32 + 2 items (more than a 32-bit count holds, whose count
// wrapped to 2) is a line of too many items, not a case of two: in the fast
// path of whole lines, which counts them before it stores any.
TEST(ReadDigitsDataTest, ALineOfMoreItemsThanA32BitCountIsRefused) {
  constexpr std::size_t kItems = (std::size_t{1} << 32) + 2;
  const RepeatedDigits line(kItems + 1);
  if (line.begin() == nullptr) {
    GTEST_SKIP() << "cannot map the line: " << std::strerror(errno);
  }
  fenwold::PlaneBuilder builder;
  const fenwold::DigitsDataEnd end = fenwold::ReadDigitsBlock(
      line.begin(), line.begin() + kItems + 1, false, builder);
  EXPECT_TRUE(end.tooManyItems);
  EXPECT_EQ(end.tooManyItemsLine, 1u);
  EXPECT_EQ(end.cases, 0u);
}

}  // namespace
}  // namespace fenwold_test
