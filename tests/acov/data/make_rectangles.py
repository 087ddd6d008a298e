# SPDX-License-Identifier: MIT
# Reference values for tests/acov: log P(x0 < X <= x1, y0 < Y <= y1) under
# the standard bivariate normal of correlation r, and log(Phi(hi) -
# Phi(lo)), computed with mpmath at 50 digits: the conditional-integral
# form by tanh-sinh quadrature, over breaks at the integrand's mode, at 2^k
# times its width and where r x crosses y0 and y1, once over x and once
# over y (the two must agree to 1e-20).
#   python3 make_rectangles.py > rectangles.tsv
#   python3 make_rectangles.py intervals > intervals.tsv
# The cells: random tables' cells (2 to 8 categories, thresholds from
# random proportions, r uniform in (-0.99, 0.99)), then cells chosen to be
# hard: far in the tails, thin, r within 1e-4 to 1e-8 of +-1, off the
# diagonal of a near-staircase, with probabilities down to 1e-1000.
import random
import mpmath as mp

mp.mp.dps = 50
INF = mp.inf


def phi(x):
    return mp.npdf(x)


def Phi(x):
    return mp.ncdf(x)


def log_interval(lo, hi):
    lo = mp.mpf(lo)
    hi = mp.mpf(hi)
    if lo + hi > 0:
        lo, hi = -hi, -lo
    return mp.log(Phi(hi) - Phi(lo))


def log_conditional(x, y0, y1, r, s):
    z1 = (y1 - r * x) / s
    z0 = (y0 - r * x) / s
    if z0 + z1 > 0:
        return mp.log(mp.ncdf(-z0) - mp.ncdf(-z1))
    return mp.log(mp.ncdf(z1) - mp.ncdf(z0))


def log_over_x(x0, x1, y0, y1, r):
    """log of int_x0^x1 phi(x) P(y0 < Y <= y1 | x) dx: breaks at the mode
    of the integrand (found by golden-section search on its logarithm),
    at 2^k times its width on either side and where r x crosses y0, y1."""
    s = mp.sqrt(1 - r * r)

    def f(x):
        return -x * x / 2 + log_conditional(x, y0, y1, r, s)

    lo = x0 if mp.isfinite(x0) else (min(x1, 0) - 60 if mp.isfinite(x1) else mp.mpf(-60))
    hi = x1 if mp.isfinite(x1) else (max(x0, 0) + 60 if mp.isfinite(x0) else mp.mpf(60))
    # golden-section search for the maximum of the concave f on [lo, hi]
    g = (mp.sqrt(5) - 1) / 2
    a, b = lo, hi
    for _ in range(400):
        c = b - g * (b - a)
        d = a + g * (b - a)
        if f(c) < f(d):
            a = c
        else:
            b = d
    m = (a + b) / 2
    peak = f(m)
    h = mp.mpf(10) ** -12
    curvature = (f(m + h) - 2 * peak + f(m - h)) / (h * h) if x0 < m - h and m + h < x1 else -1
    slope = abs((f(min(m + h, x1)) - f(max(m - h, x0))) / (min(m + h, x1) - max(m - h, x0)))
    w = 1 / max(mp.sqrt(max(-curvature, 0)), slope, mp.mpf(10) ** -30)
    points = {x0, x1, m}
    for k in range(0, 200):
        step = w * mp.mpf(2) ** k
        for q in (m - step, m + step):
            if x0 < q < x1:
                points.add(q)
        if step > 1e6:
            break
    if r != 0:
        for y in (y0, y1):
            if mp.isfinite(y) and x0 < y / r < x1:
                points.add(y / r)
    points = sorted(points)
    total = mp.quad(lambda x: mp.exp(f(x) - peak), points, maxdegree=12)
    return peak + mp.log(total) - mp.log(mp.sqrt(2 * mp.pi))


def log_rectangle(x0, x1, y0, y1, r):
    x0, x1, y0, y1, r = [mp.mpf(v) for v in (x0, x1, y0, y1, r)]
    over_x = log_over_x(x0, x1, y0, y1, r)
    over_y = log_over_x(y0, y1, x0, x1, r)
    # The two orders of integration are independent computations.
    if abs(over_x - over_y) > mp.mpf(10) ** -20 * (1 + abs(over_x)):
        raise SystemExit("the two orders disagree: %s %s" % (over_x, over_y))
    return over_x


def fmt(v):
    if v == INF:
        return "inf"
    if v == -INF:
        return "-inf"
    return repr(float(v))


def main():
    rng = random.Random(20270104)
    rows = []
    for _ in range(60):
        k1 = rng.randint(2, 8)
        k2 = rng.randint(2, 8)
        r = rng.uniform(-0.99, 0.99)
        a = sorted(float(mp.sqrt(2) * mp.erfinv(2 * rng.uniform(0.01, 0.99) - 1)) for _ in range(k1 - 1))
        b = sorted(float(mp.sqrt(2) * mp.erfinv(2 * rng.uniform(0.01, 0.99) - 1)) for _ in range(k2 - 1))
        A = [-INF] + a + [INF]
        B = [-INF] + b + [INF]
        i = rng.randrange(k1)
        j = rng.randrange(k2)
        rows.append((A[i], A[i + 1], B[j], B[j + 1], r))
    hard = [
        (-INF, -8.0, 6.0, INF, 0.3),
        (5.0, INF, 5.5, INF, 0.9),
        (-INF, -3.0, -INF, -3.0, -0.5),
        (0.1, 0.1000001, -0.2, 0.3, 0.7),
        (0.1, 0.1000001, 0.2, 0.2000001, 0.95),
        (-1.0, 0.0, 0.0, 1.0, 1 - 1e-8),
        (0.0, 1.0, 1.0, 2.0, 1 - 1e-6),
        (-INF, -1.0, 1.0, INF, 1 - 1e-4),
        (-INF, -1.0, 1.0, INF, 1 - 1e-8),
        (1.0, 1.5, -INF, -1.0, 1 - 1e-6),
        (-0.5, 0.5, 0.4, 0.6, -(1 - 1e-6)),
        (0.2, 0.4, -INF, -0.6, -(1 - 1e-8)),
        (-INF, 0.0, -INF, 0.0, 1 - 1e-8),
        (-2.0, -1.0, -2.0, -1.0, 1 - 1e-7),
        (30.0, INF, -INF, INF, 0.5),
        (-INF, -38.0, 37.5, INF, 0.1),
        (2.5, 2.6, -2.6, -2.5, 0.99),
        (-0.3, 0.3, -0.3, 0.3, 0.0),
    ]
    rows += hard
    print("x0\tx1\ty0\ty1\tr\tlog_p")
    for x0, x1, y0, y1, r in rows:
        print("\t".join(fmt(v) for v in (x0, x1, y0, y1, r)) + "\t" +
              mp.nstr(log_rectangle(x0, x1, y0, y1, r), 25))


def intervals():
    """log(Phi(hi) - Phi(lo)): random intervals, then thin ones (widths
    1e-3 to 1e-12) about centres from -45 to 3, and wide ones in the far
    tails."""
    rng = random.Random(20270105)
    rows = []
    for _ in range(40):
        lo = rng.uniform(-8, 8)
        hi = lo + rng.uniform(0.01, 6)
        rows.append((lo, hi))
    for centre in (-45.0, -37.2, -20.0, -5.0, -1.0, 0.0, 0.3, 3.0):
        for width in (1e-3, 1e-6, 1e-9, 1e-12):
            rows.append((centre - width / 2, centre + width / 2))
    rows += [(-INF, -40.0), (-INF, -1e3), (-60.0, -50.0), (-38.0, -36.0), (-37.5, -37.0),
             (-1.0, INF), (40.0, INF), (-0.2, 0.1), (-INF, INF)]
    print("lo\thi\twidth\tlog_p")
    for lo, hi in rows:
        width = hi - lo
        print("\t".join(fmt(v) for v in (lo, hi, width)) + "\t" +
              mp.nstr(log_interval(lo, hi), 25))


if __name__ == "__main__":
    import sys
    if len(sys.argv) > 1 and sys.argv[1] == "intervals":
        intervals()
    else:
        main()
