# SPDX-License-Identifier: MIT
"""Tetrachoric correlation matrices of 0/1 item scores, and polychoric
correlation matrices of ordinal ones.

fenwold.tetrachoric(data) runs the engine of the fenwold command line on a
numpy array or a pandas DataFrame: every pair's fourfold table is counted
over the cases scored in both items, and the coefficient, its standard
error and the two thresholds are estimated from that table alone.
fenwold.polychoric(data) does the same for ordinal scores (each item's
distinct values its ordered categories), every pair's R x C table
estimated with the pair's, the items' or jointly estimated thresholds.

The data are checked and packed here (an error names the row, column, item
and value), a block of rows at a time (one byte a cell for tetrachoric,
four for polychoric), so that memory running short is a MemoryError
wherever it does; the counting and estimation, the library's report of the
pairs and its check or smoothing of the matrix run in fenwold._core
without the GIL.  The warnings are the library's texts.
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

__all__ = ["tetrachoric", "TetrachoricResult", "TetrachoricWarning", "polychoric",
           "PolychoricResult"]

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
    """A warning of fenwold.tetrachoric and fenwold.polychoric (the
    library's texts, as the command line gives them)."""


class TetrachoricResult:
    """What fenwold.tetrachoric returns.

    Attributes: r, se, n, threshold1, threshold2, status (items x items;
    DataFrames with the item names for a DataFrame, else ndarrays), tau
    (each item's threshold; a Series for a DataFrame), pairs (the pairs
    format: a DataFrame when pandas is installed, else a structured array),
    names, cases and n_obs (the number of cases), method, thresholds,
    correct, smoothed; with acov, acov, statistics and left_out (see
    fenwold.polychoric).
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


class _Reading:
    """How one kind of score is read: `missing`, the value a missing score
    is packed as; `kinds`, what the scores may be (for the errors);
    `refused(block)`, where an array of numbers holds no score; `takes(x)`,
    whether a number (a float) is a score; `range_note`, what follows a
    refused number in its error."""

    def __init__(self, missing, kinds, refused, takes, range_note):
        self.missing = missing
        self.kinds = kinds
        self.refused = refused
        self.takes = takes
        self.range_note = range_note


# Arrays are compared through the ufuncs (np.equal, not ==): numpy's == and
# != give a scalar instead of raising when the result cannot be allocated.

def _not_0_or_1(block):
    refused = np.not_equal(block, 0)
    return np.logical_and(refused, np.not_equal(block, 1), out=refused)


def _bad_value(row, k, names, value, reading):
    _fail("row %d, %s: invalid value '%s'%s" % (row + 1, _place(k, names), _shown(value),
                                                reading.range_note))


def _pack_numbers(values, missing, out, item, names, reading):
    """values (bool or numbers; 1-D: item `item`'s cases, 2-D: cases x
    items) into out (the same shape) as the scores of `reading` and its
    missing value, a block of rows at a time; NaN, and True in missing
    (None or bool, the same shape), are missing.  Any other value is a
    ValueError naming it."""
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
            bad = reading.refused(block)  # (NaN too: left out here)
            if absent is not None:
                np.logical_and(bad, np.logical_not(absent), out=bad)
            if np.any(bad):
                index = np.unravel_index(int(np.argmax(bad)), bad.shape)
                _bad_value(start + int(index[0]), item if item is not None else int(index[1]),
                           names, block[index], reading)
        if absent is None:
            np.copyto(target, block, casting="unsafe")
        else:
            np.copyto(target, block, casting="unsafe", where=np.logical_not(absent))
            np.copyto(target, reading.missing, where=absent)


def _object_values(values, missing, k, names, reading):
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
            if reading.takes(number):
                out[row] = number
                continue
            _bad_value(row, k, names, value, reading)
        kind = "text" if isinstance(value, (str, bytes)) else "of type %s" % type(value).__name__
        _fail("row %d, %s: invalid value '%s' (%s; %s)" % (row + 1, _place(k, names), value,
                                                           kind, reading.kinds))
    return out


def _column_values(values, missing, k, names, out, reading):
    """One item's ndarray of values (missing: None or its mask) into out."""
    kind = values.dtype.kind
    if kind in "biuf":
        _pack_numbers(values, missing, out, k, names, reading)
    elif kind == "O":
        _pack_numbers(_object_values(values, missing, k, names, reading), None, out, k, names,
                      reading)
    elif kind in "US":
        present = np.flatnonzero(np.logical_not(missing)) if missing is not None else [0]
        if len(present) > 0:
            row = int(present[0])
            _fail("row %d, %s: invalid value '%s' (text; %s)" % (row + 1, _place(k, names),
                                                                 values[row], reading.kinds))
        np.copyto(out, reading.missing)
    else:
        _fail("%s: values of type %s (%s)" % (_place(k, names), values.dtype, reading.kinds))


_BINARY = _Reading(_MISSING, _KINDS, _not_0_or_1, lambda number: number in (0.0, 1.0), "")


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
    _column_values(values, None, k, names, out, _BINARY)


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


def _allocate(cases, items, dtype=np.uint8):
    """The scores' array, once the table's size is known to be one the
    library takes."""
    if items < 2:
        _fail("fewer than two items (data has %s)" % _plural(items, "column", "columns"))
    if cases == 0:
        _fail("no cases (data has no rows)")
    if cases > _MOST_CASES:
        _fail("more than %d cases" % _MOST_CASES)
    return np.empty((cases, items), dtype=dtype)


def _plain_array(data):
    """data (not a DataFrame) as a plain two-dimensional ndarray and its
    mask (None for none)."""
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
    return data, mask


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
    data, mask = _plain_array(data)
    names = ["item%d" % (k + 1) for k in range(data.shape[1])]
    scores = _allocate(*data.shape)
    if data.dtype.kind in "biuf":
        # Region: a numeric array, checked and packed in blocks of rows.
        _pack_numbers(data, mask, scores, None, names, _BINARY)
    else:
        for k in range(data.shape[1]):
            _column_values(data[:, k], None if mask is None else mask[:, k], k, names,
                           scores[:, k], _BINARY)
    return scores, names, None, notes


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


def _raise_messages(messages):
    """The library's messages, (is_error, text) in order: each warning a
    TetrachoricWarning, then the errors as one ValueError."""
    for is_error, text in messages:
        if not is_error:
            _warn(text, depth=2)
    errors = [text for is_error, text in messages if is_error]
    if errors:
        _fail("\n".join(errors))


def _smoothing(smooth):
    """The smoothing asked for ("", "nearest" or "eigen") and how the
    argument is named in a message."""
    if isinstance(smooth, (bool, np.bool_)):
        return ("nearest" if smooth else ""), "smooth=True"
    if isinstance(smooth, str) and smooth in ("nearest", "eigen"):
        return smooth, "smooth=%r" % (smooth,)
    _fail("smooth must be True or False, or 'nearest' or 'eigen'")
    return "", ""


def _check_correct(correct):
    if (isinstance(correct, bool) or not isinstance(correct, numbers.Real)
            or not 0 <= correct <= 1):
        _fail("correct must be a number in [0, 1]")


def _threads(threads):
    if threads is None:
        threads = 0
    if (isinstance(threads, bool) or not isinstance(threads, numbers.Integral) or threads < 0
            or threads > 2**31 - 1):
        _fail("threads must be None or a whole number >= 0")
    return int(threads)


def _status_texts(core):
    """The pairs' statuses as the library's texts."""
    return np.array(core["status_texts"], dtype=object)[core["status"]]


def _squares(items):
    """A function(values, diagonal, dtype) that makes the items x items
    matrix of per-pair values in the pairs' order (symmetric)."""
    first, second = np.triu_indices(items, 1)

    def square(values, diagonal, dtype=np.float64):
        m = np.empty((items, items), dtype=dtype)
        m[first, second] = values
        m[second, first] = values
        np.fill_diagonal(m, diagonal)
        return m
    return square


def _pairs_table(fields):
    """The pairs' (name, values) fields as a DataFrame, or a structured
    array without pandas."""
    if _pd is not None:
        return _pd.DataFrame(dict(fields))
    pairs = np.empty(len(fields[0][1]), dtype=[(name, values.dtype) for name, values in fields])
    for name, values in fields:
        pairs[name] = values
    return pairs


# The statistics of weighted least squares (acov=True or "diagonal"): the
# items' thresholds (item 1's, item 2's, ...) and then the correlations
# r_21, r_31, ..., r_p1, r_32, ... (the lower triangle column by column),
# lavaan's order, named in its notation ("A1|t1", "A1~~A2"); they and NACOV
# are the library's ComputeAcov's, over the complete cases.

def _acov_kind(acov, thresholds, smoothing, smooth_option):
    """The acov asked for ("" none, "matrix" or "diagonal"), checked against
    the other arguments: the statistics are the items' thresholds and the
    correlations estimated with them, as estimated (not smoothed)."""
    if isinstance(acov, (bool, np.bool_)) and not acov:
        return ""
    if not (isinstance(acov, (bool, np.bool_)) or (isinstance(acov, str) and acov == "diagonal")):
        _fail("acov must be True, False or 'diagonal', not %r" % (acov,))
    if thresholds != "item":
        _fail("acov needs thresholds='item' (the statistics are the items' thresholds and the "
              "correlations estimated with them)")
    if smoothing:
        _fail("acov needs the correlations as estimated, and %s would change them"
              % smooth_option)
    return "matrix" if acov is True or isinstance(acov, np.bool_) else "diagonal"


def _acov_fault(core, names, scores, missing):
    """The ValueError of a fault of the complete cases (core["complete"]):
    none, or an item of one category among them."""
    k = core["bad_item"]
    if k >= len(names):
        _fail("no case has every item scored (the asymptotic covariance is of the complete "
              "cases)")
    complete = int(np.count_nonzero(np.logical_not(np.any(np.equal(scores, missing), axis=1))))
    _fail("%s has one category in the %d complete cases: it has no threshold"
          % (_place(k, names), complete))


def _acov_warning(core, cases):
    if core["left_out"] > 0:
        _warn("%d of %d cases have a missing score and are left out (the asymptotic covariance "
              "is of the complete cases)" % (core["left_out"], cases), depth=2)


def _acov_fields(core, names, labels):
    """acov (NACOV, or its diagonal; a DataFrame or Series named by
    statistic for a DataFrame, else an ndarray), statistics (one row per
    statistic: its name, items or boundary, value) and left_out."""
    item = core["statistic_item"]
    other = core["statistic_other"]
    correlation = core["statistic_correlation"]
    shown = labels if labels is not None else names
    label = np.array(["%s~~%s" % (names[i], names[j]) if c else "%s|t%d" % (names[i], j)
                      for i, j, c in zip(item.tolist(), other.tolist(), correlation.tolist())],
                     dtype=object)
    items = np.array(shown, dtype=object)
    second = np.full(len(label), None, dtype=object)
    second[correlation] = items[other[correlation]]
    statistics = _pairs_table([
        ("statistic", label), ("item1", items[item]), ("item2", second),
        ("threshold", np.where(correlation, 0, other).astype(np.int64)),
        ("value", core["statistic_estimate"])])
    nacov = core["nacov"]
    if labels is not None:
        index = _pd.Index(label.tolist())
        nacov = (_pd.Series(nacov, index=index) if nacov.ndim == 1
                 else _pd.DataFrame(nacov, index=index, columns=index, copy=False))
    return {"acov": nacov, "statistics": statistics, "left_out": int(core["left_out"])}


def tetrachoric(data, method="exact", correct=0.0, smooth=False, threads=None, thresholds="pair",
                acov=False):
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
    thresholds : "pair" (default) or "item"
        Whose thresholds each pair's coefficient is estimated with: the
        pair's own table's, or each item's own from all its scored cases
        (psych's default global=True, lavaan's two-stage estimate), the
        coefficient the r of the largest likelihood with them fixed; the
        same without missing values.  Only with method="exact".
    acov : False (default), True or "diagonal"
        With thresholds="item", NACOV of the items' thresholds and the
        correlations, as for fenwold.polychoric (0/1 items are its
        two-category case: the same statistics, bit for bit); the whole
        result is then of the complete cases.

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
            j's (threshold2) threshold in the cases of the pair (i, j)
            (with thresholds="item", the items' own);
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
            size a factor analysis of r asks for (with acov, the complete
            cases);
        names, cases (= n_obs; with acov the complete cases), method,
        thresholds, correct, smoothed;
        acov, statistics, left_out : with acov, as for fenwold.polychoric.

    Warnings (TetrachoricWarning, the library's texts): tables with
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
    _check_correct(correct)
    if method == "dialogue" and correct > 0:
        _fail("correct > 0 needs method='exact'")
    smoothing, smooth_option = _smoothing(smooth)
    threads = _threads(threads)
    if thresholds not in ("pair", "item"):
        _fail("thresholds must be 'pair' or 'item', not %r" % (thresholds,))
    if method == "dialogue" and thresholds != "pair":
        _fail("thresholds='%s' needs method='exact'" % thresholds)
    acov_kind = _acov_kind(acov, thresholds, smoothing, smooth_option)

    scores, names, labels, notes = _scores(data)
    cases, items = scores.shape
    _category_warnings(notes)
    core = _core.pairs(scores, method == "exact", float(correct), threads, names, smoothing,
                       smooth_option, thresholds, acov_kind)
    if "complete" in core:
        _acov_fault(core, names, scores, _MISSING)
    del scores
    if acov_kind:
        _acov_warning(core, cases)
        cases = int(core["acov_cases"])
    _raise_messages(core["messages"])
    scored, ones = core["scored"], core["ones"]

    first, second = np.triu_indices(items, 1)
    status_text = _status_texts(core)
    square = _squares(items)
    threshold1 = np.full((items, items), np.nan)
    threshold1[first, second] = core["threshold1"]
    threshold1[second, first] = core["threshold2"]
    threshold2 = threshold1.T.copy()
    pairs = _pairs_table([
        ("item1", np.array(names, dtype=object)[first]),
        ("item2", np.array(names, dtype=object)[second]),
        ("n", core["n"]), ("n00", core["n00"]), ("n01", core["n01"]), ("n10", core["n10"]),
        ("n11", core["n11"]), ("r", core["r"]), ("se", core["se"]),
        ("threshold1", core["threshold1"]), ("threshold2", core["threshold2"]),
        ("status", status_text)])

    matrices = {"r": square(core["coefficient"], 1.0), "se": square(core["se"], np.nan),
                "n": square(core["n"], scored, dtype=np.int64), "threshold1": threshold1,
                "threshold2": threshold2, "status": square(status_text, None, dtype=object)}
    tau = _item_thresholds(scored, ones)
    if labels is not None:
        matrices = {key: _pd.DataFrame(value, index=labels, columns=labels)
                    for key, value in matrices.items()}
        tau = _pd.Series(tau, index=labels)
        pairs["item1"] = np.array(labels, dtype=object)[first]
        pairs["item2"] = np.array(labels, dtype=object)[second]
    if acov_kind:
        matrices.update(_acov_fields(core, names, labels))
    return TetrachoricResult(pairs=pairs, names=list(names), cases=cases, n_obs=cases, tau=tau,
                             method=method, thresholds=thresholds, correct=correct,
                             smoothed=core["smoothed"], **matrices)


# Polychoric correlations: the reading of ordinal scores and the result.

_ORDINAL_KINDS = "ordinal scores are ordered categoricals, whole numbers or booleans"
_ORDINAL_MISSING = _core.ORDINAL_MISSING
# The largest category a score may be (the int32 range less the missing
# value, its least).
_MOST_SCORE = 2**31 - 1


class PolychoricResult:
    """What fenwold.polychoric returns.

    Attributes: rho (also as r), se, n, status (items x items; DataFrames
    with the item names for a DataFrame, else ndarrays), tau (items x K-1:
    each item's thresholds, padded with NaN; a DataFrame for a DataFrame),
    categories (each item's categories, in their order), pairs (a
    DataFrame when pandas is installed, else a structured array), names,
    cases and n_obs (the number of cases), thresholds, correct, smoothed;
    with acov, acov (NACOV), statistics and left_out.
    """

    def __init__(self, **fields):
        self.__dict__.update(fields)

    @property
    def r(self):
        """The correlation matrix, as rho (the name tetrachoric's result
        gives it)."""
        return self.rho

    def __repr__(self):
        notes = "" if self.correct == 0 else ", correct=%g" % self.correct
        if self.smoothed:
            notes += ", smoothed"
        return "<PolychoricResult: %d items, %d cases, %s thresholds%s>" % (
            len(self.names), self.cases, self.thresholds, notes)


def _not_a_category(block):
    """Where a block of numbers holds a number with a fraction or one
    beyond the int32 range (NaN too)."""
    kind = block.dtype.kind
    if kind == "f":
        refused = np.not_equal(np.floor(block), block)
        return np.logical_or(refused, np.greater(np.abs(block), _MOST_SCORE), out=refused)
    if kind == "u":
        return np.greater(block, np.uint64(_MOST_SCORE))
    refused = np.less(block, -_MOST_SCORE)
    return np.logical_or(refused, np.greater(block, _MOST_SCORE), out=refused)


_ORDINAL = _Reading(_ORDINAL_MISSING, _ORDINAL_KINDS, _not_a_category,
                    lambda number: number.is_integer() and abs(number) <= _MOST_SCORE,
                    " (%s from %d to %d)" % (_ORDINAL_KINDS, -_MOST_SCORE, _MOST_SCORE))


def _ordinal_frame_column(series, k, names, out):
    """One column of a DataFrame into out; returns an ordered
    categorical's categories (its scores are their codes), else None."""
    dtype = series.dtype
    if isinstance(dtype, _pd.CategoricalDtype):
        categories = list(dtype.categories)
        if not dtype.ordered:
            shown = ", ".join("'%s'" % c for c in categories[:5])
            _fail("%s: a categorical that is not ordered (categories %s%s); make it ordered, "
                  "with its categories in their order (pd.Categorical(values, categories=[...], "
                  "ordered=True))" % (_place(k, names), shown, ", ..." if len(categories) > 5
                                      else ""))
        codes = series.cat.codes.to_numpy()
        np.copyto(out, codes, casting="unsafe")
        np.copyto(out, _ORDINAL_MISSING, where=np.less(codes, 0))
        return categories
    if isinstance(dtype, _pd.api.extensions.ExtensionDtype) and not isinstance(dtype, np.dtype):
        if _pd.api.types.is_bool_dtype(dtype) or _pd.api.types.is_numeric_dtype(dtype):
            values = series.to_numpy(dtype=np.float64, na_value=np.nan)
        else:
            values = series.to_numpy(dtype=object)
    else:
        values = series.to_numpy()
    _column_values(values, None, k, names, out, _ORDINAL)
    return None


def _ordinal_scores(data):
    """data as a C-order int32 array (cases x items) of categories and
    _ORDINAL_MISSING, with the item names, a DataFrame's column labels
    (else None) and each item's ordered categorical's categories (else
    None)."""
    if _pd is not None and isinstance(data, _pd.DataFrame):
        names = [str(c) for c in data.columns]
        scores = _allocate(*data.shape, dtype=np.int32)
        levels = [_ordinal_frame_column(data.iloc[:, k], k, names, scores[:, k])
                  for k in range(data.shape[1])]
        return scores, names, list(data.columns), levels
    data, mask = _plain_array(data)
    names = ["item%d" % (k + 1) for k in range(data.shape[1])]
    scores = _allocate(*data.shape, dtype=np.int32)
    if data.dtype.kind in "biuf":
        # Region: a numeric array, checked and packed in blocks of rows.
        _pack_numbers(data, mask, scores, None, names, _ORDINAL)
    else:
        for k in range(data.shape[1]):
            _column_values(data[:, k], None if mask is None else mask[:, k], k, names,
                           scores[:, k], _ORDINAL)
    return scores, names, None, [None] * len(names)


def polychoric(data, correct=0.0, smooth=False, thresholds="pair", threads=None, acov=False):
    """Polychoric correlations of every pair of ordinal items (columns) of
    data.

    Parameters
    ----------
    data : numpy array, pandas DataFrame, or list of equal-length rows
        One row per case, one column per item; each item's distinct values
        among its scored cases are its categories, in their order (at most
        16 an item: more is a ValueError naming the item and how many it
        has).  Whole numbers from -2147483647 to 2147483647 (integer,
        float with no fraction, bool as 0 and 1), in numeric order; a
        pandas ordered categorical in the order of its categories.
        Missing: NaN, None, pd.NA, pd.NaT, np.ma.masked, and the masked
        cells of a numpy masked array (whatever they hold); nullable
        (Int64, Float64, boolean) columns.  An unordered categorical is a
        ValueError naming the column (the order of its categories need not
        be their meaning); text, a number with a fraction and anything
        else a ValueError naming the row, column, item and value.  At
        least two columns and one row.
    correct : 0 or a float in [1e-9, 1], default 0
        Added to each empty cell of a pair's table of observed categories
        before it is estimated (with "pair" and "joint" the thresholds come
        from the corrected table); 0 keeps the exact limits +1 and -1 of a
        table whose cells are a monotone staircase.  Not psych's correct:
        see the R package's ?polychoric.
    smooth : bool or "nearest" or "eigen", default False
        As for tetrachoric: the nearest correlation matrix whose
        eigenvalues are all >= 1e-6, or psych's cor.smooth ("eigen"), when
        the matrix is not positive definite; a ValueError when a pair has
        no coefficient.
    thresholds : "pair" (default), "item" or "joint"
        Whose thresholds each pair's coefficient is estimated with:
        "pair", its own table's (the two-step estimate; psych's
        global=False, polycor's two-step); "item", each item's own from
        all its scored cases (psych's default global=True, lavaan's; the
        same as "pair" without missing values); "joint", estimated with
        the coefficient by maximum likelihood (polycor's ML=True).
    threads : int or None
        Threads to use; None or 0: the processors available.  The results
        are the same for any number.
    acov : False (default), True or "diagonal"
        True, with thresholds="item": the result also holds acov, NACOV (N
        times the asymptotic covariance matrix of the items' thresholds
        and the correlations, lavaan's gamma), and statistics, for weighted
        least squares (lavaan's WLSMV), and the whole result is of the
        complete cases (a case with a missing score is left out, with one
        warning giving their number); "diagonal": NACOV's diagonal alone
        (what DWLS's weights need), a few numbers a statistic instead of
        the matrix's q^2.  A ValueError without thresholds="item" or with
        smooth, and when no case is complete or an item has one category
        among the complete cases.

    Returns
    -------
    PolychoricResult with
        rho (and r) : the correlation matrix (unit diagonal, NaN for pairs
            with no coefficient), smoothed when asked; a DataFrame with
            the item names for a DataFrame, else an ndarray;
        tau : each item's thresholds from all its scored cases (the normal
            quantiles of its cumulative proportions, K - 1 for K
            categories), one row per item, padded with NaN to the most
            categories, as psych's tau; columns 1, 2, ...;
        n_obs : the number of cases (rows), as psych's n.obs (with acov,
            the complete cases);
        se : standard errors (NaN on the diagonal, for limits and for
            pairs with no coefficient);
        n : cases scored in both items (the diagonal: the item's scored
            cases), int64;
        status : each pair's status ("ok", "corrected", "zero marginal",
            "limit"; a 2 x 2 table as tetrachoric's: "one empty cell",
            "two empty cells");
        pairs : one row per pair i < j in the order (1,2), (1,3), ...,
            (2,3), ...: item1, item2, n, rows, columns, r, se, status,
            table, thresholds1, thresholds2, as the command line's pairs
            format of ordinal items writes them (rows and columns the size
            of the table as estimated; table its counts row by row, "12 3
            0/4 5 6"; thresholds1 and thresholds2 each item's thresholds
            in that table, blank-separated, in the shortest form that
            reads back to the same double, "NA" where there are none);
        categories : each item's categories (the values, or an ordered
            categorical's categories), in their order;
        names, cases (= n_obs; with acov the complete cases), thresholds,
            correct, smoothed;
        acov : with acov=True, NACOV (q x q); a DataFrame whose index and
            columns are the statistics' names for a DataFrame, else an
            ndarray; with "diagonal" its diagonal (a Series, or an
            ndarray).  The statistics are the items' thresholds (item 1's,
            item 2's, ...) and then the correlations r21, r31, ..., rp1,
            r32, ... (the lower triangle column by column), lavaan's order,
            named in lavaan's notation ("A1|t1" the first threshold of A1,
            "A1~~A2" the correlation of A1 and A2), as the command line's
            --format=acov writes them; NaN in the row and column of a
            correlation at +1 or -1 (no influence).  NACOV is the mean over
            the complete cases of the outer products of each case's
            influence on them (lavaan's: the two-stage estimator's
            linearisation in its outer-product form), within 1e-9 of each
            row's largest element; 8 q^2 bytes, the library's own memory
            (not copied);
        statistics : one row per statistic, in that order: statistic (its
            name), item1, item2 (None for a threshold), threshold (its k, 0
            for a correlation), value (a DataFrame, or a structured array
            without pandas);
        left_out : the cases left out.

    Warnings (TetrachoricWarning, the library's texts): tables at a limit
    or with one empty cell (or, with correct > 0, how many were
    corrected), items with no scored case or one category in all, other
    pairs with no coefficient, a matrix that is not positive definite, what
    smooth changed.  Ctrl-C raises KeyboardInterrupt within about a second;
    memory running short raises MemoryError.  0/1 data give tetrachoric's
    coefficients, standard errors and statuses, bit for bit.

    Example
    -------
    >>> import numpy as np, fenwold
    >>> rng = np.random.default_rng(1)
    >>> z = rng.normal(size=(500, 1)) + rng.normal(size=(500, 4))
    >>> x = np.digitize(z, [-1.0, 0.0, 1.0])  # four categories, 0 to 3
    >>> res = fenwold.polychoric(x)
    >>> res.rho.shape, res.tau.shape
    ((4, 4), (4, 3))
    """
    _check_correct(correct)
    smoothing, smooth_option = _smoothing(smooth)
    if thresholds not in ("pair", "item", "joint"):
        _fail("thresholds must be 'pair', 'item' or 'joint', not %r" % (thresholds,))
    threads = _threads(threads)
    acov_kind = _acov_kind(acov, thresholds, smoothing, smooth_option)

    scores, names, labels, levels = _ordinal_scores(data)
    cases, items = scores.shape
    core = _core.polychoric(scores, float(correct), thresholds, threads, names, smoothing,
                            smooth_option, acov_kind)
    if "complete" in core:
        _acov_fault(core, names, scores, _ORDINAL_MISSING)
    if "bad_item" in core:
        k = core["bad_item"]
        column = scores[:, k]
        distinct = len(np.unique(column[np.not_equal(column, _ORDINAL_MISSING)]))
        _fail("%s has %d distinct values; ordinal items have at most %d (a continuous variable "
              "is not ordinal data)" % (_place(k, names), distinct, core["most"]))
    del scores
    if acov_kind:
        _acov_warning(core, cases)
        cases = int(core["acov_cases"])
    _raise_messages(core["messages"])

    first, second = np.triu_indices(items, 1)
    status_text = _status_texts(core)
    square = _squares(items)
    pairs = _pairs_table([
        ("item1", np.array(names, dtype=object)[first]),
        ("item2", np.array(names, dtype=object)[second]),
        ("n", core["n"]), ("rows", core["rows"]), ("columns", core["columns"]),
        ("r", core["r"]), ("se", core["se"]), ("status", status_text),
        ("table", np.array(core["table"], dtype=object)),
        ("thresholds1", np.array(core["thresholds1"], dtype=object)),
        ("thresholds2", np.array(core["thresholds2"], dtype=object))])
    matrices = {"rho": square(core["coefficient"], 1.0), "se": square(core["se"], np.nan),
                "n": square(core["n"], core["scored"], dtype=np.int64),
                "status": square(status_text, None, dtype=object)}
    boundaries = max([0] + [len(t) for t in core["tau"]])
    tau = np.full((items, boundaries), np.nan)
    for k, item_tau in enumerate(core["tau"]):
        tau[k, :len(item_tau)] = item_tau
    categories = [list(values) if level is None else [level[c] for c in values]
                  for values, level in zip(core["categories"], levels)]
    if labels is not None:
        matrices = {key: _pd.DataFrame(value, index=labels, columns=labels)
                    for key, value in matrices.items()}
        tau = _pd.DataFrame(tau, index=labels, columns=range(1, boundaries + 1))
        pairs["item1"] = np.array(labels, dtype=object)[first]
        pairs["item2"] = np.array(labels, dtype=object)[second]
    if acov_kind:
        matrices.update(_acov_fields(core, names, labels))
    return PolychoricResult(pairs=pairs, names=list(names), cases=cases, n_obs=cases, tau=tau,
                            categories=categories, thresholds=thresholds, correct=correct,
                            smoothed=core["smoothed"], **matrices)
