// SPDX-License-Identifier: MIT
// The transposition of blocks of 64 cases into plane words: TransposeBits
// against the definition of the transpose, and every kernel the processor
// runs against the words worked out here bit by bit from the bytes (0/1
// scores, codes, and the check of codes beyond an item's planes), on
// blocks of every kind of byte and of items that fill no whole run of 64;
// then whole plane builders with each kernel forced, their tiles against
// the portable kernel's.
//
// Sources: the expected words are the bytes' compares, one bit at a time.
// Tolerance: none.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/bit_planes.hpp"
#include "engine/category_codes.hpp"
#include "engine/plane_transpose.hpp"

namespace fenwold_test {
namespace {

using fenwold::TransposeKernel;

std::vector<TransposeKernel> AvailableKernels() {
  std::vector<TransposeKernel> kernels;
  for (const TransposeKernel kernel :
       {TransposeKernel::Portable, TransposeKernel::Avx2, TransposeKernel::Avx512}) {
    if (fenwold::TransposeKernelAvailable(kernel)) {
      kernels.push_back(kernel);
    }
  }
  return kernels;
}

std::string KernelName(TransposeKernel kernel) {
  switch (kernel) {
    case TransposeKernel::Portable:
      return "portable";
    case TransposeKernel::Avx2:
      return "avx2";
    case TransposeKernel::Avx512:
      return "avx512";
  }
  return "?";
}

TEST(TransposeBits, MovesEveryBitAcrossTheDiagonal) {
  for (unsigned r = 0; r < 64; ++r) {
    for (unsigned c = 0; c < 64; c += 7) {
      std::uint64_t m[64] = {};
      m[r] = std::uint64_t{1} << c;
      fenwold::TransposeBits(m);
      for (unsigned k = 0; k < 64; ++k) {
        ASSERT_EQ(m[k], k == c ? std::uint64_t{1} << r : 0) << r << " " << c << " " << k;
      }
    }
  }
  std::mt19937_64 random(7);
  std::uint64_t m[64];
  std::uint64_t original[64];
  for (unsigned r = 0; r < 64; ++r) {
    m[r] = original[r] = random();
  }
  fenwold::TransposeBits(m);
  for (unsigned r = 0; r < 64; ++r) {
    for (unsigned c = 0; c < 64; ++c) {
      ASSERT_EQ((m[c] >> r) & 1, (original[r] >> c) & 1);
    }
  }
}

// A block of 64 rows of `items` bytes, each drawn from `kinds`, the bytes
// past the items (to a multiple of 64) garbage.
struct Block {
  std::vector<std::uint8_t> rows;
  std::size_t rowBytes = 0;
  std::uint32_t items = 0;

  std::uint8_t at(std::uint32_t c, std::uint32_t k) const { return rows[c * rowBytes + k]; }
};

Block MakeBlock(std::uint32_t items, const std::vector<std::uint8_t>& kinds, std::mt19937& random) {
  Block block;
  block.items = items;
  block.rowBytes = (items + 63) / 64 * 64;
  block.rows.resize(64 * block.rowBytes);
  for (std::uint32_t c = 0; c < 64; ++c) {
    for (std::size_t k = 0; k < block.rowBytes; ++k) {
      block.rows[c * block.rowBytes + k] = k < items ? kinds[random() % kinds.size()]
                                                     : static_cast<std::uint8_t>(random() % 3);
    }
  }
  return block;
}

fenwold::TransposeBlock View(const Block& block, std::vector<std::uint64_t>& words,
                             std::size_t planes) {
  constexpr std::size_t kStride = 3;
  words.assign(planes * kStride, 0x5A5A5A5A5A5A5A5Au);
  fenwold::TransposeBlock view;
  view.rows = block.rows.data();
  view.rowBytes = block.rowBytes;
  view.items = block.items;
  view.words = words.data();
  view.stride = kStride;
  view.word = 1;
  return view;
}

const std::uint32_t kItems[] = {1, 2, 31, 32, 63, 64, 65, 100, 128, 200, 301};

TEST(TransposeKernels, ScoresGiveEachItemsOnesAndScoredWords) {
  // 0 and 1, the digits read as missing, the missing value and bytes near
  // 0, 1 and the top of the range.
  const std::vector<std::uint8_t> kinds = {0, 1, 0, 1, 2, 9, 0xFF, 0xFE, 0x80, 0x7F, 0x81, 0x10};
  std::mt19937 random(11);
  for (const std::uint32_t items : kItems) {
    const Block block = MakeBlock(items, kinds, random);
    for (const TransposeKernel kernel : AvailableKernels()) {
      SCOPED_TRACE(KernelName(kernel) + ", items " + std::to_string(items));
      std::vector<std::uint64_t> words;
      const fenwold::TransposeBlock view = View(block, words, 2 * std::size_t{items});
      fenwold::TransposeFunctionsOf(kernel).scores(view);
      for (std::uint32_t k = 0; k < items; ++k) {
        std::uint64_t ones = 0;
        std::uint64_t scored = 0;
        for (std::uint32_t c = 0; c < 64; ++c) {
          ones |= std::uint64_t{block.at(c, k) == 1} << c;
          scored |= std::uint64_t{block.at(c, k) <= 1} << c;
        }
        ASSERT_EQ(words[2 * k * view.stride + 1], ones) << "item " << k;
        ASSERT_EQ(words[(2 * k + 1) * view.stride + 1], scored) << "item " << k;
        // Only the block's word of each plane is written.
        ASSERT_EQ(words[2 * k * view.stride], 0x5A5A5A5A5A5A5A5Au);
      }
    }
  }
}

TEST(TransposeKernels, CodesGiveAWordForEveryPlaneOfEachItem) {
  std::vector<std::uint8_t> kinds;
  for (std::uint8_t code = 0; code < 16; ++code) {
    kinds.push_back(code);
  }
  kinds.insert(kinds.end(), {fenwold::kMissingValue, 0xFE, 16, 0x80});
  std::mt19937 random(12);
  for (const std::uint32_t items : kItems) {
    const Block block = MakeBlock(items, kinds, random);
    // Items of 0 to 16 planes (a code past an item's planes is in none).
    std::vector<std::uint32_t> planeStart(1, 0);
    for (std::uint32_t k = 0; k < items; ++k) {
      planeStart.push_back(planeStart.back() + (k * 7 + items) % 17);
    }
    for (const TransposeKernel kernel : AvailableKernels()) {
      SCOPED_TRACE(KernelName(kernel) + ", items " + std::to_string(items));
      std::vector<std::uint64_t> words;
      const fenwold::TransposeBlock view = View(block, words, planeStart.back());
      fenwold::TransposeFunctionsOf(kernel).codes(view, planeStart.data());
      for (std::uint32_t k = 0; k < items; ++k) {
        for (std::uint32_t p = 0; p < planeStart[k + 1] - planeStart[k]; ++p) {
          std::uint64_t expected = 0;
          for (std::uint32_t c = 0; c < 64; ++c) {
            expected |= std::uint64_t{block.at(c, k) == p} << c;
          }
          ASSERT_EQ(words[(planeStart[k] + p) * view.stride + 1], expected)
              << "item " << k << " plane " << p;
        }
      }
    }
  }
}

// A code at or past its item's planes, put at every kind of place: the
// first and last item, the first item of a second run, the first and last
// row; the missing value and codes below the planes are none.
TEST(TransposeKernels, ACodeBeyondItsPlanesIsFoundWhereverItIs) {
  struct Place {
    std::uint32_t items;
    std::uint32_t row;
    std::uint32_t item;
    std::uint8_t byte;
    bool beyond;
  };
  const Place places[] = {
      {5, 0, 0, 3, true},     {5, 63, 4, 7, true},       {70, 10, 64, 3, true},
      {70, 10, 69, 15, true}, {130, 33, 127, 4, true},   {130, 33, 129, 3, true},
      {5, 7, 2, 2, false},    {70, 10, 64, 0xFF, false}, {64, 63, 63, 2, false},
      {1, 0, 0, 0xFE, true},
  };
  for (const Place& place : places) {
    Block block;
    block.items = place.items;
    block.rowBytes = (place.items + 63) / 64 * 64;
    block.rows.assign(64 * block.rowBytes, fenwold::kMissingValue);
    // Garbage past the items: never looked at.
    for (std::uint32_t c = 0; c < 64; ++c) {
      for (std::size_t k = place.items; k < block.rowBytes; ++k) {
        block.rows[c * block.rowBytes + k] = 40;
      }
      for (std::uint32_t k = 0; k < place.items; k += 3) {
        block.rows[c * block.rowBytes + k] = static_cast<std::uint8_t>((c + k) % 3);
      }
    }
    block.rows[place.row * block.rowBytes + place.item] = place.byte;
    std::vector<std::uint8_t> planes(block.rowBytes, 0);
    for (std::uint32_t k = 0; k < place.items; ++k) {
      planes[k] = 3;
    }
    for (const TransposeKernel kernel : AvailableKernels()) {
      SCOPED_TRACE(KernelName(kernel) + ", items " + std::to_string(place.items) + ", row " +
                   std::to_string(place.row) + ", item " + std::to_string(place.item));
      fenwold::TransposeBlock view;
      view.rows = block.rows.data();
      view.rowBytes = block.rowBytes;
      view.items = block.items;
      EXPECT_EQ(fenwold::TransposeFunctionsOf(kernel).codeBeyond(view, planes.data()),
                place.beyond);
    }
  }
}

// Everything a builder made, tile by tile: words, totals and layout.
std::string TilesText(const fenwold::BitPlanes& planes) {
  std::string text = std::to_string(planes.items()) + " items, " + std::to_string(planes.cases()) +
                     " cases\n";
  for (std::size_t t = 0; t < planes.tileCount(); ++t) {
    const fenwold::PlaneTile& tile = planes.tile(t);
    text += "tile " + std::to_string(tile.cases) + " cases, " + std::to_string(tile.items) +
            " items\n";
    for (std::uint32_t k = 0; k < tile.items; ++k) {
      for (std::uint32_t p = tile.planeStart[k]; p < tile.planeStart[k + 1]; ++p) {
        text += std::to_string(tile.planeTotals[p]) + ":";
        for (std::uint32_t w = 0; w < tile.countWords; ++w) {
          text += " " + std::to_string(tile.plane(p)[w]);
        }
        text += "\n";
      }
    }
  }
  return text;
}

// Cases whose length grows within blocks (the rows widened with cases in
// them), shorter cases, a last block of 64 cases and one not full.
std::vector<std::vector<std::uint8_t>> MakeCases(std::size_t count, std::uint32_t items,
                                                 std::uint8_t values, std::mt19937& random) {
  std::vector<std::vector<std::uint8_t>> cases;
  for (std::size_t c = 0; c < count; ++c) {
    const auto length = static_cast<std::uint32_t>(c < 100 ? 1 + c * items / 100
                                                           : (c % 13 == 0 ? items / 3 : items));
    std::vector<std::uint8_t> row(length);
    for (std::uint8_t& value : row) {
      const std::uint32_t draw = random() % 10;
      value = draw == 0 ? fenwold::kMissingValue : static_cast<std::uint8_t>(random() % values);
    }
    cases.push_back(row);
  }
  return cases;
}

TEST(TransposeKernels, BuildersMakeThePortableKernelsTiles) {
  std::mt19937 random(13);
  for (const std::uint32_t items : {3u, 64u, 150u}) {
    for (const bool coded : {false, true}) {
      // 0/1 scores with values 2 to 9; codes met late in the cases.
      const auto cases = MakeCases(1000 + items, items, coded ? 6 : 10, random);
      std::string portable;
      for (const TransposeKernel kernel : AvailableKernels()) {
        SCOPED_TRACE(KernelName(kernel) + ", items " + std::to_string(items) +
                     (coded ? ", coded" : ""));
        fenwold::CategoryCodes codes;
        for (std::uint32_t k = 0; k < items; ++k) {
          std::uint8_t code = 0;
          ASSERT_TRUE(codes.Code(k, 0, code));
        }
        fenwold::UseTransposeKernel(kernel);
        fenwold::PlaneBuilder builder(4096, {}, coded ? &codes : nullptr);
        for (std::size_t c = 0; c < cases.size(); ++c) {
          if (coded && c == cases.size() / 2) {
            // Codes met halfway: the tiles opened after have their planes.
            for (std::uint32_t k = 0; k < items; ++k) {
              for (std::int64_t value = 1; value < 6; ++value) {
                std::uint8_t code = 0;
                ASSERT_TRUE(codes.Code(k, value, code));
              }
            }
          }
          std::vector<std::uint8_t> row = cases[c];
          if (coded && c < cases.size() / 2) {
            for (std::uint8_t& value : row) {
              value = value == fenwold::kMissingValue ? value : 0;
            }
          }
          ASSERT_TRUE(builder.AddCase(row.data(), static_cast<std::uint32_t>(row.size())));
        }
        fenwold::BitPlanes planes;
        ASSERT_TRUE(builder.Finish(planes));
        fenwold::UseTransposeKernel(fenwold::BestTransposeKernel());
        const std::string text = TilesText(planes);
        if (kernel == TransposeKernel::Portable) {
          portable = text;
        } else {
          EXPECT_EQ(text, portable);
        }
      }
    }
  }
}

}  // namespace
}  // namespace fenwold_test
