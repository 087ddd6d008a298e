# SPDX-License-Identifier: MIT
"""Tetrachoric correlation matrices of 0/1 item scores.

fenwold.tetrachoric(data) runs the engine of the fenwold command line on a
numpy array or a pandas DataFrame: every pair's fourfold table is counted
over the cases scored in both items, and the coefficient, its standard
error and the two thresholds are estimated from that table alone.

The data are checked and packed here (an error names the row, column, item
and value), a block of rows at a time into one byte a cell, so that memory
running short is a MemoryError wherever it does; the counting and
estimation run in fenwold._core without the GIL.  The warnings are the
command line's texts.
"""
import numbers
import warnings
from statistics import NormalDist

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
# The most cases the library counts (its tables' counts are 32-bit).
_MOST_CASES = 4294967295
# Cells checked at a time: a block of rows of an array, or of a column, so
# that the checks' temporaries stay a few MiB whatever the data's size.
_BLOCK_CELLS = 1 << 18
# Categoricals whose categories are labels, each named in a warning of its
# own up to this many; the rest are counted in one more.
_NAMED_LABEL_ORDERS = 10
# Texts read as truth values: the spellings R's as.logical() reads, so
# that a factor in R and a categorical here with the same levels are
# taken alike.
_TRUTH_TEXTS = {"FALSE": 0.0, "False": 0.0, "false": 0.0, "F": 0.0,
                "TRUE": 1.0, "True": 1.0, "true": 1.0, "T": 1.0}


class TetrachoricWarning(UserWarning):
    """A warning of fenwold.tetrachoric (the command line's texts)."""


class TetrachoricResult:
    """What fenwold.tetrachoric returns.

    Attributes: r, se, n, threshold1, threshold2, status (items x items;
    DataFrames with the item names for a DataFrame, else ndarrays), tau
    (each item's threshold; a Series for a DataFrame), pairs (the pairs
    format: a DataFrame when pandas is installed, else a structured array),
    names, cases and n_obs (the number of cases), method, correct, smoothed.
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


def _plural(count, one, many):
    return "%d %s" % (count, one if count == 1 else many)


def _is_missing(value):
    if value is None or value is np.ma.masked:
        return True
    if _pd is not None and (value is _pd.NA or value is _pd.NaT):
        return True
    return isinstance(value, (float, np.floating)) and np.isnan(value)


# Arrays are compared through the ufuncs (np.equal, not ==): numpy's == and
# != give a scalar instead of raising when the result cannot be allocated.

def _pack_numbers(values, missing, out, item, names):
    """values (bool or numbers; 1-D: item `item`'s cases, 2-D: cases x
    items) into out (uint8, the same shape) as 0, 1 and missing, a block of
    rows at a time; NaN, and True in missing (None or bool, the same shape),
    are missing.  Any other value is a ValueError naming it."""
    kind = values.dtype.kind
    width = values.shape[1] if values.ndim == 2 and values.shape[1] > 0 else 1
    step = max(1, _BLOCK_CELLS // width)
    for start in range(0, values.shape[0], step):
        block = values[start:start + step]
        target = out[start:start + step]
        absent = None if missing is None else missing[start:start + step]
        if kind == "f":
            nan = np.isnan(block)
            absent = nan if absent is None else np.logical_or(nan, absent, out=nan)
        if kind != "b":
            bad = np.not_equal(block, 0)
            np.logical_and(bad, np.not_equal(block, 1), out=bad)
            if absent is not None:
                np.logical_and(bad, np.logical_not(absent), out=bad)
            if np.any(bad):
                index = np.unravel_index(int(np.argmax(bad)), bad.shape)
                k = item if item is not None else int(index[1])
                _fail("row %d, %s: invalid value '%s'" % (start + int(index[0]) + 1,
                                                          _place(k, names), _shown(block[index])))
        if absent is None:
            np.copyto(target, block, casting="unsafe")
        else:
            np.copyto(target, block, casting="unsafe", where=np.logical_not(absent))
            np.copyto(target, _MISSING, where=absent)


def _object_values(values, missing, k, names):
    """An object column (numbers, booleans; None, NaN, pd.NA, pd.NaT and
    np.ma.masked missing, as is True in missing) as float64; anything else
    is a ValueError naming it."""
    out = np.empty(len(values), dtype=np.float64)
    for row, value in enumerate(values):
        if _is_missing(value) or (missing is not None and missing[row]):
            out[row] = np.nan
            continue
        if isinstance(value, (bool, np.bool_, numbers.Real)):
            number = float(value)
            if number in (0.0, 1.0):
                out[row] = number
                continue
            _fail("row %d, %s: invalid value '%s'" % (row + 1, _place(k, names), _shown(value)))
        kind = "text" if isinstance(value, (str, bytes)) else "of type %s" % type(value).__name__
        _fail("row %d, %s: invalid value '%s' (%s; %s)" % (row + 1, _place(k, names), value,
                                                           kind, _KINDS))
    return out


def _column_values(values, missing, k, names, out):
    """One item's ndarray of values (missing: None or its mask) into out."""
    kind = values.dtype.kind
    if kind in "biuf":
        _pack_numbers(values, missing, out, k, names)
    elif kind == "O":
        _pack_numbers(_object_values(values, missing, k, names), None, out, k, names)
    elif kind in "US":
        present = np.flatnonzero(np.logical_not(missing)) if missing is not None else [0]
        if len(present) > 0:
            row = int(present[0])
            _fail("row %d, %s: invalid value '%s' (text; %s)" % (row + 1, _place(k, names),
                                                                 values[row], _KINDS))
        np.copyto(out, _MISSING)
    else:
        _fail("%s: values of type %s (%s)" % (_place(k, names), values.dtype, _KINDS))


def _category_number(category):
    """The number a category reads as (a number, a boolean, or a text of
    either), else None."""
    if isinstance(category, str):
        if category in _TRUTH_TEXTS:
            return _TRUTH_TEXTS[category]
        try:
            category = float(category)
        except ValueError:
            return None
    if isinstance(category, (bool, np.bool_, numbers.Real)) and not np.isnan(float(category)):
        return float(category)
    return None


def _categories_reversed(categories, ordered, k, names, notes):
    """Whether the first of two categories is 1.  Categories that read as
    numbers are taken by their numbers, the smaller as 0; else the first is
    0: an ordered categorical says so, for one that is not only the order
    of the categories (often the alphabet's) does, and a note says so."""
    first, second = (_category_number(c) for c in categories)
    if first is not None and second is not None and first != second:
        return first > second
    if not ordered:
        notes.append("%s: category '%s' taken as 0, '%s' as 1 (the order of the categories; "
                     "make the categorical ordered, or its categories 0 and 1, to say so)"
                     % (_place(k, names), categories[0], categories[1]))
    return False


def _categorical_scores(series, k, names, notes, out):
    categories = list(series.dtype.categories)
    if len(categories) != 2:
        _fail("%s: a categorical with %s%s; scores need exactly two"
              % (_place(k, names), _plural(len(categories), "category", "categories"),
                 " (%s)" % ", ".join("'%s'" % c for c in categories) if categories else ""))
    reversed_ = _categories_reversed(categories, series.dtype.ordered, k, names, notes)
    codes = series.cat.codes.to_numpy()
    present = np.greater_equal(codes, 0)
    np.copyto(out, _MISSING)
    np.copyto(out, np.subtract(1, codes) if reversed_ else codes, casting="unsafe",
              where=present)


def _frame_column(series, k, names, notes, out):
    """One column of a DataFrame into out."""
    dtype = series.dtype
    if isinstance(dtype, _pd.CategoricalDtype):
        _categorical_scores(series, k, names, notes, out)
        return
    if isinstance(dtype, _pd.api.extensions.ExtensionDtype) and not isinstance(dtype, np.dtype):
        if _pd.api.types.is_bool_dtype(dtype) or _pd.api.types.is_numeric_dtype(dtype):
            values = series.to_numpy(dtype=np.float64, na_value=np.nan)
        else:
            values = series.to_numpy(dtype=object)
    else:
        values = series.to_numpy()
    _column_values(values, None, k, names, out)


def _rows_array(rows):
    """A list of equal-length rows as an array: numpy's own numbers when all
    the values are numbers or booleans, else objects (checked one by one,
    text refused as in an object array)."""
    rows = list(rows)
    if not rows:
        return np.empty((0, 0))
    if all(isinstance(row, (list, tuple, np.ndarray)) for row in rows):
        lengths = [len(row) for row in rows]
        for row, length in enumerate(lengths):
            if length != lengths[0]:
                _fail("rows of different lengths: row %d has %d values, row 1 has %d"
                      % (row + 1, length, lengths[0]))
    try:
        array = np.array(rows)
    except (TypeError, ValueError):
        array = None
    if array is None or array.dtype.kind not in "biuf":
        array = np.array(rows, dtype=object)
    return array


def _allocate(cases, items):
    """The scores' array, once the table's size is known to be one the
    library takes."""
    if items < 2:
        _fail("fewer than two items (data has %s)" % _plural(items, "column", "columns"))
    if cases == 0:
        _fail("no cases (data has no rows)")
    if cases > _MOST_CASES:
        _fail("more than %d cases" % _MOST_CASES)
    return np.empty((cases, items), dtype=np.uint8)


def _scores(data):
    """data as a C-order uint8 array (cases x items) of 0, 1 and missing,
    with the item names, a DataFrame's column labels (else None) and the
    notes on categoricals taken in the order of their categories."""
    notes = []
    if _pd is not None and isinstance(data, _pd.DataFrame):
        names = [str(c) for c in data.columns]
        scores = _allocate(*data.shape)
        for k in range(data.shape[1]):
            _frame_column(data.iloc[:, k], k, names, notes, scores[:, k])
        return scores, names, list(data.columns), notes
    mask = None
    if isinstance(data, np.ma.MaskedArray):
        # Region: a masked array; its masked cells are missing.
        mask = np.ma.getmask(data)
        mask = None if mask is np.ma.nomask else np.asarray(mask)
        data = np.ma.getdata(data)
    elif isinstance(data, (list, tuple)):
        data = _rows_array(data)
    if not isinstance(data, np.ndarray):
        _fail("data must be a numpy array, a pandas DataFrame or a list of rows, not %s"
              % type(data).__name__)
    data = np.asarray(data)  # np.matrix and other subclasses as plain arrays
    if data.ndim != 2:
        _fail("data must be two-dimensional (cases x items), not %d-dimensional" % data.ndim)
    names = ["item%d" % (k + 1) for k in range(data.shape[1])]
    scores = _allocate(*data.shape)
    if data.dtype.kind in "biuf":
        # Region: a numeric array, checked and packed in blocks of rows.
        _pack_numbers(data, mask, scores, None, names)
    else:
        for k in range(data.shape[1]):
            _column_values(data[:, k], None if mask is None else mask[:, k], k, names,
                           scores[:, k])
    return scores, names, None, notes


def _item_counts(scores):
    """Each item's scored cases and ones, a block of rows at a time."""
    cases, items = scores.shape
    scored = np.zeros(items, dtype=np.int64)
    ones = np.zeros(items, dtype=np.int64)
    step = max(1, _BLOCK_CELLS // items)
    for start in range(0, cases, step):
        block = scores[start:start + step]
        scored += np.count_nonzero(np.not_equal(block, _MISSING), axis=0)
        ones += np.count_nonzero(np.equal(block, 1), axis=0)
    return scored, ones


def _item_thresholds(scored, ones):
    """Each item's threshold: the normal quantile of its proportion of 0 in
    its scored cases (-inf for an item all 1, +inf all 0, NaN with no scored
    case), by the inverse normal of Python's statistics (Wichura's AS241,
    relative error about 1e-16)."""
    normal = NormalDist()
    tau = np.empty(len(scored))
    for k, (count, one) in enumerate(zip(scored.tolist(), ones.tolist())):
        zeros = count - one
        if count == 0:
            tau[k] = np.nan
        elif zeros == 0:
            tau[k] = -np.inf
        elif zeros == count:
            tau[k] = np.inf
        else:
            tau[k] = normal.inv_cdf(zeros / count)
    return tau


def _table_text(t, p):
    return "(00=%d 01=%d 10=%d 11=%d)" % (t["n00"][p], t["n01"][p], t["n10"][p], t["n11"][p])


def _warn(text, depth=1):
    """A TetrachoricWarning pointing at the line that called tetrachoric(),
    from a helper `depth` calls below tetrachoric()."""
    warnings.warn(text, TetrachoricWarning, stacklevel=2 + depth)


def _category_warnings(notes):
    for note in notes[:_NAMED_LABEL_ORDERS]:
        _warn(note, depth=2)
    if len(notes) > _NAMED_LABEL_ORDERS:
        _warn("%s more categoricals taken in the order of their categories"
              % (len(notes) - _NAMED_LABEL_ORDERS), depth=2)


def _pair_warnings(core, first, second, names, scored, ones, correct):
    """The command line's warnings for the pairs, in pair order."""
    status = core["status"]
    constant = np.logical_or(np.equal(ones, 0), np.equal(ones, scored))
    named = [False] * len(names)
    failed = shown = empty = 0
    for p in np.flatnonzero(status):
        s = _STATUS_TEXTS[status[p]]
        i, j = first[p], second[p]
        if s in ("zero marginal", "no convergence"):
            failed += 1
            if s == "zero marginal" and (constant[i] or constant[j]):
                for k in (i, j):
                    if constant[k] and not named[k]:
                        named[k] = True
                        if scored[k] == 0:
                            _warn("%s has no scored case" % names[k], depth=2)
                        elif scored[k] == 1:
                            _warn("%s is %d in its only scored case" % (names[k], ones[k] > 0),
                                  depth=2)
                        else:
                            _warn("%s is %d in all %d scored cases"
                                  % (names[k], ones[k] > 0, scored[k]), depth=2)
            elif shown < 20:
                shown += 1
                _warn("%s and %s: %s %s" % (names[i], names[j], s, _table_text(core, p)),
                      depth=2)
        elif s in ("one empty cell", "corrected"):
            empty += 1
            if correct == 0 and empty <= 10:
                _warn("%s and %s: one empty cell %s, coefficient %s"
                      % (names[i], names[j], _table_text(core, p),
                         "+1" if core["r"][p] > 0 else "-1"), depth=2)
    if correct > 0 and empty > 0:
        _warn("%s had an empty cell; %s added to it" % (_plural(empty, "pair", "pairs"),
                                                         repr(float(correct))), depth=2)
    elif empty > 10:
        _warn("%d pairs with one empty cell in all" % empty, depth=2)
    if failed > 0:
        _warn("%s be estimated; written as NA" % _plural(failed, "pair cannot", "pairs cannot"),
              depth=2)


def tetrachoric(data, method="exact", correct=0.0, smooth=False, threads=None):
    """Tetrachoric correlations of every pair of items (columns) of data.

    Parameters
    ----------
    data : numpy array, pandas DataFrame, or list of equal-length rows
        One row per case, one column per item.  Values 0 and 1 (bool,
        integer or float; views of any strides, broadcasts included);
        missing: NaN, None, pd.NA, pd.NaT, np.ma.masked, and the masked
        cells of a numpy masked array (whatever they hold); nullable
        (Int64, Float64, boolean) and sparse columns; object arrays and
        lists of numbers and booleans.  A categorical needs two
        categories: categories that read as numbers (or as TRUE and
        FALSE, as R reads them) are taken by their values, the smaller as
        0; otherwise the first category is 0, and unless the categorical
        is ordered a TetrachoricWarning names the column and the category
        taken as 0 (categories of labels are often in the alphabet's
        order, which may not be their meaning: "right" before "wrong").
        Anything else (text, lists, dates, complex numbers) is a
        ValueError naming the row, column, item and value, the value with
        the digits that tell it from 0 and 1.  At least two columns, one
        row and at most 4294967295 rows (checked before any copy).
    method : "exact" (default) or "dialogue"
        "exact": the r with Phi2(h, k; r) = n00 / N, k and h the normal
        quantiles of the first and second item's proportion of 0.
        "dialogue": the historical estimator of the program's interactive
        dialogue, bit for bit.
    correct : 0 or a float in [1e-9, 1], default 0
        Added to each empty cell of a table before it is estimated (not to
        tables with an empty row or column); 0 keeps the exact limits +1
        and -1.  Smaller corrections than 1e-9 are an error (they leave the
        coefficient within rounding of the limit).  Only with
        method="exact".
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
            cases), int64;
        threshold1, threshold2 : [i, j] is item i's (threshold1) and item
            j's (threshold2) threshold in the cases of the pair (i, j);
        status : each pair's status ("ok", "one empty cell", "two empty
            cells", "corrected", "zero marginal", "no convergence");
        pairs : one row per pair i < j in the order (1,2), (1,3), ...,
            (2,3), ...: item1, item2, n, n00, n01, n10, n11, r, se,
            threshold1, threshold2, status (the command line's pairs
            format); a DataFrame with pandas, else a structured array; the
            counts are int64, so that differences and products of them do
            not wrap;
        tau : each item's threshold, the normal quantile of its
            proportion of 0 among its scored cases (-inf for an item all 1,
            +inf all 0, NaN with no scored case), as psych's tau; a Series
            named by item for a DataFrame, else an ndarray;
        n_obs : the number of cases (rows), as psych's n.obs: the sample
            size a factor analysis of r asks for;
        names, cases (= n_obs), method, correct, smoothed.

    Warnings (TetrachoricWarning, the command line's texts): tables with
    one empty cell (or, with correct > 0, how many were corrected), items
    with no scored case or one value in all, other pairs with no
    coefficient, a matrix that is not positive definite, what smooth
    changed; categoricals of labels taken in their order (the first 10,
    then how many more).  Ctrl-C raises KeyboardInterrupt within about a
    second; memory running short raises MemoryError, wherever it does (the
    data are checked and packed a block of rows at a time, into one byte a
    cell).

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

    scores, names, labels, notes = _scores(data)
    cases, items = scores.shape
    _category_warnings(notes)
    scored, ones = _item_counts(scores)
    core = _core.pairs(scores, method == "exact", float(correct), int(threads))
    del scores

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
    if np.any(np.isnan(core["r"])):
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

    matrices = {"r": r, "se": square(core["se"], np.nan),
                "n": square(core["n"], scored, dtype=np.int64), "threshold1": threshold1,
                "threshold2": threshold2, "status": status}
    tau = _item_thresholds(scored, ones)
    if labels is not None:
        matrices = {key: _pd.DataFrame(value, index=labels, columns=labels)
                    for key, value in matrices.items()}
        tau = _pd.Series(tau, index=labels)
        pairs["item1"] = np.array(labels, dtype=object)[first]
        pairs["item2"] = np.array(labels, dtype=object)[second]
    return TetrachoricResult(pairs=pairs, names=list(names), cases=cases, n_obs=cases, tau=tau,
                             method=method, correct=correct, smoothed=smoothed, **matrices)
