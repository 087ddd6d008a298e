#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Reference values for tests/polychoric/extremes_test.cpp, written to
# extremes.tsv: the polychoric estimates of a set of extreme tables in
# 40-digit arithmetic (python3-mpmath), independently of the C++ code.
#
#   python3 make_extremes.py > extremes.tsv     (about ten minutes)
#
# Definitions (as the core's contract, polychoric.hpp):
# - cells pi_ij(r) = P(a_i-1 < X <= a_i, b_j-1 < Y <= b_j) of the standard
#   bivariate normal: from the corners' Phi2 (Plackett's identity in the
#   half angle, tanh-sinh on doubling pieces) where the cell is above
#   1e-12 (the 34 digits leave it 20), else each as
#   int phi(x) (Phi(z2) - Phi(z1)) dx over the
#   row's strip, z = (y - r x) / sqrt(1 - r^2), by Gauss-Legendre
#   quadrature relative to the integrand's peak, split at its mode, at
#   multiples of its width there and about the shoulders of the
#   conditional probability at x = y / r (so that probabilities far below
#   the smallest double keep all their digits, and r near 1 its steps);
# - pair: thresholds Phi^-1(cumulative proportions) of the table's own
#   margins (empty rows and columns left out); item: thresholds given;
#   r the root of S(r) = sum n pi'/pi, pi' from the four corner densities
#   (Plackett's identity), by bracketed secant steps (Illinois) to 1e-31;
# - se: the delta-method formula with the thresholds' dependence (pair),
#   or the same at the item thresholds; joint: the maximum of L over the
#   thresholds and r by Newton steps on the gradient with a Hessian from
#   differences of the analytic gradient, se = sqrt of the r element of
#   the inverse of -H.
# Output: one line per case, tab-separated: name, estimand, R, C, the counts
# row by row (blank-separated), the item thresholds (blank-separated, "-"
# unless item), r, se, the thresholds estimated (joint; "-" otherwise).
import sys
import mpmath as mp

mp.mp.dps = 34
INF = mp.inf


def phi2(a, b, r):
    if a in (INF, -INF) or b in (INF, -INF):
        return mp.mpf(0)
    s2 = 1 - r * r
    return mp.exp(-(a * a - 2 * r * a * b + b * b) / (2 * s2)) / (2 * mp.pi * mp.sqrt(s2))


def log_interval(z1, z2):
    """log(Phi(z2) - Phi(z1)) without cancellation."""
    if z2 <= 0:
        d = mp.ncdf(z2) - mp.ncdf(z1)
    elif z1 >= 0:
        d = mp.ncdf(-z1) - mp.ncdf(-z2)
    else:
        d = 1 - mp.ncdf(z1) - mp.ncdf(-z2)
    return mp.log(d)


def log_cell(x1, x2, y1, y2, r):
    s = mp.sqrt(1 - r * r)

    def f(x):
        z1 = -INF if y1 == -INF else (y1 - r * x) / s
        z2 = INF if y2 == INF else (y2 - r * x) / s
        return -x * x / 2 + log_interval(z1, z2)

    lo = x1 if x1 != -INF else mp.mpf(-60)
    hi = x2 if x2 != INF else mp.mpf(60)
    # f is concave: golden-section search for its maximum.
    g = (mp.sqrt(5) - 1) / 2
    a, b = lo, hi
    c, d = b - g * (b - a), a + g * (b - a)
    fc, fd = f(c), f(d)
    for _ in range(110):
        if fc < fd:
            a, c, fc = c, d, fd
            d = a + g * (b - a)
            fd = f(d)
        else:
            b, d, fd = d, c, fc
            c = b - g * (b - a)
            fc = f(c)
    m = (a + b) / 2
    m = min(max(m, lo), hi)
    fm = f(m)
    # The width of the peak from its curvature, or from its slope where the
    # mode is an edge (one-sided differences there).
    h = mp.mpf(10) ** -12
    if m - h < lo or m + h > hi:
        side = 1 if m + h <= hi else -1
        first = (f(m + side * h) - fm) / (side * h)
        second = (f(m + 2 * side * h) - 2 * f(m + side * h) + fm) / h ** 2
    else:
        first = (f(m + h) - f(m - h)) / (2 * h)
        second = (f(m + h) - 2 * fm + f(m - h)) / h ** 2
    sigma = 1 / (mp.sqrt(abs(second)) + abs(first) + mp.mpf(10) ** -30)
    # Points at m +- sigma/8, sigma/4, ... out to where the integrand has
    # fallen by e^-120 (or to the strip's ends).
    points = {m, lo, hi}
    k = mp.mpf(1) / 8
    left_done = right_done = False
    while not (left_done and right_done):
        p, q = m - k * sigma, m + k * sigma
        if not left_done:
            if p <= lo:
                left_done = True
            else:
                points.add(p)
                left_done = f(p) - fm < -120
                if left_done:
                    points.discard(lo)
                    lo = p
        if not right_done:
            if q >= hi:
                right_done = True
            else:
                points.add(q)
                right_done = f(q) - fm < -120
                if right_done:
                    points.discard(hi)
                    hi = q
        k *= 2
    # D(x) falls over a width s / |r| about x = y / r for each finite end y
    # of the column interval: points about each such shoulder, for the
    # quadrature must not step over it.
    if r != 0:
        width = s / abs(r)
        for y in (y1, y2):
            if y in (INF, -INF):
                continue
            centre = y / r
            points.add(centre)
            k = mp.mpf(1) / 4
            while k * width < 2 * (hi - lo):
                points.add(centre - k * width)
                points.add(centre + k * width)
                k *= 2
    points = {p for p in points if lo <= p <= hi}
    pts = sorted(points)
    integral = mp.quad(lambda x: mp.exp(f(x) - fm), pts, method='gauss-legendre')
    return fm + mp.log(integral) - mp.log(mp.sqrt(2 * mp.pi))


def plackett(h, k, r):
    """Phi2(h, k; r) - Phi(h) Phi(k): the half-angle integral of Plackett's
    identity from tau(r) to 1 (tau = tan(acos(r) / 2)), on pieces that
    double from tau."""
    d = 1 - r
    tau = mp.sqrt(d / (2 - d))

    def F(u):
        w = 1 + u * u
        return mp.exp(-((h - k) ** 2 * w * w / (8 * u * u) + h * k * w / 2)) / (mp.pi * w)

    if tau <= 1:
        pts = [tau]
        while pts[-1] * 2 < 1:
            pts.append(pts[-1] * 2)
        return mp.quad(F, pts + [mp.mpf(1)])
    pts = [mp.mpf(1)]
    while pts[-1] * 2 < tau:
        pts.append(pts[-1] * 2)
    return -mp.quad(F, pts + [tau])


class Model:
    def __init__(self, rows, columns, counts, a, b):
        self.R, self.C, self.n = rows, columns, counts
        self.a = [-INF] + list(a) + [INF]
        self.b = [-INF] + list(b) + [INF]
        self.N = sum(counts)

    def cells(self):
        for i in range(self.R):
            for j in range(self.C):
                if self.n[i * self.C + j] > 0:
                    yield i, j, self.n[i * self.C + j]

    def corners(self, i, j):
        a, b = self.a, self.b
        return [(a[i + 1], b[j + 1], 1), (a[i], b[j], 1), (a[i + 1], b[j], -1), (a[i], b[j + 1], -1)]

    def u_and_v(self, r):
        """Per cell: log pi, u = pi'/pi, v = pi''/pi."""
        out = {}
        s2 = 1 - r * r
        corners = {}

        def corner(i, j):
            if i in (0, self.R) or j in (0, self.C):
                return mp.mpf(0)
            if (i, j) not in corners:
                corners[(i, j)] = plackett(self.a[i], self.b[j], r)
            return corners[(i, j)]

        for i, j, n in self.cells():
            # Plackett's form where the cell is not small beside its
            # corners (34 digits leave it 20 or more), the strip integral
            # relative to its peak where it is.
            p0 = (mp.ncdf(self.a[i + 1]) - mp.ncdf(self.a[i])) * (mp.ncdf(self.b[j + 1]) - mp.ncdf(self.b[j]))
            p = p0 + corner(i + 1, j + 1) - corner(i, j + 1) - corner(i + 1, j) + corner(i, j)
            if p > mp.mpf(10) ** -12:
                lp = mp.log(p)
            else:
                lp = log_cell(self.a[i], self.a[i + 1], self.b[j], self.b[j + 1], r)
            p = mp.exp(lp)
            d1 = d2 = mp.mpf(0)
            for al, be, sg in self.corners(i, j):
                if al in (INF, -INF) or be in (INF, -INF):
                    continue
                ph = phi2(al, be, r)
                w = r / s2 + (al * be * (1 + r * r) - r * (al * al + be * be)) / s2 ** 2
                d1 += sg * ph
                d2 += sg * ph * w
            out[(i, j)] = (lp, d1 / p, d2 / p)
        return out

    def score(self, r):
        return sum(n * self.u_and_v(r)[(i, j)][1] for i, j, n in self.cells())


def quantile_counts(below, above):
    return mp.sqrt(2) * mp.erfinv(2 * mp.mpf(below) / (below + above) - 1)


def own_thresholds(rows, columns, counts):
    rs = [sum(counts[i * columns + j] for j in range(columns)) for i in range(rows)]
    cs = [sum(counts[i * columns + j] for i in range(rows)) for j in range(columns)]
    N = sum(counts)
    a = [quantile_counts(sum(rs[:k]), N - sum(rs[:k])) for k in range(1, rows)]
    b = [quantile_counts(sum(cs[:k]), N - sum(cs[:k])) for k in range(1, columns)]
    return a, b


def solve(model, guess):
    """The root of S near guess (r in (-1, 1)), by Illinois steps."""
    # (guess: the C++ estimate; the bracket widens until it holds the root)
    eps = mp.mpf(10) ** -9 * (1 - abs(guess)) + mp.mpf(10) ** -13
    lo, hi = max(guess - eps, -1 + (1 - abs(guess)) / 4), min(guess + eps, 1 - (1 - abs(guess)) / 4)
    slo, shi = model.score(lo), model.score(hi)
    while slo < 0:
        lo = lo - 10 * (hi - lo)
        slo = model.score(lo)
    while shi > 0:
        hi = hi + 10 * (hi - lo)
        shi = model.score(hi)
    side = 0
    for _ in range(200):
        x = (lo * shi - hi * slo) / (shi - slo)
        sx = model.score(x)
        if sx > 0:
            lo, slo = x, sx
            if side == 1:
                shi /= 2
            side = 1
        else:
            hi, shi = x, sx
            if side == -1:
                slo /= 2
            side = -1
        # (Done at the working precision: 34 digits leave r about 31.)
        if hi - lo < mp.mpf(10) ** -31 or sx == 0:
            break
    return (lo + hi) / 2


def two_step_se(model, r):
    """The delta-method standard error at r (polychoric.hpp)."""
    R, C, N = model.R, model.C, model.N
    s2 = 1 - r * r
    s = mp.sqrt(s2)
    cell = model.u_and_v(r)
    p = {(i, j): mp.mpf(n) / N for i, j, n in model.cells()}
    psi_r = sum(p[k] * (cell[k][2] - cell[k][1] ** 2) for k in p)

    def cond(t, lo, hi):
        z1 = -INF if lo == -INF else (lo - r * t) / s
        z2 = INF if hi == INF else (hi - r * t) / s
        return mp.exp(log_interval(z1, z2))

    def edge_terms(t, lo, hi):
        # D and K phi(t) / phi(t)... as ratios per unit phi(t).
        d = cond(t, lo, hi)
        k = mp.mpf(0)
        for end, sg in ((hi, 1), (lo, -1)):
            if end in (INF, -INF):
                continue
            k += sg * (t - r * end) * phi2(t, end, r) / (s2 * mp.npdf(t))
        return d, k

    row_terms = [mp.mpf(0)] * (R + 1)
    col_terms = [mp.mpf(0)] * (C + 1)
    for i in range(1, R):
        for j in range(C):
            d, k = edge_terms(model.a[i], model.b[j], model.b[j + 1])
            for cell_i, sgn in ((i - 1, 1), (i, -1)):
                key = (cell_i, j)
                if key in p:
                    lp, u, _ = cell[key]
                    pi = mp.exp(lp)
                    row_terms[i] += p[key] * sgn * (-k - u * d) / pi
    for j in range(1, C):
        for i in range(R):
            d, k = edge_terms(model.b[j], model.a[i], model.a[i + 1])
            for cell_j, sgn in ((j - 1, 1), (j, -1)):
                key = (i, cell_j)
                if key in p:
                    lp, u, _ = cell[key]
                    pi = mp.exp(lp)
                    col_terms[j] += p[key] * sgn * (-k - u * d) / pi
    A = [mp.mpf(0)] * (R + 2)
    B = [mp.mpf(0)] * (C + 2)
    for i in range(R - 1, 0, -1):
        A[i] = A[i + 1] + row_terms[i]
    for j in range(C - 1, 0, -1):
        B[j] = B[j + 1] + col_terms[j]
    g = {k: -(cell[k][1] + A[k[0] + 1] + B[k[1] + 1]) / psi_r for k in p}
    mean = sum(p[k] * g[k] for k in p)
    var = sum(p[k] * (g[k] - mean) ** 2 for k in p) / N
    return mp.sqrt(var)


def gradient(R, C, counts, theta):
    """dL/d(a, b, r) at theta = (a_1.., b_1.., r)."""
    a, b, r = theta[: R - 1], theta[R - 1 : R + C - 2], theta[-1]
    model = Model(R, C, counts, a, b)
    s = mp.sqrt(1 - r * r)
    cell = model.u_and_v(r)
    grad = [mp.mpf(0)] * (R + C - 1)
    for (i, j), (lp, u, _) in cell.items():
        n = counts[i * C + j]
        pi = mp.exp(lp)
        grad[-1] += n * u
        # d pi / d a_i+1 = phi(a) P(b_j < Y <= b_j+1 | X = a); d / d a_i: minus.
        for t_index, sgn in ((i + 1, 1), (i, -1)):
            if 1 <= t_index <= R - 1:
                t = model.a[t_index]
                z1 = -INF if model.b[j] == -INF else (model.b[j] - r * t) / s
                z2 = INF if model.b[j + 1] == INF else (model.b[j + 1] - r * t) / s
                grad[t_index - 1] += n * sgn * mp.npdf(t) * mp.exp(log_interval(z1, z2)) / pi
        for t_index, sgn in ((j + 1, 1), (j, -1)):
            if 1 <= t_index <= C - 1:
                t = model.b[t_index]
                z1 = -INF if model.a[i] == -INF else (model.a[i] - r * t) / s
                z2 = INF if model.a[i + 1] == INF else (model.a[i + 1] - r * t) / s
                grad[R - 2 + t_index] += n * sgn * mp.npdf(t) * mp.exp(log_interval(z1, z2)) / pi
    return grad


def joint(R, C, counts, a, b, r):
    theta = list(a) + list(b) + [r]
    P = len(theta)
    for _ in range(30):
        g = gradient(R, C, counts, theta)
        h = mp.mpf(10) ** -18
        H = mp.matrix(P, P)
        for k in range(P):
            t2 = list(theta)
            t2[k] += h
            g2 = gradient(R, C, counts, t2)
            t3 = list(theta)
            t3[k] -= h
            g3 = gradient(R, C, counts, t3)
            for l in range(P):
                H[l, k] = (g2[l] - g3[l]) / (2 * h)
        step = mp.lu_solve(H, mp.matrix(g))
        theta = [theta[k] - step[k] for k in range(P)]
        if max(abs(step[k]) for k in range(P)) < mp.mpf(10) ** -30:
            break
    inverse = mp.inverse(-H)
    return theta, mp.sqrt(inverse[P - 1, P - 1])


def fmt(x):
    return mp.nstr(x, 40, min_fixed=-5, max_fixed=5)


def observed(R, C, counts):
    rows = [i for i in range(R) if any(counts[i * C + j] for j in range(C))]
    cols = [j for j in range(C) if any(counts[i * C + j] for i in range(R))]
    return len(rows), len(cols), [counts[i * C + j] for i in rows for j in cols]


def case(name, estimand, R, C, counts, guess, thresholds=None):
    if estimand == "item":
        a, b = thresholds
        Ro, Co, co = R, C, counts
    else:
        Ro, Co, co = observed(R, C, counts)
        a, b = own_thresholds(Ro, Co, co)
    model = Model(Ro, Co, co, a, b)
    r = solve(model, mp.mpf(guess))
    if estimand == "joint":
        theta, se = joint(Ro, Co, co, a, b, r)
        r = theta[-1]
        est = " ".join(fmt(t) for t in theta[:-1])
    else:
        se = two_step_se(model, r)
        est = "-"
    given = "-" if thresholds is None else " ".join(repr(float(t)) for t in list(a) + list(b))
    print("\t".join([name, estimand, str(R), str(C), " ".join(map(str, counts)), given, fmt(r),
                     mp.nstr(se, 25), est]))
    sys.stdout.flush()


if __name__ == "__main__":
    print("# name\testimand\tR\tC\tcounts\titem thresholds\tr\tse\tjoint thresholds")
    cases = [line.split("\t") for line in open(sys.argv[1]).read().splitlines() if line and line[0] != "#"]
    for name, estimand, R, C, counts, guess, given in cases:
        counts = [int(x) for x in counts.split()]
        thresholds = None
        if given != "-":
            values = [mp.mpf(float(x)) for x in given.split()]
            thresholds = (values[: int(R) - 1], values[int(R) - 1 :])
        case(name, estimand, int(R), int(C), counts, guess, thresholds)
