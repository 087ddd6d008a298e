// SPDX-License-Identifier: MIT
// An independent reference for the quadrant probabilities of the standard
// bivariate normal distribution, for the tests of the tetrachoric core.
//
//   P(X <= h, Y <= k; r) = Phi(h) Phi(k)
//       + 1/(2 pi) * integral from 0 to asin r of
//         exp(-(h^2 - 2 h k sin t + k^2) / (2 cos^2 t)) dt,
//
// the integral of Plackett's identity dP/dr = phi2(h, k; r) after the
// substitution r = sin t, which leaves a smooth bounded integrand up to
// r = 1.  It is evaluated in long double with a composite 24-point
// Gauss-Legendre rule over 16 panels, whose nodes are computed here by
// Newton's method (not taken from the core's tables), and Phi from erfcl.
// Measured against multiple-precision values: about 1e-19 for r <= 0.95 and
// about 1e-15 at r = 0.9999 with h != k.
#ifndef FENWOLD_TESTS_TETRA_INDEPENDENT_BIVARIATE_HPP
#define FENWOLD_TESTS_TETRA_INDEPENDENT_BIVARIATE_HPP

#include <cmath>
#include <cstddef>
#include <vector>

#include "normal/independent_normal.hpp"

namespace fenwold_test {

class LegendreRule {
 public:
  explicit LegendreRule(int n) {
    for (int i = 1; i <= n; ++i) {
      long double x = cosl(kPi * (i - 0.25L) / (n + 0.5L));
      long double derivative = 1;
      for (int iteration = 0; iteration < 100; ++iteration) {
        long double p0 = 1;
        long double p1 = x;
        for (int j = 2; j <= n; ++j) {
          const long double p2 = ((2 * j - 1) * x * p1 - (j - 1) * p0) / j;
          p0 = p1;
          p1 = p2;
        }
        derivative = n * (x * p1 - p0) / (x * x - 1);
        const long double step = p1 / derivative;
        x -= step;
        if (fabsl(step) < 1e-19L) break;
      }
      nodes.push_back(x);
      weights.push_back(2 / ((1 - x * x) * derivative * derivative));
    }
  }
  std::vector<long double> nodes;
  std::vector<long double> weights;
};

// P(X <= h, Y <= k) for correlation 0 <= r < 1.
inline long double LowerQuadrant(long double h, long double k, long double r) {
  static const LegendreRule rule(24);
  const long double end = asinl(r);
  constexpr int kPanels = 16;
  long double integral = 0;
  for (int panel = 0; panel < kPanels; ++panel) {
    const long double a = end * panel / kPanels;
    const long double b = end * (panel + 1) / kPanels;
    const long double mid = (a + b) / 2;
    const long double half = (b - a) / 2;
    for (std::size_t i = 0; i < rule.nodes.size(); ++i) {
      const long double t = mid + half * rule.nodes[i];
      const long double s = sinl(t);
      const long double c = cosl(t);
      integral += rule.weights[i] * half * expl(-(h * h - 2 * h * k * s + k * k) / (2 * c * c));
    }
  }
  return Phi(h) * Phi(k) + integral / (2 * kPi);
}

// P(X > h, Y <= k) for correlation 0 <= r < 1.
inline long double UpperLeftQuadrant(long double h, long double k, long double r) {
  return Phi(k) - LowerQuadrant(h, k, r);
}

// P(X > 5, Y <= k): the part of the upper-left quadrant that TetraQuadrature
// leaves out by integrating over [h, 5] only.
inline long double BeyondFive(long double k, long double r) {
  return Phi(k) - LowerQuadrant(5.0L, k, r);
}

}  // namespace fenwold_test

#endif
