// SPDX-License-Identifier: MIT
// Careful rectangle probabilities of the bivariate normal (see
// cell_probability.hpp for the method, accuracy and faults).
#include "polychoric/cell_probability.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "polychoric/adaptive_integral.hpp"
#include "polychoric/normal_logs.hpp"

namespace fenwold::polychoric {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kLogTwoPi = 1.8378770664093454836;
// The integrand is followed out to where it has fallen by this much
// (exp(-46) = 1e-20 of its peak, well below the tolerance).
constexpr double kTailDrop = 46.0;
// The adaptive integration stops when QUADPACK's (pessimistic) error
// estimate is below this fraction of the integral.
constexpr double kTolerance = 1e-12;
// Break points of the integral at the most: the pieces out from the mode
// and those about the two shoulders of D.
constexpr int kMaximumBreaks = 160;

double Clamp(double v, double lo, double hi) noexcept { return v < lo ? lo : v > hi ? hi : v; }

// f = log phi(x) + log D(x) seen from the x axis, for the mode: f' and f''.
class Strip {
 public:
  Strip(double y1, double y2, const Correlation& c) noexcept
      : y1_(y1), y2_(y2), width_((y2 - y1) / c.s), c_(c) {}

  void Derivatives(double x, double& first, double& second) const noexcept {
    const double zlo = Standardised(y1_, x, c_);
    const double zhi = Standardised(y2_, x, c_);
    const IntervalLogs d = NormalIntervalLogs(zlo, zhi, width_);
    // D' = (r/s) (phi(zlo) - phi(zhi)), D'' = (r/s)^2 (zlo phi(zlo) - zhi phi(zhi)).
    const double slope = c_.rOverS * (d.lowerRatio - d.upperRatio);
    const double lowerMoment = std::isinf(zlo) ? 0.0 : zlo * d.lowerRatio;
    const double upperMoment = std::isinf(zhi) ? 0.0 : zhi * d.upperRatio;
    const double curvature = c_.rOverS * c_.rOverS * (lowerMoment - upperMoment);
    first = -x + slope;
    second = -1.0 + curvature - slope * slope;
    if (!(second < 0)) {
      second = -1.0;  // (f'' <= -1 in exact arithmetic)
    }
  }

 private:
  double y1_;
  double y2_;
  double width_;
  Correlation c_;
};

// A start for the mode: the x of the rectangle's point of highest density
// (least x^2 - 2 r x y + y^2), from its inside or its four edges.
double ModeStart(double x1, double x2, double y1, double y2, const Correlation& c) noexcept {
  if (x1 < 0 && 0 < x2 && y1 < 0 && 0 < y2) {
    return 0.0;
  }
  double best = kInfinity;
  double bestX = std::isfinite(x1) ? x1 : x2;
  const auto consider = [&](double x, double y) {
    // (x - y)^2 + 2 delta x y: no cancellation as r approaches 1.
    const double q = (x - y) * (x - y) + 2.0 * c.delta * x * y;
    if (q < best) {
      best = q;
      bestX = x;
    }
  };
  for (const double x : {x1, x2}) {
    if (std::isfinite(x)) {
      consider(x, Clamp(c.r * x, y1, y2));
    }
  }
  for (const double y : {y1, y2}) {
    if (std::isfinite(y)) {
      consider(Clamp(c.r * y, x1, x2), y);
    }
  }
  return bestX;
}

// The maximum of the concave f on [x1, x2], with f' (not 0 at an edge)
// and f'' there.
struct Mode {
  double x;
  double first;
  double second;
};

Mode FindMode(const Strip& strip, double x1, double x2, double start) noexcept {
  double lo = x1;
  double hi = x2;
  double x = start;
  double first = 0;
  double second = -1;
  for (int iteration = 0; iteration < 200; ++iteration) {
    strip.Derivatives(x, first, second);
    if (first > 0) {
      lo = x;
    } else if (first < 0) {
      hi = x;
    } else {
      break;
    }
    const double step = -first / second;
    const double sigma = 1.0 / std::sqrt(-second);
    if (std::fabs(step) <= 1e-3 * sigma) {
      break;
    }
    double next = x + step;
    if (!(next > lo && next < hi)) {
      // Past an end of the bracket: the end itself when it is the
      // rectangle's edge (a mode on the edge), else the middle.
      if (next >= x2 && hi == x2 && x != x2) {
        next = x2;
      } else if (next <= x1 && lo == x1 && x != x1) {
        next = x1;
      } else {
        next = 0.5 * (lo + hi);
      }
      if (!std::isfinite(next) || !(next >= lo && next <= hi) || next == x) {
        break;
      }
    }
    if (next == x2 || next == x1) {
      double firstEnd = 0;
      double secondEnd = 0;
      strip.Derivatives(next, firstEnd, secondEnd);
      const bool modeAtEnd = next == x2 ? firstEnd >= 0 : firstEnd <= 0;
      if (modeAtEnd) {
        return {next, firstEnd, secondEnd};
      }
      if (next == x2) {
        hi = x2;
      } else {
        lo = x1;
      }
      next = 0.5 * (lo + hi);
      if (!(next > lo && next < hi)) {
        break;
      }
    }
    x = next;
  }
  return {x, first, second};
}

}  // namespace

Correlation CorrelationFromDelta(double delta) noexcept {
  Correlation c{};
  c.delta = delta;
  c.r = 1.0 - delta;
  c.s = std::sqrt(delta * (2.0 - delta));
  c.tau = std::sqrt(delta / (2.0 - delta));
  c.rOverS = c.r / c.s;
  return c;
}

double Standardised(double y, double x, const Correlation& c) noexcept {
  if (std::isinf(y)) {
    return y;
  }
  return ((y - x) + c.delta * x) / c.s;
}

double LogConditionalInterval(double x, double y1, double y2, const Correlation& c) noexcept {
  return LogNormalInterval(Standardised(y1, x, c), Standardised(y2, x, c), (y2 - y1) / c.s);
}

double CellFrame::Excess(double dx, double dy) const noexcept {
  // Q / (2 s^2) = (x - y)^2 / (2 s^2) + x y / (1 + r): the change of each
  // term from its differences, with no large term subtracted.
  const double e = dx - dy;
  const double square = c_.delta * (2.0 - c_.delta);
  const double first = e * (e + 2.0 * (x0_ - y0_)) / (2.0 * square);
  const double second = (dx * (y0_ + dy) + x0_ * dy) / (2.0 - c_.delta);
  return first + second;
}

double CellFrame::RowEdgeAt(double dx) const noexcept {
  const double shift = c_.rOverS * dx;
  const IntervalLogs d = NormalIntervalLogs(zlo0_ - shift, zhi0_ - shift, width_);
  // phi(x) phi((y - r x) / s) = s phi2(x, y).
  if (d.tail < 0) {
    return logS_ - Excess(dx, y2_ - y0_) + d.logRest;
  }
  if (d.tail > 0) {
    return logS_ - Excess(dx, y1_ - y0_) + d.logRest;
  }
  return LogDensity(x0_ + dx) + d.logValue - reference_;
}

double CellFrame::RowEdge(double t) const noexcept { return RowEdgeAt(t - x0_); }

double CellFrame::ColumnEdge(double t) const noexcept {
  const IntervalLogs d = NormalIntervalLogs(Standardised(x1_, t, c_), Standardised(x2_, t, c_),
                                            (x2_ - x1_) / c_.s);
  if (d.tail < 0) {
    return logS_ - Excess(x2_ - x0_, t - y0_) + d.logRest;
  }
  if (d.tail > 0) {
    return logS_ - Excess(x1_ - x0_, t - y0_) + d.logRest;
  }
  return LogDensity(t) + d.logValue - reference_;
}

double CellFrame::Corner(double x, double y) const noexcept { return -Excess(x - x0_, y - y0_); }

CellFrame::CellFrame(double x1, double x2, double y1, double y2, const Correlation& c) noexcept
    : x1_(x1), x2_(x2), y1_(y1), y2_(y2), c_(c), logS_(std::log(c.s)), width_((y2 - y1) / c.s) {
  const Strip strip(y1, y2, c);
  const Mode mode = FindMode(strip, x1, x2, ModeStart(x1, x2, y1, y2, c));
  x0_ = mode.x;
  zlo0_ = Standardised(y1, x0_, c);
  zhi0_ = Standardised(y2, x0_, c);
  // The reference: the end of the column interval that dominates at the
  // mode (a far tail), or the conditional mean kept inside it.
  const IntervalLogs atMode = NormalIntervalLogs(zlo0_, zhi0_, width_);
  y0_ = atMode.tail < 0 ? y2 : atMode.tail > 0 ? y1 : Clamp(c.r * x0_, y1, y2);
  const double square = c.delta * (2.0 - c.delta);
  reference_ = -((x0_ - y0_) * (x0_ - y0_) / (2.0 * square) + x0_ * y0_ / (2.0 - c.delta)) -
               kLogTwoPi - logS_;
  const double peak = RowEdgeAt(0.0);
  const auto g = [&](double offset) {
    const double value = RowEdgeAt(offset) - peak;
    return value < -745.0 ? 0.0 : std::exp(value);
  };
  // The scale of the peak: its width from the curvature, or, at an edge
  // where f still climbs steeply, the distance over which it falls by 1
  // (f'' there can lose its digits to cancellation, f' cannot).
  const double sigma = 1.0 / (std::sqrt(-mode.second) + std::fabs(mode.first));
  // Offsets to the two edges (infinite edges: far enough for kTailDrop,
  // as f'' <= -1 makes f fall by at least offset^2 / 2 past the mode).
  const double reach = 2.0 * std::sqrt(2.0 * kTailDrop) + 1.0;
  const double right = std::isinf(x2) ? reach : x2 - x0_;
  const double left = std::isinf(x1) ? -reach : x1 - x0_;
  // Break points out from the mode at 0, sigma, 2 sigma, 4 sigma, ...,
  // on each side, until the integrand has fallen by kTailDrop.
  double breaks[64] = {};
  int count = 0;
  double rightBreaks[32] = {};
  int rightCount = 0;
  for (const double end : {left, right}) {
    double* out = end < 0 ? breaks : rightBreaks;
    int& n = end < 0 ? count : rightCount;
    n = 0;
    if (end == 0) {
      continue;
    }
    const double direction = end > 0 ? 1.0 : -1.0;
    for (int k = 0; n < 31; ++k) {
      const double offset = std::ldexp(sigma, k);
      if (offset >= std::fabs(end)) {
        out[n++] = end;
        break;
      }
      out[n++] = direction * offset;
      if (RowEdgeAt(direction * offset) - peak < -kTailDrop) {
        break;
      }
    }
  }
  // One list from the left end through 0 to the right end.
  for (int i = 0, j = count - 1; i < j; ++i, --j) {
    const double swap = breaks[i];
    breaks[i] = breaks[j];
    breaks[j] = swap;
  }
  breaks[count++] = 0.0;
  for (int i = 0; i < rightCount; ++i) {
    breaks[count++] = rightBreaks[i];
  }
  // D(x) falls over a width s / |r| about x = y / r for each finite end y
  // of the column interval: where that width is small beside the strip,
  // points about each such shoulder (at the shoulder and at 1/4, 1/2, 1,
  // 2, 4, ... widths on either side), for no Gauss-Kronrod node of a piece
  // may miss a shoulder it spans (the rule's estimate would not see it).
  const double lo = breaks[0];
  const double hi = breaks[count - 1];
  const double shoulderWidth = c.r != 0 ? c.s / std::fabs(c.r)
                                        : std::numeric_limits<double>::infinity();
  double points[kMaximumBreaks] = {};
  int pointCount = 0;
  for (int k = 0; k < count; ++k) {
    points[pointCount++] = breaks[k];
  }
  if (shoulderWidth < 0.125 * (hi - lo)) {
    for (const double y : {y1, y2}) {
      if (!std::isfinite(y)) {
        continue;
      }
      const double centre = y / c.r - x0_;
      if (centre > lo && centre < hi && pointCount < kMaximumBreaks) {
        points[pointCount++] = centre;
      }
      for (int k = -2; pointCount + 2 <= kMaximumBreaks; ++k) {
        const double offset = std::ldexp(shoulderWidth, k);
        if (offset > hi - lo) {
          break;
        }
        for (const double point : {centre - offset, centre + offset}) {
          if (point > lo && point < hi) {
            points[pointCount++] = point;
          }
        }
      }
    }
    std::sort(points, points + pointCount);
    pointCount = static_cast<int>(std::unique(points, points + pointCount) - points);
  }
  const double integral = AdaptiveIntegral(g, points, pointCount, kTolerance);
  relative_ = integral > 0 ? peak + std::log(integral) : -kInfinity;
}

namespace {

// q(x, y) = (x - y)^2 / (2 s^2) + x y / (1 + r), phi2 = exp(-q) / (2 pi s).
double Exponent(double x, double y, const Correlation& c) noexcept {
  const double d = x - y;
  return d * d / (2.0 * c.delta * (2.0 - c.delta)) + x * y / (2.0 - c.delta);
}

// q(x, y2) - q(x, y1) from y2 - y1 (q is symmetric in x and y).
double ExponentStep(double x, double y1, double y2, const Correlation& c) noexcept {
  const double step = y2 - y1;
  return step * ((y2 + y1) - 2.0 * x) / (2.0 * c.delta * (2.0 - c.delta)) +
         step * x / (2.0 - c.delta);
}

// e^-a (e^-b - 1) for a >= 0 and sum = a + b >= 0 (both exponentials at
// most 1), with b and sum each formed by the caller from coordinate
// differences: by expm1 where b is small (the difference keeps its
// digits), else as the difference of the two (it cannot overflow, and
// nothing cancels).
double ScaledExpm1(double a, double b, double sum) noexcept {
  if (std::fabs(b) < 1.0) {
    return std::exp(-a) * std::expm1(-b);
  }
  return std::exp(-sum) - std::exp(-a);
}

// q(x2, y2) - q(x1, y1) from the differences of the coordinates.
double ExponentChange(double x1, double y1, double x2, double y2, const Correlation& c) noexcept {
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  const double e = dx - dy;  // (x2 - y2) - (x1 - y1)
  return e * ((x2 - y2) + (x1 - y1)) / (2.0 * c.delta * (2.0 - c.delta)) +
         (dx * y2 + x1 * dy) / (2.0 - c.delta);
}

// w(x, y) = d log phi2 / dr = (r s^2 + x y delta^2 - r (x - y)^2) / s^4.
double Weight(double x, double y, const Correlation& c) noexcept {
  const double square = c.delta * (2.0 - c.delta);
  const double d = x - y;
  return (c.r * square + x * y * c.delta * c.delta - c.r * d * d) / (square * square);
}

// w(x, y2) - w(x, y1).
double WeightStep(double x, double y1, double y2, const Correlation& c) noexcept {
  const double square = c.delta * (2.0 - c.delta);
  const double step = y2 - y1;
  return step * (x * c.delta * c.delta - c.r * ((y2 + y1) - 2.0 * x)) / (square * square);
}

}  // namespace

CornerSums SignedCornerSums(double x1, double x2, double y1, double y2,
                            const Correlation& c) noexcept {
  CornerSums sums{};
  const bool lowX = std::isfinite(x1);
  const bool highX = std::isfinite(x2);
  const bool lowY = std::isfinite(y1);
  const bool highY = std::isfinite(y2);
  // The densest finite corner (least q).
  double best = kInfinity;
  for (int k = 0; k < 4; ++k) {
    const bool upperX = (k & 1) != 0;
    const bool upperY = (k & 2) != 0;
    if (!(upperX ? highX : lowX) || !(upperY ? highY : lowY)) {
      continue;
    }
    const double q = Exponent(upperX ? x2 : x1, upperY ? y2 : y1, c);
    if (q < best) {
      best = q;
      sums.baseUpperX = upperX;
      sums.baseUpperY = upperY;
    }
  }
  const double xb = sums.baseUpperX ? x2 : x1;
  const double yb = sums.baseUpperY ? y2 : y1;
  const bool otherX = sums.baseUpperX ? lowX : highX;
  const bool otherY = sums.baseUpperY ? lowY : highY;
  const double xo = sums.baseUpperX ? x1 : x2;
  const double yo = sums.baseUpperY ? y1 : y2;
  // The base's sign: + at (x2, y2) and (x1, y1).
  const double sign = sums.baseUpperX == sums.baseUpperY ? 1.0 : -1.0;
  const double wb = Weight(xb, yb, c);
  if (!otherX && !otherY) {
    sums.first = sign;
    sums.second = sign * wb;
    return sums;
  }
  const double square = c.delta * (2.0 - c.delta);
  if (otherX && !otherY) {
    const double dq = ExponentStep(yb, xb, xo, c);
    const double ex = std::exp(-dq);
    sums.first = -sign * std::expm1(-dq);
    sums.second = sign * (-wb * std::expm1(-dq) - ex * WeightStep(yb, xb, xo, c));
    return sums;
  }
  if (!otherX && otherY) {
    const double dq = ExponentStep(xb, yb, yo, c);
    const double ey = std::exp(-dq);
    sums.first = -sign * std::expm1(-dq);
    sums.second = sign * (-wb * std::expm1(-dq) - ey * WeightStep(xb, yb, yo, c));
    return sums;
  }
  const double dx = xo - xb;
  const double dy = yo - yb;
  const double dqx = ExponentStep(yb, xb, xo, c);
  const double dqy = ExponentStep(xb, yb, yo, c);
  const double dqc = -c.r * dx * dy / square;
  // Every exponent here is at least 0 (the base is the densest corner):
  // dq_x, dq_y and dq_xy = dq_x + dq_y + dq_c, each formed from the
  // coordinates (dq_xy too: as a sum of the other three it would keep
  // their rounding, large as r approaches 1); dq_c alone may be of
  // either sign.
  const double dqxy = ExponentChange(xb, yb, xo, yo, c);
  const double exy = std::exp(-dqxy);
  // 1 - e_x - e_y + e_xy = (e_x - 1)(e_y - 1) + e_x e_y (e_c - 1).
  const double bracket = std::expm1(-dqx) * std::expm1(-dqy) + ScaledExpm1(dqx + dqy, dqc, dqxy);
  const double wx = WeightStep(yb, xb, xo, c);
  const double wy = WeightStep(xb, yb, yo, c);
  const double wc = (c.delta * c.delta + 2.0 * c.r) * dx * dy / (square * square);
  sums.first = sign * bracket;
  // w_xy e_xy - w_x e_x - w_y e_y + w_b with w_x = w_b + wx and so on:
  // e_x (e^-(dq_y + dq_c) - 1) is e_xy - e_x, dq_y + dq_c the step in y at
  // x = xo.
  sums.second = sign * (wb * bracket + wx * ScaledExpm1(dqx, ExponentStep(xo, yb, yo, c), dqxy) +
                        wy * ScaledExpm1(dqy, ExponentStep(yo, xb, xo, c), dqxy) + exy * wc);
  return sums;
}

EdgeSums SignedEdgeSums(double t, double lo, double hi, const Correlation& c) noexcept {
  EdgeSums sums{};
  const double factorLo = std::isinf(lo) ? 0.0 : (t - lo) + c.delta * lo;
  const double factorHi = std::isinf(hi) ? 0.0 : (t - hi) + c.delta * hi;
  if (std::isinf(hi)) {
    sums.baseUpper = false;
    sums.difference = 1.0;
    sums.moment = -factorLo;
    return sums;
  }
  if (std::isinf(lo)) {
    sums.baseUpper = true;
    sums.difference = -1.0;
    sums.moment = factorHi;
    return sums;
  }
  const double step = ExponentStep(t, lo, hi, c);  // q(t, hi) - q(t, lo)
  const double spread = c.r * (hi - lo);
  if (step >= 0) {
    // lo denser: e = exp(-step) for hi.
    sums.baseUpper = false;
    const double m = std::expm1(-step);
    sums.difference = -m;
    sums.moment = factorHi * m - spread;
  } else {
    sums.baseUpper = true;
    const double m = std::expm1(step);
    sums.difference = m;
    sums.moment = -factorLo * m - spread;
  }
  return sums;
}

double LogRectangleProbability(double x1, double x2, double y1, double y2,
                               const Correlation& c) noexcept {
  return CellFrame(x1, x2, y1, y2, c).LogProbability();
}

}  // namespace fenwold::polychoric
