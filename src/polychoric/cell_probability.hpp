// SPDX-License-Identifier: MIT
// Probabilities of rectangles under the standard bivariate normal of
// correlation r, with relative accuracy and as logarithms, however far
// below the smallest double they fall, together with the densities and
// conditional probabilities on their edges in the same terms: the careful
// cells of the polychoric likelihood.
//
// Method: P(x1 < X <= x2, y1 < Y <= y2) = int_x1^x2 phi(x) D(x) dx with
// D(x) = P(y1 < Y <= y2 | X = x) = Phi(z2) - Phi(z1), z = (y - r x) / s,
// s = sqrt(1 - r^2), a positive integrand whose logarithm
// f = log phi + log D is concave (phi and D are log-concave).  The mode m
// of f in [x1, x2] is found by a bracketed Newton iteration; the integral
// of exp(f - f(m)) is taken on each side of the mode over pieces of 1, 2,
// 4, ... times the peak's scale, out to where f has fallen by 46
// (exp(-46) = 1e-20), by adaptive Gauss-Kronrod (adaptive_integral.hpp).
// Far from the line x = y every logarithm here is of the order of
// Q / (2 s^2), Q = x^2 - 2 r x y + y^2, which can exceed 10^5 where the
// cells that matter are: a difference of two such logarithms would keep
// only their rounding.  So every quantity of a cell is held relative to
// the density at one reference point (x0, y0) (the mode and the end of the
// column interval that dominates there): phi(x) phi(z) = s phi2(x, y), and
// Q(x, y) - Q(x0, y0) is formed from the differences x - x0 and y - y0;
// the tails of D come from normal_logs.hpp as log phi(end) plus a modest
// rest.  The integration points are the mode plus an offset, so that a
// peak of width s far below the spacing of doubles near it is resolved.
//
// Accuracy: relative error of the probability about 1e-15 (against
// mpmath at 50 digits, tests/polychoric), and of the ratios of the edge
// quantities to it alike, however small the probability; the logarithm of
// the reference density itself carries the rounding of its magnitude.
// Faults: none; no floating-point exception but underflow.
#ifndef FENWOLD_POLYCHORIC_CELL_PROBABILITY_HPP
#define FENWOLD_POLYCHORIC_CELL_PROBABILITY_HPP

namespace fenwold::polychoric {

// A correlation r held through delta = 1 - r, so that 1 - r, 1 - r^2 and
// s keep their digits as r approaches 1 (delta in (0, 2)).
struct Correlation {
  double r;       // 1 - delta
  double delta;   // 1 - r
  double s;       // sqrt(1 - r^2) = sqrt(delta (2 - delta))
  double tau;     // the half angle tan(acos(r) / 2) = sqrt(delta / (2 - delta))
  double rOverS;  // r / s
};

Correlation CorrelationFromDelta(double delta) noexcept;

// z = (y - r x) / s, written (y - x + delta x) / s; infinite y gives the
// infinity of its sign.
double Standardised(double y, double x, const Correlation& c) noexcept;

// log P(y1 < Y <= y2 | X = x) for y1 < y2 (either may be infinite).
double LogConditionalInterval(double x, double y1, double y2, const Correlation& c) noexcept;

// One cell (x1, x2] x (y1, y2] at one correlation, its probability and its
// edge quantities as logarithms relative to log phi2(x0, y0).
class CellFrame {
 public:
  CellFrame() noexcept = default;
  // x1 < x2, y1 < y2, any of them infinite (not both of a pair).
  CellFrame(double x1, double x2, double y1, double y2, const Correlation& c) noexcept;

  // log phi2(x0, y0), the reference.
  double Reference() const noexcept { return reference_; }
  // log pi - Reference().
  double Relative() const noexcept { return relative_; }
  double LogProbability() const noexcept { return reference_ + relative_; }
  // log phi2(x, y) - Reference() for finite x, y.
  double Corner(double x, double y) const noexcept;
  // log(phi(t) P(y1 < Y <= y2 | X = t)) - Reference(), t finite.
  double RowEdge(double t) const noexcept;
  // log(phi(t) P(x1 < X <= x2 | Y = t)) - Reference(), t finite.
  double ColumnEdge(double t) const noexcept;

 private:
  // [Q(x, y) - Q(x0, y0)] / (2 s^2) from dx = x - x0, dy = y - y0.
  double Excess(double dx, double dy) const noexcept;
  // RowEdge at x = x0 + dx, with z measured from x0.
  double RowEdgeAt(double dx) const noexcept;

  // (Left unset by the default constructor: the likelihood keeps one for
  // each of its cells and sets those it makes careful.)
  double x1_, x2_, y1_, y2_;
  Correlation c_;
  double logS_;
  double x0_, y0_;
  double zlo0_, zhi0_;  // (y1 - r x0) / s, (y2 - r x0) / s
  double width_;        // (y2 - y1) / s
  double reference_;
  double relative_;
};

// The signed sums over a cell's finite corners of phi2 and of phi2 w,
// w = d log phi2 / dr (pi' and pi'' of the cell, Plackett's identity),
// relative to phi2 at the cell's densest finite corner, formed as mixed
// differences: with the exponents q of phi2 = exp(-q) / (2 pi s) measured
// from that corner (their differences from the differences of the
// coordinates), phi2 sums as expm1(-dq_x) expm1(-dq_y) + e^(-dq_x - dq_y)
// expm1(-dq_xy), so that a cell thin in one direction or both (where the
// four densities agree to many digits) keeps its relative accuracy.
struct CornerSums {
  bool baseUpperX;  // the densest corner: x2 (else x1)
  bool baseUpperY;  // y2 (else y1)
  double first;     // sum sign phi2 / phi2(base)
  double second;    // sum sign phi2 w / phi2(base)
};
CornerSums SignedCornerSums(double x1, double x2, double y1, double y2,
                            const Correlation& c) noexcept;

// An edge at t of one item against the other item's category (lo, hi]:
// phi2(t, lo) - phi2(t, hi) and (t - r hi) phi2(t, hi) - (t - r lo)
// phi2(t, lo), relative to phi2 at the denser end (an infinite end has
// density 0), by the same differences.
struct EdgeSums {
  bool baseUpper;     // the denser end: hi (else lo)
  double difference;  // (phi2(t, lo) - phi2(t, hi)) / phi2(t, base)
  double moment;      // ((t - r hi) phi2(t, hi) - (t - r lo) phi2(t, lo)) / phi2(t, base)
};
EdgeSums SignedEdgeSums(double t, double lo, double hi, const Correlation& c) noexcept;

// log P(x1 < X <= x2, y1 < Y <= y2) (CellFrame's, whole).
double LogRectangleProbability(double x1, double x2, double y1, double y2,
                               const Correlation& c) noexcept;

}  // namespace fenwold::polychoric

#endif
