# SPDX-License-Identifier: MIT
"""What the tests share: the library's texts of the pair statuses, and the
command line's messages on the same scores (the texts the module must pass
on, from their one owner)."""
import os
import subprocess

import numpy as np
import pytest

import fenwold

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROGRAM = os.environ.get("FENWOLD_PROGRAM", os.path.join(ROOT, "build", "fenwold"))

# The library's text of each pair status, by status (Ok, OneEmptyCell,
# TwoEmptyCells, Corrected, ZeroMarginal, NoConvergence, Limit).
STATUS = fenwold._core.texts()["pair_status"]


def require_program():
    """Skips the rest of a test when the program is not built."""
    if not os.access(PROGRAM, os.X_OK):
        pytest.skip("the program is not built")


def command_line_messages(data, names, tmp_path, *options):
    """The command line's (warnings, errors) on the scores `data` (a 2-D
    array of numbers, NaN missing) of the items `names`: written as a csv
    file whose items are named Q1Z, Q2Z, ... (so that the names may repeat
    or be any text), the program run with `options` and --format=csv, its
    messages without their prefixes, the placeholders replaced by the
    names and the options a message names by the module's arguments."""
    require_program()
    data = np.asarray(data, dtype=float)
    placeholders = ["Q%dZ" % (k + 1) for k in range(data.shape[1])]
    path = tmp_path / ("scores%d.csv" % len(list(tmp_path.iterdir())))
    lines = [",".join(placeholders)]
    lines += [",".join("NA" if np.isnan(v) else "%d" % v for v in row) for row in data]
    path.write_text("\n".join(lines) + "\n")
    out = str(path) + ".out"
    done = subprocess.run([PROGRAM, "--input=csv", "--format=csv", *options, "-o", out,
                           str(path)], capture_output=True, text=True, check=False)
    warnings, errors = [], []
    for line in done.stderr.splitlines():
        for placeholder, name in zip(placeholders, names):
            line = line.replace(placeholder, str(name))
        for option, argument in (("; see --smooth and --correct", "; see smooth=True and correct"),
                                 ("; see --smooth", "; see smooth=True")):
            if line.endswith(option):
                line = line[:-len(option)] + argument
                break
        if line.startswith("fenwold: warning: "):
            warnings.append(line[len("fenwold: warning: "):])
        elif line.startswith("fenwold: "):
            errors.append(line[len("fenwold: "):])
    return warnings, errors
