// SPDX-License-Identifier: MIT
// EstimateExact: the tetrachoric coefficient of a fourfold table by the
// exact method, its delta-method standard error and the thresholds.
//
// Method.
// 1. Limits and zero marginals are decided on the counts as given: a
//    zero marginal has no coefficient; one empty cell or an empty diagonal
//    is a limit; the sign of n00 n11 - n01 n10 is exact (error-free
//    products, exact_arithmetic.hpp), so that ad = bc gives exactly 0.
// 2. The table is brought to its canonical reflection: rows swapped when
//    ad < bc (the coefficient changes sign), then n00 <= n11 and
//    n01 <= n10 (a reflection across either diagonal keeps it).  All eight
//    reflections of a table share the canonical one, which is all the
//    computation sees, so they give +-r bit for bit by construction.
// 3. With the canonical table's thresholds h, k, r = cos(psi) >= 0 and
//    tau = tan(psi / 2) in (0, 1), the root solves the equation in the
//    half-angle integrand F of gaussian/bivariate_normal.hpp, in whichever
//    of its two equivalent forms has the smaller right-hand side:
//        int_tau^1 F = (n00 n11 - n01 n10) / N^2    (off the limit r = 0),
//        int_0^tau F = n01 / N                       (off the limit r = 1),
//    both exact in the counts (the marginal terms cancel analytically);
//    both sides are positive sums, so the probability that decides the
//    root is computed with relative accuracy however small the cells and
//    marginals are.  Solving on the smaller side is solving on at most the
//    table's smallest cell.
// 4. Halley steps in tau on log(I / target), from Bonett and Price's
//    approximation, kept inside the bracket that each evaluation narrows,
//    with a bisection when a step leaves it; stopped when a step is below
//    1e-15 of tau, after a Halley step below 1e-6 of the scale (its error
//    is cubic), or after 100 steps.  Each step integrates only between
//    the old and the new tau and adds or takes that away (recomputing the
//    whole integral when it would take away more than half of it).
// 5. The standard error: the delta method on the four cell proportions,
//    written as sum_{i<j} p_i p_j (g_i - g_j)^2, whose differences are
//    normal tail probabilities (or their differences) computed without
//    cancellation, and with sqrt(1 - r^2) and 1 - r taken from tau.
// Near r = 1 the thresholds' difference h - k is of the order of tau while
// the terms it meets ((h - k) / tau in the integrand, (k - h) + (1 - r) h
// in the standard error) are of order 1: it is taken from the exact
// difference of the marginal proportions, (n10 - n01) / N
// (QuantileDifference), not from the rounded thresholds, whose difference
// would keep only their absolute accuracy (5e-9 relative in the standard
// error of (2^31, 1, 2, 2^32 - 1)).
//
// Accuracy: see exact_tetrachoric.hpp.  Faults: none; the results of a
// table the contract does not cover (negative, infinite or NaN counts) are
// NaN with InvalidCounts.
#include "exact/exact_tetrachoric.hpp"

#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

#include "exact/exact_arithmetic.hpp"
#include "gaussian/bivariate_normal.hpp"
#include "gaussian/univariate_normal.hpp"

namespace fenwold::exact {
namespace {

using gaussian::HalfAngleIntegral;
using gaussian::HalfAngleIntegrand;
using gaussian::LowerTail;
using gaussian::QuantileDifference;
using gaussian::QuantileOfCounts;
using gaussian::TailDifference;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;
constexpr int kMaxSteps = 100;
// A Halley step below this fraction of tau and of 1 - tau (the scales of
// log I at the two ends) is the last one: the error left is of the order
// of its cube (1e-6 leaves the worst error over the 3000 public tables
// unchanged; 1e-4 would raise it to 8e-14).
constexpr double kFinalHalleyStep = 1e-6;

struct Table {
  double n00, n01, n10, n11;
};

// The half angle tau in (0, 1) of the canonical table's coefficient, for
// the integrand of its thresholds.
double SolveHalfAngle(const Table& t, double total, const HalfAngleIntegrand& integrand) noexcept {
  const double nearZero = Determinant(t.n00, t.n01, t.n10, t.n11) / total / total;
  const double nearOne = t.n01 / total;
  // The root solves I(tau) = target, I the integral on the smaller side:
  // int_tau^1 F (decreasing in tau) or int_0^tau F (increasing).
  const bool fromZero = nearZero <= nearOne;
  const double target = fromZero ? nearZero : nearOne;
  if (!(target > 0)) {
    // Only cells corrected by an amount near the smallest double get here:
    // the coefficient is the limit on that side.
    return fromZero ? 1.0 : std::numeric_limits<double>::min();
  }
  const auto full = [&](double tau) {
    return fromZero ? HalfAngleIntegral(integrand, tau, 1.0)
                    : HalfAngleIntegral(integrand, 0.0, tau);
  };

  // The start: Bonett and Price's (2005) approximation cos(pi / (1 + w)),
  // w = (ad / bc)^c, c = (1 - |p1 - p2| / 5 - (1/2 - pm)^2) / 2 with the
  // marginal proportions p1, p2 and the smallest of them pm; on logarithms
  // so that no ratio of extreme cells can overflow.
  const double p1 = (t.n00 + t.n01) / total;
  const double p2 = (t.n00 + t.n10) / total;
  const double pm = std::fmin(std::fmin(p1, 1.0 - p1), std::fmin(p2, 1.0 - p2));
  const double c = 0.5 * (1.0 - 0.2 * std::fabs(p1 - p2) - (0.5 - pm) * (0.5 - pm));
  const double logOdds = (std::log(t.n00) + std::log(t.n11)) - (std::log(t.n01) + std::log(t.n10));
  const double exponent = c * logOdds;
  double tau = exponent > 700 ? 1e-300 : std::tan(0.5 * kPi / (1.0 + std::exp(exponent)));
  double lo = 0;
  double hi = 1;
  if (!(tau > lo && tau < hi)) {
    tau = 0.5;
  }
  double integral = full(tau);
  for (int step = 0; step < kMaxSteps; ++step) {
    if (integral == target) {
      return tau;
    }
    const bool below = fromZero ? integral > target : integral < target;
    if (below) {
      lo = tau;
    } else {
      hi = tau;
    }
    // Halley's step on G(tau) = log(I(tau) / target), which is far closer
    // to linear than I where F vanishes towards tau = 0; Newton's where
    // Halley's correction is large.
    double next = tau;
    bool stepped = false;
    const double value = integrand.Value(tau);
    // (Below 1e-290 the quotients of the step could overflow: bisect.)
    if (value > 0 && integral > 1e-290) {
      // log1p near the root, where it keeps the residual's digits; the
      // difference of logarithms far from it, where no quotient can
      // overflow or underflow.
      const double relative = (integral - target) / target;
      const double g = std::fabs(relative) < 0.5 ? std::log1p(relative)
                                                 : std::log(integral) - std::log(target);
      const double ratio = value / integral;
      const double slope = fromZero ? -ratio : ratio;
      // A step of 1 or more leaves the bracket; it is not taken (nor
      // computed, so that it cannot overflow).
      if (std::fabs(g) < std::fabs(slope)) {
        const double newton = -g / slope;
        const double curvature = integrand.LogSlope(tau) + (fromZero ? ratio : -ratio);
        const double damping = 1.0 + 0.5 * newton * curvature;
        const bool halley = damping > 0.5 && damping < 2.0;
        next = tau + (halley ? newton / damping : newton);
        stepped = true;
        const double change = std::fabs(next - tau);
        if (change <= 1e-15 * tau) {
          // Converged (a step below an ulp may land on a bracket end).
          return next >= lo && next <= hi ? next : tau;
        }
        if (halley && change <= kFinalHalleyStep * std::fmin(tau, 1.0 - tau) && next > lo &&
            next < hi) {
          // Halley's error is cubic: after a step this small what is left
          // is far below an ulp, and no further integral is needed.
          return next;
        }
      }
    }
    if (!stepped || !(next > lo && next < hi)) {
      // Outside the bracket (or no step): bisect, geometrically while the
      // bracket spans orders of magnitude.
      next = lo > 0 && hi > 1024 * lo ? std::sqrt(lo * hi) : lo == 0 ? hi / 1024 : 0.5 * (lo + hi);
      if (!(next > lo && next < hi)) {
        return tau;
      }
    }
    // I at the new point: the old value plus the integral between the two,
    // unless that would take away more than half of it.
    const double between = next > tau ? HalfAngleIntegral(integrand, tau, next, integral)
                                      : HalfAngleIntegral(integrand, next, tau, integral);
    const bool grows = fromZero ? next < tau : next > tau;
    if (grows) {
      integral += between;
    } else if (between <= 0.5 * integral) {
      integral -= between;
    } else {
      integral = full(next);
    }
    tau = next;
  }
  return tau;
}

// The delta-method standard error of the canonical table at half angle tau,
// for its thresholds h, k, their difference h - k and their integrand.
double StandardError(const Table& t, double total, double h, double k, double hMinusK,
                     const HalfAngleIntegrand& integrand, double tau) noexcept {
  const double w = 1.0 + tau * tau;
  const double s = 2.0 * tau / w;  // sqrt(1 - r^2)
  const double oneMinusR = 2.0 * tau * tau / w;
  if (!(s > 0)) {
    // r rounds to 1 in tau as well: no finite error.
    return std::numeric_limits<double>::infinity();
  }
  const double exponent = integrand.Exponent(tau);
  if (!(exponent <= 745.0)) {
    // The density is below the smallest double: no finite error.
    return std::numeric_limits<double>::infinity();
  }
  const double density = std::exp(-exponent) / (2.0 * kPi * s);
  // a = (k - r h) / s, b = (h - r k) / s, with k - r h = (k - h) + (1 - r) h
  // (near r = 1 both terms are of the order of s, and k - h must keep its
  // relative accuracy).
  const double a = (oneMinusR * h - hMinusK) / s;
  const double b = (hMinusK + oneMinusR * k) / s;
  const double p00 = t.n00 / total;
  const double p01 = t.n01 / total;
  const double p10 = t.n10 / total;
  const double p11 = t.n11 / total;
  // g = ((1 - A - B), -B, -A, 0) / phi2 with A = Phi(a), B = Phi(b).
  const double g00g01 = LowerTail(-a);          // 1 - A
  const double g00g10 = LowerTail(-b);          // 1 - B
  const double g00g11 = TailDifference(-a, b);  // 1 - A - B
  const double g01g10 = TailDifference(a, b);   // A - B
  const double g01g11 = LowerTail(b);           // B
  const double g10g11 = LowerTail(a);           // A
  const double variance = p00 * p01 * g00g01 * g00g01 + p00 * p10 * g00g10 * g00g10 +
                          p00 * p11 * g00g11 * g00g11 + p01 * p10 * g01g10 * g01g10 +
                          p01 * p11 * g01g11 * g01g11 + p10 * p11 * g10g11 * g10g11;
  return std::sqrt(variance) / (density * std::sqrt(total));
}

// The reflection across one or both diagonals (neither changes the
// coefficient) with n00 <= n11 and n01 <= n10.
Table Diagonals(Table t) noexcept {
  if (t.n00 > t.n11) {
    std::swap(t.n00, t.n11);
  }
  if (t.n01 > t.n10) {
    std::swap(t.n01, t.n10);
  }
  return t;
}

}  // namespace

ExactEstimate EstimateExact(double n00, double n01, double n10, double n11) noexcept {
  ExactEstimate result{kNaN, kNaN, kNaN, kNaN, ExactOutcome::InvalidCounts};
  const double cells[4] = {n00, n01, n10, n11};
  for (const double cell : cells) {
    // (isfinite first: an ordered comparison with NaN raises "invalid".)
    if (!std::isfinite(cell) || cell < 0 || cell > 1e300) {
      return result;
    }
  }
  const double row0 = n00 + n01;
  const double row1 = n10 + n11;
  const double column0 = n00 + n10;
  const double column1 = n01 + n11;
  if (row0 > 0 && row1 > 0) {
    result.threshold1 = QuantileOfCounts(row0, row1);
  }
  if (column0 > 0 && column1 > 0) {
    result.threshold2 = QuantileOfCounts(column0, column1);
  }
  if (row0 == 0 || row1 == 0 || column0 == 0 || column1 == 0) {
    result.outcome = ExactOutcome::ZeroMarginal;
    return result;
  }
  // With no empty marginal at most two cells are empty, and two only on a
  // diagonal.
  int empty = 0;
  for (const double cell : cells) {
    empty += cell == 0 ? 1 : 0;
  }
  if (empty == 1) {
    result.r = n01 == 0 || n10 == 0 ? 1.0 : -1.0;
    result.outcome = ExactOutcome::OneEmptyCell;
    return result;
  }
  if (empty == 2) {
    result.r = n01 == 0 ? 1.0 : -1.0;
    result.outcome = ExactOutcome::TwoEmptyCells;
    return result;
  }

  // The canonical reflection.
  const int sign = SignOfDeterminant(n00, n01, n10, n11);
  const Table given{n00, n01, n10, n11};
  const Table swapped{n10, n11, n00, n01};
  Table t = Diagonals(sign < 0 ? swapped : given);
  if (sign == 0) {
    // Both orientations keep r = 0: the smaller of the two, so that every
    // reflection computes the standard error on the same table.
    const Table other = Diagonals(swapped);
    if (std::tie(other.n00, other.n01, other.n10, other.n11) <
        std::tie(t.n00, t.n01, t.n10, t.n11)) {
      t = other;
    }
  }
  const double total = (t.n00 + t.n01) + (t.n10 + t.n11);
  const double k = QuantileOfCounts(t.n00 + t.n01, t.n10 + t.n11);
  const double h = QuantileOfCounts(t.n00 + t.n10, t.n01 + t.n11);
  // Phi(h) - Phi(k) = (n10 - n01) / N, exactly in the counts.
  const double hMinusK = QuantileDifference(h, k, (t.n10 - t.n01) / total);
  const HalfAngleIntegrand integrand(h, k, hMinusK);
  double tau = 1.0;
  if (sign == 0) {
    result.r = 0.0;
    result.outcome = ExactOutcome::Independent;
  } else {
    tau = SolveHalfAngle(t, total, integrand);
    const double r = (1.0 - tau) * (1.0 + tau) / (1.0 + tau * tau);
    result.r = sign < 0 ? -r : r;
    result.outcome = ExactOutcome::Interior;
  }
  result.se = StandardError(t, total, h, k, hMinusK, integrand, tau);
  return result;
}

}  // namespace fenwold::exact
