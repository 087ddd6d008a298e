// SPDX-License-Identifier: MIT
// The path one estimation took, for tests and diagnostics.
#ifndef FENWOLD_TETRA_TETRA_TRACE_HPP
#define FENWOLD_TETRA_TETRA_TRACE_HPP

#include <cstdint>
#include <vector>

namespace fenwold {

struct TetraTrace {
  bool exact = false;          // decided by the empty cells or independence
  bool reflected = false;      // the second item's values were exchanged
  bool medianSplit = false;    // closed form for a = d, b = c
  double initialEstimate = 0;  // the coefficient of colligation
  double h = 0;                // thresholds
  double k = 0;
  int seriesEvaluations = 0;
  int quadratureEvaluations = 0;
  int seriesTerms = 0;            // over all series evaluations
  int seriesRescalings = 0;       // over all series evaluations
  int nodesCut = 0;               // over all quadrature evaluations
  bool zeroDivisor = false;       // stopped before a Newton or secant step by zero
  std::vector<double> estimates;  // r at each evaluation, in order
};

void Tetra(std::uint32_t count00, std::uint32_t count01, std::uint32_t count10,
           std::uint32_t count11, double& rtetra, std::int16_t& faultcode, TetraTrace* trace);

}  // namespace fenwold

#endif
