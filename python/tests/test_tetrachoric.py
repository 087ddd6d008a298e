# SPDX-License-Identifier: MIT
"""fenwold.tetrachoric: agreement with the command line, the input types and
the pandas round trip of names, the bad inputs, the NA pairs and warnings,
smoothing, Ctrl-C and memory failures."""
import io
import os
import re
import resource
import signal
import subprocess
import sys
import time
import warnings
from statistics import NormalDist

import numpy as np
import pytest

import fenwold

pd = pytest.importorskip("pandas")

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TENITEMS = os.path.join(ROOT, "examples", "tenitems.dat")
PROGRAM = os.environ.get("FENWOLD_PROGRAM", os.path.join(ROOT, "build", "fenwold"))


def command_line_pairs(path, *options):
    """The program's pairs output of a data file (its options before the
    file): its numbers are the shortest decimals that read back to the same
    doubles (read back here with correct rounding)."""
    out = subprocess.run([PROGRAM, "--format=pairs", *options, "-q", path], check=True,
                         capture_output=True, text=True).stdout
    return pd.read_csv(io.StringIO(out), float_precision="round_trip",
                       dtype={"r": float, "se": float, "threshold1": float, "threshold2": float})


def assert_pairs_identical(ours, theirs):
    """Every field of every pair the same, the numbers to the last bit."""
    assert list(ours.columns) == list(theirs.columns)
    for column in ours.columns:
        a, b = ours[column].to_numpy(), theirs[column].to_numpy()
        if column in ("item1", "item2", "status"):
            assert [str(v) for v in a] == [str(v) for v in b], column
        else:
            assert np.array_equal(a.astype(float), b.astype(float), equal_nan=True), column


def generated(cases, items, missing=0.1, seed=7):
    """Two-factor scores with missing values (NaN) from a fixed seed."""
    rng = np.random.default_rng(seed)
    factors = rng.normal(size=(cases, 2))
    loadings = np.zeros((items, 2))
    loadings[0::2, 0] = 0.7
    loadings[1::2, 1] = 0.6
    z = factors @ loadings.T + rng.normal(scale=0.6, size=(cases, items))
    x = (z > np.linspace(-0.7, 0.7, items)).astype(float)
    x[rng.random((cases, items)) < missing] = np.nan
    return x


def run(*args, **kwargs):
    """The result and the texts of the warnings, in order."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = fenwold.tetrachoric(*args, **kwargs)
    return result, [str(w.message) for w in caught if w.category is fenwold.TetrachoricWarning]


@pytest.mark.skipif(not os.access(PROGRAM, os.X_OK), reason="the program is not built")
def test_every_pair_is_the_command_lines_to_the_last_bit(tmp_path):
    # tenitems.dat: the program's own digits format.
    frame = pd.read_csv(TENITEMS, sep=r"\s+", header=None)
    frame.columns = ["item%d" % (k + 1) for k in range(frame.shape[1])]
    result = fenwold.tetrachoric(frame)
    assert_pairs_identical(result.pairs, command_line_pairs(TENITEMS))
    assert np.array_equal(fenwold.tetrachoric(frame.to_numpy()).r, result.r.to_numpy())
    # 15000 x 50 with missing values and an empty cell, through a CSV file:
    # r, se, thresholds, n, counts and status, for each method and correction.
    x = generated(15000, 50, missing=0.1, seed=11)
    x[:, 49] = np.where(x[:, 48] == 1, 1.0, x[:, 49])  # items 49 and 50: one empty cell
    frame = pd.DataFrame(x, columns=["q%d" % (k + 1) for k in range(50)]).astype("Int64")
    path = str(tmp_path / "x.csv")
    frame.to_csv(path, index=False, na_rep="NA")
    for options, arguments in [((), {}), (("--correct=0.5",), {"correct": 0.5}),
                               (("--correct=0.1",), {"correct": 0.1}),
                               (("--method=dialogue",), {"method": "dialogue"})]:
        ours, _ = run(frame, **arguments)
        assert_pairs_identical(ours.pairs, command_line_pairs(path, "--input=csv", *options))
    assert "one empty cell" in set(run(frame)[0].pairs.status)


def delta_method_se(n00, n01, n10, n11, r, k, h):
    """The delta-method standard error of r from the four cell proportions,
    r and the thresholds held fixed (the formula the estimator documents)."""
    total = n00 + n01 + n10 + n11
    p = np.array([n00, n01, n10, n11]) / total
    s = np.sqrt(1 - r * r)
    a = NormalDist().cdf((k - r * h) / s)
    b = NormalDist().cdf((h - r * k) / s)
    density = np.exp(-(h * h - 2 * r * h * k + k * k) / (2 * s * s)) / (2 * np.pi * s)
    g = np.array([1 - a - b, -b, -a, 0.0]) / density
    return np.sqrt((np.sum(p * g * g) - np.sum(p * g) ** 2) / total)


def test_the_standard_errors_are_the_delta_methods_and_nan_where_there_is_none():
    x = generated(3000, 6, missing=0.2)
    x[:, 5] = np.where(x[:, 4] == 0, 0.0, x[:, 5])  # items 5 and 6: one empty cell
    result, _ = run(x)
    pairs = result.pairs
    interior = (pairs.status == "ok").to_numpy()
    expected = [delta_method_se(*row) for row in pairs.loc[
        interior, ["n00", "n01", "n10", "n11", "r", "threshold1", "threshold2"]].itertuples(
            index=False)]
    assert np.allclose(pairs.se[interior], expected, rtol=1e-9, atol=0)
    assert np.all(np.isnan(pairs.se[~interior]))
    assert np.isnan(result.se[4, 5]) and result.se[0, 1] == pairs.se[0]
    assert np.all(np.isnan(np.diag(result.se)))
    assert np.all(np.isnan(fenwold.tetrachoric(x[:, :4], method="dialogue").pairs.se))


def test_each_pair_is_its_own_table():
    x = generated(500, 5, missing=0.2)
    result, _ = run(x)
    pairs = result.pairs
    for p, (i, j) in enumerate(zip(*np.triu_indices(5, 1))):
        both = ~np.isnan(x[:, i]) & ~np.isnan(x[:, j])
        a, b = x[both, i], x[both, j]
        table = [np.sum((a == u) & (b == v)) for u in (0, 1) for v in (0, 1)]
        assert list(pairs.loc[p, ["n00", "n01", "n10", "n11"]]) == table
        assert result.n[i, j] == both.sum()
        assert result.threshold1[i, j] == pytest.approx(NormalDist().inv_cdf(np.mean(a == 0)),
                                                        abs=1e-12)
        assert result.threshold2[i, j] == pytest.approx(NormalDist().inv_cdf(np.mean(b == 0)),
                                                        abs=1e-12)
        assert result.threshold2[i, j] == result.threshold1[j, i]
        assert result.r[i, j] == result.r[j, i] == pairs.r[p]
    assert list(np.diag(result.n)) == list((~np.isnan(x)).sum(axis=0))
    assert np.all(np.diag(result.r) == 1)
    assert list(pairs.columns) == ["item1", "item2", "n", "n00", "n01", "n10", "n11", "r", "se",
                                   "threshold1", "threshold2", "status"]
    assert result.cases == 500
    assert np.array_equal(run(x, threads=1)[0].r, result.r)


def test_every_accepted_input_type_gives_the_same_result():
    x = generated(300, 4)
    expected = fenwold.tetrachoric(x).r
    names = ["q1", "q2", "q3", "q4"]
    frame = pd.DataFrame(x, columns=names)
    filled = np.nan_to_num(x, nan=0)
    inputs = {
        "float frame": frame,
        "nullable Int64": frame.astype("Int64"),
        "nullable boolean": frame.astype("boolean"),
        "object with None and pd.NA": frame.astype(object).where(frame.notna(), None).assign(
            q2=lambda d: d.q2.where(d.q2.notna(), pd.NA)),
        "categorical": frame.apply(lambda c: pd.Categorical.from_codes(
            np.where(c.isna(), -1, c.fillna(0)).astype(int), ["no", "yes"])),
        "list of rows": [[None if np.isnan(v) else int(v) for v in row] for row in x],
    }
    for name, data in inputs.items():
        r = fenwold.tetrachoric(data).r
        assert np.array_equal(np.asarray(r, dtype=float), expected, equal_nan=True), name
    # Without missing values: integer, bool and float arrays.
    reference = fenwold.tetrachoric(filled).r
    for data in (filled.astype(np.int64), filled.astype(np.uint8), filled.astype(bool)):
        assert np.array_equal(fenwold.tetrachoric(data).r, reference)


def test_the_names_of_a_data_frame_come_back():
    frame = pd.DataFrame(generated(300, 3, missing=0), columns=["a b", 7, "c"])
    result, _ = run(frame)
    for matrix in (result.r, result.se, result.n, result.threshold1, result.status):
        assert list(matrix.index) == list(matrix.columns) == ["a b", 7, "c"]
    assert list(result.pairs.item1) == ["a b", "a b", 7]
    assert list(result.pairs.item2) == [7, "c", "c"]
    assert run(frame.to_numpy())[0].names == ["item1", "item2", "item3"]


@pytest.mark.parametrize("data, message", [
    (pd.DataFrame({"a": [0, 1, 1], "b": [0, 2, 2]}), "row 2, column 2, item 'b': invalid value '2'"),
    (pd.DataFrame({"a": [0, 1, 1], "b": [0, 0.5, 1]}), "row 2, column 2, item 'b': invalid value '0.5'"),
    (np.array([[0, 1], [1, -1]]), "row 2, column 2, item 'item2': invalid value '-1'"),
    (pd.DataFrame({"a": [0, 1], "b": ["x", "y"]}), "row 1, column 2, item 'b': invalid value 'x' \\(text"),
    (np.array([["0", "1"], ["1", "0"]]), "row 1, column 1, item 'item1': invalid value '0' \\(text"),
    (pd.DataFrame({"a": [0, 1, 1], "b": pd.Categorical(["l", "m", "h"])}),
     "column 2, item 'b': a categorical with 3 categories \\('h', 'l', 'm'\\)"),
    (pd.DataFrame(), "fewer than two items \\(data has 0 columns\\)"),
    (pd.DataFrame({"a": [0, 1]}), "fewer than two items \\(data has 1 column\\)"),
    (pd.DataFrame({"a": [], "b": []}), "no cases"),
    ([[0, 1, 1], [1, 0]], "rows of different lengths: row 2 has 2 values, row 1 has 3"),
    ([], "fewer than two items"),
    (np.array([0, 1, 1]), "two-dimensional"),
    ("0101", "not str"),
    ({"a": [0, 1]}, "not dict"),
])
def test_bad_input_is_a_clear_error(data, message):
    with pytest.raises(ValueError, match=message):
        fenwold.tetrachoric(data)


@pytest.mark.parametrize("options, message", [
    ({"correct": 2}, "correct must be a number in \\[0, 1\\]"),
    ({"correct": -0.1}, "correct must be"),
    ({"correct": 0.5, "method": "dialogue"}, "correct > 0 needs method='exact'"),
    ({"method": "psych"}, "method must be 'exact' or 'dialogue'"),
    ({"smooth": "yes"}, "smooth must be True or False"),
    ({"threads": -1}, "threads must be None or a whole number"),
    ({"threads": 1.5}, "threads must be None or a whole number"),
])
def test_bad_options_are_clear_errors(options, message):
    with pytest.raises(ValueError, match=message):
        fenwold.tetrachoric(np.array([[0, 1], [1, 0]]), **options)


def test_pairs_with_no_coefficient_are_nan_with_the_command_lines_warnings():
    frame = pd.DataFrame({"a": [0, 1, 1, 0, 1], "b": [1, 0, 1, 0, 0], "none": [None] * 5,
                          "ones": pd.array([1, 1, 1, None, 1], dtype="Int64")})
    result, texts = run(frame)
    assert texts == ["none has no scored case", "ones is 1 in all 4 scored cases",
                     "5 pairs cannot be estimated; written as NA"]
    with pytest.raises(ValueError, match="smooth=True needs a coefficient for every pair"):
        run(frame, smooth=True)
    assert np.isnan(result.r.loc["a", "none"]) and np.isnan(result.r.loc["ones", "b"])
    assert not np.isnan(result.r.loc["a", "b"])
    assert result.status.loc["a", "none"] == "zero marginal"
    assert result.n.loc["none", "none"] == 0


def test_empty_cells_give_the_exact_limits_or_the_correction():
    # a and c: one empty cell (10); a and d: two (01 and 10); c and d: one (01).
    frame = pd.DataFrame({"a": [0, 0, 1, 1, 0, 1], "c": [0, 1, 1, 1, 0, 1],
                          "d": [0, 0, 1, 1, 0, 1]})
    result, texts = run(frame)
    assert texts[:2] == ["a and c: one empty cell (00=2 01=1 10=0 11=3), coefficient +1",
                         "c and d: one empty cell (00=2 01=0 10=1 11=3), coefficient +1"]
    assert result.r.loc["a", "c"] == 1 and result.status.loc["a", "c"] == "one empty cell"
    assert result.r.loc["a", "d"] == 1 and result.status.loc["a", "d"] == "two empty cells"
    assert np.isnan(result.se.loc["a", "c"])
    corrected, texts = run(frame, correct=0.5)
    assert texts[0] == "3 pairs had an empty cell; 0.5 added to it"
    assert set(corrected.pairs.status) == {"corrected"}
    assert (corrected.pairs.r.abs() < 1).all()


def planned_missing_npd():
    """Three items asked in pairs of different cases, whose coefficients
    cannot all hold together: i1~i2 and i2~i3 strongly positive, i1~i3
    strongly negative."""
    a = np.repeat([0.0, 1.0], 50)
    nan = np.full(100, np.nan)
    x = np.column_stack([np.concatenate([a, nan, a]), np.concatenate([a, a, nan]),
                         np.concatenate([nan, a, 1 - a])])
    x[[0, 50], 0:2] = [[1, 0], [0, 1]]
    x[[100, 150], 1:3] = [[1, 0], [0, 1]]
    x[[200, 250], 0] = [1, 0]
    x[[200, 250], 2] = [1, 0]
    return pd.DataFrame(x, columns=["i1", "i2", "i3"])


def test_not_positive_definite_is_reported_and_smoothed_when_asked():
    frame = planned_missing_npd()
    raw, texts = run(frame)
    assert len(texts) == 1
    assert texts[0].startswith("the matrix is not positive definite (smallest eigenvalue -")
    assert texts[0].endswith(", 1 negative)")
    assert np.linalg.eigvalsh(raw.r.to_numpy()).min() < 0
    smoothed, texts = run(frame, smooth=True)
    assert len(texts) == 1 and texts[0].startswith("smoothed: largest change ")
    assert smoothed.smoothed and not raw.smoothed
    r = smoothed.r.to_numpy()
    assert np.linalg.eigvalsh(r).min() >= 1e-6 - 1e-14
    assert np.all(np.diag(r) == 1) and np.array_equal(r, r.T)
    assert np.array_equal(smoothed.pairs.r, raw.pairs.r)
    assert not fenwold.tetrachoric(generated(400, 6), smooth=True).smoothed


@pytest.mark.parametrize("items", [3, 5])
def test_smoothing_finds_the_known_nearest_matrix(items):
    # Compound symmetry with off-diagonal c < -1/(n - 1): the nearest
    # correlation matrix keeps the symmetry, with 1 + (n - 1) c' = 1e-6.
    m = np.full((items, items), -0.6)
    np.fill_diagonal(m, 1.0)
    nearest = np.full((items, items), (1e-6 - 1) / (items - 1))
    np.fill_diagonal(nearest, 1.0)
    matrix, changed, _, _, _, converged = fenwold._core.smooth(m)[:6]
    assert changed and converged
    assert np.abs(matrix - nearest).max() <= 1e-9


def test_ctrl_c_raises_keyboard_interrupt_within_about_a_second():
    # 1600 items: about 1.3 million pairs, several seconds on one thread.
    # The signal comes from another process, not a thread of this one, whose
    # waking would need the interpreter's lock.  Python's own handler is put
    # in place for the test: a process started in the background of a
    # script inherits SIGINT ignored, and Python then leaves it so.
    x = np.random.default_rng(3).integers(0, 2, size=(600, 1600), dtype=np.uint8)
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    start = time.monotonic()
    sender = subprocess.Popen(["sh", "-c", "sleep 0.5; kill -INT %d" % os.getpid()])
    try:
        with pytest.raises(KeyboardInterrupt):
            fenwold.tetrachoric(x, threads=1)
    finally:
        if sender.poll() is None:
            sender.kill()  # (the call ended first: no stray signal later)
        sender.wait()
        signal.signal(signal.SIGINT, previous)
    assert time.monotonic() - start < 2.5


def limit_heavy(items, seed=5):
    # A matrix far from positive definite, as the tetrachoric matrix of very
    # easy and very hard items is: a fifth of the pairs at +1 or -1.
    rng = np.random.default_rng(seed)
    m = rng.uniform(-0.9, 0.9, size=(items, items))
    limits = rng.uniform(size=(items, items)) < 0.2
    m[limits] = np.sign(m[limits])
    m = np.triu(m, 1)
    m = m + m.T
    np.fill_diagonal(m, 1.0)
    return m


def test_ctrl_c_during_smoothing_raises_keyboard_interrupt_within_about_a_second():
    # 1000 items: several seconds of Newton iterations (signal as above).
    m = limit_heavy(1000)
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    start = time.monotonic()
    sender = subprocess.Popen(["sh", "-c", "sleep 0.5; kill -INT %d" % os.getpid()])
    try:
        with pytest.raises(KeyboardInterrupt):
            fenwold._core.smooth(m, "nearest")
    finally:
        if sender.poll() is None:
            sender.kill()
        sender.wait()
        signal.signal(signal.SIGINT, previous)
    assert time.monotonic() - start < 2.5


def test_eigen_smoothing_says_what_it_did():
    frame = planned_missing_npd()
    smoothed, texts = run(frame, smooth="eigen")
    assert len(texts) == 1
    assert re.fullmatch(r"smoothed: 1 eigenvalue below 1e-12 raised to 1e-10, largest change "
                        r"[0-9.e-]+ \(i[123], i[123]\)", texts[0]), texts[0]
    r = smoothed.r.to_numpy()
    assert smoothed.smoothed
    assert np.all(np.diag(r) == 1) and np.array_equal(r, r.T)
    assert np.linalg.eigvalsh(r).min() > 0
    nearest, _ = run(frame, smooth="nearest")
    assert not np.array_equal(nearest.r.to_numpy(), r)
    for bad in ("psych", 1, None):
        with pytest.raises(ValueError, match="smooth must be True or False, or 'nearest' or 'eigen'"):
            fenwold.tetrachoric(frame, smooth=bad)


def test_running_out_of_memory_is_memory_error():
    script = ("import numpy as np, fenwold\n"
              "try:\n"
              "    fenwold.tetrachoric(np.zeros((2, 40000), dtype=np.uint8))\n"
              "    print('no error')\n"
              "except MemoryError:\n"
              "    print('MemoryError')\n")
    limit = 3 * 1024 ** 3

    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    done = subprocess.run([sys.executable, "-c", script], preexec_fn=limited, timeout=120,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "MemoryError"


def test_the_pairs_are_a_structured_array_without_pandas():
    script = ("import sys\n"
              "sys.modules['pandas'] = None\n"
              "import numpy as np, fenwold\n"
              "res = fenwold.tetrachoric(np.array([[0, 1, 1], [1, 0, 1], [1, 1, 0], [0, 0, 1]]))\n"
              "print(type(res.r).__name__, res.pairs.dtype.names[0], res.pairs['status'][0])\n")
    done = subprocess.run([sys.executable, "-c", script], timeout=60, capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["ndarray", "item1", "ok"]
