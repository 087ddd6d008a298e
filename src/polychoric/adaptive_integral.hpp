// SPDX-License-Identifier: MIT
// Global adaptive Gauss-Kronrod integration (7 and 15 points) of a smooth
// function over a list of adjoining intervals, for the careful cell
// probabilities: the interval of largest estimated error is bisected until
// the estimates sum to at most `tolerance` of the integral, or 160
// intervals are in use, so it always ends.  The nodes, weights and error estimate are
// QUADPACK's qk15 (Piessens, de Doncker-Kapenga, Ueberhuber and Kahaner,
// 1983); that estimate is very pessimistic for smooth integrands, where the
// error itself is at rounding once the estimate is below about 1e-10.
// The integrand is a callable double(double); it is called with points
// strictly inside the intervals.  Prints nothing, throws nothing.
#ifndef FENWOLD_POLYCHORIC_ADAPTIVE_INTEGRAL_HPP
#define FENWOLD_POLYCHORIC_ADAPTIVE_INTEGRAL_HPP

#include <cmath>

namespace fenwold::polychoric {

struct QuadratureInterval {
  double lo;
  double hi;
  double value;
  double error;
};

// Gauss-Kronrod 15-point nodes on [-1, 1] (positive half; nodes 1, 3, 5 and
// the centre are the 7-point Gauss nodes) and weights, from QUADPACK's qk15.
inline constexpr double kKronrodNodes[8] = {
    0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
    0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
    0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
    0.207784955007898467600689403773245, 0.000000000000000000000000000000000};
inline constexpr double kKronrodWeights[8] = {
    0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
    0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
    0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
    0.204432940075298892414161999234649, 0.209482141084727828012999174891714};
inline constexpr double kGaussWeights[4] = {
    0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
    0.381830050505118944950369775488975, 0.417959183673469387755102040816327};

template <typename Integrand>
QuadratureInterval KronrodStep(const Integrand& f, double lo, double hi) noexcept {
  const double centre = 0.5 * (lo + hi);
  const double half = 0.5 * (hi - lo);
  double values[15];
  values[7] = f(centre);
  for (int i = 0; i < 7; ++i) {
    const double offset = half * kKronrodNodes[i];
    values[i] = f(centre - offset);
    values[14 - i] = f(centre + offset);
  }
  double kronrod = kKronrodWeights[7] * values[7];
  double gauss = kGaussWeights[3] * values[7];
  for (int i = 0; i < 7; ++i) {
    const double pair = values[i] + values[14 - i];
    kronrod += kKronrodWeights[i] * pair;
    if (i % 2 == 1) {
      gauss += kGaussWeights[i / 2] * pair;
    }
  }
  const double mean = 0.5 * kronrod;
  double spread = kKronrodWeights[7] * std::fabs(values[7] - mean);
  for (int i = 0; i < 7; ++i) {
    spread += kKronrodWeights[i] * (std::fabs(values[i] - mean) + std::fabs(values[14 - i] - mean));
  }
  spread *= half;
  double error = std::fabs(kronrod - gauss) * half;
  if (spread != 0 && error != 0) {
    const double ratio = 200.0 * error / spread;
    error = ratio < 1 ? spread * ratio * std::sqrt(ratio) : spread;
  }
  return {lo, hi, kronrod * half, error};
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
