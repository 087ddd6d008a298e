#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Makes the reference tables of tests/gaussian/data/ with mpmath (run
# offline; the tests only read the files):
#
#   python3 make_reference.py [TABLE...]   (default: every table)
#
# Each point is drawn once from a seeded generator and written as the
# double it is (the shortest decimal that reads back to it), so the tests
# evaluate exactly the point the reference was computed at; each reference
# value is computed at 50 significant digits (mpmath's mp.dps) and written
# to 25.  See README.md for what each table holds and how it was checked.
import multiprocessing
import random
import statistics
import sys

import mpmath
from mpmath import mp, mpf

DIGITS = 50
WRITTEN = 25
WORKERS = 6
# Values below this are outside the normal doubles: such points are left
# out (the tables keep the first WANTED of the others, in drawn order).
SMALLEST = mpf(10) ** -300
WANTED = {"bivariate_cdf": 3000, "bivariate_density": 3000, "half_angle_integral": 1000}


def text(value):
    return mpmath.nstr(value, WRITTEN, min_fixed=1, max_fixed=0)


def exact(x):
    # The shortest decimal of the double x (Python's repr), which reads back
    # to the same double.
    return repr(float(x))


# ---- the normal distribution function, its differences and quantile ----


def lower_tail(x):
    return mp.ncdf(mpf(x))


def upper_tail(x):
    return mp.ncdf(-mpf(x))


def lower_tail_points(rng):
    # Uniform over the claimed range, and once more over the centre.
    points = [rng.uniform(-37.5, 8.0) for _ in range(2000)]
    points += [rng.uniform(-5.0, 5.0) for _ in range(1000)]
    return points


def lower_tail_row(x):
    mp.dps = DIGITS
    return "%s\t%s" % (exact(x), text(lower_tail(x)))


def tail_difference_points(rng):
    pairs = []
    for _ in range(1000):
        # Opposite signs, either order.
        x = rng.uniform(0.0, 8.5)
        y = -rng.uniform(0.0, 8.5)
        pairs.append((x, y) if rng.random() < 0.5 else (y, x))
    for _ in range(1000):
        # The same side, anywhere (the lower side down to -37).
        if rng.random() < 0.5:
            x, y = rng.uniform(-37.0, 0.0), rng.uniform(-37.0, 0.0)
        else:
            x, y = rng.uniform(0.0, 8.0), rng.uniform(0.0, 8.0)
        pairs.append((x, y))
    for _ in range(1000):
        # The same side and close: y = x + d, d from 1e-12 to 1 of |x| + 1.
        x = rng.uniform(-30.0, 8.0)
        d = (abs(x) + 1.0) * 10.0 ** rng.uniform(-12.0, 0.0)
        d = d if rng.random() < 0.5 else -d
        y = x + d
        if (x < 0) != (y < 0):
            y = x - d
        pairs.append((x, y))
    return pairs


def tail_difference_row(pair):
    mp.dps = DIGITS
    x, y = pair
    if x >= 0 and y >= 0:
        value = upper_tail(y) - upper_tail(x)
    else:
        value = lower_tail(x) - lower_tail(y)
    return "%s\t%s\t%s" % (exact(x), exact(y), text(value))


def quantile_points(rng):
    points = [10.0 ** rng.uniform(-300.0, mpmath.log10(0.5)) for _ in range(2000)]
    points += [rng.uniform(0.0, 1.0) for _ in range(500)]
    # Near 1/2, where z is near 0: 1/2 -+ 10^-16 to 10^-1.
    points += [0.5 + rng.choice((-1.0, 1.0)) * 10.0 ** rng.uniform(-16.0, -1.0) for _ in range(500)]
    return [p for p in points if 0.0 < p < 1.0 and p != 0.5]


def quantile(p):
    # Newton's method on Phi(z) = p (on the smaller tail) from the double
    # quantile, to 45 digits.
    p = mpf(p)
    lower = p <= mpf(1) / 2
    tail = p if lower else 1 - p
    z = mpf(statistics.NormalDist().inv_cdf(float(tail)))
    for _ in range(100):
        step = (mp.ncdf(z) - tail) / mp.npdf(z)
        z -= step
        if abs(step) <= mpf(10) ** -45 * (abs(z) + mpf(10) ** -300):
            break
    else:
        raise RuntimeError("no convergence at p = %r" % p)
    return z if lower else -z


def quantile_row(p):
    mp.dps = DIGITS
    return "%s\t%s" % (exact(p), text(quantile(p)))


def quantile_difference_points(rng):
    # p and q = p (1 + delta), delta from 1e-15 to 1e-1 on a log scale and
    # of either sign, so that p - q is exact (Sterbenz); p log-uniform on
    # [1e-300, 1/2] for two thirds, uniform on (0, 1) for a third.
    pairs = []
    while len(pairs) < 1500:
        p = 10.0 ** rng.uniform(-300.0, mpmath.log10(0.5)) if len(pairs) % 3 else rng.random()
        delta = rng.choice((-1.0, 1.0)) * 10.0 ** rng.uniform(-15.0, -1.0)
        q = p * (1.0 + delta)
        if 0.0 < p < 1.0 and 0.0 < q < 1.0 and p != q and q / 2 <= p <= 2 * q:
            pairs.append((p, q))
    return pairs


def quantile_difference_row(pair):
    mp.dps = DIGITS
    p, q = pair
    return "%s\t%s\t%s" % (exact(p), exact(q), text(quantile(p) - quantile(q)))


def density_points(rng):
    return [rng.uniform(-38.5, 38.5) for _ in range(2000)] + [
        rng.uniform(-5.0, 5.0) for _ in range(1000)
    ]


def density_row(x):
    mp.dps = DIGITS
    return "%s\t%s" % (exact(x), text(mp.npdf(mpf(x))))


# ---- quadrature of a unimodal integrand, checked ------------------------


def level_point(logf, inside, outside, level):
    # The point between `inside` (logf above level) and `outside` (below)
    # where logf crosses level, by bisection to 1e-40 of the distance.
    for _ in range(140):
        middle = (inside + outside) / 2
        if logf(middle) >= level:
            inside = middle
        else:
            outside = middle
    return (inside + outside) / 2


def pieces(logf, a, b, grid):
    # The integrand's peak, found on `grid` (points of [a, b]) and then by
    # golden-section search between the neighbours of the best grid point
    # (the integrands here are unimodal: phi(x) Phi(t(x)) is log-concave;
    # the half-angle integrand has one peak); then on each side the points
    # where log f is 1/4, 1/2, 1, 2, 4, ..., 128 below the peak (the rest
    # is below e^-128 of the peak, 1e-56): each piece is smooth and falls
    # by a bounded factor, which the quadrature handles.
    values = [logf(x) for x in grid]
    best = max(range(len(grid)), key=lambda i: values[i])
    left, right = grid[max(best - 1, 0)], grid[min(best + 1, len(grid) - 1)]
    golden = (mp.sqrt(5) - 1) / 2
    for _ in range(200):
        x1 = right - golden * (right - left)
        x2 = left + golden * (right - left)
        if logf(x1) >= logf(x2):
            right = x2
        else:
            left = x1
    peak = (left + right) / 2
    top = logf(peak)
    points = {a, b, peak}
    for drop in [mpf(2) ** j for j in range(-2, 8)]:
        level = top - drop
        if peak > a and logf(a) < level:
            points.add(level_point(logf, peak, a, level))
        if peak < b and logf(b) < level:
            points.add(level_point(logf, peak, b, level))
    return sorted(points), top


def checked_quad(f, pieces_and_top):
    # mpmath's tanh-sinh quadrature on the pieces and on pieces cut in four,
    # of the integrand divided by its peak (mpmath's quadrature stops at an
    # absolute error of about 10^-dps: an integrand of 1e-200 would be
    # taken as 0 to within it); the two must agree to 1e-32 of the value.
    points, top = pieces_and_top
    scale = mp.exp(top)

    def scaled(x):
        return f(x) / scale

    value = mp.quad(scaled, points)
    finer = []
    for lo, hi in zip(points, points[1:]):
        finer += [lo + (hi - lo) * i / 4 for i in range(4)]
    check = mp.quad(scaled, finer + [points[-1]])
    if abs(check - value) > mpf(10) ** -32 * abs(check):
        raise RuntimeError("the quadrature does not settle: %s vs %s" % (value, check))
    return check * scale


# ---- the bivariate normal -------------------------------------------------


def bivariate_cdf(h, k, r):
    # Phi2(h, k; r) as the conditional integral
    #   int_{-inf}^{h} phi(x) Phi((k - r x) / s) dx,  s = sqrt(1 - r^2),
    # a positive, log-concave integrand (no cancellation), on pieces around
    # its peak; below h - 60 (or the peak - 60) it is below e^-1800.
    h, k, r = mpf(h), mpf(k), mpf(r)
    s = mp.sqrt((1 - r) * (1 + r))

    def integrand(x):
        return mp.npdf(x) * mp.ncdf((k - r * x) / s)

    def logf(x):
        return -x * x / 2 + mp.log(mp.ncdf((k - r * x) / s))

    a = min(h, k / r if r != 0 else h) - 60
    grid = [a + (h - a) * i / 400 for i in range(401)]
    if r != 0:
        # The step of Phi at x = k / r, s / |r| wide.
        grid += [k / r + s * j for j in (-30, -10, -3, -1, 0, 1, 3, 10, 30) if a < k / r + s * j < h]
    grid += [h - mpf(10) ** -j for j in range(1, 30)]
    return checked_quad(integrand, pieces(logf, a, h, sorted(grid)))


def bivariate_cdf_by_angle(h, k, r):
    # An independent route, for the check of the tables (README.md):
    # Plackett's identity from r = 0, Phi(h) Phi(k) + int_0^r phi2(h, k; t) dt,
    # at 80 digits (the sum cancels where Phi2 is far below Phi(h) Phi(k)).
    with mp.workdps(80):
        h, k, r = mpf(h), mpf(k), mpf(r)

        def density(t):
            one = (1 - t) * (1 + t)
            return mp.exp(-(h * h - 2 * t * h * k + k * k) / (2 * one)) / (
                2 * mp.pi * mp.sqrt(one))

        return mp.ncdf(h) * mp.ncdf(k) + mp.quad(density, [0, r / 2, r])


def bivariate_points(rng):
    triples = []
    for i in range(8000):
        h = rng.uniform(-6.5, 6.5)
        k = rng.uniform(-6.5, 6.5)
        kind = i % 3
        if kind == 0:
            r = rng.uniform(-1.0, 1.0)
        else:
            r = 1.0 - 10.0 ** rng.uniform(-8.0, -1.0)
            r = r if kind == 1 else -r
        triples.append((h, k, r))
    return triples


def bivariate_row(triple):
    mp.dps = DIGITS
    h, k, r = triple
    value = bivariate_cdf(h, k, r)
    if value < SMALLEST:
        return None
    return "%s\t%s\t%s\t%s" % (exact(h), exact(k), exact(r), text(value))


def bivariate_check(triple):
    # The largest relative difference of the table's route from the same
    # integral over the other variable (Phi2(h, k; r) = Phi2(k, h; r)) and,
    # where its cancellation leaves 40 digits or more, from Plackett's.
    mp.dps = DIGITS
    h, k, r = triple
    first = bivariate_cdf(h, k, r)
    if first < SMALLEST:
        return mpf(0)
    worst = abs(bivariate_cdf(k, h, r) - first) / first
    if first >= mpf(10) ** -40:
        worst = max(worst, abs(bivariate_cdf_by_angle(h, k, r) - first) / first)
    return worst


def bivariate_density_row(triple):
    mp.dps = DIGITS
    h, k, r = (mpf(v) for v in triple)
    one = (1 - r) * (1 + r)
    value = mp.exp(-(h * h - 2 * r * h * k + k * k) / (2 * one)) / (2 * mp.pi * mp.sqrt(one))
    if value < SMALLEST:
        return None
    return "%s\t%s\t%s\t%s" % (exact(triple[0]), exact(triple[1]), exact(triple[2]), text(value))


# ---- the half-angle integral ---------------------------------------------


def half_angle_points(rng):
    quadruples = []
    for _ in range(2000):
        h = rng.uniform(-6.5, 6.5)
        k = rng.uniform(-6.5, 6.5)
        if rng.random() < 0.25:
            k = h  # h = k: F does not vanish at tau = 0
        if rng.random() < 0.7:
            a, b = rng.uniform(0.0, 1.0), rng.uniform(0.0, 1.0)
        else:
            a, b = 10.0 ** rng.uniform(-4.0, 0.0), 10.0 ** rng.uniform(-4.0, 0.0)
        lo, hi = min(a, b), max(a, b)
        if rng.random() < 0.2:
            lo = 0.0
        if rng.random() < 0.2:
            hi = 1.0
        quadruples.append((h, k, lo, hi))
    return quadruples


def half_angle_integrand(h, k):
    def value(tau):
        w = 1 + tau * tau
        if tau == 0:
            return mpf(0) if h != k else mp.exp(-h * k / 2) / mp.pi
        e = (h - k) ** 2 * w * w / (8 * tau * tau) + h * k * w / 2
        return mp.exp(-e) / (mp.pi * w)

    return value


def half_angle_row(quadruple):
    mp.dps = DIGITS
    h, k, lo, hi = (mpf(v) for v in quadruple)
    f = half_angle_integrand(h, k)

    def logf(tau):
        w = 1 + tau * tau
        if tau == 0:
            return -mp.inf if h != k else -h * k / 2 - mp.log(mp.pi)
        return -((h - k) ** 2 * w * w / (8 * tau * tau) + h * k * w / 2) - mp.log(mp.pi * w)

    # A grid even on [lo, hi] and geometric towards lo, where F can peak.
    grid = {lo + (hi - lo) * i / 400 for i in range(401)}
    x = hi
    while x > lo and x > hi * mpf(10) ** -12:
        grid.add(x)
        x /= 1.2
    value = checked_quad(f, pieces(logf, lo, hi, sorted(grid)))
    if value < SMALLEST:
        return None
    return "%s\t%s\t%s\t%s\t%s" % tuple([exact(v) for v in quadruple] + [text(value)])


# ---- the Gauss-Kronrod rule (7 and 15 points) ----------------------------


def kronrod_rows():
    # The 7-point Gauss-Legendre nodes are the zeros of P7; Kronrod's 8 new
    # nodes the zeros of the Stieltjes polynomial E8, even, orthogonal to
    # x^j P7(x) for j = 1, 3, 5, 7 on [-1, 1]; the weights solve the moment
    # equations of degree 0 to 14; the rule is then checked to integrate
    # every x^j, j <= 22, to 1e-45.
    mp.dps = 60
    p7 = lambda x: mp.legendre(7, x)  # noqa: E731
    gauss = sorted(mp.polyroots(mp.taylor(p7, 0, 7)[::-1], maxsteps=200, extraprec=200))
    gauss = [mp.re(x) for x in gauss]
    # E8 = x^8 + c6 x^6 + c4 x^4 + c2 x^2 + c0.
    powers = [0, 2, 4, 6]
    matrix = mp.matrix(4, 4)
    rhs = mp.matrix(4, 1)
    for row, j in enumerate([1, 3, 5, 7]):
        for column, m in enumerate(powers):
            matrix[row, column] = mp.quad(lambda x: p7(x) * x ** (j + m), [-1, 0, 1])
        rhs[row] = -mp.quad(lambda x: p7(x) * x ** (j + 8), [-1, 0, 1])
    c = mp.lu_solve(matrix, rhs)
    coefficients = [1, 0, c[3], 0, c[2], 0, c[1], 0, c[0]]
    kronrod = sorted(mp.re(x) for x in mp.polyroots(coefficients, maxsteps=200, extraprec=200))
    nodes = sorted(gauss + kronrod)
    vandermonde = mp.matrix(15, 15)
    moments = mp.matrix(15, 1)
    for j in range(15):
        for i, x in enumerate(nodes):
            vandermonde[j, i] = x ** j
        moments[j] = mpf(2) / (j + 1) if j % 2 == 0 else 0
    weights = mp.lu_solve(vandermonde, moments)
    for j in range(23):
        exact_moment = mpf(2) / (j + 1) if j % 2 == 0 else 0
        error = abs(sum(weights[i] * nodes[i] ** j for i in range(15)) - exact_moment)
        assert error < mpf(10) ** -45, (j, error)
    derivative = lambda x: mp.diff(p7, x)  # noqa: E731
    gauss_weights = [2 / ((1 - x * x) * derivative(x) ** 2) for x in gauss]
    rows = []
    # The positive half, largest node first, as bivariate_normal.cpp keeps
    # it: Kronrod nodes and weights, then the Gauss weights of the nodes
    # 1, 3, 5 and the centre.
    half = [i for i in range(15) if nodes[i] >= 0][::-1]

    def digits(value):
        return mp.nstr(value if abs(value) > mpf(10) ** -50 else mpf(0), 40)

    for order, i in enumerate(half):
        rows.append("0\t%d\t%s\t%s" % (order, digits(nodes[i]), digits(weights[i])))
    positive_gauss = [x for x in gauss if x >= -mpf(10) ** -50][::-1]
    for order, x in enumerate(positive_gauss):
        weight = gauss_weights[gauss.index(x)]
        rows.append("1\t%d\t%s\t%s" % (order, digits(x), digits(weight)))
    return rows


TABLES = {
    "lower_tail": ("x\tphi", lower_tail_points, lower_tail_row),
    "tail_difference": ("x\ty\tdifference", tail_difference_points, tail_difference_row),
    "quantile": ("p\tz", quantile_points, quantile_row),
    "quantile_difference": ("p\tq\tdifference", quantile_difference_points,
                            quantile_difference_row),
    "density": ("x\tdensity", density_points, density_row),
    "bivariate_cdf": ("h\tk\tr\tphi2", bivariate_points, bivariate_row),
    "bivariate_density": ("h\tk\tr\tdensity", bivariate_points, bivariate_density_row),
    "half_angle_integral": ("h\tk\tlo\thi\tintegral", half_angle_points, half_angle_row),
}
SEEDS = {
    "lower_tail": 1,
    "tail_difference": 2,
    "quantile": 3,
    "quantile_difference": 7,
    "density": 4,
    "bivariate_cdf": 5,
    "bivariate_density": 5,
    "half_angle_integral": 6,
}


def main(names):
    for name in names:
        if name == "gauss_kronrod":
            rows = kronrod_rows()
            header = "gauss\tindex\tnode\tweight"
        else:
            header, points, row = TABLES[name]
            inputs = points(random.Random(SEEDS[name]))
            wanted = WANTED.get(name, len(inputs))
            rows = []
            used = 0
            with multiprocessing.Pool(WORKERS) as pool:
                for value in pool.imap(row, inputs, chunksize=25):
                    used += 1
                    if value is not None:
                        rows.append(value)
                    if len(rows) == wanted:
                        break
                if len(rows) < wanted:
                    raise RuntimeError("%s: only %d rows" % (name, len(rows)))
                if name == "bivariate_cdf":
                    worst = max(pool.map(bivariate_check, inputs[:used:10], chunksize=5))
                    print("bivariate_cdf: the two routes differ by at most %s relative"
                          % mp.nstr(worst, 3))
        with open(name + ".tsv", "w", encoding="ascii") as out:
            out.write(header + "\n")
            out.write("\n".join(rows) + "\n")
        print("%s.tsv: %d rows" % (name, len(rows)), flush=True)


if __name__ == "__main__":
    main(sys.argv[1:] or list(TABLES) + ["gauss_kronrod"])
