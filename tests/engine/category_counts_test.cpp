// SPDX-License-Identifier: MIT
// Coded categories counted on bit planes against a plain loop over the
// cases: every pair's R x C table in the order of the categories' values,
// every item's category counts, for tiles of every size, tiles spread over
// several sums (as the workers' sets), categories first met late (a code
// that closes a tile), items that grow, items never scored, complete and
// incomplete items, every kernel; CategoryCodes on its own (threads, the
// most categories, the values' order, begun anew); a list of tables of
// their own sizes.
//
// Sources: the expected tables are counted here case by case from the
// values.  Tolerance: none.
#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/bit_planes.hpp"
#include "engine/category_codes.hpp"
#include "engine/contingency_tables.hpp"
#include "engine/count_pairs.hpp"
#include "engine/pair_sums.hpp"

namespace fenwold_test {
namespace {

using fenwold::kMissingValue;

constexpr std::int64_t kMissing = -1000;

struct Data {
  std::uint32_t items = 0;
  std::vector<std::vector<std::int64_t>> cases;  // kMissing: missing; shorter: the rest missing
};

// The values of `cases` cases: item k has k % 6 + 2 categories drawn
// from spread-out values (negative, large, small), item 3 never scored,
// item 4 complete, a category of item 2 first met after 80% of the cases.
Data MakeData(std::size_t cases, std::uint32_t items, std::uint32_t seed) {
  std::mt19937 random(seed);
  Data data;
  data.items = items;
  for (std::size_t c = 0; c < cases; ++c) {
    std::vector<std::int64_t> values(items);
    const std::uint32_t length = c % 97 == 5 ? items / 2 : items;  // some shorter cases
    values.resize(length);
    for (std::uint32_t k = 0; k < length; ++k) {
      const std::uint32_t categories = k % 6 + 2;
      std::int64_t value = static_cast<std::int64_t>(random() % categories) * 37 - 50;
      if (k == 2 && value == -50 && c < cases * 4 / 5) {
        value = -13;  // -50 only late
      }
      if (k == 3 || (k != 4 && random() % 7 == 0)) {
        value = kMissing;
      }
      values[k] = value;
    }
    data.cases.push_back(values);
  }
  return data;
}

// The tables by a plain loop: each item's distinct values sorted.
fenwold::PairTables Expected(const Data& data) {
  std::vector<std::vector<std::int64_t>> levels(data.items);
  for (const auto& values : data.cases) {
    for (std::uint32_t k = 0; k < values.size(); ++k) {
      if (values[k] != kMissing) {
        levels[k].push_back(values[k]);
      }
    }
  }
  fenwold::PairTables tables;
  tables.items = data.items;
  tables.cases = data.cases.size();
  tables.categoryStart.push_back(0);
  std::vector<std::uint32_t> categories;
  for (auto& level : levels) {
    std::sort(level.begin(), level.end());
    level.erase(std::unique(level.begin(), level.end()), level.end());
    categories.push_back(static_cast<std::uint32_t>(level.size()));
    tables.categoryValue.insert(tables.categoryValue.end(), level.begin(), level.end());
    tables.categoryStart.push_back(tables.categoryValue.size());
  }
  tables.categoryCount.assign(tables.categoryValue.size(), 0);
  tables.counts = fenwold::ContingencyTables::ItemPairs(categories);
  const auto place = [&levels](std::uint32_t k, std::int64_t value) {
    return static_cast<std::size_t>(std::lower_bound(levels[k].begin(), levels[k].end(), value) -
                                    levels[k].begin());
  };
  for (const auto& values : data.cases) {
    for (std::uint32_t i = 0; i < values.size(); ++i) {
      if (values[i] == kMissing) {
        continue;
      }
      ++tables.categoryCount[tables.categoryStart[i] + place(i, values[i])];
      for (std::uint32_t j = i + 1; j < values.size(); ++j) {
        if (values[j] != kMissing) {
          tables.counts.cells(fenwold::PairIndex(
              i, j, data.items))[place(i, values[i]) * categories[j] + place(j, values[j])] += 1;
        }
      }
    }
  }
  return tables;
}

// The data coded and built into tiles of `tileBytes`, the tiles dealt in
// turn to `sets` sums, merged.
fenwold::PairTables Counted(const Data& data, std::size_t tileBytes, std::size_t sets,
                            fenwold::CountKernel kernel) {
  fenwold::CategoryCodes codes;
  std::vector<fenwold::PairSums> sums(sets, fenwold::PairSums(kernel));
  std::size_t next = 0;
  fenwold::PlaneBuilder builder(
      tileBytes, [&](const fenwold::PlaneTile& tile) { return sums[next++ % sets].AddTile(tile); },
      &codes);
  std::vector<std::uint8_t> row;
  for (const auto& values : data.cases) {
    row.assign(values.size(), kMissingValue);
    for (std::uint32_t k = 0; k < values.size(); ++k) {
      if (values[k] != kMissing) {
        EXPECT_TRUE(codes.Code(k, values[k], row[k]));
      }
    }
    EXPECT_TRUE(builder.AddCase(row.data(), static_cast<std::uint32_t>(row.size())));
  }
  EXPECT_TRUE(builder.FinishToSink());
  fenwold::PairTables tables;
  EXPECT_TRUE(fenwold::MergePairSums(sums, tables, &codes));
  return tables;
}

void ExpectSame(const fenwold::PairTables& got, const fenwold::PairTables& expected) {
  EXPECT_EQ(got.cases, expected.cases);
  ASSERT_EQ(got.items, expected.items);
  EXPECT_EQ(got.categoryStart, expected.categoryStart);
  EXPECT_EQ(got.categoryValue, expected.categoryValue);
  EXPECT_EQ(got.categoryCount, expected.categoryCount);
  ASSERT_EQ(got.counts.size(), expected.counts.size());
  for (std::size_t p = 0; p < got.counts.size(); ++p) {
    const fenwold::TableView a = got.counts.table(p);
    const fenwold::TableView b = expected.counts.table(p);
    ASSERT_EQ(a.rows, b.rows) << "pair " << p;
    ASSERT_EQ(a.columns, b.columns) << "pair " << p;
    EXPECT_TRUE(std::equal(a.cells, a.cells + a.rows * a.columns, b.cells)) << "pair " << p;
  }
}

TEST(CategoryCounts, EqualThePlainLoopForEveryTileSetAndKernel) {
  const Data data = MakeData(3000, 11, 7);
  const fenwold::PairTables expected = Expected(data);
  for (const fenwold::CountKernel kernel :
       {fenwold::CountKernel::Portable, fenwold::CountKernel::Popcount, fenwold::CountKernel::Avx2,
        fenwold::CountKernel::Avx512}) {
    if (!fenwold::KernelAvailable(kernel)) {
      continue;
    }
    for (const std::size_t tileBytes : {std::size_t{1}, std::size_t{4096}, std::size_t{1} << 20}) {
      for (const std::size_t sets : {std::size_t{1}, std::size_t{3}}) {
        SCOPED_TRACE("kernel " + std::to_string(static_cast<int>(kernel)) + ", tile " +
                     std::to_string(tileBytes) + ", sets " + std::to_string(sets));
        ExpectSame(Counted(data, tileBytes, sets, kernel), expected);
      }
    }
  }
}

TEST(CategoryCodes, CodeValuesFromManyThreadsAtMostSixteen) {
  fenwold::CategoryCodes codes;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&codes, t] {
      for (int round = 0; round < 200; ++round) {
        for (std::int64_t v : {5, 1000000, -3, 63, 64, 0}) {
          std::uint8_t code = 0;
          EXPECT_TRUE(codes.Code(2, v + t % 2, code));
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(codes.items(), 3u);
  EXPECT_EQ(codes.count(0), 0u);
  EXPECT_EQ(codes.count(2), 11u);
  std::vector<std::int64_t> sorted;
  for (const std::uint8_t code : codes.Order(2)) {
    sorted.push_back(codes.value(2, code));
  }
  EXPECT_EQ(sorted, (std::vector<std::int64_t>{-3, -2, 0, 1, 5, 6, 63, 64, 65, 1000000, 1000001}));
  // Sixteen codes at most; more values are counted, not coded.
  std::uint8_t code = 0;
  for (std::int64_t v = 0; v < 16; ++v) {
    EXPECT_TRUE(codes.Code(7, v * 10, code));
  }
  EXPECT_FALSE(codes.overflowed(7));
  EXPECT_FALSE(codes.Code(7, 1, code));
  EXPECT_FALSE(codes.Code(7, 2, code));
  EXPECT_FALSE(codes.Code(7, 2, code));
  EXPECT_TRUE(codes.Code(7, 150, code));
  EXPECT_EQ(code, 15);
  EXPECT_TRUE(codes.overflowed(7));
  EXPECT_EQ(codes.distinct(7), 18u);
}

// A reading that starts over begins the codes anew: no item, no code, no
// value counted past the codes; the items met again get their codes in
// the new order.
TEST(CategoryCodes, ClearDropsEveryCodeAndCountedValue) {
  fenwold::CategoryCodes codes;
  std::uint8_t code = 0;
  for (std::int64_t v = 0; v < 20; ++v) {
    static_cast<void>(codes.Code(2000, v, code));  // (a second chunk of items)
  }
  ASSERT_TRUE(codes.Code(1, 1000, code));
  ASSERT_TRUE(codes.overflowed(2000));
  codes.Clear();
  EXPECT_EQ(codes.items(), 0u);
  EXPECT_EQ(codes.count(2000), 0u);
  EXPECT_FALSE(codes.overflowed(2000));
  ASSERT_TRUE(codes.Code(1, 7, code));
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(codes.Code(1, 1000, code));
  EXPECT_EQ(code, 1);
  EXPECT_EQ(codes.items(), 2u);
  EXPECT_EQ(codes.count(0), 0u);
  ASSERT_TRUE(codes.Code(2000, 19, code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(codes.distinct(2000), 1u);
}

// A list of tables of their own sizes keeps each table's place, the first
// table of all being of another size than 2 x 2 too.
TEST(ContingencyTables, AListOfOwnSizesKeepsEveryTablesPlace) {
  for (const bool fourfoldFirst : {false, true}) {
    fenwold::ContingencyTables tables;
    const std::uint32_t fourfold[] = {1, 2, 3, 4};
    const std::uint32_t wide[] = {5, 6, 7, 8, 9, 10};
    if (fourfoldFirst) {
      tables.Append(2, 2, fourfold);
    }
    tables.Append(2, 3, wide);
    tables.Append(2, 2, fourfold);
    const std::size_t first = fourfoldFirst ? 1 : 0;
    ASSERT_EQ(tables.size(), first + 2);
    EXPECT_FALSE(tables.fourfold());
    EXPECT_EQ(tables.table(first).columns, 3u);
    EXPECT_EQ(tables.table(first).cell(1, 2), 10u);
    EXPECT_EQ(tables.table(first + 1).columns, 2u);
    EXPECT_EQ(tables.table(first + 1).cell(0, 0), 1u);
    EXPECT_EQ(tables.table(first + 1).cell(1, 1), 4u);
  }
}

}  // namespace
}  // namespace fenwold_test
