#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Makes near_limits.tsv: fourfold tables whose coefficient lies within about
# 1e-12 or less of +-1 (and tables corrected by the smallest correction), with
# r and the delta-method standard error computed at 50 digits with mpmath
# from their definitions (run offline; the tests only read the file):
#
#   python3 make_near_limits.py
#
# With N = n00 + n01 + n10 + n11, k = Phi^-1((n00 + n01) / N) and
# h = Phi^-1((n00 + n10) / N), r solves Phi2(h, k; r) = n00 / N, here in the
# equivalent form on the table's smaller side: for r > 0 (n00 n11 > n01 n10)
#   P(Y <= k, X > h) = int_{-inf}^{k} phi(y) Phi((r y - h) / s) dy = n01 / N,
# s = sqrt(1 - r^2) (Phi(k) - Phi2 = n01 / N exactly), and for r < 0 the same
# for the table with its rows swapped (which negates r).  The integrand is
# positive (no cancellation); the integral is taken on pieces around its
# peak as in tests/gaussian/data/make_reference.py.  The root is found by
# Newton's method in log(1 - r) (r = 1 - e^u), which the derivative
# d/dr P(Y <= k, X > h) = -phi2(h, k; r) (Plackett) gives, until a step
# is below 1e-28 (the integral is good to 1e-32).
# The standard error is that of the definition:
#   se = sqrt((sum p_i g_i^2 - (sum p_i g_i)^2) / N),
#   g = ((1 - A - B), -B, -A, 0) / phi2(h, k; r),
#   A = Phi((k - r h) / s), B = Phi((h - r k) / s).
import sys

from mpmath import mp, mpf

sys.path.insert(0, __import__("os").path.join(__import__("os").path.dirname(
    __import__("os").path.abspath(__file__)), "..", "..", "gaussian", "data"))
from make_reference import checked_quad, pieces  # noqa: E402

mp.dps = 50
BIG = 4294967295
SMALLEST_CORRECTION = mpf("1e-9")

# (n00, n01, n10, n11, what); counts as written, corrections as decimals.
TABLES = [
    (2147483648, 1, 2, 4294967295, "r within 1e-18 of 1, marginals 1/3"),
    (4294967295, 1, 2, 2147483648, "r within 1e-18 of 1, the other marginals"),
    (4294967295, 1, 1, 4294967295, "r within 1e-19 of 1, h = k"),
    (4294967295, 1, 3, 4294967295, "r within 1e-19 of 1, h - k = 2/N"),
    (1, 2147483648, 4294967295, 2, "r within 1e-18 of -1"),
    (4294967295, 17, 5, 3000000000, "r within 1e-17 of 1"),
    (1000000, 1, 2, 4294967295, "r near 1, a marginal of 2e-4"),
    (3000, 2, 1, 4294967295, "r near 1, a marginal of 7e-7"),
    (4294967295, 1, 1000000, 4294967295, "r near 1, n10 much larger than n01"),
    (2147483648, 100, 200, 4294967295, "r within 1e-15 of 1"),
    (123456789, 2, 3, 987654321, "r within 1e-14 of 1"),
    (4294967295, 10, 10, 4294967295, "r within 1e-17 of 1, h = k"),
    (1000, 1, 1, 1000, "r within 1e-6 of 1, small N"),
    (4294967295, 4294967, 4294967, 4294967295, "r within 1e-4 of 1"),
    (5, "1e-9", 7, 9, "the smallest correction, small N"),
    ("1e-9", 3, 4, "1e-9", "the smallest correction on the diagonal"),
    (4294967295, "1e-9", 1, 4294967295, "the smallest correction, large N"),
    (1, "1e-9", 4294967295, 4294967295, "the smallest correction, marginal 2e-10"),
]


def quantile(p):
    z = mpf(0)
    for _ in range(200):
        step = (mp.ncdf(z) - p) / mp.npdf(z)
        z -= step
        if abs(step) < mpf(10) ** -45:
            return z
    raise RuntimeError("no convergence")


def smaller_side(h, k, r):
    # P(Y <= k, X > h) for correlation r > 0.
    s = mp.sqrt((1 - r) * (1 + r))

    def integrand(y):
        return mp.npdf(y) * mp.ncdf((r * y - h) / s)

    def logf(y):
        return -y * y / 2 + mp.log(mp.ncdf((r * y - h) / s))

    a = min(k, h / r) - 60
    grid = [a + (k - a) * i / 400 for i in range(401)]
    grid += [h / r + s * j for j in (-30, -10, -3, -1, 0, 1, 3, 10, 30) if a < h / r + s * j < k]
    grid += [k - mpf(10) ** -j for j in range(1, 30)]
    return checked_quad(integrand, pieces(logf, a, k, sorted(grid)))


def density(h, k, r):
    one = (1 - r) * (1 + r)
    return mp.exp(-(h * h - 2 * r * h * k + k * k) / (2 * one)) / (2 * mp.pi * mp.sqrt(one))


def estimate(n00, n01, n10, n11):
    negative = n00 * n11 < n01 * n10
    if negative:
        n00, n01, n10, n11 = n10, n11, n00, n01
    total = n00 + n01 + n10 + n11
    k = quantile((n00 + n01) / total)
    h = quantile((n00 + n10) / total)
    target = n01 / total
    # Newton in u = log(1 - r), from a start that brackets nothing: the
    # function is monotone and close to linear in u near the limit.
    u = mpf(-10)
    for _ in range(200):
        r = 1 - mp.exp(u)
        value = smaller_side(h, k, r)
        slope = density(h, k, r) * mp.exp(u)  # d value / du
        step = (mp.log(value) - mp.log(target)) / (slope / value)
        u -= max(min(step, 5), -5)
        if abs(step) < mpf(10) ** -28:
            break
    else:
        raise RuntimeError("no root")
    r = 1 - mp.exp(u)
    s = mp.sqrt((1 - r) * (1 + r))
    a = mp.ncdf((k - r * h) / s)
    b = mp.ncdf((h - r * k) / s)
    phi2 = density(h, k, r)
    g = [(1 - a - b) / phi2, -b / phi2, -a / phi2, mpf(0)]
    p = [n00 / total, n01 / total, n10 / total, n11 / total]
    mean = sum(pi * gi for pi, gi in zip(p, g))
    variance = (sum(pi * gi * gi for pi, gi in zip(p, g)) - mean * mean) / total
    return (-r if negative else r), mp.sqrt(variance), u


def main():
    rows = ["n00\tn01\tn10\tn11\tr\tone_minus_abs_r\tse\twhat"]
    for n00, n01, n10, n11, what in TABLES:
        cells = [mpf(str(c)) for c in (n00, n01, n10, n11)]
        r, se, u = estimate(*cells)
        rows.append("\t".join([str(c) for c in (n00, n01, n10, n11)] + [
            mp.nstr(r, 40), mp.nstr(mp.exp(u), 20), mp.nstr(se, 20), what]))
        print(rows[-1], flush=True)
    with open("near_limits.tsv", "w", encoding="ascii") as out:
        out.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
