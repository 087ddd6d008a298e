// SPDX-License-Identifier: MIT
// Every pair's fourfold table counted on bit planes against the reference
// record loop, over seeded data sets with missing values of every kind,
// for every kernel this processor runs and several thread counts.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/bit_planes.hpp"
#include "engine/count_pairs.hpp"
#include "support/fake_system_test.hpp"
#include "support/fourfold_tables.hpp"
#include "support/record_loop.hpp"

namespace fenwold_test {
namespace {

using fenwold::BitPlanes;
using fenwold::CountKernel;
using fenwold::PairCounts;
using fenwold::PlaneBuilder;

// Cases as records of `width` bytes (missing past each case's count).
struct DataSet {
  std::uint32_t width = 0;
  std::vector<std::uint8_t> records;
  std::vector<std::uint32_t> counts;
  std::uint32_t cases() const { return static_cast<std::uint32_t>(counts.size()); }
  const std::uint8_t* record(std::uint32_t k) const {
    return records.data() + std::size_t{k} * width;
  }
};

struct DataCase {
  const char* label;
  std::uint32_t cases;
  std::uint32_t items;
  int missingPercent;  // in the odd items; the even items have none
  bool shortCases;     // one case in eight has a random shorter count
  bool growing;        // the count grows from 2 to `items` over the cases
  std::size_t tileBytes;
};

std::ostream& operator<<(std::ostream& out, const DataCase& c) { return out << c.label; }

// Values 0 and 1, and in the odd items a missing value now and then: a
// digit 2 to 9 or the byte 0xFF.
DataSet MakeData(const DataCase& c) {
  std::mt19937 generator(c.cases * 1000u + c.items);
  DataSet data;
  data.width = c.items;
  data.records.assign(std::size_t{c.cases} * c.items, fenwold::kMissingValue);
  for (std::uint32_t k = 0; k < c.cases; ++k) {
    std::uint32_t count = c.items;
    if (c.growing) {
      count = 2 + static_cast<std::uint32_t>(std::uint64_t{c.items - 2} * k / c.cases);
    }
    if (c.shortCases && generator() % 8 == 0) {
      count = generator() % (count + 1);
    }
    data.counts.push_back(count);
    std::uint8_t* record = data.records.data() + std::size_t{k} * c.items;
    for (std::uint32_t i = 0; i < count; ++i) {
      const bool missing = i % 2 == 1 && static_cast<int>(generator() % 100) < c.missingPercent;
      if (!missing) {
        record[i] = static_cast<std::uint8_t>(generator() & 1);
      } else {
        const std::uint32_t kind = generator() % 9;
        record[i] = kind == 8 ? fenwold::kMissingValue : static_cast<std::uint8_t>(2 + kind);
      }
    }
  }
  return data;
}

// The values are handed over with 1s past each case's count, which the
// builder must not read as values.
bool Build(const DataSet& data, std::size_t tileBytes, BitPlanes& planes) {
  PlaneBuilder builder(tileBytes);
  std::vector<std::uint8_t> values;
  for (std::uint32_t k = 0; k < data.cases(); ++k) {
    values.assign(data.record(k), data.record(k) + data.width);
    for (std::uint32_t i = data.counts[k]; i < data.width; ++i) {
      values[i] = 1;
    }
    if (!builder.AddCase(values.data(), data.counts[k])) {
      return false;
    }
  }
  return builder.Finish(planes);
}

std::string Describe(const PairCounts& t) {
  return "(" + std::to_string(t.count00) + ", " + std::to_string(t.count01) + ", " +
         std::to_string(t.count10) + ", " + std::to_string(t.count11) + ")";
}

std::vector<CountKernel> AvailableKernels() {
  std::vector<CountKernel> kernels;
  for (const CountKernel kernel :
       {CountKernel::Portable, CountKernel::Popcount, CountKernel::Avx2, CountKernel::Avx512}) {
    if (fenwold::KernelAvailable(kernel)) {
      kernels.push_back(kernel);
    }
  }
  return kernels;
}

class CountAllPairsTest : public FakeSystemTest, public ::testing::WithParamInterface<DataCase> {};

// The fake heap fills every block with a pattern, so a word the builder
// failed to clear or write shows in the counts.
TEST_P(CountAllPairsTest, EqualsTheRecordLoopForEveryKernelAndThreadCount) {
  const DataCase& c = GetParam();
  const DataSet data = MakeData(c);
  BitPlanes planes;
  ASSERT_TRUE(Build(data, c.tileBytes, planes));

  std::uint32_t items = 0;
  for (const std::uint32_t count : data.counts) {
    items = std::max(items, count);
  }
  ASSERT_EQ(planes.items(), items);
  ASSERT_EQ(planes.cases(), c.cases);
  for (std::uint32_t i = 0; i < items; ++i) {
    std::uint64_t ones = 0;
    std::uint64_t scored = 0;
    for (std::uint32_t k = 0; k < data.cases(); ++k) {
      ones += data.record(k)[i] == 1 ? 1 : 0;
      scored += data.record(k)[i] <= 1 ? 1 : 0;
    }
    EXPECT_EQ(planes.ones(i), ones) << "item " << i;
    EXPECT_EQ(planes.scored(i), scored) << "item " << i;
  }

  std::vector<PairCounts> expected;
  for (std::uint32_t i = 0; i < items; ++i) {
    for (std::uint32_t j = i + 1; j < items; ++j) {
      // The visiting order is PairIndex's.
      ASSERT_EQ(fenwold::PairIndex(i, j, items), expected.size());
      expected.push_back(RecordLoopTable(data.records.data() + i, data.records.data() + j,
                                         data.width, data.cases()));
    }
  }
  for (const CountKernel kernel : AvailableKernels()) {
    for (const unsigned threads : {1u, 2u, 7u}) {
      fenwold::ContingencyTables tables;
      ASSERT_TRUE(fenwold::CountAllPairs(planes, planes.items(), threads, tables, kernel));
      const std::vector<PairCounts> counts = FourfoldTablesOf(tables);
      ASSERT_EQ(counts.size(), expected.size());
      int wrong = 0;
      for (std::size_t p = 0; p < counts.size() && wrong < 5; ++p) {
        if (Describe(counts[p]) != Describe(expected[p])) {
          ++wrong;
          ADD_FAILURE() << "pair " << p << ": " << Describe(counts[p]) << " instead of "
                        << Describe(expected[p]) << ", kernel " << static_cast<int>(kernel) << ", "
                        << threads << " threads";
        }
      }
    }
  }
}

constexpr std::size_t kDefault = PlaneBuilder::kTileBytes;
// Tiles of 8 words per plane for 50 items or more: many tiles cheaply.
constexpr std::size_t kSmall = 4096;

INSTANTIATE_TEST_SUITE_P(
    DataSets, CountAllPairsTest,
    ::testing::Values(DataCase{"NoCases", 0, 5, 20, false, false, kDefault},
                      DataCase{"OneCase", 1, 5, 20, false, false, kDefault},
                      DataCase{"OneWordLessOne", 63, 50, 20, true, false, kDefault},
                      DataCase{"OneWord", 64, 50, 20, true, false, kDefault},
                      DataCase{"OneWordAndOne", 65, 50, 20, true, false, kDefault},
                      DataCase{"TwoItems", 1000, 2, 20, false, false, kDefault},
                      DataCase{"TwoItemsComplete", 1000, 2, 0, false, false, kDefault},
                      DataCase{"DialogueLargest", 15000, 50, 20, false, false, kDefault},
                      DataCase{"DialogueShortCases", 15000, 50, 5, true, false, kDefault},
                      DataCase{"ManySmallTiles", 5000, 50, 20, false, false, kSmall},
                      DataCase{"ManySmallTilesComplete", 5000, 50, 0, false, false, kSmall},
                      DataCase{"GrowingItemsSmallTiles", 3000, 50, 20, true, true, kSmall},
                      DataCase{"GrowingItems", 3000, 50, 20, false, true, kDefault},
                      DataCase{"ThreeHundredItemsSeveralTiles", 7000, 300, 20, true, false,
                               kDefault}),
    [](const auto& info) { return std::string(info.param.label); });

// A run's allocations, each refused in turn: the builder or the counting
// reports it, and nothing else goes wrong (the sanitizer build checks for
// leaks and stray accesses).
TEST_F(FakeSystemTest, EveryRefusedAllocationIsReported) {
  const DataSet data = MakeData({"", 3000, 50, 20, true, true, kSmall});
  BitPlanes planes;
  ASSERT_TRUE(Build(data, kSmall, planes));
  const std::size_t allocations = fake.allocations.size();
  ASSERT_GT(allocations, 3u);
  for (std::size_t refused = 1; refused <= allocations; ++refused) {
    fake.allocations.clear();
    fake.refuseAllocation = [this, refused](std::size_t) {
      return fake.allocations.size() == refused;
    };
    BitPlanes refusedPlanes;
    EXPECT_FALSE(Build(data, kSmall, refusedPlanes)) << "allocation " << refused;
    fake.refuseAllocation = nullptr;
    EXPECT_EQ(refusedPlanes.tileCount(), 0u);
  }
}

// After a refused allocation the builder refuses every case until Finish,
// which fails and leaves it empty for a new start.
TEST_F(FakeSystemTest, BuilderStaysRefusedUntilFinish) {
  PlaneBuilder builder;
  const std::uint8_t values[3] = {0, 1, 1};
  fake.refuseAllocation = [](std::size_t) { return true; };
  EXPECT_FALSE(builder.AddCase(values, 3));
  fake.refuseAllocation = nullptr;
  EXPECT_FALSE(builder.AddCase(values, 3));
  BitPlanes planes;
  EXPECT_FALSE(builder.Finish(planes));
  ASSERT_TRUE(builder.AddCase(values, 3));
  ASSERT_TRUE(builder.Finish(planes));
  EXPECT_EQ(planes.items(), 3u);
  EXPECT_EQ(planes.cases(), 1u);
  fenwold::ContingencyTables tables;
  ASSERT_TRUE(fenwold::CountAllPairs(planes, planes.items(), 1, tables));
  const std::vector<PairCounts> counts = FourfoldTablesOf(tables);
  EXPECT_EQ(Describe(counts[fenwold::PairIndex(0, 2, 3)]), "(0, 1, 0, 0)");
  EXPECT_EQ(Describe(counts[fenwold::PairIndex(1, 2, 3)]), "(0, 0, 0, 1)");
}

// The progress hook runs in the calling thread and ends at the number of
// pairs, never going back.
TEST_F(FakeSystemTest, ProgressGrowsToThePairCount) {
  const DataSet data = MakeData({"", 5000, 50, 20, false, false, kSmall});
  BitPlanes planes;
  ASSERT_TRUE(Build(data, kSmall, planes));
  ASSERT_GT(planes.tileCount(), 5u);
  for (const unsigned threads : {1u, 3u}) {
    std::vector<std::uint64_t> seen;
    const std::thread::id caller = std::this_thread::get_id();
    bool otherThread = false;
    fenwold::ContingencyTables counts;
    ASSERT_TRUE(fenwold::CountAllPairs(planes, planes.items(), threads, counts,
                                       fenwold::BestCountKernel(), [&](std::uint64_t done) {
                                         seen.push_back(done);
                                         otherThread |= std::this_thread::get_id() != caller;
                                       }));
    ASSERT_GT(seen.size(), 2u);
    EXPECT_FALSE(otherThread);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 1225u);
  }
}

}  // namespace
}  // namespace fenwold_test
