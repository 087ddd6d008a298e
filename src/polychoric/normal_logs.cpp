// SPDX-License-Identifier: MIT
// Logarithms of normal tail and interval probabilities (normal_logs.hpp).
#include "polychoric/normal_logs.hpp"

#include <cmath>

#include "polychoric/gaussian.hpp"

namespace fenwold::polychoric {
namespace {

// Below this z, Phi(z) comes from the asymptotic series: there the series
// has converged to rounding after eight terms and erfc is still accurate
// above it (gaussian.hpp: relative error below 4e-16 down to -37.5).
constexpr double kSeriesStart = -37.0;
// log 2.
constexpr double kLogTwo = 0.69314718055994530942;

// 1 - 1/t^2 + 3/t^4 - 15/t^6 + ..., t >= 30, to rounding (the terms
// fall below 1e-19 by the fourteenth at t = 30).
double MillsSeries(double t) noexcept {
  const double inverseSquare = 1.0 / (t * t);
  double term = 1.0;
  double sum = 1.0;
  for (int n = 1; n <= 20; ++n) {
    term *= -(2.0 * n - 1.0) * inverseSquare;
    sum += term;
    if (std::fabs(term) < 1e-19) {
      break;
    }
  }
  return sum;
}

bool Thin(double centre, double h) noexcept {
  return h <= 0.5 && h * (std::fabs(centre) + h) <= 0.25;
}

// log of the series sum_m He_2m(c) h^2m / (2m + 1)!, so that
// Phi(c + h) - Phi(c - h) = 2 h phi(c) exp(result).
double LogThinSeries(double c, double h) noexcept {
  // He_0 = 1, He_1 = c, He_{n+1} = c He_n - n He_{n-1}.
  double evenHermite = 1.0;  // He_2m
  double oddHermite = c;     // He_2m+1
  double power = 1.0;        // h^2m / (2m + 1)!
  const double square = h * h;
  double sum = 1.0;
  for (int m = 0; m < 40; ++m) {
    const double n = 2.0 * m;
    const double nextEven = c * oddHermite - (n + 1.0) * evenHermite;  // He_2m+2
    const double nextOdd = c * nextEven - (n + 2.0) * oddHermite;      // He_2m+3
    power *= square / ((n + 2.0) * (n + 3.0));
    const double term = nextEven * power;
    sum += term;
    evenHermite = nextEven;
    oddHermite = nextOdd;
    if (std::fabs(term) <= 1e-18 * std::fabs(sum)) {
      break;
    }
  }
  return std::log(sum);
}

// log(Phi(c + h) - Phi(c - h)) for a thin interval (Thin), from the Taylor
// series about its centre, with width = 2 h.
double LogThinInterval(double c, double h, double width) noexcept {
  return std::log(width) + LogDensity(c) + LogThinSeries(c, h);
}

// The lower far tail, hi < -kFarTail: Phi(hi) - Phi(lo) as phi(hi) times
// exp(logRest), every piece formed without the z^2 / 2 of either end.
IntervalLogs LowerFarTail(double lo, double hi, double width) noexcept {
  IntervalLogs parts{};
  parts.tail = -1;
  const double t = -hi;
  // log(Phi(hi) / phi(hi)) = log(G(t) / t), G the Mills series.
  const double logMills = std::log(MillsSeries(t)) - std::log(t);
  if (lo == kMinusInfinity) {
    parts.logRest = logMills;
    parts.lowerRatio = 0.0;
  } else {
    // log phi(lo) - log phi(hi) = -(lo^2 - hi^2) / 2 = width (lo + hi) / 2.
    const double densityStep = 0.5 * width * (lo + hi);
    const double h = 0.5 * width;
    const double centre = hi - h;
    if (Thin(centre, h)) {
      // log phi(centre) - log phi(hi) = h (centre + hi) / 2.
      parts.logRest = std::log(width) + 0.5 * h * (centre + hi) + LogThinSeries(centre, h);
    } else {
      // log Phi(lo) - log Phi(hi), t_lo = t + width.
      const double gap = densityStep - std::log1p(width / t) +
                         (std::log(MillsSeries(t + width)) - std::log(MillsSeries(t)));
      parts.logRest = logMills + LogOneMinusExp(gap);
    }
    const double lower = densityStep - parts.logRest;
    parts.lowerRatio = lower < -745.0 ? 0.0 : std::exp(lower);
  }
  parts.upperRatio = std::exp(-parts.logRest);
  parts.logValue = LogDensity(hi) + parts.logRest;
  return parts;
}

}  // namespace

double LogOneMinusExp(double x) noexcept {
  if (!(x < 0)) {
    return x == 0 ? kMinusInfinity : std::numeric_limits<double>::quiet_NaN();
  }
  // expm1 near 0, where 1 - exp(x) would lose digits; log1p beyond.
  return x > -kLogTwo ? std::log(-std::expm1(x)) : std::log1p(-std::exp(x));
}

double LogLowerTail(double z) noexcept {
  if (std::isnan(z)) {
    return z;
  }
  if (z == kMinusInfinity) {
    return kMinusInfinity;
  }
  if (z >= 0) {
    // Phi(z) = 1 - Phi(-z), Phi(-z) <= 1/2.
    return std::log1p(-LowerTail(-z));
  }
  if (z >= kSeriesStart) {
    return std::log(LowerTail(z));
  }
  const double t = -z;
  return (-0.5 * t * t - kLogSqrtTwoPi) - std::log(t) + std::log(MillsSeries(t));
}

double LogNormalInterval(double lo, double hi, double width) noexcept {
  if (std::isnan(lo) || std::isnan(hi) || std::isnan(width)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (!(width > 0) || !(lo < hi)) {
    return kMinusInfinity;
  }
  if (lo == kMinusInfinity) {
    return LogLowerTail(hi);
  }
  if (hi == -kMinusInfinity) {
    return LogLowerTail(-lo);
  }
  const double h = 0.5 * width;
  const double centre = lo + h;
  if (Thin(centre, h)) {
    // Thin: the series keeps the digits a difference of tails would lose.
    return LogThinInterval(centre, h, width);
  }
  if (hi <= 0) {
    const double upper = LogLowerTail(hi);
    return upper + LogOneMinusExp(LogLowerTail(lo) - upper);
  }
  if (lo >= 0) {
    const double upper = LogLowerTail(-lo);
    return upper + LogOneMinusExp(LogLowerTail(-hi) - upper);
  }
  // Across 0 the interval holds at least the mass next to 0 on its shorter
  // side, which is not small here (the interval is not thin).
  const double difference = TailDifference(hi, lo);
  return difference > 0 ? std::log(difference) : kMinusInfinity;
}

IntervalLogs NormalIntervalLogs(double lo, double hi, double width) noexcept {
  if (hi < -kFarTail) {
    return LowerFarTail(lo, hi, width);
  }
  if (lo > kFarTail) {
    // The mirror image: (lo, hi] is (-hi, -lo] reflected.
    IntervalLogs parts = LowerFarTail(-hi, -lo, width);
    parts.tail = 1;
    const double lower = parts.lowerRatio;
    parts.lowerRatio = parts.upperRatio;
    parts.upperRatio = lower;
    return parts;
  }
  IntervalLogs parts{};
  parts.tail = 0;
  parts.logValue = LogNormalInterval(lo, hi, width);
  parts.logRest = std::numeric_limits<double>::quiet_NaN();
  const auto ratio = [&](double z) {
    if (std::isinf(z)) {
      return 0.0;
    }
    const double value = LogDensity(z) - parts.logValue;
    return value < -745.0 ? 0.0 : std::exp(value);
  };
  parts.lowerRatio = ratio(lo);
  parts.upperRatio = ratio(hi);
  return parts;
}

}  // namespace fenwold::polychoric
