# SPDX-License-Identifier: MIT
# tetrachoric(): the tetrachoric correlation matrix of a data frame or
# matrix of 0/1 scores on the engine of the fenwold command line, with the
# library's warnings; print and summary methods for its result.
#
# The columns' types are checked here, their values in compiled code
# (src/fenwold_r.cpp), which packs them, counts and estimates the pairs and
# runs the library's report of them and its check or smoothing of the
# matrix; an error names the row, column, item and value.  The per-pair
# vectors then become matrices and the long data frame of pairs, and the
# library's messages warnings or an error (R/results.R).
#
# A data frame's matrix and data frame columns count as their columns,
# named as data.frame() names them.  A two-level factor's levels that read
# as numbers (or as TRUE and FALSE) are taken by their values, the smaller
# as 0; other levels in their order, the first as 0, with a warning unless
# the factor is ordered (labels are often in the alphabet's order, which
# need not be their meaning: "right" before "wrong").

fenwold_item_place <- function(k, names) sprintf("column %d, item '%s'", k, names[k])

fenwold_kinds <- "scores are numbers 0 and 1, logicals or two-level factors"

# Factors whose levels are labels, each named in a warning of its own up to
# this many; the rest are counted in one more.
fenwold_named_label_orders <- 10

# Whether one column can hold scores: its values are checked in compiled
# code; a factor must have two levels, text is an error naming its first
# value, a list column or an array of more than two dimensions an error
# naming the column.
fenwold_check_column <- function(column, k, names) {
  place <- fenwold_item_place(k, names)
  if (length(dim(column)) > 2) {
    fenwold_fail(place, ": an array of ", length(dim(column)), " dimensions (", fenwold_kinds, ")")
  } else if (is.list(column)) {
    fenwold_fail(place, ": a list column (", fenwold_kinds, ")")
  } else if (is.factor(column)) {
    levels <- levels(column)
    if (length(levels) != 2) {
      fenwold_fail(place, ": a factor with ", fenwold_plural(length(levels), "level", "levels"),
                   if (length(levels) > 0) paste0(" (", paste0("'", levels, "'", collapse = ", "), ")"),
                   "; scores need exactly two")
    }
  } else if (is.character(column)) {
    first <- which(!is.na(column))
    if (length(first) > 0) {
      fenwold_fail(sprintf("row %d, ", first[1]), place, ": invalid value '", column[first[1]],
                   "' (text; ", fenwold_kinds, ")")
    }
  } else if (!(is.logical(column) || is.integer(column) || is.double(column)) ||
               is.object(column) && !inherits(column, c("integer", "numeric", "logical"))) {
    fenwold_fail(place, ": values of class '", class(column)[1], "' (", fenwold_kinds, ")")
  }
}

# A data frame's columns as items, list(values, names): a matrix or data
# frame column counts as its columns, named as data.frame() names them
# (m.1, m.2, or m.x, m.y after the matrix's column names; a single column
# its own name, else the outer one).  I() is taken off.
fenwold_frame_columns <- function(x) {
  outer <- names(x)
  if (is.null(outer)) {
    outer <- character(length(x))
  }
  outer[is.na(outer)] <- ""
  pieces <- lapply(seq_along(x), function(k) {
    column <- x[[k]]
    if (inherits(column, "AsIs")) {
      oldClass(column) <- setdiff(oldClass(column), "AsIs")
    }
    if (!is.data.frame(column) && length(dim(column)) != 2) {
      return(list(values = list(column), names = outer[k]))
    }
    # Region: a matrix or data frame column.
    if (is.data.frame(column)) {
      inner <- fenwold_frame_columns(column)
    } else {
      inner <- list(values = lapply(seq_len(ncol(column)), function(j) column[, j]),
                    names = colnames(column))
      if (is.null(inner$names)) {
        inner$names <- character(ncol(column))
      }
      inner$names[is.na(inner$names)] <- ""
    }
    width <- length(inner$values)
    unnamed <- inner$names == ""
    inner$names <- if (width == 1 || outer[k] == "") {
      ifelse(unnamed, outer[k], inner$names)
    } else {
      paste0(outer[k], ".", ifelse(unnamed, seq_len(width), inner$names))
    }
    inner
  })
  list(values = do.call(c, lapply(pieces, `[[`, "values")),
       names = as.character(unlist(lapply(pieces, `[[`, "names"))))
}

# The numbers levels read as (as numbers, else as TRUE and FALSE), NA for
# labels.
fenwold_level_values <- function(levels) {
  values <- suppressWarnings(as.numeric(levels))
  unread <- is.na(values)
  values[unread] <- as.numeric(as.logical(levels[unread]))
  values
}

# A two-level factor's codes, 1 for its 0 and 2 for its 1, and the note
# when labels were taken in their order (see the file's opening).
fenwold_factor_codes <- function(column, place) {
  levels <- levels(column)
  values <- fenwold_level_values(levels)
  codes <- as.vector(unclass(column))
  if (!anyNA(values) && values[1] != values[2]) {
    return(list(codes = if (values[1] > values[2]) 3L - codes else codes, note = NULL))
  }
  list(codes = codes, note = if (!is.ordered(column)) {
    sprintf(paste("%s: level '%s' taken as 0, '%s' as 1 (the order of the levels; make the",
                  "factor ordered, or its levels 0 and 1, to say so)"), place, levels[1],
            levels[2])
  })
}

fenwold_factor_warnings <- function(notes) {
  for (note in notes[seq_len(min(length(notes), fenwold_named_label_orders))]) {
    warning(note, call. = FALSE)
  }
  if (length(notes) > fenwold_named_label_orders) {
    warning(length(notes) - fenwold_named_label_orders,
            " more factors taken in the order of their levels", call. = FALSE)
  }
}

# A data frame's or matrix's items: list(frame (a data frame's columns as
# fenwold_frame_columns gives them, else NULL), names (an unnamed item
# named itemK by its place), cases); `scores` says what x must hold.
# Fewer than two items and no cases are errors.
fenwold_items <- function(x, scores) {
  frame <- NULL
  if (is.data.frame(x)) {
    frame <- fenwold_frame_columns(x)
    names <- frame$names
    items <- length(frame$values)
    cases <- nrow(x)
  } else if (is.matrix(x)) {
    names <- colnames(x)
    items <- ncol(x)
    cases <- nrow(x)
  } else {
    fenwold_fail("x must be a data frame or a matrix of ", scores, ", not ",
                 if (is.list(x)) "a list (as.data.frame() makes one of equal-length columns)"
                 else paste0("an object of class '", class(x)[1], "'"))
  }
  if (is.null(names)) {
    names <- character(items)
  }
  unnamed <- is.na(names) | names == ""
  names[unnamed] <- paste0("item", seq_len(items))[unnamed]
  if (items < 2) {
    fenwold_fail("fewer than two items (x has ", fenwold_plural(items, "column", "columns"), ")")
  }
  if (cases == 0) {
    fenwold_fail("no cases (x has no rows)")
  }
  list(frame = frame, names = names, cases = cases)
}

# What the compiled code takes: the items' vectors (or a matrix), which of
# them are factors, the number of cases and the item names; with the
# items' values as given (for the error on a bad value) and the notes on
# factors taken in the order of their levels.
fenwold_columns <- function(x) {
  found <- fenwold_items(x, "0/1 scores")
  frame <- found$frame
  names <- found$names
  items <- length(names)
  cases <- found$cases
  notes <- character()
  if (is.data.frame(x)) {
    values <- frame$values
    columns <- values
    factor <- vapply(columns, is.factor, TRUE)
    for (k in seq_len(items)) {
      column <- columns[[k]]
      fenwold_check_column(column, k, names)
      if (is.factor(column)) {
        coded <- fenwold_factor_codes(column, fenwold_item_place(k, names))
        columns[k] <- list(coded$codes)
        notes <- c(notes, coded$note)
      } else if (is.character(column)) {
        columns[[k]] <- rep(NA_integer_, cases)
      } else if (!is.null(attributes(column))) {
        columns[[k]] <- as.vector(unclass(column))
      }
    }
  } else {
    columns <- x
    if (is.character(x)) {
      for (k in seq_len(items)) fenwold_check_column(x[, k], k, names)
      columns <- array(NA_integer_, dim(x))
    } else if (!(is.logical(x) || is.integer(x) || is.double(x))) {
      fenwold_fail("x: a matrix of type '", typeof(x), "' (", fenwold_kinds, ")")
    }
    factor <- rep(FALSE, items)
    values <- NULL
  }
  list(columns = columns, factor = factor, cases = cases, names = names, values = values,
       notes = notes)
}

# A number as text with the digits that tell it from its neighbours (the
# fewest from 15 that read back to it): 1 + 2^-52 is not shown as 1.
fenwold_shown <- function(value) {
  if (!is.double(value)) {
    return(format(value))
  }
  for (digits in 15:17) {
    shown <- format(value, digits = digits)
    if (as.numeric(shown) == value) {
      break
    }
  }
  shown
}

fenwold_bad_value <- function(x, values, item, row, names) {
  value <- if (is.null(values)) x[row, item] else values[[item]][row]
  fenwold_fail(sprintf("row %d, ", row), fenwold_item_place(item, names), ": invalid value '",
               fenwold_shown(value), "'")
}

tetrachoric <- function(x, method = c("exact", "dialogue"), correct = 0, smooth = FALSE,
                        threads = 0, thresholds = c("pair", "item"), acov = FALSE) {
  method <- match.arg(method)
  fenwold_check_correct(correct)
  if (method == "dialogue" && correct > 0) {
    fenwold_fail("correct > 0 needs method = \"exact\"")
  }
  smoothing <- fenwold_smoothing(smooth)
  fenwold_check_threads(threads)
  thresholds <- match.arg(thresholds)
  if (method == "dialogue" && thresholds != "pair") {
    fenwold_fail("thresholds = \"", thresholds, "\" needs method = \"exact\"")
  }
  acov_kind <- fenwold_acov_kind(acov, thresholds, smoothing)
  input <- fenwold_columns(x)
  names <- input$names
  cases <- input$cases
  core <- .Call(C_fenwold_pairs, input$columns, input$factor, as.double(cases),
                method == "exact", as.double(correct), as.integer(threads), enc2utf8(names),
                smoothing$method, smoothing$option, thresholds, acov_kind)
  if (!is.null(core$bad_row)) {
    fenwold_bad_value(x, input$values, core$bad_item, core$bad_row, names)
  }
  fenwold_factor_warnings(input$notes)
  if (!is.null(core$complete)) {
    columns <- input$columns
    fenwold_acov_fault(core, names, function(k) {
      is.na(if (is.list(columns)) columns[[k]] else columns[, k])
    })
  }
  for (field in c("r", "se", "threshold1", "threshold2", "coefficient")) {
    core[[field]][is.nan(core[[field]])] <- NA_real_
  }
  if (acov_kind != "") {
    fenwold_acov_warning(core, cases)
    cases <- core$acov_cases
  }
  fenwold_raise(core$messages, core$errors)
  scored <- stats::setNames(core$scored, names)
  ones <- core$ones
  # Each item's threshold over its scored cases, as psych's tau.
  tau <- stats::setNames(qnorm((scored - ones) / scored), names)
  tau[scored == 0] <- NA_real_

  pairs <- fenwold_pair_items(names)
  pairs <- data.frame(pairs, n = core$n, n00 = core$n00, n01 = core$n01, n10 = core$n10,
                      n11 = core$n11, r = core$r, se = core$se, threshold1 = core$threshold1,
                      threshold2 = core$threshold2, status = core$status,
                      stringsAsFactors = FALSE)
  square <- fenwold_square(names)
  threshold <- square(core$threshold1, NA_real_, lower = core$threshold2)
  structure(c(list(rho = square(core$coefficient, 1), tau = tau, n.obs = cases,
                   se = square(core$se, NA_real_), n = square(core$n, scored),
                   threshold = threshold, status = square(core$status, NA_character_),
                   pairs = pairs, cases = cases, method = method, thresholds = thresholds,
                   correct = correct, smoothed = core$smoothed),
              if (acov_kind != "") fenwold_acov_fields(core, names, acov_kind)),
            class = "fenwold_tetrachoric")
}

print.fenwold_tetrachoric <- function(x, digits = 3, ...) {
  heading <- sprintf("Tetrachoric correlations of %d items, %.0f cases (%s method%s%s)",
                     nrow(x$rho), x$cases, x$method,
                     if (identical(x$thresholds, "item")) ", item thresholds" else "",
                     fenwold_notes(x))
  fenwold_print_result(x, heading, digits, ...)
}

summary.fenwold_tetrachoric <- function(object, ...) {
  fenwold_summary(object, "summary.fenwold_tetrachoric", method = object$method)
}

print.summary.fenwold_tetrachoric <- function(x, ...) {
  fenwold_print_summary(x, sprintf("%d items, %.0f cases, %s method", x$items, x$cases,
                                   x$method))
}
