// SPDX-License-Identifier: MIT
// The transposition of a block of 64 cases into one word of each plane, for
// the plane builder: the block's cases are rows of bytes (case c's value of
// item k at rows + c * rowBytes + k), the planes' words bits over the cases
// (case c the bit c).
//
// Method: for each run of 64 items, each case's row becomes one word per
// plane with a bit per item (the compare of 64 bytes into a mask: "equal to
// 1" and "0 or 1" for 0/1 scores, "equal to code p" for each code p of coded
// categories); the 64 words of the 64 cases, a 64 x 64 bit matrix, are
// transposed into a word per item (the recursive swap of halves: six rounds
// of exchanges of its 32-, 16-, 8-, 4-, 2- and 1-bit blocks across the
// diagonal), and each item's word is stored into its plane.
//
// Kernels (TransposeKernel): Portable, byte compares and the swaps on 64-bit
// words, the reference the others are compared with; Avx2, the masks from
// 32-byte compares (the swaps as Portable's); Avx512, the masks from 64-byte
// compares (AVX-512 BW) and the swaps on the eight 512-bit vectors that
// hold the matrix (AVX-512 F).  The vector kernels carry their instruction
// sets as target attributes and are chosen at run time, as the counting
// kernels are.  Every kernel is exact: the same words from the same bytes
// (the tests compare them on every kind of value, with items and cases that
// fill no whole run).
//
// The rows must be readable for whole runs of 64 items: rowBytes is a
// multiple of 64 and the bytes past the items are any bytes (they reach no
// plane).  Nothing fails.
#ifndef FENWOLD_ENGINE_PLANE_TRANSPOSE_HPP
#define FENWOLD_ENGINE_PLANE_TRANSPOSE_HPP

#include <cstddef>
#include <cstdint>

namespace fenwold {

enum class TransposeKernel { Portable, Avx2, Avx512 };

// The block: 64 rows of rowBytes bytes, `items` items each.  The planes'
// words of item k are at words + plane * stride + word.
struct TransposeBlock {
  const std::uint8_t* rows = nullptr;
  std::size_t rowBytes = 0;  // a multiple of 64
  std::uint32_t items = 0;
  std::uint64_t* words = nullptr;
  std::size_t stride = 0;
  std::size_t word = 0;
};

struct TransposeFunctions {
  // 0/1 scores: item k's "scored 1" word into plane 2 k, its "scored"
  // (0 or 1) word into plane 2 k + 1; any other byte is missing.
  void (*scores)(const TransposeBlock& block);
  // Coded categories: item k's word of the cases of code p into plane
  // planeStart[k] + p, for p < planeStart[k + 1] - planeStart[k] (at most
  // 16 codes an item); other bytes are in none of its planes.
  void (*codes)(const TransposeBlock& block, const std::uint32_t* planeStart);
  // Whether any of the 64 rows holds in an item k a code without its plane
  // (a byte of at least planes[k], other than kMissingValue): planes[k] is
  // item k's number of planes, at most 16, for k < block.items (the bytes
  // readable up to the next multiple of 64).
  bool (*codeBeyond)(const TransposeBlock& block, const std::uint8_t* planes);
};

bool TransposeKernelAvailable(TransposeKernel kernel);
TransposeKernel BestTransposeKernel();
// The functions of an available kernel (an unavailable one gives those of
// BestTransposeKernel()).
const TransposeFunctions& TransposeFunctionsOf(TransposeKernel kernel);

// The kernel the plane builders use: BestTransposeKernel(), or the one
// asked for by UseTransposeKernel (for the tests that compare them; an
// unavailable one means the best).
TransposeKernel TransposeKernelInUse();
void UseTransposeKernel(TransposeKernel kernel);

// The 64 x 64 bit matrix m (row r the word m[r], column c its bit c)
// transposed in place: bit c of m[r] becomes bit r of m[c].
void TransposeBits(std::uint64_t m[64]);

}  // namespace fenwold

#endif
