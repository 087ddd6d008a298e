#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Reference points for tests/polychoric/normal_logs_test.cpp, written to
# points.tsv in 50-digit arithmetic (python3-mpmath):
#
#   python3 make_points.py > points.tsv
#
#   tail      z                         log Phi(z)
#   interval  lo hi width               log(Phi(hi) - Phi(lo)), width = hi - lo
#             (lo, hi and width as the doubles given; hi - lo exactly)
#   cell      x1 x2 y1 y2 delta         log P(x1 < X <= x2, y1 < Y <= y2) at
#                                       r = 1 - delta, the quadrature of
#                                       make_extremes.py (strip integral split
#                                       at the mode and multiples of its width)
#             then log of phi2(corner) / P for the cell's four corners
#             (x2 y2, x1 y1, x2 y1, x1 y2; "-" for an infinite one)
# Every number is printed with 25 significant digits; the inputs are doubles
# written in their shortest form.
import sys
import mpmath as mp

mp.mp.dps = 50
INF = mp.inf


def log_interval(z1, z2):
    if z2 <= 0:
        d = mp.ncdf(z2) - mp.ncdf(z1)
    elif z1 >= 0:
        d = mp.ncdf(-z1) - mp.ncdf(-z2)
    else:
        d = 1 - mp.ncdf(z1) - mp.ncdf(-z2)
    return mp.log(d)


sys.path.insert(0, ".")
from make_extremes import log_cell  # noqa: E402

mp.mp.dps = 50  # (make_extremes sets its own)


def n(x):
    return mp.nstr(x, 25)


def d(x):
    return repr(float(x))


print("# kind\tinputs\tvalues")
for z in [-1e4, -1000.0, -123.456, -40.0, -37.75, -37.0, -30.5, -20.0, -8.0, -1.5, -1e-8, 0.0, 0.75,
          6.0, 9.0, 30.0]:
    print("tail\t%s\t%s" % (d(z), n(log_interval(-INF, mp.mpf(z)))))
intervals = [(-50.0, -50.0 + 1e-12), (-50.0, -49.0), (-1e3, -999.9995), (-1e3, -990.0), (40.0, 40.0 + 1e-9),
             (35.0, 36.0), (-0.3, -0.3 + 1e-10), (-0.3, 0.2), (1.0, 1.0 + 2.0 ** -30), (-5.0, 5.0),
             (-31.0, -29.5), (29.0, 31.0), (2.0, 3.0), (-3.0, -2.0), (-60.0, -30.0000001)]
for lo, hi in intervals:
    lo_, hi_ = mp.mpf(lo), mp.mpf(hi)
    print("interval\t%s %s %s\t%s" % (d(lo), d(hi), repr(float(hi_ - lo_)), n(log_interval(lo_, hi_))))
cells = [
    (-INF, -1.0, 0.5, 1.5, 0.3),           # ordinary, off the diagonal
    (-1.0, 0.5, -0.8, 0.4, 0.5),           # near the centre
    (0.3, 1.2, -1.5, -0.7, 1e-4),          # off the diagonal, r near 1
    (0.3, 1.2, -1.5, -0.7, 1e-8),          # far below the smallest double
    (-INF, -1.2, 0.2, INF, 1e-6),          # a corner quadrant, far off
    (-1.2, -1.1, -1.15, -1.05, 1e-7),      # thin, on the diagonal
    (-0.4, -0.4 + 1e-9, -2.0, 2.0, 0.5),   # a row of width 1e-9
    (2.5, INF, -INF, -2.0, 0.05),          # anti-diagonal corner
    (-1.0, 1.0, -1.0, 1.0, 1.9),           # r = -0.9
    (0.0, 0.6, 0.6, 1.2, 1e-12),           # touching the diagonal at one corner
]
for x1, x2, y1, y2, delta in cells:
    r = 1 - mp.mpf(delta)
    X1, X2, Y1, Y2 = [mp.mpf(v) if abs(v) != INF else v for v in (x1, x2, y1, y2)]
    lp = log_cell(X1, X2, Y1, Y2, r)
    out = [n(lp)]
    for (a, b) in ((X2, Y2), (X1, Y1), (X2, Y1), (X1, Y2)):
        if a in (INF, -INF) or b in (INF, -INF):
            out.append("-")
        else:
            s2 = 1 - r * r
            lphi = -(a * a - 2 * r * a * b + b * b) / (2 * s2) - mp.log(2 * mp.pi * mp.sqrt(s2))
            out.append(n(lphi - lp))
    def fx(v):
        return "inf" if v == INF else "-inf" if v == -INF else d(v)
    print("cell\t%s %s %s %s %s\t%s" % (fx(x1), fx(x2), fx(y1), fx(y2), d(delta), " ".join(out)))
