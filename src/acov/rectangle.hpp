// SPDX-License-Identifier: MIT
// Probabilities of rectangles under the standard bivariate normal of
// correlation r in (-1, 1), as logarithms with relative accuracy however
// far below the smallest double they fall (a polychoric table's cells, the
// small ones beside large ones included), and the conditional interval
// probabilities that the cells' threshold derivatives are made of.
//
// Method: P(x0 < X <= x1, y0 < Y <= y1) = int_x0^x1 phi(x) D(x) dx with
// D(x) = P(y0 < Y <= y1 | X = x) = Phi(z1) - Phi(z0), z = (y - r x) / s,
// a positive integrand whose logarithm f = log phi + log D is concave
// (phi and D are log-concave), so it has one mode and no cancellation.
// The mode of f in [x0, x1] is found by Newton steps on f' kept inside a
// bracket (f' and f'' in closed form); from it, pieces of 1, 2, 4, ...
// times the width w = 1 / max(sqrt(-f''), |f'|) there reach out on each
// side to the interval's ends or to where f has fallen by 70 (the rest,
// under the tangent of a concave f, is below 1e-28 of the integral); the
// pieces are cut again where r x crosses y0 or y1 (the edges of D, steps
// of width s / |r|) and at 1, 2, 4, ... such widths either side of them,
// and exp(f - f(mode)) is integrated over them by
// globally adaptive Gauss-Kronrod (7 and 15 points, gaussian/gauss_kronrod.hpp; the
// estimate the difference of the two rules) until the estimates sum to
// 1e-12 of the integral or 400 intervals are in use.  log D comes from
// LogNormalInterval with the width (y1 - y0) / s (log_normal.hpp); r = 0
// is the product of the two intervals.
//
// Accuracy (tests/acov, against mpmath at 50 digits on 78 cells: random
// cells of random tables, and thin ones, ones far in the tails, with r
// within 1e-8 of +-1, down to 1e-43000000): the relative error of the
// probability (the absolute error of its logarithm) below 4e-14 plus
// 2e-16 of |log P|, the latter the rounding of the exponents.  The former
// is the rounding of the quadrature's nodes, which the integrand's
// steepness r / s amplifies as r approaches +-1 (about 1e-16 r / s at the
// worst); the cells of a table sum to 1 within 1e-14.
// Faults: none; prints nothing; no floating-point exception but underflow
// and inexact.
#ifndef FENWOLD_ACOV_RECTANGLE_HPP
#define FENWOLD_ACOV_RECTANGLE_HPP

#include "acov/log_normal.hpp"

namespace fenwold::acov {

// log P(y0 < Y <= y1 | X = x) for y0 <= y1 (either infinite); -inf when
// y0 = y1.
double LogConditionalInterval(double x, double y0, double y1, const Correlation& c) noexcept;

// log P(x0 < X <= x1, y0 < Y <= y1) for x0 <= x1, y0 <= y1 (any of them
// infinite, not both of a pair on the same side); -inf when either
// interval is empty.
double LogRectangle(double x0, double x1, double y0, double y1, const Correlation& c) noexcept;

}  // namespace fenwold::acov

#endif
