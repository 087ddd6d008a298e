// SPDX-License-Identifier: MIT
// TetraSeries: the lower-left quadrant probability S(r) = P(X <= h, Y <= k)
// of the standard bivariate normal distribution with correlation r, and its
// derivative dS/dr.
//
// Method: the tetrachoric series (Pearson 1900)
//   S(r)  = Phi(h) Phi(k) + phi(h) phi(k) sum_{j>=1} r^j/j!     He_{j-1}(h) He_{j-1}(k)
//   dS/dr =                 phi(h) phi(k) sum_{j>=1} r^{j-1}/(j-1)! He_{j-1}(h) He_{j-1}(k)
// with the probabilists' Hermite polynomials by their three-term recurrence.
// The sum starts from the caller's s0 (the product of the observed marginal
// proportions) and stops after the first term j >= 5 for which terms j and
// j-1 are both at most 1e-8 in magnitude; dS takes exactly the same terms.
// The running factor r^j/j! phi(h) phi(k) is multiplied by 1e36 whenever it
// falls to 1e-36, and the Hermite values by 1e-18 each, so the products keep
// their value while nothing underflows or overflows.
//
// Accuracy, against an independent bivariate normal probability: at
// h = k = 0 the sum falls short of 1/4 + asin(r)/(2 pi) by 8e-10 at r = 0.5
// (19 terms) and 8e-8 at r = 0.95 (169 terms); over other thresholds the
// stopping rule leaves up to 1.8e-6 at r = 0.95, and up to 7e-6 where one
// threshold is exactly 0 (its zero terms count as small).
//
// Every assignment rounds an extended-precision expression to double once.
// Faults: none for 0 <= r <= 0.95 (the caller's range).
#include "tetra/tetra_series.hpp"

#include <cmath>
#include <cstdint>

#include "normal/extended.hpp"

namespace fenwold {

void TetraSeries(double r, double h, double k, double s0, double density, double& S, double& dS,
                 SeriesTrace* trace) {
  S = s0;
  dS = 0;
  double t = density;
  double A = 1;  // He(j-1, h), scaled
  double B = h;  // He(j, h), scaled
  double C = 1;  // He(j-1, k), scaled
  double D = k;  // He(j, k), scaled
  std::int16_t j = 1;
  std::int16_t nsmall = 0;
  int rescalings = 0;
  do {
    if (fabsl(Ext(t)) <= 1e-36L) {
      // The running factor is about to underflow: move a factor 1e36 from
      // the Hermite values (1e-18 each) into it.
      t = RoundToDouble(Ext(t) / 1e-36L);
      A = RoundToDouble(Ext(A) * 1e-18L);
      B = RoundToDouble(Ext(B) * 1e-18L);
      C = RoundToDouble(Ext(C) * 1e-18L);
      D = RoundToDouble(Ext(D) * 1e-18L);
      ++rescalings;
    }
    const double dterm = RoundToDouble((Ext(t) * A) * C);
    t = RoundToDouble((Ext(t) * r) / Ext(j));
    const double term = RoundToDouble((Ext(t) * A) * C);
    ++nsmall;
    if (fabsl(Ext(term)) > 1e-8L) {
      nsmall = 0;
    }
    S = RoundToDouble(Ext(S) + term);
    dS = RoundToDouble(Ext(dS) + dterm);
    // Hermite recurrence He(n+1, x) = x He(n, x) - n He(n-1, x), n = j.
    const double oldA = A;
    const double oldC = C;
    A = B;
    C = D;
    B = RoundToDouble(Ext(h) * A - Ext(j) * oldA);
    D = RoundToDouble(Ext(k) * C - Ext(j) * oldC);
    ++j;
  } while (nsmall < 2 || j < 6);
  if (trace != nullptr) {
    trace->terms = j - 1;
    trace->rescalings = rescalings;
  }
}

}  // namespace fenwold
