// SPDX-License-Identifier: MIT
// NACOV, N times the asymptotic covariance matrix of the thresholds and
// correlations (lavaan's gamma): (1/N) sum_n psi_n psi_n' over the complete
// cases, psi_n a case's influences (influences.hpp), in lavaan's order
// (the thresholds of item 1, item 2, ..., then the correlations r_21,
// r_31, ..., r_p1, r_32, ...).  Also its size, for the check before any
// case is read.
//
// Method: the caller streams the cases' codes (N x p bytes, a case's p
// codes together) in blocks of any size; they are gathered into blocks of
// B cases (2048 unless asked), and for each block the q x B matrix of its
// influences is built from the lookups (on the threads asked for), then
// the lower triangle of sum psi psi' taken by a BLAS product (dgemm_) tile
// by tile (panels of 128 columns cut every 256 rows, so that each product
// reads its two slices of the block once for 128 x 256 results), each tile
// on one thread, and added to the running total with Knuth's two-sum, its
// compensation kept in the upper triangle of the same q x q matrix (the
// diagonal's beside it): about N q^2 / 2 multiply-adds, memory q^2 doubles
// plus the block's q B and a tile's product of 256 x 128 a thread.  At the end each element is its
// total plus its compensation, divided by N and mirrored.
//
// Accuracy: each element's error is that of the block products, below
// about B eps sum_n |psi_n(s) psi_n(t)| <= B eps sqrt(C_ss C_tt) (eps =
// 2^-53), and of the compensated total over the blocks, a few eps of it:
// independent of N (tests/acov: 1e-12 of each row's largest element
// against a sum in long double).  The panels are the same products
// whichever thread takes them, so the result is the same bit for bit for
// any number of threads; another B changes it to rounding (the bound
// above).
//
// Faults (returned, nothing printed; after one the accumulator stays
// failed): a code at or above its item's categories (CodeOutOfRange), cases
// other than the tables' (CasesDifferFromTables: another count, or other
// category counts, as when a file changed between its two readings),
// memory (OutOfMemory; also when the address space cannot hold the
// BLAS's buffer for even one thread: OpenBLAS maps a buffer of 128 MiB for
// each thread that calls it and, when it cannot, retries for ever, so the
// room for them is asked for before the first product, and the products
// run on as many threads as it holds).  Statistics without an influence (influences.hpp)
// have NaN in their row and column.
#ifndef FENWOLD_ACOV_NACOV_HPP
#define FENWOLD_ACOV_NACOV_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

#include "acov/influences.hpp"

namespace fenwold::acov {

constexpr std::size_t kDefaultBlockCases = 2048;
// The columns and rows of one tile of the product.
constexpr std::size_t kPanelColumns = 128;
constexpr std::size_t kTileRows = 256;

// q for items of these category counts: sum (K_i - 1) + p (p - 1) / 2.
std::uint64_t StatisticCount(const std::vector<int>& categories) noexcept;

// The bytes NACOV of q statistics of p items needs while it is computed
// (the matrix, the block, the threads' panels; the lookups are
// influences.hpp's, a few per cell of every table), or UINT64_MAX when
// that does not fit in 64 bits.
std::uint64_t NacovBytes(std::uint64_t statistics, std::uint64_t items, int threads,
                         std::size_t blockCases = kDefaultBlockCases) noexcept;

struct NacovOptions {
  int threads = 1;
  std::size_t blockCases = kDefaultBlockCases;
};

class NacovAccumulator {
 public:
  // The influences must outlive the accumulator.  Allocates the matrix and
  // the buffers: OutOfMemory (or TooLarge) from fault() when they could not
  // be had.
  NacovAccumulator(const Influences& influences, NacovOptions options) noexcept;

  // Adds `cases` cases: codes[n * p + i] is case n's code of item i.
  Fault Add(const std::uint8_t* codes, std::size_t cases) noexcept;

  // The q x q matrix (symmetric, so row-major and column-major alike) into
  // `nacov`, after the last block; the accumulator is spent.
  Fault Finish(std::vector<double>& nacov) noexcept;

  Fault fault() const { return fault_; }

 private:
  void ProcessBlock() noexcept;

  const Influences& influences_;
  NacovOptions options_;
  Fault fault_ = Fault::None;
  // The threads that call the BLAS (0 until the first block has asked for
  // their buffers' address space): see BlasThreadsThatFit.
  int blasThreads_ = 0;
  std::size_t statistics_ = 0;
  std::size_t items_ = 0;
  std::uint64_t casesAdded_ = 0;
  // Codes gathered for the next block (B x p), and how many cases it holds.
  std::vector<std::uint8_t> pending_;
  std::size_t pendingCases_ = 0;
  // The block's codes item by item (p x B), and its influences (column s
  // at s B, B rows: the statistics' columns).
  std::vector<std::uint8_t> byItem_;
  std::vector<double> block_;
  // The running total (lower triangle) with its compensation (upper
  // triangle; the diagonal's in diagonalCompensation_).
  std::vector<double> total_;
  std::vector<double> diagonalCompensation_;
  // The tiles of the lower triangle, and each thread's product of one.
  struct Tile {
    std::size_t firstRow;
    std::size_t firstColumn;
    std::size_t rows;
    std::size_t columns;
  };
  std::vector<Tile> tiles_;
  std::vector<double> products_;
  // Category counts of the cases added, item by item (offsets by item).
  std::vector<std::uint64_t> categoryCounts_;
  std::vector<std::size_t> countOffsets_;
};

}  // namespace fenwold::acov

#endif
