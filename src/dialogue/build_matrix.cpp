// SPDX-License-Identifier: MIT
#include "dialogue/build_matrix.hpp"

#include <new>

#include "dialogue/pair_correlation.hpp"
#include "engine/bit_planes.hpp"
#include "engine/pair_estimates.hpp"
#include "platform/heap.hpp"

namespace fenwold::dialogue {

SixByteReal* CorrelationMatrix[MAXITEMS] = {};

namespace {

// The case table's scores as bit planes; false when memory ran short.
bool CaseTablePlanes(BitPlanes& planes) {
  PlaneBuilder builder;
  for (std::uint32_t k = 0; k < ncase; ++k) {
    if (!builder.AddCase(CaseTable[k].item, nvar)) {
      return false;
    }
  }
  return builder.Finish(planes);
}

}  // namespace

bool CountCaseTablePairs(ContingencyTables& tables) {
  BitPlanes planes;
  if (!CaseTablePlanes(planes)) {
    return false;
  }
  // One thread: the dialogue's tables take well under a millisecond.  With
  // no case every table is empty.
  return CountAllPairs(planes, nvar, 1, tables);
}

namespace {

// The steps of the routine below, which reports memory running short.
Outcome BuildMatrixSteps() {
  for (std::uint16_t i = 1; i <= nvar; ++i) {
    if (CorrelationMatrix[i - 1] == nullptr) {
      CorrelationMatrix[i - 1] =
          static_cast<SixByteReal*>(AllocateBlock(sizeof(SixByteReal) * MAXITEMS));
      if (CorrelationMatrix[i - 1] == nullptr) {
        return Outcome::Fatal(kErrorOutOfMemory, "BuildMatrix");
      }
    }
  }
  // Every table is counted and estimated first, on all processors (each
  // estimate stands alone, so the results are those of one thread); then
  // the pairs are reported, dotted and stored in their order, and a pair
  // that stops the run stops it at the same place.
  BitPlanes planes;
  if (!CaseTablePlanes(planes)) {
    return Outcome::Fatal(kErrorOutOfMemory, "BuildMatrix");
  }
  // Tetra bit for bit: the dialogue's own method.  With no case every
  // table is empty.
  ContingencyTables tables;
  std::vector<EstimatedPair> estimates;
  if (CountAndEstimatePairs(planes, nvar, {Method::Dialogue, 0}, AvailableProcessors(), tables,
                            estimates) != CountAndEstimateEnd::Done) {
    return Outcome::Fatal(kErrorOutOfMemory, "BuildMatrix");
  }
  for (std::uint16_t i = 1; i <= nvar; ++i) {
    CorrelationMatrix[i - 1][i - 1] = kSixByteOne;
    for (std::uint16_t j = static_cast<std::uint16_t>(i + 1); j <= nvar; ++j) {
      const EstimatedPair& estimate = estimates[PairIndex(i - 1u, j - 1u, nvar)];
      const Outcome pair = PairCorrelation(i, j, estimate, CorrelationMatrix[j - 1][i - 1]);
      if (!pair.proceeds()) {
        return pair;
      }
    }
  }
  return Outcome::Proceed();
}

}  // namespace

Outcome BuildMatrix() {
  return ReportingOutOfMemory("BuildMatrix", [&] { return BuildMatrixSteps(); });
}

}  // namespace fenwold::dialogue
