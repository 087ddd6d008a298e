// SPDX-License-Identifier: MIT
// Gauss-Legendre quadrature for the upper-left quadrant probability.
#ifndef FENWOLD_TETRA_TETRA_QUADRATURE_HPP
#define FENWOLD_TETRA_TETRA_QUADRATURE_HPP

namespace fenwold {

// What one evaluation did, for tests.
struct QuadratureTrace {
  int nodesCut = 0;  // nodes whose z fell below -6 (no NormalCdf call)
};

// Q = P(X > h, Y <= k) for correlation r, 0 <= r < 1, integrated over [h, 5].
double TetraQuadrature(double r, double h, double k, QuadratureTrace* trace = nullptr);

}  // namespace fenwold

#endif
