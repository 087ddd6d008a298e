// SPDX-License-Identifier: MIT
// The portable kernels (bit-twiddling counts) and the choice of kernel at
// run time.
//
// The portable count works on bytes: each word becomes eight byte counts
// (at most 8 each), which are added over up to 31 words (at most 248, so no
// byte overflows) before the bytes are summed, saving the multiply of a
// whole-word count on every word.  Exact for any input.
#include "engine/count_kernels.hpp"

namespace fenwold {

#if defined(__x86_64__)
// In count_kernels_x86.cpp.
extern const CountFunctions kPopcountFunctions;
extern const CountFunctions kAvx2Functions;
extern const CountFunctions kAvx512Functions;
#endif

namespace {

constexpr std::uint64_t kOdd = 0x5555555555555555u;
constexpr std::uint64_t kPairs = 0x3333333333333333u;
constexpr std::uint64_t kNibbles = 0x0F0F0F0F0F0F0F0Fu;
constexpr std::uint64_t kBytePairs = 0x00FF00FF00FF00FFu;
constexpr std::size_t kWordsPerRound = 31;

// Eight byte counts of x's bits, each at most 8.
inline std::uint64_t ByteCounts(std::uint64_t x) {
  x = x - ((x >> 1) & kOdd);
  x = (x & kPairs) + ((x >> 2) & kPairs);
  return (x + (x >> 4)) & kNibbles;
}

// The sum of the eight bytes of x (each at most 248).
inline std::uint32_t SumOfBytes(std::uint64_t x) {
  x = (x & kBytePairs) + ((x >> 8) & kBytePairs);
  return static_cast<std::uint32_t>((x * 0x0001000100010001u) >> 48);
}

std::uint32_t PortableCount1(const std::uint64_t* x, const std::uint64_t* y, std::size_t words) {
  std::uint32_t total = 0;
  for (std::size_t w = 0; w < words;) {
    const std::size_t end = words - w < kWordsPerRound ? words : w + kWordsPerRound;
    std::uint64_t bytes = 0;
    for (; w < end; ++w) {
      bytes += ByteCounts(x[w] & y[w]);
    }
    total += SumOfBytes(bytes);
  }
  return total;
}

void PortableCount2(const std::uint64_t* x1, const std::uint64_t* x2, const std::uint64_t* y,
                    std::size_t words, std::uint32_t out[2]) {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  for (std::size_t w = 0; w < words;) {
    const std::size_t end = words - w < kWordsPerRound ? words : w + kWordsPerRound;
    std::uint64_t bytes1 = 0;
    std::uint64_t bytes2 = 0;
    for (; w < end; ++w) {
      bytes1 += ByteCounts(x1[w] & y[w]);
      bytes2 += ByteCounts(x2[w] & y[w]);
    }
    first += SumOfBytes(bytes1);
    second += SumOfBytes(bytes2);
  }
  out[0] = first;
  out[1] = second;
}

void PortableCount4(const std::uint64_t* oi, const std::uint64_t* si, const std::uint64_t* oj,
                    const std::uint64_t* sj, std::size_t words, std::uint32_t out[4]) {
  std::uint32_t totals[4] = {0, 0, 0, 0};
  for (std::size_t w = 0; w < words;) {
    const std::size_t end = words - w < kWordsPerRound ? words : w + kWordsPerRound;
    std::uint64_t bytes[4] = {0, 0, 0, 0};
    for (; w < end; ++w) {
      bytes[0] += ByteCounts(oi[w] & oj[w]);
      bytes[1] += ByteCounts(oi[w] & sj[w]);
      bytes[2] += ByteCounts(si[w] & oj[w]);
      bytes[3] += ByteCounts(si[w] & sj[w]);
    }
    for (int k = 0; k < 4; ++k) {
      totals[k] += SumOfBytes(bytes[k]);
    }
  }
  for (int k = 0; k < 4; ++k) {
    out[k] = totals[k];
  }
}

void PortableCountGrid(const std::uint64_t* x, std::uint32_t rows, const std::uint64_t* y,
                       std::uint32_t columns, std::size_t stride, std::size_t words,
                       std::uint32_t* out) {
  for (std::uint32_t c = 0; c < rows; ++c) {
    for (std::uint32_t d = 0; d < columns; ++d) {
      out[std::size_t{c} * columns + d] = PortableCount1(x + c * stride, y + d * stride, words);
    }
  }
}

constexpr CountFunctions kPortableFunctions = {PortableCount1, PortableCount2, PortableCount4,
                                               PortableCountGrid};

}  // namespace

bool KernelAvailable(CountKernel kernel) {
  switch (kernel) {
    case CountKernel::Portable:
      return true;
#if defined(__x86_64__)
    case CountKernel::Popcount:
      return static_cast<bool>(__builtin_cpu_supports("popcnt"));
    case CountKernel::Avx2:
      // AVX2 machines have the popcount instruction too; the vector
      // kernel counts leftover words with it.
      return static_cast<bool>(__builtin_cpu_supports("avx2")) &&
             static_cast<bool>(__builtin_cpu_supports("popcnt"));
    case CountKernel::Avx512:
      return static_cast<bool>(__builtin_cpu_supports("avx512f")) &&
             static_cast<bool>(__builtin_cpu_supports("avx512vpopcntdq")) &&
             static_cast<bool>(__builtin_cpu_supports("popcnt"));
#endif
    default:
      return false;
  }
}

CountKernel BestCountKernel() {
  static const CountKernel best = KernelAvailable(CountKernel::Avx512)     ? CountKernel::Avx512
                                  : KernelAvailable(CountKernel::Avx2)     ? CountKernel::Avx2
                                  : KernelAvailable(CountKernel::Popcount) ? CountKernel::Popcount
                                                                           : CountKernel::Portable;
  return best;
}

const CountFunctions& CountFunctionsOf(CountKernel kernel) {
  if (!KernelAvailable(kernel)) {
    kernel = BestCountKernel();
  }
  switch (kernel) {
#if defined(__x86_64__)
    case CountKernel::Popcount:
      return kPopcountFunctions;
    case CountKernel::Avx2:
      return kAvx2Functions;
    case CountKernel::Avx512:
      return kAvx512Functions;
#endif
    default:
      return kPortableFunctions;
  }
}

}  // namespace fenwold
