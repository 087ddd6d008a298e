#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Ordinal item scores for the benches of ordinal runs: CASES cases of ITEMS
# items of CATEGORIES categories on FACTORS correlated factors (loadings
# 0.45 to 0.85, factor correlations 0.3, each item's thresholds spread over
# the middle of the normal), each score missing with probability MISSING.
# Written as digits (values 0 .. CATEGORIES-1 side by side, '.' missing, one
# case a line) or as CSV with a header (values 1 .. CATEGORIES, NA
# missing).  numpy with a fixed seed, so a file is the same wherever it is
# made; written a block of cases at a time, so 10^6 x 300 needs about
# 200 MB.
#
#   make_ordinal_data.py CASES ITEMS CATEGORIES MISSING digits|csv OUTPUT
#                        [FACTORS] [SEED]
import sys

import numpy as np


def main(argv):
    if len(argv) not in (7, 8, 9):
        sys.exit("usage: make_ordinal_data.py CASES ITEMS CATEGORIES MISSING digits|csv OUTPUT "
                 "[FACTORS] [SEED]")
    cases, items, categories = int(argv[1]), int(argv[2]), int(argv[3])
    missing, layout, output = float(argv[4]), argv[5], argv[6]
    factors = int(argv[7]) if len(argv) > 7 else 5
    seed = int(argv[8]) if len(argv) > 8 else 20270104
    if not (2 <= categories <= (10 if layout == "digits" else 16)) or layout not in ("digits", "csv"):
        sys.exit("make_ordinal_data.py: 2-10 categories in digits, 2-16 in csv")
    rng = np.random.default_rng(seed)
    factor_of = np.arange(items) % factors
    loadings = rng.uniform(0.45, 0.85, items)
    cuts = np.sort(rng.uniform(-1.8, 1.8, (items, categories - 1)), axis=1)
    phi = np.full((factors, factors), 0.3) + 0.7 * np.eye(factors)
    chol = np.linalg.cholesky(phi)
    block = max(1, min(cases, 2_000_000 // items))
    with open(output, "wb") as out:
        if layout == "csv":
            out.write((",".join("i%d" % (k + 1) for k in range(items)) + "\n").encode())
        done = 0
        while done < cases:
            n = min(block, cases - done)
            f = rng.standard_normal((n, factors)) @ chol.T
            x = f[:, factor_of] * loadings + rng.standard_normal((n, items)) * np.sqrt(1 - loadings**2)
            scores = (x[:, :, None] > cuts[None, :, :]).sum(axis=2).astype(np.uint8)
            gone = rng.random((n, items)) < missing
            if layout == "digits":
                text = (scores + ord("0")).astype(np.uint8)
                text[gone] = ord(".")
                lines = np.empty((n, items + 1), np.uint8)
                lines[:, :items] = text
                lines[:, items] = ord("\n")
                out.write(lines.tobytes())
            else:
                names = np.array([str(v + 1) for v in range(categories)] + ["NA"])
                cells = names[np.where(gone, categories, scores)]
                out.write(("\n".join(",".join(row) for row in cells) + "\n").encode())
            done += n


if __name__ == "__main__":
    main(sys.argv)
