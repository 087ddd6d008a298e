#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Makes examples/likert.csv, the ordinal example of README.md and the
# manual: 600 cases of 8 Likert items (values 1-5) on two correlated
# factors (items q1-q4 on the first, q5-q8 on the second, loadings 0.55 to
# 0.8, factor correlation 0.3), each score missing (NA) with probability
# 0.03.  Python's own generator with a fixed seed, so the file is the same
# wherever it is made: python3 examples/make_likert.py > examples/likert.csv
import math
import random

rng = random.Random(20270104)
loadings = [0.8, 0.7, 0.6, 0.75, 0.55, 0.8, 0.65, 0.7]
cuts = [[-1.6, -0.7, 0.3, 1.2], [-1.2, -0.4, 0.5, 1.5], [-1.9, -1.0, 0.0, 0.9],
        [-1.4, -0.5, 0.6, 1.6], [-1.0, -0.2, 0.7, 1.7], [-1.7, -0.8, 0.2, 1.1],
        [-1.3, -0.3, 0.4, 1.4], [-1.5, -0.6, 0.3, 1.3]]
print(",".join("q%d" % (k + 1) for k in range(8)))
for case in range(600):
    f1 = rng.gauss(0, 1)
    f2 = 0.3 * f1 + math.sqrt(1 - 0.09) * rng.gauss(0, 1)
    row = []
    for item in range(8):
        factor = f1 if item < 4 else f2
        lam = loadings[item]
        x = lam * factor + math.sqrt(1 - lam * lam) * rng.gauss(0, 1)
        score = 1 + sum(x > c for c in cuts[item])
        row.append("NA" if rng.random() < 0.03 else str(score))
    print(",".join(row))
