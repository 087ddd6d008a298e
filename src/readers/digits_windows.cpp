// SPDX-License-Identifier: MIT
// The portable line scanner, a byte at a time (the reference of the vector
// kernels), and the choice of kernel at run time.
#include "readers/digits_windows.hpp"

#include <atomic>

namespace fenwold {

#if defined(__x86_64__)
// In digits_windows_x86.cpp.
void Avx2ScanDigitsLine(const unsigned char* limit, bool point, std::uint8_t* row, std::size_t room,
                        DigitsLineScan& scan);
// Has no byte loop to finish in: with fewer than 64 values of room left it returns where it
// stands, so a smaller row makes no progress.
void Avx512ScanDigitsLine(const unsigned char* limit, bool point, std::uint8_t* row,
                          std::size_t room, DigitsLineScan& scan);
// Loads 128 bytes of table for each started group of 8 items: with a count of 9 it reads 256
// bytes, though the items' own entries end at 144.
bool Avx512CodeDigitsRow(const std::uint8_t* table, const std::uint8_t* row, std::uint32_t count,
                         std::uint8_t* coded, std::uint8_t unknown);
#endif

namespace {

// The kernel asked for, as its number plus one (0: none asked).
std::atomic<int> askedKernel{0};

}  // namespace

bool DigitsScanKernelAvailable(DigitsScanKernel kernel) {
  switch (kernel) {
    case DigitsScanKernel::Portable:
      return true;
#if defined(__x86_64__)
    case DigitsScanKernel::Avx2:
      return static_cast<bool>(__builtin_cpu_supports("avx2")) &&
             static_cast<bool>(__builtin_cpu_supports("popcnt"));
    case DigitsScanKernel::Avx512:
      return static_cast<bool>(__builtin_cpu_supports("avx512f")) &&
             static_cast<bool>(__builtin_cpu_supports("avx512bw")) &&
             static_cast<bool>(__builtin_cpu_supports("avx512vbmi")) &&
             static_cast<bool>(__builtin_cpu_supports("avx512vbmi2")) &&
             static_cast<bool>(__builtin_cpu_supports("popcnt"));
#endif
    // Kernels compiled out on other processors land here too, as does a number outside the enum.
    default:
      return false;
  }
}

DigitsScanKernel BestDigitsScanKernel() {
  // The processor is asked once, at the first call, widest kernel first; later calls reuse the
  // answer.
  static const DigitsScanKernel best = DigitsScanKernelAvailable(DigitsScanKernel::Avx512)
                                           ? DigitsScanKernel::Avx512
                                       : DigitsScanKernelAvailable(DigitsScanKernel::Avx2)
                                           ? DigitsScanKernel::Avx2
                                           : DigitsScanKernel::Portable;
  return best;
}

DigitsLineScanner DigitsLineScannerOf(DigitsScanKernel kernel) {
  // Replaced before the switch, so that Avx512 asked for on a machine with only AVX2 gives the
  // AVX2 scanner, not the portable one.
  if (!DigitsScanKernelAvailable(kernel)) {
    kernel = BestDigitsScanKernel();
  }
  switch (kernel) {
#if defined(__x86_64__)
    case DigitsScanKernel::Avx2:
      return Avx2ScanDigitsLine;
    case DigitsScanKernel::Avx512:
      return Avx512ScanDigitsLine;
#endif
    default:
      return ScanDigitsBytes;
  }
}

DigitsRowCoder DigitsRowCoderOf(DigitsScanKernel kernel) {
#if defined(__x86_64__)
  // Here an unavailable kernel is not replaced by the best one: nullptr tells the caller to code
  // the row itself.
  if (kernel == DigitsScanKernel::Avx512 && DigitsScanKernelAvailable(kernel)) {
    return Avx512CodeDigitsRow;
  }
#endif
  static_cast<void>(kernel);
  return nullptr;
}

DigitsScanKernel DigitsScanKernelInUse() {
  // Relaxed is enough, since the number stands alone and no other data is published with it.
  const int asked = askedKernel.load(std::memory_order_relaxed);
  if (asked == 0) {
    return BestDigitsScanKernel();
  }
  const auto kernel = static_cast<DigitsScanKernel>(asked - 1);
  return DigitsScanKernelAvailable(kernel) ? kernel : BestDigitsScanKernel();
}

// Stored without a check; DigitsScanKernelInUse judges availability at each call. The one added
// keeps Portable, number 0, apart from none asked.
void UseDigitsScanKernel(DigitsScanKernel kernel) {
  askedKernel.store(static_cast<int>(kernel) + 1);
}

}  // namespace fenwold
