# SPDX-License-Identifier: MIT
"""fenwold.polychoric: 0/1 scores as tetrachoric's, the reading of ordered
categories in every container, each pair's table and thresholds, the bad
inputs, the library's warnings, the command line's pairs, Ctrl-C and
memory failures."""
import io
import os
import signal
import subprocess
import sys
import time
import warnings
from statistics import NormalDist

import numpy as np
import pytest

import fenwold
from command_line import PROGRAM, STATUS, command_line_messages
from limited_memory import LIMITED_CALLS

pd = pytest.importorskip("pandas")


def ordinal_scores(cases, items, categories=5, missing=0.0, seed=1):
    """Scores 0..categories-1 of two factors, each item's thresholds
    shifted by its place (skewed items), with missing values (NaN)."""
    rng = np.random.default_rng(seed)
    factors = rng.normal(size=(cases, 2))
    loadings = np.zeros((items, 2))
    loadings[np.arange(items), np.arange(items) % 2] = np.resize([0.75, 0.6, 0.5, -0.65, 0.45],
                                                                 items)
    z = factors @ loadings.T + rng.normal(scale=0.65, size=(cases, items))
    cuts = np.array([NormalDist().inv_cdf(k / categories) for k in range(1, categories)])
    shifts = np.resize([-0.8, -0.3, 0.0, 0.4, 0.9], items)
    x = np.column_stack([np.searchsorted(cuts + shift, z[:, k])
                         for k, shift in enumerate(shifts)]).astype(float)
    x[rng.random(x.shape) < missing] = np.nan
    return x


def run(function, *args, **kwargs):
    """The result and the texts of the warnings, in order."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = function(*args, **kwargs)
    return result, [str(w.message) for w in caught if w.category is fenwold.TetrachoricWarning]


@pytest.mark.parametrize("options", [{}, {"threads": 1}, {"threads": 4}, {"correct": 0.5}])
def test_0_1_scores_give_tetrachorics_results_bit_for_bit(options):
    x = ordinal_scores(3000, 8, categories=2, missing=0.1)
    x[:, 7] = np.where(x[:, 6] == 1, 1.0, x[:, 7])  # 7 and 8: one empty cell
    x[:, 5] = np.where(np.isnan(x[:, 5]), np.nan, 1.0)  # all 1: zero marginals
    ours, our_texts = run(fenwold.polychoric, x, **options)
    theirs, their_texts = run(fenwold.tetrachoric, x, **options)
    assert np.array_equal(ours.rho, theirs.r, equal_nan=True)
    assert np.array_equal(ours.se, theirs.se, equal_nan=True)
    assert np.array_equal(ours.n, theirs.n)
    assert np.array_equal(ours.status, theirs.status)
    for field in ("item1", "item2", "n", "status"):
        assert list(ours.pairs[field]) == list(theirs.pairs[field]), field
    assert our_texts == their_texts
    assert ours.n_obs == theirs.n_obs == 3000
    # An item of one category has no threshold (tetrachoric's tau: -inf).
    assert np.allclose(ours.tau[:, 0], np.where(np.isinf(theirs.tau), np.nan, theirs.tau),
                       rtol=1e-15, atol=1e-15, equal_nan=True)


def test_complete_0_1_scores_give_the_same_for_every_threshold_set():
    x = ordinal_scores(500, 5, categories=2)
    pair = fenwold.polychoric(x)
    assert np.array_equal(fenwold.polychoric(x, thresholds="item").rho, pair.rho)
    assert np.allclose(fenwold.polychoric(x, thresholds="joint").rho, pair.rho, rtol=0,
                       atol=1e-12)


def same_scores(x):
    """(name, data, item 1's categories) for x (0..3 and NaN) in the
    containers numpy and pandas users hand over."""
    missing = np.isnan(x)
    filled = np.nan_to_num(x).astype(np.int64)
    labels = ["never", "seldom", "often", "always"]

    def ordered(column, categories=labels):
        codes = np.where(np.isnan(column), -1, np.nan_to_num(column)).astype(int)
        values = [None if c < 0 else labels[c] for c in codes]
        return pd.Categorical(values, categories=categories, ordered=True)

    frame = pd.DataFrame(x, columns=["q1", "q2", "q3", "q4"])
    rows = [[None if np.isnan(v) else int(v) for v in row] for row in x]
    return [
        ("float with NaN", x, [0, 1, 2, 3]),
        ("shifted and scaled", x * 10 - 25, [-25, -15, -5, 5]),
        ("masked int, garbage under the mask",
         np.ma.masked_array(np.where(missing, 99, filled), mask=missing), [0, 1, 2, 3]),
        ("masked float32", np.ma.masked_array(x.astype(np.float32), mask=missing), [0, 1, 2, 3]),
        ("strided view", np.repeat(x, 2, axis=1)[:, ::2], [0, 1, 2, 3]),
        ("Fortran order", np.asfortranarray(x), [0, 1, 2, 3]),
        ("list of rows", rows, [0, 1, 2, 3]),
        ("object array", np.array(rows, dtype=object), [0, 1, 2, 3]),
        ("nullable Int64 frame", frame.astype("Int64"), [0, 1, 2, 3]),
        ("ordered categoricals", frame.apply(ordered), labels),
        ("ordered categorical, unused categories",
         frame.assign(q1=ordered(x[:, 0], ["z", "never", "y", "seldom", "often", "always"])),
         labels),
        ("mixed frame", frame.assign(q2=ordered(x[:, 1]), q3=frame.q3.astype("Float64"),
                                     q4=frame.q4.astype(object).where(~missing[:, 3], None)),
         [0, 1, 2, 3]),
    ]


def test_ordered_categories_in_any_container_give_the_same_result():
    x = ordinal_scores(400, 4, categories=4, missing=0.1)
    reference = fenwold.polychoric(x)
    for name, data, categories in same_scores(x):
        result = fenwold.polychoric(data)
        assert np.array_equal(np.asarray(result.rho, dtype=float), reference.rho), name
        assert np.array_equal(np.asarray(result.se, dtype=float), reference.se,
                              equal_nan=True), name
        assert np.array_equal(np.asarray(result.n), reference.n), name
        assert np.array_equal(np.asarray(result.tau), reference.tau, equal_nan=True), name
        assert list(result.categories[0]) == categories, name
    # Booleans as 0 and 1; categories in reverse order reverse the coefficient.
    binary = x[:, :2] > 1
    assert np.array_equal(fenwold.polychoric(binary).rho,
                          fenwold.polychoric(binary.astype(int)).rho)
    frame = pd.DataFrame(x, columns=["q1", "q2", "q3", "q4"])
    codes = np.where(np.isnan(x[:, 0]), -1, 3 - np.nan_to_num(x[:, 0])).astype(int)
    frame["q1"] = pd.Categorical.from_codes(codes, ["d", "c", "b", "a"], ordered=True)
    reversed_ = fenwold.polychoric(frame).rho.to_numpy()
    assert np.allclose(reversed_[0, 1:], -reference.rho[0, 1:], rtol=0, atol=1e-12)
    assert np.array_equal(reversed_[1:, 1:], reference.rho[1:, 1:])


def test_each_pair_is_its_own_table_with_its_thresholds_and_tau_the_items():
    x = ordinal_scores(600, 4, categories=5, missing=0.15, seed=3)
    x[x[:, 3] == 4, 3] = 3  # item 4: four categories
    frame = pd.DataFrame(x, columns=["a", "b", "c", "d"])
    result = fenwold.polychoric(frame)
    pairs = result.pairs
    assert list(pairs.columns) == ["item1", "item2", "n", "rows", "columns", "r", "se", "status",
                                   "table", "thresholds1", "thresholds2"]
    normal = NormalDist()
    for p, (i, j) in enumerate(zip(*np.triu_indices(4, 1))):
        both = ~np.isnan(x[:, i]) & ~np.isnan(x[:, j])
        rows, columns = np.unique(x[both, i]), np.unique(x[both, j])
        counts = np.array([[np.sum((x[both, i] == u) & (x[both, j] == v)) for v in columns]
                           for u in rows])
        assert (pairs["rows"][p], pairs["columns"][p]) == counts.shape
        assert pairs.table[p] == "/".join(" ".join(str(c) for c in row) for row in counts)
        assert pairs.n[p] == both.sum() == result.n.iloc[i, j]
        for text, totals in ((pairs.thresholds1[p], counts.sum(axis=1)),
                             (pairs.thresholds2[p], counts.sum(axis=0))):
            expected = [normal.inv_cdf(c / totals.sum()) for c in np.cumsum(totals)[:-1]]
            assert np.allclose([float(t) for t in text.split(" ")], expected, rtol=0,
                               atol=1e-12)
        assert result.rho.iloc[i, j] == result.rho.iloc[j, i] == pairs.r[p]
    assert list(result.tau.index) == ["a", "b", "c", "d"] and list(result.tau.columns) == [1, 2,
                                                                                            3, 4]
    for k in range(4):
        values = x[~np.isnan(x[:, k]), k]
        counts = np.unique(values, return_counts=True)[1]
        expected = [normal.inv_cdf(c / len(values)) for c in np.cumsum(counts)[:-1]]
        assert np.allclose(result.tau.iloc[k, :len(expected)], expected, rtol=0, atol=1e-12)
    assert np.isnan(result.tau.loc["d", 4])
    assert list(np.diag(result.n)) == list((~np.isnan(x)).sum(axis=0))
    items = fenwold.polychoric(x, thresholds="item")
    assert list(items.pairs["rows"]) == [5] * 6
    assert list(items.pairs["columns"]) == [5, 5, 4, 5, 4, 4]
    assert [float(t) for t in items.pairs.thresholds1[0].split(" ")] == list(items.tau[0])
    assert not np.allclose(items.rho, result.rho.to_numpy(), rtol=0, atol=1e-6)
    assert np.array_equal(fenwold.polychoric(frame, threads=1).rho, result.rho)


@pytest.mark.parametrize("data, message", [
    (pd.DataFrame({"a": [1, 2, 3], "b": pd.Categorical(["l", "m", "h"])}),
     "column 2, item 'b': a categorical that is not ordered \\(categories 'h', 'l', 'm'\\); "
     "make it ordered"),
    (pd.DataFrame({"a": [1, 2], "b": ["x", "y"]}),
     "row 1, column 2, item 'b': invalid value 'x' \\(text; ordinal scores are"),
    (np.array([["1", "2"], ["2", "1"]]), "row 1, column 1, item 'item1': invalid value '1' \\(text"),
    (np.array([[1, 2], [2, 2.5]]),
     "row 2, column 2, item 'item2': invalid value '2.5' \\(ordinal scores are ordered "
     "categoricals, whole numbers or booleans from -2147483647 to 2147483647\\)"),
    (np.array([[1, 1], [2, 1 + 2.0 ** -52]]), "invalid value '1.0000000000000002'"),
    (np.array([[1, 1], [2, 2 ** 31]], dtype=np.int64), "row 2, column 2, .*invalid value '2147483648'"),
    (np.array([[1, 1], [2, 2 ** 64 - 1]], dtype=np.uint64), "invalid value '18446744073709551615'"),
    (np.array([[1, 1], [2, -np.inf]]), "invalid value '-inf'"),
    (np.array([[0, 1], [1, 2 ** 31]], dtype=object), "invalid value '2147483648'"),
    (np.column_stack([np.arange(20), np.arange(20) % 3]),
     "column 1, item 'item1' has 20 distinct values; ordinal items have at most 16 \\(a "
     "continuous variable is not ordinal data\\)"),
    (pd.DataFrame({"a": [1, 2], "b": pd.to_datetime(["2020", "2021"])}),
     "column 2, item 'b': values of type datetime64"),
    (np.zeros((5, 1)), "fewer than two items \\(data has 1 column\\)"),
    (np.empty((0, 3)), "no cases"),
    ("1212", "not str"),
])
def test_bad_input_is_a_clear_error(data, message):
    with pytest.raises(ValueError, match=message):
        fenwold.polychoric(data)


@pytest.mark.parametrize("options, message", [
    ({"correct": 2}, "correct must be a number in \\[0, 1\\]"),
    ({"correct": 1e-10}, "correct must be 0 or lie in \\[1e-9, 1\\]"),
    ({"thresholds": "global"}, "thresholds must be 'pair', 'item' or 'joint'"),
    ({"smooth": "psych"}, "smooth must be True or False"),
    ({"threads": 1.5}, "threads must be None or a whole number"),
])
def test_bad_options_are_clear_errors(options, message):
    with pytest.raises(ValueError, match=message):
        fenwold.polychoric(np.array([[1, 2], [2, 1], [3, 3]]), **options)


def test_limits_pairs_with_no_coefficient_and_smoothing_with_the_librarys_warnings():
    # stair1 and stair2: a monotone staircase (+1); constant: one
    # category; empty: all missing.
    frame = pd.DataFrame({"stair1": [1, 1, 2, 2, 3, 3, 1, 2], "stair2": [1, 1, 1, 2, 3, 3, 1, 2],
                          "constant": [2] * 8, "empty": [None] * 8,
                          "other": [3, 1, 2, 1, 1, 3, 2, 2]})
    result, texts = run(fenwold.polychoric, frame)
    assert result.status.loc["stair1", "stair2"] == STATUS["Limit"]
    assert result.rho.loc["stair1", "stair2"] == 1
    assert np.isnan(result.se.loc["stair1", "stair2"])
    assert np.isnan(result.rho.loc["stair1", "constant"])
    assert np.isnan(result.rho.loc["empty", "other"])
    assert result.status.loc["constant", "other"] == STATUS["ZeroMarginal"]
    # The pair at a limit, each constant item once, the count of the pairs
    # with no coefficient (as R's); with smoothing the last two are the
    # error, which ends in the module's name of the option.
    assert len(texts) == 4
    assert "stair1" in texts[0] and "stair2" in texts[0]
    assert "constant" in texts[1] and "empty" in texts[2]
    with pytest.raises(ValueError) as failure:
        run(fenwold.polychoric, frame, smooth=True)
    lines = str(failure.value).split("\n")
    assert lines[:2] == texts[1:3] and lines[2].split(";")[0] == texts[3].split(";")[0]
    assert lines[2].endswith("; smooth=True needs a coefficient for every pair")
    y = ordinal_scores(60, 40, categories=4, seed=4)
    raw, texts = run(fenwold.polychoric, y)
    assert len(texts) == 1 and np.linalg.eigvalsh(raw.rho).min() < 0
    smoothed, texts = run(fenwold.polychoric, y, smooth=True)
    assert len(texts) == 1 and smoothed.smoothed and not raw.smoothed
    assert np.linalg.eigvalsh(smoothed.rho).min() >= 1e-6 - 1e-14
    assert np.array_equal(smoothed.pairs.r, raw.pairs.r)
    assert repr(raw) == "<PolychoricResult: 40 items, 60 cases, pair thresholds>"
    assert raw.r is raw.rho


def command_line_reads_ordinal(tmp_path):
    path = tmp_path / "probe.csv"
    path.write_text("a,b\n1,2\n2,3\n3,1\n1,1\n")
    return subprocess.run([PROGRAM, "--input=csv", "--ordinal", "--format=pairs", "-q",
                           str(path)], capture_output=True, check=False).returncode == 0


def test_every_pair_is_the_command_lines_to_the_last_bit(tmp_path):
    if not os.access(PROGRAM, os.X_OK) or not command_line_reads_ordinal(tmp_path):
        pytest.skip("the command line does not read ordinal csv")
    x = ordinal_scores(5000, 12, categories=5, missing=0.1, seed=6)
    x[:, 11] = np.where(x[:, 10] >= 2, 4.0, x[:, 11])  # 11 and 12: empty cells
    frame = pd.DataFrame(x, columns=["q%d" % (k + 1) for k in range(12)]).astype("Int64")
    path = str(tmp_path / "x.csv")
    frame.to_csv(path, index=False, na_rep="NA")
    for options, arguments in [((), {}), (("--thresholds=item",), {"thresholds": "item"}),
                               (("--thresholds=joint",), {"thresholds": "joint"}),
                               (("--correct=0.5",), {"correct": 0.5})]:
        out = subprocess.run([PROGRAM, "--input=csv", "--ordinal", "--format=pairs", *options,
                              "-q", path], check=True, capture_output=True, text=True).stdout
        theirs = pd.read_csv(io.StringIO(out), float_precision="round_trip", keep_default_na=False,
                             dtype={"r": str, "se": str})
        ours, _ = run(fenwold.polychoric, frame, **arguments)
        for column in theirs.columns:
            a, b = ours.pairs[column].to_numpy(), theirs[column].to_numpy()
            if column in ("r", "se"):
                a = a.astype(float)
                b = np.array([np.nan if v == "NA" else float(v) for v in b])
                assert np.array_equal(a, b, equal_nan=True), (options, column)
            else:
                assert [str(v) for v in a] == [str(v) for v in b], (options, column)
    texts = run(fenwold.polychoric, x[:300])[1]
    assert texts == command_line_messages(x[:300], list(frame.columns), tmp_path, "--ordinal")[0]


def test_ctrl_c_raises_keyboard_interrupt_within_about_a_second():
    # 800 items of four categories: about 320000 pairs, several seconds on
    # one thread (the signal as in test_tetrachoric's).
    x = ordinal_scores(600, 800, categories=4, seed=5)
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    start = time.monotonic()
    sender = subprocess.Popen(["sh", "-c", "sleep 0.5; kill -INT %d" % os.getpid()])
    try:
        with pytest.raises(KeyboardInterrupt):
            fenwold.polychoric(x, threads=1)
    finally:
        if sender.poll() is None:
            sender.kill()
        sender.wait()
        signal.signal(signal.SIGINT, previous)
    assert time.monotonic() - start < 2.5


# Each input from no headroom up in steps of 16 KiB until it runs three
# times: only MemoryError may stop a call.
MEMORY_SCAN = LIMITED_CALLS + r"""
x = rng.integers(0, 5, size=(6000, 24)).astype(float)
x[rng.random(x.shape) < 0.1] = np.nan
frame = pd.DataFrame(x).astype("Int64")
frame[0] = pd.Categorical.from_codes(rng.integers(0, 3, 6000), ["a", "b", "c"], ordered=True)
inputs = {"float with NaN": x, "masked": np.ma.masked_array(np.nan_to_num(x), np.isnan(x)),
          "frame": frame, "objects": x[:600].astype(object)}
seen = collections.defaultdict(collections.Counter)
for name, data in inputs.items():
    headroom = 0
    while seen[name]["ok"] < 3 and headroom < 64 * 2 ** 20:
        seen[name][outcome(data, headroom, call=fenwold.polychoric)] += 1
        headroom += 16384
for name, counts in seen.items():
    print("%s: %s" % (name, "; ".join("%s %d" % item for item in sorted(counts.items()))))
"""


def test_every_allocation_failure_is_memory_error():
    environment = dict(os.environ, MALLOC_MMAP_THRESHOLD_="65536",
                       MALLOC_TRIM_THRESHOLD_="65536")
    done = subprocess.run([sys.executable, "-c", MEMORY_SCAN], timeout=300, capture_output=True,
                          text=True, env=environment)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert len(lines) == 4, done.stdout
    for line in lines:
        outcomes = dict(item.rsplit(" ", 1) for item in line.split(": ", 1)[1].split("; "))
        assert set(outcomes) == {"MemoryError", "ok"} and outcomes["ok"] == "3", line


def test_the_pairs_are_a_structured_array_without_pandas():
    script = ("import sys\n"
              "sys.modules['pandas'] = None\n"
              "import numpy as np, fenwold\n"
              "res = fenwold.polychoric(np.array([[0, 1, 2], [1, 0, 2], [2, 2, 0], [0, 1, 1]]))\n"
              "print(type(res.rho).__name__, res.pairs.dtype.names[8], res.pairs['table'][0],\n"
              "      res.tau.shape, res.n_obs, sep='|')\n")
    done = subprocess.run([sys.executable, "-c", script], timeout=60, capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip().split("|") == ["ndarray", "table", "0 2 0/1 0 0/0 0 1", "(3, 2)",
                                              "4"]
