# SPDX-License-Identifier: MIT
"""fenwold.tetrachoric: agreement with the command line, the input types and
the pandas round trip of names, the bad inputs, the NA pairs and warnings,
smoothing, Ctrl-C and memory failures."""
import io
import os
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
from command_line import PROGRAM, ROOT, STATUS, command_line_messages
from limited_memory import LIMITED_CALLS

pd = pytest.importorskip("pandas")

TENITEMS = os.path.join(ROOT, "examples", "tenitems.dat")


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
    # r, se, thresholds, n, counts and status, for each method, correction
    # and the items' thresholds.
    x = generated(15000, 50, missing=0.1, seed=11)
    x[:, 49] = np.where(x[:, 48] == 1, 1.0, x[:, 49])  # items 49 and 50: one empty cell
    frame = pd.DataFrame(x, columns=["q%d" % (k + 1) for k in range(50)]).astype("Int64")
    path = str(tmp_path / "x.csv")
    frame.to_csv(path, index=False, na_rep="NA")
    for options, arguments in [((), {}), (("--correct=0.5",), {"correct": 0.5}),
                               (("--correct=0.1",), {"correct": 0.1}),
                               (("--method=dialogue",), {"method": "dialogue"}),
                               (("--thresholds=item",), {"thresholds": "item"}),
                               (("--thresholds=item", "--correct=0.5"),
                                {"thresholds": "item", "correct": 0.5})]:
        ours, _ = run(frame, **arguments)
        assert_pairs_identical(ours.pairs, command_line_pairs(path, "--input=csv", *options))
    assert STATUS["OneEmptyCell"] in set(run(frame)[0].pairs.status)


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
    interior = (pairs.status == STATUS["Ok"]).to_numpy()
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
        r = run(data)[0].r  # (the categorical's warnings: see the categorical rule's test)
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


def odd_containers():
    """(name, data, the float64 array of 0, 1 and NaN it must be read as, or
    the ValueError's message) for the containers numpy and pandas users
    hand over."""
    x = generated(60, 3, missing=0.2, seed=3)
    missing = np.isnan(x)
    filled = np.nan_to_num(x, nan=0)
    garbage = np.where(missing, 7, filled)  # 7 under a mask is never read
    objects = x.astype(object)
    objects[missing] = None
    objects[0, 0], objects[1, 1], objects[2, 2] = pd.NA, np.ma.masked, pd.NaT
    x[:3, :3] = np.where(np.eye(3, dtype=bool), np.nan, x[:3, :3])
    masked_objects = filled.astype(object)
    masked_objects[missing] = "x"
    wide = np.repeat(x, 2, axis=1)
    frame = pd.DataFrame(x, columns=["a", "b", "c"])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", PendingDeprecationWarning)  # (numpy's on np.matrix)
        matrix = np.matrix(filled)
    return [
        # Masked arrays: masked cells are missing, whatever is under them.
        ("masked int", np.ma.masked_array(garbage.astype(np.int64), mask=np.isnan(x)), x),
        ("masked float, no mask", np.ma.masked_array(filled), filled),
        ("masked bool", np.ma.masked_array(filled.astype(bool), mask=np.isnan(x)), x),
        ("masked objects", np.ma.masked_array(masked_objects, mask=missing),
         np.where(missing, np.nan, filled)),
        ("masked, a 2 not masked", np.ma.masked_array(np.where(missing, 2, filled),
                                                      mask=missing & (np.arange(3) != 1)),
         "row %d, column 2, item 'item2': invalid value '2'"
         % (np.flatnonzero(missing[:, 1])[0] + 1)),
        # Views: strides, order, broadcasts, byte order, narrow floats.
        ("reversed rows, every other column", wide[::-1, ::2], x[::-1]),
        ("Fortran order", np.asfortranarray(x), x),
        ("broadcast column", np.broadcast_to(x[:, :1], (60, 3)), np.repeat(x[:, :1], 3, axis=1)),
        ("big-endian", x.astype(">f8"), x),
        ("float32", x.astype(np.float32), x),
        ("float16", x.astype(np.float16), x),
        ("np.matrix", matrix, filled),
        # Objects and lists: None, NaN, pd.NA, pd.NaT, np.ma.masked missing.
        ("object array", objects, x),
        ("object booleans", filled.astype(bool).astype(object), filled),
        ("list of rows", [[None if np.isnan(v) else int(v) for v in row] for row in x], x),
        ("tuple of boolean tuples", tuple(tuple(bool(v) for v in row) for row in filled), filled),
        ("list of text", [["0", "1"], ["1", "0"]],
         "row 1, column 1, item 'item1': invalid value '0' \\(text"),
        ("list of numbers and text", [[0, 1], [1, "0"]],
         "row 2, column 2, item 'item2': invalid value '0' \\(text"),
        ("object text", np.array([[0, "1"], [1, 0]], dtype=object),
         "row 1, column 2, item 'item2': invalid value '1' \\(text"),
        ("text array", np.array([["0", "1"], ["1", "0"]]),
         "row 1, column 1, item 'item1': invalid value '0' \\(text"),
        ("bytes", np.array([[b"0", b"1"], [b"1", b"0"]], dtype=object),
         "invalid value 'b'0'' \\(text"),
        # DataFrames: extension dtypes, list columns, duplicated names.
        ("nullable columns", frame.astype({"a": "Int8", "b": "Float64", "c": "boolean"}), x),
        ("sparse column", frame.assign(b=pd.arrays.SparseArray(x[:, 1])), x),
        ("duplicated names", frame.set_axis(["a", "a", "a"], axis=1), x),
        ("list column", pd.DataFrame({"a": [0, 1], "b": [[0], [1]]}),
         "row 1, column 2, item 'b': invalid value '\\[0\\]' \\(of type list"),
        ("string column", pd.DataFrame({"a": [0, 1], "b": pd.array(["0", "1"], dtype="string")}),
         "row 1, column 2, item 'b': invalid value '0' \\(text"),
        ("datetime column", pd.DataFrame({"a": [0, 1], "b": pd.to_datetime(["2020", "2021"])}),
         "column 2, item 'b': values of type datetime64"),
        # Values that are not scores, shown so that they can be found.
        ("just above 1", np.array([[0, 1], [1, 1 + 2.0 ** -52]]),
         "row 2, column 2, item 'item2': invalid value '1.0000000000000002'"),
        ("infinity", np.array([[0, np.inf], [1, 0]]), "row 1, column 2, .*invalid value 'inf'"),
        ("largest uint64", np.array([[0, 1], [1, 2 ** 64 - 1]], dtype=np.uint64),
         "invalid value '18446744073709551615'"),
        ("complex", np.zeros((2, 2), dtype=complex), "column 1, item 'item1': values of type complex"),
        ("structured", np.zeros((2, 2), dtype=[("v", "i4")]), "values of type"),
        # Shapes.
        ("0 rows", np.empty((0, 3)), "no cases"),
        ("0 columns", np.empty((5, 0)), "fewer than two items \\(data has 0 columns\\)"),
        ("1 column", np.zeros((5, 1)), "fewer than two items \\(data has 1 column\\)"),
        ("1 column of rows", [[0], [1]], "fewer than two items \\(data has 1 column\\)"),
        ("masked, 0 rows", np.ma.masked_array(np.empty((0, 2))), "no cases"),
        ("three-dimensional", np.zeros((2, 2, 2)), "two-dimensional"),
        ("a Series", pd.Series([0, 1]), "not Series"),
        ("more cases than the counts hold", np.broadcast_to(np.uint8(0), (2 ** 32, 2)),
         "more than 4294967295 cases"),
    ]


ODD_CONTAINERS = odd_containers()


@pytest.mark.parametrize("name, data, expected", ODD_CONTAINERS,
                         ids=[case[0] for case in ODD_CONTAINERS])
def test_odd_containers_are_read_as_their_values_or_refused_clearly(name, data, expected):
    if isinstance(expected, str):
        with pytest.raises(ValueError, match=expected):
            fenwold.tetrachoric(data)
        return
    result, _ = run(data)
    reference, _ = run(expected)
    assert np.array_equal(np.asarray(result.r, dtype=float), reference.r, equal_nan=True)
    assert np.array_equal(np.asarray(result.n), reference.n)
    assert np.array_equal(np.asarray(result.tau), reference.tau, equal_nan=True)


def same_scores_in(x, rng):
    """x (0, 1 and NaN) in the containers of one draw: a masked array of a
    random type with garbage under its mask, a strided view into a larger
    array, a DataFrame of a random kind per column and a list of rows."""
    missing = np.isnan(x)
    filled = np.nan_to_num(x)
    garbage = np.where(missing, rng.integers(2, 9, size=x.shape), filled)
    masked = np.ma.masked_array(garbage.astype(rng.choice(["i1", "u8", "f4", "f8"])), mask=missing)
    rows, columns = rng.integers(1, 4, size=2)
    larger = np.full((x.shape[0] * rows, x.shape[1] * columns), 5.0)
    larger[::rows, ::columns] = x[::-1, ::-1]
    view = larger[::rows, ::columns][::-1, ::-1]

    def column(values):
        kind = rng.integers(6)
        if kind == 0:
            return values
        if kind in (1, 2):
            return pd.array(np.where(np.isnan(values), None, values),
                            dtype="Int64" if kind == 1 else "boolean")
        if kind == 3:
            return pd.Series(values).astype(object).where(~np.isnan(values), None)
        categories = [[0, 1], [1, 0], ["1", "0"], ["FALSE", "TRUE"]][rng.integers(4)]
        codes = np.where(np.isnan(values), -1, np.nan_to_num(values)).astype(int)
        if categories[0] in (1, "1"):
            codes = np.where(codes < 0, -1, 1 - codes)
        return pd.Categorical.from_codes(codes, categories=categories, ordered=kind == 5)

    frame = pd.DataFrame({"q%d" % k: column(x[:, k]) for k in range(x.shape[1])})
    rows_list = [[None if np.isnan(v) else bool(v) if rng.random() < 0.5 else int(v)
                  for v in row] for row in x]
    return {"masked": masked, "view": view, "frame": frame, "list": rows_list}


@pytest.mark.parametrize("seed", range(12))
def test_the_same_scores_in_any_container_give_the_same_result(seed):
    rng = np.random.default_rng(seed)
    x = rng.integers(0, 2, size=(rng.integers(1, 50), rng.integers(2, 7))).astype(float)
    x[rng.random(x.shape) < rng.random() * 0.5] = np.nan
    reference, _ = run(x)
    for name, data in same_scores_in(x, rng).items():
        result, texts = run(data)
        assert np.array_equal(np.asarray(result.r, dtype=float), reference.r, equal_nan=True), name
        assert np.array_equal(np.asarray(result.n), reference.n), name
        assert np.array_equal(np.asarray(result.tau), reference.tau, equal_nan=True), name
        assert not [t for t in texts if "taken as 0" in t], name


@pytest.mark.parametrize("categories, ordered, values, warned", [
    # Categories that read as numbers (or TRUE and FALSE) by their values.
    ([1, 0], False, [1, 0], False),
    (["1", "0"], False, [1, 0], False),
    (["2", "1"], False, [1, 0], False),
    ([True, False], False, [1, 0], False),
    (["TRUE", "FALSE"], False, [1, 0], False),
    ([1, 0], True, [1, 0], False),
    # Labels: in their order, with a warning unless the order is declared.
    (["wrong", "right"], True, [0, 1], False),
    (["right", "wrong"], False, [0, 1], True),
    (["no", "yes"], False, [0, 1], True),
])
def test_a_categoricals_categories_are_read_by_a_stated_rule(categories, ordered, values,
                                                               warned):
    codes = np.array([0, 1, 1, 0, -1, 1, 0, 0])
    column = pd.Categorical.from_codes(codes, categories=categories, ordered=ordered)
    scores = np.where(codes < 0, np.nan, np.take(values, codes))
    other = np.array([0, 1, 1, 1, 0, 0, 0, 1])
    result, texts = run(pd.DataFrame({"a": other, "b": column}))
    reference, _ = run(np.column_stack([other, scores]))
    assert result.r.iloc[0, 1] == reference.r[0, 1] and result.pairs.n11[0] == reference.pairs.n11[0]
    assert texts == (["column 2, item 'b': category '%s' taken as 0, '%s' as 1 (the order of the "
                      "categories; make the categorical ordered, or its categories 0 and 1, to "
                      "say so)" % tuple(categories)] if warned else [])


def test_labels_of_many_categoricals_are_warned_of_ten_times_then_counted():
    frame = pd.DataFrame({"q%d" % k: pd.Categorical(["no", "yes", "yes", "no"]) for k in range(12)})
    frame["q0"] = frame["q0"].cat.set_categories(["no", "yes"], ordered=True)
    _, texts = run(frame)
    assert [t.split(":")[0] for t in texts[:10]] == ["column %d, item 'q%d'" % (k + 1, k)
                                                     for k in range(1, 11)]
    assert texts[10] == "1 more categoricals taken in the order of their categories"


@pytest.mark.parametrize("categories, message", [
    (["a"], "column 2, item 'b': a categorical with 1 category \\('a'\\); scores need exactly two"),
    ([], "column 2, item 'b': a categorical with 0 categories; scores need exactly two"),
    (["h", "l", "m"], "a categorical with 3 categories \\('h', 'l', 'm'\\)"),
])
def test_a_categorical_needs_two_categories(categories, message):
    column = pd.Categorical.from_codes(np.zeros(2, dtype=int) - (not categories),
                                       categories=categories)
    with pytest.raises(ValueError, match=message):
        fenwold.tetrachoric(pd.DataFrame({"a": [0, 1], "b": column}))


def test_counts_are_signed_64_bit_so_differences_and_products_do_not_wrap():
    x = np.zeros((140041, 2), dtype=np.uint8)
    x[:41, 1] = 1  # 41 cases (0, 1), none (1, 0); 70000 (0, 0) and (1, 1)
    x[70041:, :] = 1
    result, _ = run(x)
    pairs = result.pairs
    assert list(pairs.n01 - pairs.n10) == [41] and list(pairs.n10 - pairs.n01) == [-41]
    assert list(pairs.n00 * pairs.n11) == [70000 * 70000]
    for field in ("n", "n00", "n01", "n10", "n11"):
        assert pairs[field].dtype == np.int64, field
    assert result.n.dtype == np.int64


def test_tau_and_n_obs_are_the_items_thresholds_and_the_cases():
    x = generated(2000, 5, missing=0)
    x[:, 4] = 1  # all 1: -inf
    result, _ = run(x)
    assert result.n_obs == result.cases == 2000
    for k in range(4):
        assert result.tau[k] == pytest.approx(NormalDist().inv_cdf(np.mean(x[:, k] == 0)),
                                              rel=1e-15, abs=1e-15)
        # With nothing missing, every pair's threshold of the item is its tau.
        assert np.allclose(np.delete(result.threshold1[k], k), result.tau[k], rtol=0,
                           atol=1e-12)
    assert result.tau[4] == -np.inf
    frame = pd.DataFrame({"a": [0, 1, 1, None], "b": [1, 0, 1, 1], "none": [None] * 4,
                          "zeros": [0, 0, None, 0]})
    result, _ = run(frame)
    assert list(result.tau.index) == ["a", "b", "none", "zeros"]
    assert result.tau["a"] == pytest.approx(NormalDist().inv_cdf(1 / 3), rel=1e-15)
    assert np.isnan(result.tau["none"]) and result.tau["zeros"] == np.inf
    assert result.n_obs == 4


@pytest.mark.parametrize("options, message", [
    ({"correct": 2}, "correct must be a number in \\[0, 1\\]"),
    ({"correct": -0.1}, "correct must be"),
    ({"correct": 0.5, "method": "dialogue"}, "correct > 0 needs method='exact'"),
    # Below the library's smallest correction, 1e-9: refused by the library.
    ({"correct": 1e-310}, "correct must be 0 or lie in \\[1e-9, 1\\]"),
    ({"correct": 5e-324}, "correct must be 0 or lie in \\[1e-9, 1\\]"),
    ({"correct": 0.999e-9}, "correct must be 0 or lie in \\[1e-9, 1\\]"),
    ({"method": "psych"}, "method must be 'exact' or 'dialogue'"),
    ({"smooth": "yes"}, "smooth must be True or False"),
    ({"threads": -1}, "threads must be None or a whole number"),
    ({"threads": 1.5}, "threads must be None or a whole number"),
])
def test_bad_options_are_clear_errors(options, message):
    with pytest.raises(ValueError, match=message):
        fenwold.tetrachoric(np.array([[0, 1], [1, 0]]), **options)


def test_pairs_with_no_coefficient_are_nan_with_the_librarys_warnings(tmp_path):
    frame = pd.DataFrame({"a": [0, 1, 1, 0, 1], "b": [1, 0, 1, 0, 0], "none": [None] * 5,
                          "ones": pd.array([1, 1, 1, None, 1], dtype="Int64")})
    result, texts = run(frame)
    with pytest.raises(ValueError, match="smooth=True needs a coefficient for every pair"):
        run(frame, smooth=True)
    assert np.isnan(result.r.loc["a", "none"]) and np.isnan(result.r.loc["ones", "b"])
    assert not np.isnan(result.r.loc["a", "b"])
    assert result.status.loc["a", "none"] == STATUS["ZeroMarginal"]
    assert result.n.loc["none", "none"] == 0
    # The library's texts, as the command line gives them; with smoothing
    # the pairs are errors, which end in the module's name of the option.
    scores = frame.to_numpy(dtype=float, na_value=np.nan)
    assert len(texts) == 3
    assert texts == command_line_messages(scores, frame.columns, tmp_path)[0]
    errors = command_line_messages(scores, frame.columns, tmp_path, "--smooth")[1]
    with pytest.raises(ValueError) as failure:
        run(frame, smooth=True)
    assert str(failure.value) == "\n".join(errors).replace("--smooth", "smooth=True")
    with pytest.raises(ValueError, match="smooth='eigen' needs a coefficient for every pair$"):
        run(frame, smooth="eigen")


def test_empty_cells_give_the_exact_limits_or_the_correction(tmp_path):
    # a and c: one empty cell (10); a and d: two (01 and 10); c and d: one (01).
    frame = pd.DataFrame({"a": [0, 0, 1, 1, 0, 1], "c": [0, 1, 1, 1, 0, 1],
                          "d": [0, 0, 1, 1, 0, 1]})
    result, texts = run(frame)
    assert result.r.loc["a", "c"] == 1
    assert result.status.loc["a", "c"] == STATUS["OneEmptyCell"]
    assert result.r.loc["a", "d"] == 1
    assert result.status.loc["a", "d"] == STATUS["TwoEmptyCells"]
    assert np.isnan(result.se.loc["a", "c"])
    corrected, corrected_texts = run(frame, correct=0.5)
    assert set(corrected.pairs.status) == {STATUS["Corrected"]}
    assert (corrected.pairs.r.abs() < 1).all()
    scores = frame.to_numpy(dtype=float)
    assert texts == command_line_messages(scores, frame.columns, tmp_path)[0]
    assert len(corrected_texts) == 1
    assert corrected_texts == command_line_messages(scores, frame.columns, tmp_path,
                                                    "--correct=0.5")[0]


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


def test_not_positive_definite_is_reported_and_smoothed_when_asked(tmp_path):
    frame = planned_missing_npd()
    raw, texts = run(frame)
    assert len(texts) == 1
    assert np.linalg.eigvalsh(raw.r.to_numpy()).min() < 0
    smoothed, smoothed_texts = run(frame, smooth=True)
    assert len(smoothed_texts) == 1
    assert smoothed.smoothed and not raw.smoothed
    r = smoothed.r.to_numpy()
    assert np.linalg.eigvalsh(r).min() >= 1e-6 - 1e-14
    assert np.all(np.diag(r) == 1) and np.array_equal(r, r.T)
    assert np.array_equal(smoothed.pairs.r, raw.pairs.r)
    assert not fenwold.tetrachoric(generated(400, 6), smooth=True).smoothed
    # The definiteness warning (with the ways to mend the matrix: a
    # correction only when none was given) and what smoothing did, the
    # library's texts.
    assert texts[0].endswith("; see smooth=True and correct")
    corrected_texts = run(frame, correct=0.5)[1]
    assert corrected_texts[-1].endswith("; see smooth=True")
    scores = frame.to_numpy()
    assert texts == command_line_messages(scores, frame.columns, tmp_path)[0]
    assert corrected_texts == command_line_messages(scores, frame.columns, tmp_path,
                                                    "--correct=0.5")[0]
    assert smoothed_texts == command_line_messages(scores, frame.columns, tmp_path,
                                                   "--smooth")[0]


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


def test_eigen_smoothing_says_what_it_did(tmp_path):
    frame = planned_missing_npd()
    smoothed, texts = run(frame, smooth="eigen")
    assert len(texts) == 1
    r = smoothed.r.to_numpy()
    assert smoothed.smoothed
    assert np.all(np.diag(r) == 1) and np.array_equal(r, r.T)
    assert np.linalg.eigvalsh(r).min() > 0
    nearest, _ = run(frame, smooth="nearest")
    assert not np.array_equal(nearest.r.to_numpy(), r)
    for bad in ("psych", 1, None):
        with pytest.raises(ValueError, match="smooth must be True or False, or 'nearest' or 'eigen'"):
            fenwold.tetrachoric(frame, smooth=bad)
    assert texts == command_line_messages(frame.to_numpy(), frame.columns, tmp_path,
                                          "--smooth=eigen")[0]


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


# Each input from no headroom up in steps of 16 KiB until it runs three
# times, then the huge broadcast views with 256 MiB.
MEMORY_SCAN = LIMITED_CALLS + r"""
x = rng.integers(0, 2, size=(6000, 24))
nan = np.where(rng.random(x.shape) < 0.1, np.nan, x)
inputs = {
    "int": x, "float with NaN": nan, "bool": x.astype(bool),
    "masked": np.ma.masked_array(x, rng.random(x.shape) < 0.1),
    "strided": np.repeat(nan, 2, axis=1)[::-1, ::2],
    "broadcast": np.broadcast_to(nan[:, :1], x.shape),
    "Int64 frame": pd.DataFrame(nan).astype("Int64"),
    "categorical frame": pd.DataFrame(nan).astype("category"),
    "objects": nan[:600].astype(object), "list": x[:600].tolist(),
}
seen = collections.defaultdict(collections.Counter)
for name, data in inputs.items():
    headroom = 0
    while seen[name]["ok"] < 3 and headroom < 64 * 2 ** 20:
        seen[name][outcome(data, headroom)] += 1
        headroom += 16384
huge = {"broadcast 10^6 x 10^4": np.broadcast_to(np.float64(1), (10 ** 6, 10 ** 4)),
        "broadcast 3 10^8 x 2": np.broadcast_to(np.uint8(0), (3 * 10 ** 8, 2)),
        "masked broadcast": np.ma.masked_array(
            np.broadcast_to(np.int8(1), (10 ** 5, 10 ** 4)), mask=np.ma.nomask)}
for name, data in huge.items():
    seen[name][outcome(data, 256 * 2 ** 20)] += 1
for name, counts in seen.items():
    print("%s: %s" % (name, "; ".join("%s %d" % item for item in sorted(counts.items()))))
"""

# The computation's thread started with little address space left: the
# first exception thrown on a thread allocates the C++ runtime's state for
# it, and the loader ends the process when it cannot.  Headroom from none
# to 12.5 MiB in 64 KiB steps, glibc as it comes (its freed blocks kept, so
# that the stack of a worker, 8 MiB, fits from about half way).
WORKER_SCAN = LIMITED_CALLS + r"""
x = rng.integers(0, 2, size=(20000, 30))
outcomes = set()
for data in (x, np.where(rng.random(x.shape) < 0.1, np.nan, x)):
    for step in range(200):
        outcomes.add(outcome(data, step * 65536, threads=1))
print("; ".join(sorted(outcomes)))
"""


def test_every_allocation_failure_is_memory_error():
    # glibc's thresholds fixed for the first scan, so that a block freed
    # gives its address space back and each call meets its own allocations.
    # Only MemoryError may stop a call (nothing else, and the process may
    # not end).
    environment = dict(os.environ, MALLOC_MMAP_THRESHOLD_="65536",
                       MALLOC_TRIM_THRESHOLD_="65536")
    done = subprocess.run([sys.executable, "-c", MEMORY_SCAN], timeout=300, capture_output=True,
                          text=True, env=environment)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert len(lines) == 13, done.stdout
    for line in lines:
        name, counts = line.split(": ", 1)
        outcomes = dict(item.rsplit(" ", 1) for item in counts.split("; "))
        if name.startswith(("broadcast ", "masked broadcast")):
            assert set(outcomes) == {"MemoryError"}, line
        else:
            assert set(outcomes) == {"MemoryError", "ok"} and outcomes["ok"] == "3", line

    def stacks_of_8_mib():
        hard = resource.getrlimit(resource.RLIMIT_STACK)[1]
        soft = 8 * 2 ** 20 if hard == resource.RLIM_INFINITY else min(8 * 2 ** 20, hard)
        resource.setrlimit(resource.RLIMIT_STACK, (soft, hard))

    done = subprocess.run([sys.executable, "-c", WORKER_SCAN], timeout=300, capture_output=True,
                          text=True, preexec_fn=stacks_of_8_mib)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "MemoryError; ok"


def test_the_pairs_are_a_structured_array_without_pandas():
    script = ("import sys\n"
              "sys.modules['pandas'] = None\n"
              "import numpy as np, fenwold\n"
              "res = fenwold.tetrachoric(np.array([[0, 1, 1], [1, 0, 1], [1, 1, 0], [0, 0, 1]]))\n"
              "print(type(res.r).__name__, res.pairs.dtype.names[0], res.pairs['status'][0],\n"
              "      res.pairs['n01'].dtype, type(res.tau).__name__, res.n_obs)\n")
    done = subprocess.run([sys.executable, "-c", script], timeout=60, capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["ndarray", "item1", STATUS["Ok"], "int64", "ndarray", "4"]
