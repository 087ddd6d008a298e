// SPDX-License-Identifier: MIT
// Logarithms of normal probabilities and densities: see log_normal.hpp.
#include "acov/log_normal.hpp"

#include <cmath>

#include "acov/gaussian.hpp"

namespace fenwold::acov {

namespace {

// Below this z the series replaces Phi (Phi(-37) = 5.7e-300 is still a
// normal double, with the relative accuracy of gaussian.hpp).
constexpr double kSeriesBelow = -37.0;
// An interval thinner than this (half-width, and half-width times the
// centre's distance from 0) is taken by its Taylor series.
constexpr double kThin = 0.25;
// ... with its centre within this of 0; farther out the series of both
// tails keep a thin interval's digits (the width enters them exactly).
constexpr double kThinCentre = 38.0;

// log of 1 - 1/t^2 + 3/t^4 - 15/t^6 + ..., the asymptotic series of
// t Phi(-t) / phi(t), for t >= 37.
double LogMillsSeries(double t) noexcept {
  const double u = 1.0 / (t * t);
  double term = 1.0;
  double sum = 1.0;
  for (int m = 1; m <= 10; ++m) {
    term *= -(2.0 * m - 1.0) * u;
    sum += term;
  }
  return std::log(sum);
}

// log Phi(z) for z < -37 from the series.
double LogFarLowerTail(double z) noexcept {
  const double t = -z;
  return -0.5 * t * t - kLogSqrtTwoPi - std::log(t) + LogMillsSeries(t);
}

// log(Phi(c + h) - Phi(c - h)) for a thin interval: 2 h phi(c) times
// sum_m He_2m(c) h^2m / (2m + 1)!.
double LogThinInterval(double c, double h) noexcept {
  double previous = 1.0;  // He_(n-1)(c)
  double current = c;     // He_n(c)
  double power = 1.0;     // h^2m / (2m + 1)!
  double sum = 1.0;
  for (int m = 1; m <= 12; ++m) {
    // Two steps of He_(n+1) = c He_n - n He_(n-1), from n = 2m - 1.
    const double n = 2.0 * m - 1.0;
    const double even = c * current - n * previous;     // He_2m
    const double odd = c * even - (n + 1.0) * current;  // He_(2m+1)
    previous = even;
    current = odd;
    power *= h * h / ((2.0 * m) * (2.0 * m + 1.0));
    sum += even * power;
  }
  return std::log(2.0 * h) + LogDensity(c) + std::log(sum);
}

}  // namespace

double LogLowerTail(double z) noexcept {
  if (std::isnan(z)) {
    return z;
  }
  if (z > 0.0) {
    // The upper tail is at most 1/2: log1p keeps its digits.
    return std::log1p(-LowerTail(-z));
  }
  if (z >= kSeriesBelow) {
    return std::log(LowerTail(z));
  }
  if (z == -kInfinity) {
    return -kInfinity;
  }
  return LogFarLowerTail(z);
}

double LogNormalInterval(double lo, double hi, double width) noexcept {
  if (!(width > 0.0)) {
    return -kInfinity;
  }
  // Reflected so that the interval lies mostly below 0 (Phi(hi) - Phi(lo)
  // = Phi(-lo) - Phi(-hi)); an interval with both ends infinite stays.
  if (lo + hi > 0.0) {
    const double reflected = -lo;
    lo = -hi;
    hi = reflected;
  }
  if (lo == -kInfinity) {
    return LogLowerTail(hi);
  }
  // Both ends finite from here on (hi = +inf would have been reflected).
  const double h = 0.5 * width;
  const double c = 0.5 * (lo + hi);
  if (h <= kThin && h * std::fabs(c) <= kThin && std::fabs(c) <= kThinCentre) {
    return LogThinInterval(c, h);
  }
  if (hi > 0.0) {
    // Across 0: the two tails there add, no cancellation.
    return std::log(TailDifference(hi, lo));
  }
  // Both ends at or below 0 and the interval not thin: the larger tail is
  // Phi(hi), and Phi(lo) / Phi(hi) is at most about 0.8.
  if (lo >= kSeriesBelow) {
    const double upper = LowerTail(hi);
    return std::log(upper) + std::log1p(-LowerTail(lo) / upper);
  }
  double logRatio = 0.0;  // log Phi(lo) - log Phi(hi)
  if (hi >= kSeriesBelow) {
    logRatio = LogFarLowerTail(lo) - std::log(LowerTail(hi));
  } else {
    // Both from the series: -(lo^2 - hi^2) / 2 = width (lo + hi) / 2,
    // log(t_lo / t_hi) = log1p(width / t_hi), and the series' ratio from
    // their difference, term by term in u = 1 / t^2 with
    // u_lo^m - u_hi^m = u_lo (u_lo^(m-1) - u_hi^(m-1)) + u_hi^(m-1) du.
    const double tLo = -lo;
    const double tHi = -hi;
    const double uLo = 1.0 / (tLo * tLo);
    const double uHi = 1.0 / (tHi * tHi);
    const double du = -width * (tLo + tHi) * uLo * uHi;
    double powerDifference = du;  // u_lo^m - u_hi^m
    double powerHi = uHi;         // u_hi^m
    double coefficient = -1.0;    // (-1)^m (2m - 1)!!
    double difference = coefficient * powerDifference;
    double seriesHi = 1.0 + coefficient * powerHi;
    for (int m = 2; m <= 10; ++m) {
      powerDifference = uLo * powerDifference + powerHi * du;
      powerHi *= uHi;
      coefficient *= -(2.0 * m - 1.0);
      difference += coefficient * powerDifference;
      seriesHi += coefficient * powerHi;
    }
    logRatio = 0.5 * width * (lo + hi) - std::log1p(width / tHi) +
               std::log1p(difference / seriesHi);
  }
  // 1 - exp(logRatio) by expm1: a thin interval far out has logRatio near 0.
  return LogLowerTail(hi) + std::log(-std::expm1(logRatio));
}

Correlation::Correlation(double r) noexcept
    : r_(r),
      distance_(1.0 - std::fabs(r)),
      s_(std::sqrt(distance_ * (2.0 - distance_))),
      logNormaliser_(std::log(2.0 * 3.14159265358979323846 * s_)) {}

double Correlation::Standardised(double y, double x) const noexcept {
  if (std::isinf(y)) {
    return y;
  }
  // y - r x = (y - x) + d x for r >= 0, (y + x) - d x for r < 0.
  const double shifted = r_ >= 0.0 ? (y - x) + distance_ * x : (y + x) - distance_ * x;
  return shifted / s_;
}

double Correlation::LogBivariateDensity(double x, double y) const noexcept {
  if (std::isinf(x) || std::isinf(y)) {
    return -kInfinity;
  }
  // x^2 - 2 r x y + y^2 = (x - y)^2 + 2 d x y for r >= 0, and
  // (x + y)^2 - 2 d x y for r < 0; 1 - r^2 = d (2 - d).
  const double near = r_ >= 0.0 ? x - y : x + y;
  const double cross = 2.0 * distance_ * x * y;
  const double form = r_ >= 0.0 ? near * near + cross : near * near - cross;
  return -0.5 * form / (distance_ * (2.0 - distance_)) - logNormaliser_;
}

}  // namespace fenwold::acov
