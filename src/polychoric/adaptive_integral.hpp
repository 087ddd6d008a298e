// SPDX-License-Identifier: MIT
// Global adaptive Gauss-Kronrod integration (7 and 15 points) of a smooth
// function over a list of adjoining intervals, for the careful cell
// probabilities: the interval of largest estimated error is bisected until
// the estimates sum to at most `tolerance` of the integral, or 160
// intervals are in use, so it always ends.  The nodes, weights and error
// estimate are QUADPACK's qk15 (Piessens, de Doncker-Kapenga, Ueberhuber
// and Kahaner, 1983; gaussian/gauss_kronrod.hpp); that estimate is very pessimistic for smooth
// integrands, where the error itself is at rounding once the estimate is below about 1e-10. The
// integrand is a callable double(double); it is called with points strictly inside the intervals.
// Prints nothing, throws nothing.
#ifndef FENWOLD_POLYCHORIC_ADAPTIVE_INTEGRAL_HPP
#define FENWOLD_POLYCHORIC_ADAPTIVE_INTEGRAL_HPP

#include <cmath>

#include "gaussian/gauss_kronrod.hpp"

namespace fenwold::polychoric {

struct QuadratureInterval {
  double lo;
  double hi;
  double value;
  double error;
};

// One step of QUADPACK's qk15 rule with its error estimate.
template <typename Integrand>
QuadratureInterval KronrodStep(const Integrand& f, double lo, double hi) noexcept {
  const gaussian::kronrod15::Sums sums = gaussian::kronrod15::Step(f, lo, hi);
  return {lo, hi, sums.value, gaussian::kronrod15::QuadpackError(sums)};
}

// The integral of f over [breaks[0], breaks[count - 1]], the pieces between
// consecutive breaks integrated first (at most 160 of them are kept).
template <typename Integrand>
double AdaptiveIntegral(const Integrand& f, const double* breaks, int count,
                        double tolerance) noexcept {
  constexpr int kMaxIntervals = 160;
  QuadratureInterval intervals[kMaxIntervals];
  int used = 0;
  for (int i = 0; i + 1 < count && used < kMaxIntervals; ++i) {
    if (breaks[i] < breaks[i + 1]) {
      intervals[used++] = KronrodStep(f, breaks[i], breaks[i + 1]);
    }
  }
  for (;;) {
    double total = 0;
    double error = 0;
    int worst = 0;
    for (int i = 0; i < used; ++i) {
      total += intervals[i].value;
      error += intervals[i].error;
      if (intervals[i].error > intervals[worst].error) {
        worst = i;
      }
    }
    if (used == 0 || error <= tolerance * std::fabs(total) || used == kMaxIntervals) {
      return total;
    }
    const QuadratureInterval split = intervals[worst];
    const double middle = 0.5 * (split.lo + split.hi);
    if (!(split.lo < middle && middle < split.hi)) {
      // No double between its ends: it cannot be refined.
      return total;
    }
    intervals[worst] = KronrodStep(f, split.lo, middle);
    intervals[used++] = KronrodStep(f, middle, split.hi);
  }
}

}  // namespace fenwold::polychoric

#endif
