// SPDX-License-Identifier: MIT
// PlaneBuilder at the edge of no items: cases without any item (a table of
// scores of zero items, which the library takes) keep no block and make no
// tile, and an item that comes later is missing in those cases.  (The
// offset once applied to the block that is not there, a null pointer, is a
// finding of clang's UndefinedBehaviorSanitizer but not of GCC's: the fuzz
// corpus's tetrachoric_matrix_cases_without_items, which `make
// fuzz-replay` runs, is that case; so is the padding of the last block's
// missing cases at the end, Finish's and FinishToSink's.)
#include <cstdint>

#include <gtest/gtest.h>

#include "engine/bit_planes.hpp"

namespace fenwold_test {
namespace {

using fenwold::BitPlanes;
using fenwold::PlaneBuilder;

TEST(PlaneBuilder, CasesWithoutItemsKeepNoBlock) {
  // 70 cases: a whole block of 64 and six more, none with an item.
  PlaneBuilder builder;
  for (int c = 0; c < 70; ++c) {
    ASSERT_TRUE(builder.AddCase(nullptr, 0)) << c;
  }
  BitPlanes none;
  ASSERT_TRUE(builder.Finish(none));
  EXPECT_EQ(none.items(), 0u);
  EXPECT_EQ(none.cases(), 70u);
  EXPECT_EQ(none.tileCount(), 0u);

  // The same, then one case of one item scored 1.
  for (int c = 0; c < 70; ++c) {
    ASSERT_TRUE(builder.AddCase(nullptr, 0)) << c;
  }
  const std::uint8_t one = 1;
  ASSERT_TRUE(builder.AddCase(&one, 1));
  BitPlanes planes;
  ASSERT_TRUE(builder.Finish(planes));
  EXPECT_EQ(planes.items(), 1u);
  EXPECT_EQ(planes.cases(), 71u);
  EXPECT_EQ(planes.scored(0), 1u);
  EXPECT_EQ(planes.ones(0), 1u);
}

// The streaming builder's end, the same: no block to pad, no tile to hand on.
TEST(PlaneBuilder, StreamedCasesWithoutItemsMakeNoTile) {
  int tiles = 0;
  PlaneBuilder builder(PlaneBuilder::kTileBytes, [&tiles](const fenwold::PlaneTile&) {
    ++tiles;
    return true;
  });
  for (int c = 0; c < 70; ++c) {
    ASSERT_TRUE(builder.AddCase(nullptr, 0)) << c;
  }
  EXPECT_TRUE(builder.FinishToSink());
  EXPECT_EQ(tiles, 0);
}

}  // namespace
}  // namespace fenwold_test
