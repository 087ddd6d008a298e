// SPDX-License-Identifier: MIT
// The tetrachoric series for the lower-left quadrant probability.
#ifndef FENWOLD_TETRA_TETRA_SERIES_HPP
#define FENWOLD_TETRA_TETRA_SERIES_HPP

namespace fenwold {

// What one evaluation did, for tests.
struct SeriesTrace {
  int terms = 0;       // terms summed
  int rescalings = 0;  // times the running factor was rescaled by 1e36
};

// S = P(X <= h, Y <= k) for correlation r (0 <= r <= 0.95) and its
// derivative dS/dr.  s0 is the value at r = 0 and density phi(h)*phi(k).
void TetraSeries(double r, double h, double k, double s0, double density, double& S, double& dS,
                 SeriesTrace* trace = nullptr);

}  // namespace fenwold

#endif
