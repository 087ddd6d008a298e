# SPDX-License-Identifier: MIT
"""acov=True: NACOV and the statistics named in lavaan's notation, the
command line's --format=acov to the last bit, the diagonal, 0/1 items
through tetrachoric and polychoric alike, the complete cases, the errors,
memory failures and the results without pandas."""
import os
import subprocess
import sys
import warnings

import numpy as np
import pytest

import fenwold
from command_line import PROGRAM, command_line_messages, require_program
from limited_memory import LIMITED_CALLS
from test_polychoric import ordinal_scores

pd = pytest.importorskip("pandas")


def run(function, *args, **kwargs):
    """The result and the texts of the warnings, in order."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = function(*args, **kwargs)
    return result, [str(w.message) for w in caught if w.category is fenwold.TetrachoricWarning]


def frame(x, names):
    """The scores as a DataFrame of nullable integers (NaN missing)."""
    return pd.DataFrame({name: pd.array([None if np.isnan(v) else int(v) for v in x[:, k]],
                                        dtype="Int64") for k, name in enumerate(names)})


def command_line_acov(x, names, tmp_path, format_):
    """The command line's --format=acov (or acov-diagonal) rows on the
    scores: (the statistics' names, the header's names, the values read
    back as doubles, rows x values)."""
    require_program()
    path = tmp_path / "scores.csv"
    lines = [",".join(names)]
    lines += [",".join("NA" if np.isnan(v) else "%d" % v for v in row) for row in x]
    path.write_text("\n".join(lines) + "\n")
    done = subprocess.run([PROGRAM, "--input=csv", "--ordinal", "--thresholds=item", "-q",
                           "--format=" + format_, str(path)], capture_output=True, text=True,
                          check=True)
    rows = [line.split(",") for line in done.stdout.splitlines()]
    return ([row[0] for row in rows[1:]], rows[0][1:],
            np.array([[float(v) for v in row[1:]] for row in rows[1:]]))


def test_the_frames_are_the_command_lines_rows_to_the_last_bit(tmp_path):
    x = ordinal_scores(700, 5, categories=5, missing=0.01, seed=8)
    x[:, 2] = np.minimum(x[:, 2], 2)  # "C": three categories
    names = ["A", "B", "C", "D", "E"]
    res, texts = run(fenwold.polychoric, frame(x, names), thresholds="item", acov=True)
    rows, header, values = command_line_acov(x, names, tmp_path, "acov")
    assert list(res.acov.index) == rows == header == list(res.acov.columns)
    assert rows[:6] == ["A|t1", "A|t2", "A|t3", "A|t4", "B|t1", "B|t2"]
    assert rows[-2:] == ["C~~E", "D~~E"] and rows[18] == "A~~B"
    assert np.array_equal(res.acov.to_numpy(), values)
    diagonal = run(fenwold.polychoric, frame(x, names), thresholds="item", acov="diagonal")[0]
    rows, header, values = command_line_acov(x, names, tmp_path, "acov-diagonal")
    assert isinstance(diagonal.acov, pd.Series)
    assert list(diagonal.acov.index) == rows and header == ["nacov"]
    assert np.array_equal(diagonal.acov.to_numpy(), values[:, 0])
    assert np.abs(diagonal.acov.to_numpy() / np.diag(res.acov.to_numpy()) - 1).max() <= 1e-12
    # The statistics' table: their names, items and values in that order.
    statistics = res.statistics
    assert list(statistics.statistic) == rows
    assert list(statistics.item1[:4]) == ["A"] * 4 and statistics.item2[0] is None
    assert list(statistics.threshold[:5]) == [1, 2, 3, 4, 1]
    assert statistics.item2[18] == "B" and statistics.threshold[18] == 0
    assert np.array_equal(statistics.value[:4], res.tau.iloc[0, :4].to_numpy())
    assert statistics.value[18] == res.rho.loc["A", "B"]
    # The cases with a missing score left out, with the command line's
    # warning.
    complete = ~np.isnan(x).any(axis=1)
    assert res.cases == res.n_obs == complete.sum() and res.left_out == (~complete).sum()
    assert texts == command_line_messages(x, names, tmp_path, "--ordinal", "--thresholds=item",
                                          "--format=acov")[0]
    alone = fenwold.polychoric(frame(x[complete], names), thresholds="item", acov=True)
    assert alone.left_out == 0
    assert np.array_equal(alone.acov.to_numpy(), res.acov.to_numpy())
    assert np.array_equal(alone.rho.to_numpy(), res.rho.to_numpy())


def test_0_1_items_through_tetrachoric_and_polychoric_alike():
    x = ordinal_scores(2000, 6, categories=2, seed=7)
    tetrachoric = fenwold.tetrachoric(x, thresholds="item", acov=True)
    polychoric = fenwold.polychoric(x, thresholds="item", acov=True)
    # (An ndarray's results are ndarrays; the names are the statistics'.)
    assert isinstance(tetrachoric.acov, np.ndarray) and tetrachoric.acov.shape == (21, 21)
    assert np.array_equal(tetrachoric.acov, polychoric.acov)
    assert np.array_equal(tetrachoric.r, polychoric.rho)
    assert list(tetrachoric.statistics["statistic"][[0, 5, 6, 20]]) == [
        "item1|t1", "item6|t1", "item1~~item2", "item5~~item6"]
    # The thresholds' block in closed form: N cov(tau_i, tau_j) =
    # (P(0, 0) - F_i F_j) / (phi(tau_i) phi(tau_j)), F the proportions of 0.
    zero = (x == 0).astype(float)
    share = zero.mean(axis=0)
    tau = tetrachoric.tau
    density = np.exp(-tau**2 / 2) / np.sqrt(2 * np.pi)
    closed = (zero.T @ zero / len(x) - np.outer(share, share)) / np.outer(density, density)
    assert np.abs(tetrachoric.acov[:6, :6] - closed).max() <= 1e-12 * np.abs(closed).max()
    # A 2 x 2 table's coefficient: NACOV_rr = N se^2.
    first, second = np.triu_indices(6, 1)
    variance = np.diag(tetrachoric.acov)[6:]
    assert np.abs(variance / (len(x) * tetrachoric.se[first, second]**2) - 1).max() <= 1e-8
    # Pair thresholds are the items' on complete data.
    assert np.array_equal(tetrachoric.r, fenwold.tetrachoric(x).r)


def test_the_errors_say_what_acov_needs():
    x = ordinal_scores(300, 4, categories=3, seed=9)
    for call, text in [
            (lambda: fenwold.polychoric(x, acov=True), "acov needs thresholds='item'"),
            (lambda: fenwold.polychoric(x, thresholds="joint", acov="diagonal"),
             "acov needs thresholds='item'"),
            (lambda: fenwold.tetrachoric(x > 1, acov=True), "acov needs thresholds='item'"),
            (lambda: fenwold.polychoric(x, thresholds="item", acov=True, smooth=True),
             "acov needs the correlations as estimated, and smooth=True would change them"),
            (lambda: fenwold.polychoric(x, thresholds="item", acov="full"),
             "acov must be True, False or 'diagonal'"),
            (lambda: fenwold.tetrachoric(x > 1, method="dialogue", thresholds="item"),
             "thresholds='item' needs method='exact'"),
            (lambda: fenwold.tetrachoric(x > 1, thresholds="joint"),
             "thresholds must be 'pair' or 'item'")]:
        with pytest.raises(ValueError, match=text):
            call()
    # No complete case; an item of one category among the complete cases
    # (its other category only where another item is missing).
    none = x.copy()
    none[np.arange(300), np.arange(300) % 4] = np.nan
    with pytest.raises(ValueError, match="no case has every item scored"):
        fenwold.polychoric(none, thresholds="item", acov=True)
    one = x.copy()
    one[:, 1] = 1
    one[0, 1] = 0
    one[0, 3] = np.nan
    for function in (fenwold.polychoric, fenwold.tetrachoric):
        with pytest.raises(ValueError, match="column 2, item 'item2' has one category in the "
                                             "299 complete cases"):
            function(np.where(np.isnan(one), np.nan, one > 0), thresholds="item", acov=True)


MEMORY_SCAN = LIMITED_CALLS + r"""
x = rng.integers(0, 5, size=(3000, 12)).astype(float)
x[rng.random(x.shape) < 0.02] = np.nan
calls = {"matrix": lambda data, threads: fenwold.polychoric(data, thresholds="item", acov=True),
         "diagonal": lambda data, threads: fenwold.polychoric(data, thresholds="item",
                                                              acov="diagonal"),
         "0/1": lambda data, threads: fenwold.tetrachoric(data > 1, thresholds="item",
                                                          acov=True)}
name = sys.argv[1]
seen = collections.Counter()
# Below the room of OpenBLAS's buffers (128 MiB a thread, asked for before
# the first product), then from it on.
for start in (0, 128 * 2 ** 20):
    headroom = start
    while seen["ok"] < 3 and headroom < start + 64 * 2 ** 20:
        seen[outcome(x, headroom, call=calls[name])] += 1
        headroom += 16384
print("%s: %s" % (name, "; ".join("%s %d" % item for item in sorted(seen.items()))))
"""


# Every allocation failure of the acov calls is MemoryError, at address
# limits stepped up from the process's size, each call in a fresh process.
# (Skipped: at some limits the loader ends the process while one of the
# library's worker threads first touches thread-local data, "cannot
# allocate memory for thread-local data: ABORT", which no code of the
# library can catch.  The hang this scan first met, OpenBLAS retrying its
# buffer's mapping for ever, is mended and tested below.)
@pytest.mark.skip(reason="the loader aborts a worker thread that cannot allocate its "
                         "thread-local data")
def test_every_allocation_failure_is_memory_error():
    environment = dict(os.environ, MALLOC_MMAP_THRESHOLD_="65536",
                       MALLOC_TRIM_THRESHOLD_="65536")
    for name in ("matrix", "diagonal", "0/1"):
        done = subprocess.run([sys.executable, "-c", MEMORY_SCAN, name], timeout=300,
                              capture_output=True, text=True, env=environment)
        assert done.returncode == 0, done.stderr
        line = done.stdout.strip()
        outcomes = dict(item.rsplit(" ", 1) for item in line.split(": ", 1)[1].split("; "))
        assert set(outcomes) == {"MemoryError", "ok"} and outcomes["ok"] == "3", line


def test_the_statistics_are_a_structured_array_without_pandas():
    script = ("import sys\n"
              "sys.modules['pandas'] = None\n"
              "import numpy as np, fenwold\n"
              "x = np.array([[0, 1, 2], [1, 0, 2], [2, 2, 0], [0, 1, 1], [1, 2, 1]])\n"
              "res = fenwold.polychoric(x, thresholds='item', acov=True)\n"
              "print(type(res.acov).__name__, res.acov.shape, res.statistics.dtype.names,\n"
              "      res.statistics['statistic'][6], sep='|')\n")
    done = subprocess.run([sys.executable, "-c", script], timeout=60, capture_output=True,
                          text=True, check=False)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == ("ndarray|(9, 9)|('statistic', 'item1', 'item2', 'threshold', "
                                   "'value')|item1~~item2")


# Without room for OpenBLAS's buffer (128 MiB, mapped at a thread's first
# product, its mapping retried for ever when it fails) the call is a
# MemoryError, not a hang: the library asks for the room first.
def test_no_room_for_the_blas_buffer_is_memory_error():
    script = LIMITED_CALLS + r"""
x = rng.integers(0, 5, size=(3000, 12)).astype(float)
print(outcome(x, 32 * 2 ** 20, call=lambda data, threads: fenwold.polychoric(
    data, thresholds="item", acov=True)))
"""
    done = subprocess.run([sys.executable, "-c", script], timeout=120, capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "MemoryError"
