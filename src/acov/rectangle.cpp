// SPDX-License-Identifier: MIT
// Probabilities of rectangles under the bivariate normal: see rectangle.hpp.
#include "acov/rectangle.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "gaussian/gauss_kronrod.hpp"

namespace fenwold::acov {

namespace {

// How far f falls from its mode before a side's pieces stop.
constexpr double kFall = 70.0;
// The integral's tolerance (relative, on QUADPACK's error estimate, which
// is far larger than the error of a smooth integrand) and its budget.
constexpr double kTolerance = 1e-12;
constexpr std::size_t kMostIntervals = 400;
// The pieces laid out before the adaptive halving, at most.
constexpr std::size_t kMostPieces = kMostIntervals / 2;
// Newton steps on f' at most (each halves the bracket when it fails).
constexpr int kMostSteps = 200;

struct Evaluation {
  double value;      // f(x) = log phi(x) + log D(x)
  double slope;      // f'(x)
  double curvature;  // f''(x)
};

// f = log phi + log D of one cell's integrand over x.
class CellIntegrand {
 public:
  CellIntegrand(double y0, double y1, const Correlation& c) noexcept
      : y0_(y0), y1_(y1), width_((y1 - y0) / c.s()), c_(c), scale_(c.r() / c.s()) {}

  double Value(double x) const noexcept {
    return LogDensity(x) +
           LogNormalInterval(c_.Standardised(y0_, x), c_.Standardised(y1_, x), width_);
  }

  Evaluation At(double x) const noexcept {
    const double z0 = c_.Standardised(y0_, x);
    const double z1 = c_.Standardised(y1_, x);
    const double logD = LogNormalInterval(z0, z1, width_);
    // lambda = phi(z) / D; 0 at an infinite end, as z lambda is.
    const double lambda0 = std::isinf(z0) ? 0.0 : std::exp(LogDensity(z0) - logD);
    const double lambda1 = std::isinf(z1) ? 0.0 : std::exp(LogDensity(z1) - logD);
    const double zLambda0 = std::isinf(z0) ? 0.0 : z0 * lambda0;
    const double zLambda1 = std::isinf(z1) ? 0.0 : z1 * lambda1;
    const double difference = lambda0 - lambda1;
    return {LogDensity(x) + logD, -x + scale_ * difference,
            -1.0 + scale_ * scale_ * (zLambda0 - zLambda1 - difference * difference)};
  }

 private:
  double y0_;
  double y1_;
  double width_;
  const Correlation& c_;
  double scale_;  // r / s = -dz/dx
};

struct Interval {
  double lo;
  double hi;
  double value;
  double error;
};

// One Gauss-Kronrod step of exp(f - reference) on [lo, hi].
Interval KronrodStep(const CellIntegrand& f, double reference, double lo, double hi) noexcept {
  const gaussian::kronrod15::Sums sums = gaussian::kronrod15::Step(
      [&f, reference](double x) { return std::exp(f.Value(x) - reference); }, lo, hi);
  // The difference of the two rules: far larger than the error of the
  // 15-point rule on a smooth piece (QUADPACK's sharper estimate, which
  // scales it down, proved too hopeful on the steps of D).
  return {lo, hi, sums.value, sums.difference};
}

// The interior root of f' in (lo, hi), where f'(lo) > 0 > f'(hi), by
// Newton steps kept inside the bracket.
double ModeInside(const CellIntegrand& f, double lo, double hi) noexcept {
  double x = 0.5 * (lo + hi);
  for (int step = 0; step < kMostSteps; ++step) {
    const Evaluation e = f.At(x);
    if (e.slope > 0.0) {
      lo = x;
    } else if (e.slope < 0.0) {
      hi = x;
    } else {
      return x;
    }
    double next = x - e.slope / e.curvature;
    if (!(next > lo && next < hi)) {
      next = 0.5 * (lo + hi);
    }
    const double tolerance = 1e-12 * (1.0 + std::fabs(x));
    if (std::fabs(next - x) <= tolerance || hi - lo <= tolerance) {
      return next;
    }
    x = next;
  }
  return x;
}

// The mode of the concave f on [x0, x1] (an end where f rises towards it).
double Mode(const CellIntegrand& f, double x0, double x1) noexcept {
  // A finite end where f falls inwards is the mode.
  if (std::isfinite(x0) && f.At(x0).slope <= 0.0) {
    return x0;
  }
  if (std::isfinite(x1) && f.At(x1).slope >= 0.0) {
    return x1;
  }
  // Finite points of a bracket: an infinite end is replaced by a point
  // where f' has the sign it has there, found in steps of 1, 2, 4, ...
  double lo = x0;
  double hi = x1;
  if (std::isinf(lo)) {
    const double start = std::isfinite(hi) ? std::min(hi, 0.0) : 0.0;
    double step = 1.0;
    lo = start - step;
    while (f.At(lo).slope <= 0.0 && step < 1e300) {
      hi = lo;
      step *= 2.0;
      lo = start - step;
    }
  }
  if (std::isinf(hi)) {
    const double start = std::max(lo, 0.0);
    double step = 1.0;
    hi = start + step;
    while (f.At(hi).slope >= 0.0 && step < 1e300) {
      lo = hi;
      step *= 2.0;
      hi = start + step;
    }
  }
  return ModeInside(f, lo, hi);
}

// Adds to `pieces` the pieces from the mode out to `end` (either side).
void AddSide(const CellIntegrand& f, double mode, double peak, double width, double end,
             Interval* pieces, std::size_t& count) noexcept {
  if (end == mode) {
    return;
  }
  const double direction = end > mode ? 1.0 : -1.0;
  double from = mode;
  double reach = width;
  for (int piece = 0; piece < 64 && count < kMostPieces; ++piece) {
    double to = mode + direction * reach;
    const bool last = direction > 0 ? to >= end : to <= end;
    if (last) {
      to = end;
    }
    pieces[count++] = {std::min(from, to), std::max(from, to), 0.0, 0.0};
    if (last || f.Value(to) < peak - kFall) {
      return;
    }
    from = to;
    reach *= 2.0;
  }
}

}  // namespace

double LogConditionalInterval(double x, double y0, double y1, const Correlation& c) noexcept {
  if (!(y1 > y0)) {
    return -kInfinity;
  }
  return LogNormalInterval(c.Standardised(y0, x), c.Standardised(y1, x), (y1 - y0) / c.s());
}

double LogRectangle(double x0, double x1, double y0, double y1, const Correlation& c) noexcept {
  if (!(x1 > x0) || !(y1 > y0)) {
    return -kInfinity;
  }
  if (c.r() == 0.0) {
    return LogNormalInterval(x0, x1, x1 - x0) + LogNormalInterval(y0, y1, y1 - y0);
  }
  const CellIntegrand f(y0, y1, c);
  const double mode = Mode(f, x0, x1);
  const Evaluation top = f.At(mode);
  const double peak = top.value;
  double width = 1.0 / std::max(std::sqrt(std::max(-top.curvature, 0.0)), std::fabs(top.slope));
  if (!(width > 0.0) || !std::isfinite(width)) {
    width = 1.0;
  }

  Interval intervals[kMostIntervals];
  std::size_t count = 0;
  AddSide(f, mode, peak, width, x0, intervals, count);
  AddSide(f, mode, peak, width, x1, intervals, count);
  // The edges of D, where r x crosses y0 or y1, are steps of width s / |r|:
  // the pieces are cut at each edge and at 1, 2, 4, ... times that width
  // on either side of it, so that no piece holds a step much narrower than
  // itself.
  double left = mode;
  double right = mode;
  for (std::size_t i = 0; i < count; ++i) {
    left = std::min(left, intervals[i].lo);
    right = std::max(right, intervals[i].hi);
  }
  const double stepWidth = c.s() / std::fabs(c.r());
  for (const double y : {y0, y1}) {
    const double edge = y / c.r();
    if (!std::isfinite(edge) || edge < left - stepWidth || edge > right + stepWidth) {
      continue;
    }
    // At the edge, then 1, 2, 4, ... step widths away (64 doublings cover
    // any range from the smallest s there is).
    double distance = 0.0;
    for (int doubling = 0; doubling <= 64 && distance <= right - left; ++doubling) {
      distance = doubling == 0 ? 0.0 : std::ldexp(stepWidth, doubling - 1);
      for (const double cut : {edge - distance, edge + distance}) {
        for (std::size_t i = 0; i < count && count < kMostPieces; ++i) {
          if (cut > intervals[i].lo && cut < intervals[i].hi) {
            intervals[count++] = {cut, intervals[i].hi, 0.0, 0.0};
            intervals[i].hi = cut;
            break;
          }
        }
      }
    }
  }
  double total = 0.0;
  double error = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    intervals[i] = KronrodStep(f, peak, intervals[i].lo, intervals[i].hi);
    total += intervals[i].value;
    error += intervals[i].error;
  }
  // Globally adaptive: the interval of largest estimated error is halved.
  while (error > kTolerance * total && count < kMostIntervals) {
    std::size_t worst = 0;
    for (std::size_t i = 1; i < count; ++i) {
      if (intervals[i].error > intervals[worst].error) {
        worst = i;
      }
    }
    const Interval old = intervals[worst];
    const double middle = 0.5 * (old.lo + old.hi);
    if (!(middle > old.lo && middle < old.hi)) {
      break;  // down to adjacent doubles: nothing left to split
    }
    intervals[worst] = KronrodStep(f, peak, old.lo, middle);
    intervals[count] = KronrodStep(f, peak, middle, old.hi);
    total += intervals[worst].value + intervals[count].value - old.value;
    error += intervals[worst].error + intervals[count].error - old.error;
    ++count;
  }
  // The sums are kept afresh once at the end, free of the running
  // differences' rounding.
  total = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    total += intervals[i].value;
  }
  return peak + std::log(total);
}

}  // namespace fenwold::acov
