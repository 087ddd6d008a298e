// SPDX-License-Identifier: MIT
// TetraQuadrature: the upper-left quadrant probability Q(r) = P(X > h, Y <= k)
// of the standard bivariate normal distribution with correlation r.
//
// Method: Y given X = x is normal with mean r x and variance 1 - r^2, so
//   Q(r) = integral from h to infinity of phi(x) Phi((k - r x)/sqrt(1 - r^2)) dx,
// evaluated over [h, 5] with the 32-point Gauss-Legendre rule.  Nodes whose
// argument of Phi lies below -6 add nothing and cost no call.  The factor
// 1/sqrt(2 pi) of the density and the half-width of the interval are
// applied once, at the end.
//
// Accuracy, against an independent bivariate normal probability: the upper
// limit drops at most P(X > 5), about 2.9e-7; apart from that the rule is
// good to the tables' 10 decimals up to r = 0.9 (at h = k = 0, r = 0.5 it
// falls short of 1/6 by 4e-10).  Above 0.95 the factor Phi(.) falls from 1
// to 0 over a stretch narrower than the gaps between the nodes: the worst
// error is 3e-6 at r = 0.97, 4e-5 at 0.98, 9e-4 at 0.99, 3e-2 at 0.999 and
// 3e-3 at 0.9999, and Q is no longer monotone in r.
//
// Every assignment rounds an extended-precision expression to double once.
// Faults: none for 0 <= r < 1 and h < 5 (the caller's range).
#include "tetra/tetra_quadrature.hpp"

#include <cmath>
#include <initializer_list>

#include "normal/extended.hpp"
#include "normal/normal.hpp"
#include "tetra/gauss_legendre.hpp"

namespace fenwold {

double TetraQuadrature(double r, double h, double k, QuadratureTrace* trace) {
  const double s = RoundToDouble(sqrtl(1.0L - Ext(r) * r));
  const double mid = RoundToDouble((5.0L + h) * 0.5L);
  const double half = RoundToDouble(5.0L - mid);
  int nodesCut = 0;

  double Q = 0;
  for (int i = 0; i < kGaussPairs; ++i) {
    const double x1 = RoundToDouble(Ext(GaussNodes[i]) * half + mid);
    const double x2 = RoundToDouble(Ext(mid) - Ext(GaussNodes[i]) * half);
    for (const double x : {x1, x2}) {
      const double z = RoundToDouble((Ext(k) - Ext(r) * x) / s);
      if (z >= -6) {
        Q = RoundToDouble(Ext(Q) + (expl(-0.5L * x * x) * GaussWeights[i]) * Ext(NormalCdf(z)));
      } else {
        // Phi(z) < 1e-9: the node's contribution is negligible.
        ++nodesCut;
      }
    }
  }
  Q = RoundToDouble((Ext(Q) * half) / sqrtl(kTwoPi));
  if (trace != nullptr) {
    trace->nodesCut = nodesCut;
  }
  return Q;
}

}  // namespace fenwold
