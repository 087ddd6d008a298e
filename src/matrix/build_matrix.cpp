#include "matrix/build_matrix.hpp"

#include "matrix/pair_correlation.hpp"
#include "platform/heap.hpp"

namespace fenwold {

SixByteReal* CorrelationMatrix[MAXITEMS] = {};

Outcome BuildMatrix() {
  for (std::uint16_t i = 1; i <= nvar; ++i) {
    if (CorrelationMatrix[i - 1] == nullptr) {
      CorrelationMatrix[i - 1] =
          static_cast<SixByteReal*>(AllocateBlock(sizeof(SixByteReal) * MAXITEMS));
      if (CorrelationMatrix[i - 1] == nullptr) {
        return Outcome::Fatal(kErrorOutOfMemory, "BuildMatrix");
      }
    }
  }
  for (std::uint16_t i = 1; i <= nvar; ++i) {
    CorrelationMatrix[i - 1][i - 1] = kSixByteOne;
    for (std::uint16_t j = static_cast<std::uint16_t>(i + 1); j <= nvar; ++j) {
      const Outcome pair = PairCorrelation(i, j, CorrelationMatrix[j - 1][i - 1]);
      if (!pair.proceeds()) {
        return pair;
      }
    }
  }
  return Outcome::Proceed();
}

}  // namespace fenwold
