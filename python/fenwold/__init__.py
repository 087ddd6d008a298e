# SPDX-License-Identifier: MIT
"""Tetrachoric correlation matrices of 0/1 item scores.

fenwold.tetrachoric(data) runs the engine of the fenwold command line on a
numpy array or a pandas DataFrame: every pair's fourfold table is counted
over the cases scored in both items, and the coefficient, its standard
error and the two thresholds are estimated from that table alone.

The data are checked and packed here (an error names the row, column, item
and value); the counting and estimation run in fenwold._core without the
GIL.  The warnings are the command line's texts.
"""
import numbers
import warnings

import numpy as np

from . import _core

try:
    import pandas as _pd
except ImportError:  # pandas is optional
    _pd = None

__all__ = ["tetrachoric", "TetrachoricResult", "TetrachoricWarning"]

_STATUS_TEXTS = ("ok", "one empty cell", "two empty cells", "corrected", "zero marginal",
                 "no convergence")
_KINDS = "scores are numbers 0 and 1, booleans or two-category categoricals"
_MISSING = _core.MISSING


class TetrachoricWarning(UserWarning):
    """A warning of fenwold.tetrachoric (the command line's texts)."""


class TetrachoricResult:
    """What fenwold.tetrachoric returns.

    Attributes: r, se, n, threshold1, threshold2, status (items x items;
    DataFrames with the item names for a DataFrame, else ndarrays), pairs
    (the pairs format: a DataFrame when pandas is installed, else a
    structured array), names, cases, method, correct, smoothed.
    """

    def __init__(self, **fields):
        self.__dict__.update(fields)

    def __repr__(self):
        notes = "" if self.correct == 0 else ", correct=%g" % self.correct
        if self.smoothed:
            notes += ", smoothed"
        return "<TetrachoricResult: %d items, %d cases, %s method%s>" % (
            len(self.names), self.cases, self.method, notes)


def _fail(text):
    raise ValueError(text)


def _place(k, names):
    return "column %d, item '%s'" % (k + 1, names[k])


def _shown(value):
    if isinstance(value, (float, np.floating)) and float(value).is_integer():
        return str(int(value))
    return str(value)


def _is_missing(value):
    if value is None:
        return True
    if _pd is not None and value is _pd.NA:
        return True
    return isinstance(value, (float, np.floating)) and np.isnan(value)


def _object_column(values, k, names):
    """An object column (None, NaN, pd.NA, numbers, booleans) as float64."""
    out = np.empty(len(values), dtype=np.float64)
    for row, value in enumerate(values):
        if _is_missing(value):
            out[row] = np.nan
        elif isinstance(value, (bool, np.bool_)):
            out[row] = float(value)
        elif isinstance(value, numbers.Real):
            out[row] = float(value)
        else:
            kind = "text; " if isinstance(value, (str, bytes)) else "a %s; " % type(value).__name__
            _fail("row %d, %s: invalid value '%s' (%s%s)" % (row + 1, _place(k, names), value,
                                                             kind, _KINDS))
    return out


def _check_numbers(values, k, names):
    """values (numbers, NaN missing; one column, or all with k None) as
    uint8 scores (C order); else ValueError."""
    missing = np.isnan(values) if values.dtype.kind == "f" else None
    bad = (values != 0) & (values != 1)
    if missing is not None:
        bad &= ~missing
    if bad.any():
        index = np.unravel_index(int(np.argmax(bad)), values.shape)
        row, item = (index[0], k) if k is not None else index
        _fail("row %d, %s: invalid value '%s'" % (row + 1, _place(item, names),
                                                    _shown(values[index])))
    if missing is None:
        return np.ascontiguousarray(values, dtype=np.uint8)
    filled = np.where(missing, _MISSING, values)
    return np.ascontiguousarray(filled, dtype=np.uint8)


def _column_scores(values, k, names):
    """One item's values as uint8 scores (0, 1, missing)."""
    if _pd is not None and isinstance(values, _pd.Series):
        dtype = values.dtype
        if isinstance(dtype, _pd.CategoricalDtype):
            categories = list(dtype.categories)
            if len(categories) != 2:
                _fail("%s: a categorical with %d categories (%s); scores need exactly two "
                      "(the first is 0)" % (_place(k, names), len(categories),
                                            ", ".join("'%s'" % c for c in categories)))
            codes = values.cat.codes.to_numpy()
            scores = codes.astype(np.uint8)
            scores[codes < 0] = _MISSING
            return scores
        if isinstance(dtype, _pd.api.extensions.ExtensionDtype) and not isinstance(
                dtype, np.dtype):
            if _pd.api.types.is_bool_dtype(dtype) or _pd.api.types.is_numeric_dtype(dtype):
                return _check_numbers(values.to_numpy(dtype=np.float64, na_value=np.nan), k, names)
            values = values.to_numpy(dtype=object)
        else:
            values = values.to_numpy()
    kind = values.dtype.kind
    if kind == "b":
        return values.astype(np.uint8)
    if kind in "iuf":
        return _check_numbers(values, k, names)
    if kind == "O":
        return _check_numbers(_object_column(values, k, names), k, names)
    if kind in "US":
        row = 0
        _fail("row %d, %s: invalid value '%s' (text; %s)" % (row + 1, _place(k, names),
                                                             values[row], _KINDS))
    _fail("%s: values of type %s (%s)" % (_place(k, names), values.dtype, _KINDS))


def _as_table(data):
    """(columns getter, cases, items, names, is_frame) of the data."""
    if _pd is not None and isinstance(data, _pd.DataFrame):
        names = [str(c) for c in data.columns]
        return (lambda k: data.iloc[:, k]), data.shape[0], data.shape[1], names, True
    if isinstance(data, (list, tuple)):
        rows = list(data)
        if rows and all(isinstance(row, (list, tuple, np.ndarray)) for row in rows):
            lengths = [len(row) for row in rows]
            for row, length in enumerate(lengths):
                if length != lengths[0]:
                    _fail("rows of different lengths: row %d has %d values, row 1 has %d"
                          % (row + 1, length, lengths[0]))
        data = np.array(rows, dtype=object) if rows else np.empty((0, 0))
        if data.dtype == object and data.ndim == 2:
            try:
                data = data.astype(np.float64)
            except (TypeError, ValueError):
                pass
    if not isinstance(data, np.ndarray):
        _fail("data must be a numpy array, a pandas DataFrame or a list of rows, not %s"
              % type(data).__name__)
    if data.ndim != 2:
        _fail("data must be two-dimensional (cases x items), not %d-dimensional" % data.ndim)
    names = ["item%d" % (k + 1) for k in range(data.shape[1])]
    return (lambda k: data[:, k]), data.shape[0], data.shape[1], names, False


def _data_kind(data):
    """The numpy kind of an array's values, or None."""
    return data.dtype.kind if isinstance(data, np.ndarray) else None


def _plural(count, one, many):
    return "%d %s" % (count, one if count == 1 else many)


def _table_text(t, p):
    return "(00=%d 01=%d 10=%d 11=%d)" % (t["n00"][p], t["n01"][p], t["n10"][p], t["n11"][p])


def _warn(text):
    warnings.warn(text, TetrachoricWarning, stacklevel=3)


def _pair_warnings(core, first, second, names, scored, ones, correct):
    """The command line's warnings for the pairs, in pair order."""
    status = core["status"]
    constant = (ones == 0) | (ones == scored)
    named = [False] * len(names)
    failed = shown = empty = 0
    for p in np.flatnonzero(status != 0):
        s = _STATUS_TEXTS[status[p]]
        i, j = first[p], second[p]
        if s in ("zero marginal", "no convergence"):
            failed += 1
            if s == "zero marginal" and (constant[i] or constant[j]):
                for k in (i, j):
                    if constant[k] and not named[k]:
                        named[k] = True
                        if scored[k] == 0:
                            _warn("%s has no scored case" % names[k])
                        elif scored[k] == 1:
                            _warn("%s is %d in its only scored case" % (names[k], ones[k] > 0))
                        else:
                            _warn("%s is %d in all %d scored cases"
                                  % (names[k], ones[k] > 0, scored[k]))
            elif shown < 20:
                shown += 1
                _warn("%s and %s: %s %s" % (names[i], names[j], s, _table_text(core, p)))
        elif s in ("one empty cell", "corrected"):
            empty += 1
            if correct == 0 and empty <= 10:
                _warn("%s and %s: one empty cell %s, coefficient %s"
                      % (names[i], names[j], _table_text(core, p),
                         "+1" if core["r"][p] > 0 else "-1"))
    if correct > 0 and empty > 0:
        _warn("%s had an empty cell; %s added to it" % (_plural(empty, "pair", "pairs"),
                                                         repr(float(correct))))
    elif empty > 10:
        _warn("%d pairs with one empty cell in all" % empty)
    if failed > 0:
        _warn("%s be estimated; written as NA" % _plural(failed, "pair cannot", "pairs cannot"))


def tetrachoric(data, method="exact", correct=0.0, smooth=False, threads=None):
    """Tetrachoric correlations of every pair of items (columns) of data.

    Parameters
    ----------
    data : numpy array, pandas DataFrame, or list of equal-length rows
        One row per case, one column per item.  Values 0 and 1 (bool,
        integer or float), NaN / None / pd.NA missing (nullable Int64 and
        boolean columns too); a categorical with two categories (the first
        is 0).  Anything else is a ValueError naming the row, column, item
        and value.  At least two columns and one row.
    method : "exact" (default) or "dialogue"
        "exact": the r with Phi2(h, k; r) = n00 / N, k and h the normal
        quantiles of the first and second item's proportion of 0.
        "dialogue": the historical estimator of the program's interactive
        dialogue, bit for bit.
    correct : float in [0, 1], default 0
        Added to each empty cell of a table before it is estimated (not to
        tables with an empty row or column); 0 keeps the exact limits +1
        and -1.  Only with method="exact".
    smooth : bool or "nearest" or "eigen", default False
        True or "nearest": when the matrix is not positive definite, return
        instead the nearest correlation matrix whose eigenvalues are all
        >= 1e-6 (the semismooth Newton method, within 1e-9 of it); "eigen":
        its eigenvalues below 1e-12 raised to 1e-10 and the matrix rebuilt
        and scaled to a unit diagonal (as psych's cor.smooth does, within
        1e-12 of it).  A ValueError when a pair has no coefficient, as on
        the command line.  Ctrl-C stops it within about a second.
    threads : int or None
        Threads to use; None or 0: the processors available.  The results
        are the same for any number.

    Returns
    -------
    TetrachoricResult with
        r : the correlation matrix (unit diagonal, NaN for pairs with no
            coefficient); a DataFrame with the item names for a DataFrame,
            else an ndarray;
        se : standard errors (NaN on the diagonal, for limits and for pairs
            with no coefficient): the delta-method standard error of r as a
            function of the table's four cell proportions (method="exact"
            only; NaN with "dialogue");
        n : cases scored in both items (the diagonal: the item's scored
            cases);
        threshold1, threshold2 : [i, j] is item i's (threshold1) and item
            j's (threshold2) threshold in the cases of the pair (i, j);
        status : each pair's status ("ok", "one empty cell", "two empty
            cells", "corrected", "zero marginal", "no convergence");
        pairs : one row per pair i < j in the order (1,2), (1,3), ...,
            (2,3), ...: item1, item2, n, n00, n01, n10, n11, r, se,
            threshold1, threshold2, status (the command line's pairs
            format); a DataFrame with pandas, else a structured array;
        names, cases, method, correct, smoothed.

    Warnings (TetrachoricWarning, the command line's texts): tables with
    one empty cell (or, with correct > 0, how many were corrected), items
    with no scored case or one value in all, other pairs with no
    coefficient, a matrix that is not positive definite, what smooth
    changed.  Ctrl-C raises KeyboardInterrupt within about a second; memory
    running short raises MemoryError.

    Differences from R's psych::tetrachoric: the thresholds are per pair
    (from the cases scored in both items, as psych's global=FALSE), there
    is no correction for empty cells unless correct > 0 (a table with an
    empty cell gives the exact limit +1 or -1; psych adds 0.5 by default),
    the matrix is smoothed only when asked, and every pair comes with its
    standard error, n and status.  fenwold.tetrachoric(x).r corresponds to
    psych::tetrachoric(x, correct=0, smooth=FALSE, global=FALSE)$rho.

    Example
    -------
    >>> import numpy as np, fenwold
    >>> rng = np.random.default_rng(1)
    >>> ability = rng.normal(size=(400, 1))
    >>> x = (ability + rng.normal(size=(400, 6)) > np.linspace(-1, 1, 6)).astype(int)
    >>> res = fenwold.tetrachoric(x)
    >>> res.r.shape
    (6, 6)
    """
    if method not in ("exact", "dialogue"):
        _fail("method must be 'exact' or 'dialogue', not %r" % (method,))
    if (isinstance(correct, bool) or not isinstance(correct, numbers.Real)
            or not 0 <= correct <= 1):
        _fail("correct must be a number in [0, 1]")
    if method == "dialogue" and correct > 0:
        _fail("correct > 0 needs method='exact'")
    if isinstance(smooth, (bool, np.bool_)):
        smoothing = "nearest" if smooth else ""
    elif isinstance(smooth, str) and smooth in ("nearest", "eigen"):
        smoothing = smooth
    else:
        _fail("smooth must be True or False, or 'nearest' or 'eigen'")
    if threads is None:
        threads = 0
    if (isinstance(threads, bool) or not isinstance(threads, numbers.Integral) or threads < 0
            or threads > 2**31 - 1):
        _fail("threads must be None or a whole number >= 0")

    column, cases, items, names, is_frame = _as_table(data)
    if items < 2:
        _fail("fewer than two items (data has %s)" % _plural(items, "column", "columns"))
    if cases == 0:
        _fail("no cases (data has no rows)")
    if not is_frame and _data_kind(data) in ("b", "i", "u", "f"):
        # Region: a numeric array, checked and packed whole.
        array = np.asarray(data)
        scores = (np.ascontiguousarray(array, dtype=np.uint8) if array.dtype.kind == "b"
                  else _check_numbers(array, None, names))
    else:
        scores = np.empty((cases, items), dtype=np.uint8)
        for k in range(items):
            scores[:, k] = _column_scores(column(k), k, names)
    core = _core.pairs(scores, method == "exact", float(correct), int(threads))
    scored_mask = scores != _MISSING
    scored = scored_mask.sum(axis=0)
    ones = (scores == 1).sum(axis=0)
    del scores, scored_mask

    first, second = np.triu_indices(items, 1)
    status_text = np.array(_STATUS_TEXTS, dtype=object)[core["status"]]

    def square(values, diagonal, dtype=np.float64):
        m = np.empty((items, items), dtype=dtype)
        m[first, second] = values
        m[second, first] = values
        np.fill_diagonal(m, diagonal)
        return m

    r = square(core["r"], 1.0)
    threshold1 = np.full((items, items), np.nan)
    threshold1[first, second] = core["threshold1"]
    threshold1[second, first] = core["threshold2"]
    threshold2 = threshold1.T.copy()
    status = square(status_text, None, dtype=object)

    _pair_warnings(core, first, second, names, scored, ones, correct)
    smoothed = False
    if np.isnan(core["r"]).any():
        # Region: pairs with no coefficient; the matrix is neither checked
        # nor smoothed, as on the command line.
        if smoothing:
            _fail("smooth=%r needs a coefficient for every pair" % (smooth,))
    elif smoothing:
        matrix, changed, largest, row, col, converged, iterations, raised = _core.smooth(
            r, smoothing)
        if not converged:
            _fail("the matrix cannot be smoothed (no convergence after %d iterations)"
                  % iterations)
        if changed:
            smoothed = True
            r = matrix
            what = ("%d %s below 1e-12 raised to 1e-10, "
                    % (raised, "eigenvalue" if raised == 1 else "eigenvalues")
                    if smoothing == "eigen" else "")
            _warn("smoothed: %slargest change %.3g (%s, %s)"
                  % (what, largest, names[row], names[col]))
    else:
        positive, smallest, negative = _core.definiteness(r)
        # A matrix singular only within rounding (two items the same) has no
        # eigenvalue clearly below 0 and gets no warning.
        if not positive and negative > 0:
            _warn("the matrix is not positive definite (smallest eigenvalue %.3g, %d negative)"
                  % (smallest, negative))

    pair_fields = [
        ("item1", np.array(names, dtype=object)[first]),
        ("item2", np.array(names, dtype=object)[second]),
        ("n", core["n"]), ("n00", core["n00"]), ("n01", core["n01"]), ("n10", core["n10"]),
        ("n11", core["n11"]), ("r", core["r"]), ("se", core["se"]),
        ("threshold1", core["threshold1"]), ("threshold2", core["threshold2"]),
        ("status", status_text)]
    if _pd is not None:
        pairs = _pd.DataFrame(dict(pair_fields))
    else:
        pairs = np.empty(len(first), dtype=[(name, values.dtype) for name, values in pair_fields])
        for name, values in pair_fields:
            pairs[name] = values

    matrices = {"r": r, "se": square(core["se"], np.nan), "n": square(core["n"], scored,
                                                                          dtype=np.uint64),
                "threshold1": threshold1, "threshold2": threshold2, "status": status}
    if is_frame:
        labels = list(data.columns)
        matrices = {key: _pd.DataFrame(value, index=labels, columns=labels)
                    for key, value in matrices.items()}
        pairs["item1"] = np.array(labels, dtype=object)[first]
        pairs["item2"] = np.array(labels, dtype=object)[second]
    return TetrachoricResult(pairs=pairs, names=list(names), cases=cases, method=method,
                             correct=correct, smoothed=smoothed, **matrices)
