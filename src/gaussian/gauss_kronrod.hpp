// SPDX-License-Identifier: MIT
// The 7-point Gauss-Legendre rule and its 15-point Kronrod extension on
// [-1, 1], and one step of it: read by the adaptive integrals of the
// bivariate normal (bivariate_normal.cpp), of the polychoric core's careful
// cells and of the asymptotic covariance's rectangles.
//
// Source: QUADPACK's qk15 (Piessens, de Doncker-Kapenga, Ueberhuber and
// Kahaner, QUADPACK, Springer 1983), its 33-digit decimals as published;
// each entry is the double nearest that decimal.  The positive half of the
// symmetric rule, largest node first: the Kronrod nodes 1, 3, 5 and the
// centre 7 are the Gauss nodes, with the Gauss weights in that order.
//
// Accuracy: each double is the one nearest the node or weight computed
// anew at 60 digits (the zeros of P7 and of the Stieltjes polynomial E8,
// the weights from the moment equations; tests/gaussian/data), and the rule
// integrates x^j on [-1, 1] for every j <= 22 (the Gauss rule j <= 13) to
// within 3e-16 (tests/gaussian).  (The published kNodes[4],
// 0.586087235467691130294144845693013, differs from the computed
// 0.586087235467691130294144838258730 beyond the 26th digit; both give the
// same double.)
#ifndef FENWOLD_GAUSSIAN_GAUSS_KRONROD_HPP
#define FENWOLD_GAUSSIAN_GAUSS_KRONROD_HPP

#include <cmath>

namespace fenwold::gaussian::kronrod15 {

inline constexpr double kNodes[8] = {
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

// One step on [lo, hi] of a callable double(double) f, called at the 15
// nodes (strictly inside the interval): the 15-point estimate of the
// integral, |K - G| (the difference of the two rules) and the spread of f
// about its mean, sum w_i |f_i - K / (hi - lo)|, each scaled to the
// interval.  The callers' error estimates are made from the last two.
struct Sums {
  double value;
  double difference;
  double spread;
};

template <typename Integrand>
Sums Step(const Integrand& f, double lo, double hi) noexcept {
  const double centre = 0.5 * (lo + hi);
  const double half = 0.5 * (hi - lo);
  double values[15];
  values[7] = f(centre);
  for (int i = 0; i < 7; ++i) {
    const double offset = half * kNodes[i];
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
  return {kronrod * half, std::fabs(kronrod - gauss) * half, spread * half};
}

// QUADPACK's error estimate from a step's difference and spread: the
// difference scaled down by (200 difference / spread)^1.5 of the spread,
// at most the spread.
inline double QuadpackError(const Sums& sums) noexcept {
  double error = sums.difference;
  if (sums.spread != 0 && error != 0) {
    const double ratio = 200.0 * error / sums.spread;
    error = ratio < 1 ? sums.spread * ratio * std::sqrt(ratio) : sums.spread;
  }
  return error;
}

}  // namespace fenwold::gaussian::kronrod15

#endif
