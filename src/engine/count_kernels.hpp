// SPDX-License-Identifier: MIT
// The bit-counting kernels behind CountAllPairs and the plane builder.
//
// Each counts the set bits of the AND of two word arrays of `words` words:
// Count1 |x & y|; Count2 |x1 & y| and |x2 & y|; Count4 |oi & oj|,
// |oi & sj|, |si & oj| and |si & sj| (in that order); CountGrid every
// plane of one item's against every plane of another's.  Every kernel gives
// the exact count; the arrays are 32-byte aligned (the vector kernel loads
// whole vectors from them) and the counts fit 32 bits.
#ifndef FENWOLD_ENGINE_COUNT_KERNELS_HPP
#define FENWOLD_ENGINE_COUNT_KERNELS_HPP

#include <cstddef>
#include <cstdint>

#include "engine/contingency_tables.hpp"
#include "engine/count_pairs.hpp"

namespace fenwold {

// CountGrid: for the `rows` planes of x and the `columns` planes of y (each
// `stride` words after the last), out[c * columns + d] = |x_c & y_d| over
// `words` words.
struct CountFunctions {
  std::uint32_t (*count1)(const std::uint64_t* x, const std::uint64_t* y, std::size_t words);
  void (*count2)(const std::uint64_t* x1, const std::uint64_t* x2, const std::uint64_t* y,
                 std::size_t words, std::uint32_t out[2]);
  void (*count4)(const std::uint64_t* oi, const std::uint64_t* si, const std::uint64_t* oj,
                 const std::uint64_t* sj, std::size_t words, std::uint32_t out[4]);
  void (*countGrid)(const std::uint64_t* x, std::uint32_t rows, const std::uint64_t* y,
                    std::uint32_t columns, std::size_t stride, std::size_t words,
                    std::uint32_t* out);
};

// The functions of an available kernel (an unavailable one gives those of
// BestCountKernel()).
const CountFunctions& CountFunctionsOf(CountKernel kernel);

// a = |o_i & o_j|, b = |o_i & s_j|, c = |s_i & o_j| and d = |s_i & s_j| of
// items i and j on one tile (o the ones plane, s the scored plane), into
// abcd.  When every case of the tile is scored in item j, b and d are item
// i's ones and scored cases in the tile, so only a and c are counted (and
// the same the other way round); when both items are complete only a is.
// The four cells follow from the sums over all tiles (CellsFromSums):
// n11 = a, n10 = b - a, n01 = c - a and n00 = d - b - c + a.
inline void CountPairOnTile(const CountFunctions& count, const PlaneTile& tile, std::uint32_t i,
                            std::uint32_t j, std::uint32_t abcd[4]) {
  const bool iComplete = tile.complete(i);
  const bool jComplete = tile.complete(j);
  if (iComplete && jComplete) {
    abcd[0] = count.count1(tile.ones(i), tile.ones(j), tile.countWords);
    abcd[1] = tile.onesInTile(i);
    abcd[2] = tile.onesInTile(j);
    abcd[3] = tile.cases;
  } else if (jComplete) {
    std::uint32_t ac[2];
    count.count2(tile.ones(i), tile.scored(i), tile.ones(j), tile.countWords, ac);
    abcd[0] = ac[0];
    abcd[1] = tile.onesInTile(i);
    abcd[2] = ac[1];
    abcd[3] = tile.scoredInTile(i);
  } else if (iComplete) {
    std::uint32_t ab[2];
    count.count2(tile.ones(j), tile.scored(j), tile.ones(i), tile.countWords, ab);
    abcd[0] = ab[0];
    abcd[1] = ab[1];
    abcd[2] = tile.onesInTile(j);
    abcd[3] = tile.scoredInTile(j);
  } else {
    count.count4(tile.ones(i), tile.scored(i), tile.ones(j), tile.scored(j), tile.countWords, abcd);
  }
}

// The cells of a pair's table from its sums over the tiles: sums[c * planesJ
// + d] holds the cases in the first item's plane c and the second's plane d
// (planes "at least category 1" .. "at least category K - 1", then
// "scored": CountPairOnTile's a, b, c, d for 0/1 items).  With F(u, v) the
// cases at least at category u of the first item and v of the second
// (category 0: scored), cell (u, v) = F(u, v) - F(u + 1, v) - F(u, v + 1)
// + F(u + 1, v + 1), F past the last category 0; exact in 32 bits, since
// every cell is a count.  `cells` (planesI x planesJ, row-major) may be
// `sums` itself.
inline void CellsFromSums(const std::uint32_t* sums, std::uint32_t planesI, std::uint32_t planesJ,
                          std::uint32_t* cells) {
  if (planesI == 2 && planesJ == 2) {  // 0/1 items, the common case
    const std::uint32_t a = sums[0];
    const std::uint32_t b = sums[1];
    const std::uint32_t c = sums[2];
    const std::uint32_t d = sums[3];
    cells[0] = d - b - c + a;
    cells[1] = c - a;
    cells[2] = b - a;
    cells[3] = a;
    return;
  }
  std::uint32_t f[kMaximumCategories + 1][kMaximumCategories + 1];
  for (std::uint32_t u = 0; u <= planesI; ++u) {
    for (std::uint32_t v = 0; v <= planesJ; ++v) {
      if (u == planesI || v == planesJ) {
        f[u][v] = 0;
        continue;
      }
      const std::uint32_t pu = u == 0 ? planesI - 1 : u - 1;
      const std::uint32_t pv = v == 0 ? planesJ - 1 : v - 1;
      f[u][v] = sums[std::size_t{pu} * planesJ + pv];
    }
  }
  for (std::uint32_t u = 0; u < planesI; ++u) {
    for (std::uint32_t v = 0; v < planesJ; ++v) {
      cells[std::size_t{u} * planesJ + v] = f[u][v] - f[u + 1][v] - f[u][v + 1] + f[u + 1][v + 1];
    }
  }
}

// The bits set in one word, without a library call.
inline std::uint32_t PortableBitCount(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<std::uint32_t>((x * 0x0101010101010101u) >> 56);
}

}  // namespace fenwold

#endif
