# SPDX-License-Identifier: MIT
# polychoric(): the polychoric correlation matrix of a data frame or matrix
# of ordinal scores on the library's ComputePolychoricPairs, with the
# library's warnings, in the shape of psych's result; print and summary
# methods for it.
#
# Each column is read here as ordered categories, made an integer vector
# (NA missing): an ordered factor by its codes (the order of its levels),
# whole numbers as they are (integers, or doubles with no fraction), and
# logicals as 0 and 1.  An unordered factor, text, a number with a fraction
# and values of any other class are errors naming the column (and the row
# and value).  The compiled code (src/fenwold_r.cpp) counts and estimates
# every pair, takes each column's distinct values as its categories in
# numeric order (at most 16: the first item of more is named here with how
# many it has), and runs the library's report of the pairs and its check or
# smoothing of the matrix; R/results.R raises their messages.  With acov
# (thresholds = "item") the result is of the complete cases and holds the
# statistics of weighted least squares and NACOV too (R/acov.R).

fenwold_ordinal_kinds <- "ordinal scores are ordered factors, whole numbers or logicals"

# The shown levels of a factor: the first few, quoted.
fenwold_levels_text <- function(levels) {
  shown <- paste0("'", levels[seq_len(min(5, length(levels)))], "'", collapse = ", ")
  if (length(levels) > 5) paste0(shown, ", ...") else shown
}

# One column as an integer vector of its categories (see the file's
# opening), with list(codes, levels) (levels: an ordered factor's, else
# NULL).
fenwold_ordinal_column <- function(column, k, names) {
  place <- fenwold_item_place(k, names)
  if (length(dim(column)) > 2) {
    fenwold_fail(place, ": an array of ", length(dim(column)), " dimensions (",
                 fenwold_ordinal_kinds, ")")
  } else if (is.list(column)) {
    fenwold_fail(place, ": a list column (", fenwold_ordinal_kinds, ")")
  } else if (is.ordered(column)) {
    return(list(codes = as.vector(unclass(column)), levels = levels(column)))
  } else if (is.factor(column)) {
    fenwold_fail(place, ": a factor that is not ordered (levels ",
                 fenwold_levels_text(levels(column)), "); make it ordered, ",
                 "factor(x, levels = ..., ordered = TRUE), with its levels in their order")
  } else if (is.character(column)) {
    first <- which(!is.na(column))
    if (length(first) > 0) {
      fenwold_fail(sprintf("row %d, ", first[1]), place, ": invalid value '", column[first[1]],
                   "' (text; ", fenwold_ordinal_kinds, ")")
    }
    return(list(codes = rep(NA_integer_, length(column)), levels = NULL))
  } else if (!(is.logical(column) || is.integer(column) || is.double(column)) ||
               is.object(column) && !inherits(column, c("integer", "numeric", "logical"))) {
    fenwold_fail(place, ": values of class '", class(column)[1], "' (", fenwold_ordinal_kinds,
                 ")")
  }
  values <- as.vector(unclass(column))
  if (is.double(values)) {
    # Region: doubles; a category is a whole number an int32 holds (NA,
    # R's INT_MIN, is the missing score).
    bad <- which(!is.na(values) & (values != round(values) | abs(values) > .Machine$integer.max))
    if (length(bad) > 0) {
      fenwold_fail(sprintf("row %d, ", bad[1]), place, ": invalid value '",
                   fenwold_shown(values[bad[1]]), "' (", fenwold_ordinal_kinds, " from ",
                   -.Machine$integer.max, " to ", .Machine$integer.max, ")")
    }
  }
  list(codes = as.integer(values), levels = NULL)
}

# What the compiled code takes: list(columns (the items' integer vectors),
# levels (per item, an ordered factor's levels or NULL), names, cases).
fenwold_ordinal_columns <- function(x) {
  found <- fenwold_items(x, "ordinal scores")
  names <- found$names
  values <- if (is.null(found$frame)) {
    if (!(is.logical(x) || is.integer(x) || is.double(x) || is.character(x))) {
      fenwold_fail("x: a matrix of type '", typeof(x), "' (", fenwold_ordinal_kinds, ")")
    }
    lapply(seq_len(ncol(x)), function(k) x[, k])
  } else {
    found$frame$values
  }
  read <- lapply(seq_along(values), function(k) fenwold_ordinal_column(values[[k]], k, names))
  list(columns = lapply(read, `[[`, "codes"), levels = lapply(read, `[[`, "levels"),
       names = names, cases = found$cases)
}

polychoric <- function(x, correct = 0, smooth = FALSE, thresholds = c("pair", "item", "joint"),
                       threads = 0, acov = FALSE) {
  fenwold_check_correct(correct)
  smoothing <- fenwold_smoothing(smooth)
  thresholds <- match.arg(thresholds)
  fenwold_check_threads(threads)
  acov_kind <- fenwold_acov_kind(acov, thresholds, smoothing)
  input <- fenwold_ordinal_columns(x)
  names <- input$names
  cases <- input$cases
  core <- .Call(C_fenwold_polychoric, input$columns, as.double(cases), as.double(correct),
                thresholds, as.integer(threads), enc2utf8(names), smoothing$method,
                smoothing$option, acov_kind)
  if (!is.null(core$complete)) {
    fenwold_acov_fault(core, names, function(k) is.na(input$columns[[k]]))
  }
  if (!is.null(core$bad_item)) {
    k <- core$bad_item
    codes <- input$columns[[k]]
    fenwold_fail(fenwold_item_place(k, names), " has ", length(unique(codes[!is.na(codes)])),
                 " distinct values; ordinal items have at most ", core$most,
                 " (a continuous variable is not ordinal data)")
  }
  for (field in c("r", "se", "coefficient")) {
    core[[field]][is.nan(core[[field]])] <- NA_real_
  }
  if (acov_kind != "") {
    fenwold_acov_warning(core, cases)
    cases <- core$acov_cases
  }
  fenwold_raise(core$messages, core$errors)

  categories <- stats::setNames(lapply(seq_along(names), function(k) {
    levels <- input$levels[[k]]
    if (is.null(levels)) core$categories[[k]] else levels[core$categories[[k]]]
  }), names)
  # Each item's thresholds from all its scored cases, as psych's tau: one
  # row per item, padded with NA to the most categories.
  boundaries <- max(0, lengths(core$tau))
  tau <- matrix(NA_real_, length(names), boundaries,
                dimnames = list(names, as.character(seq_len(boundaries))))
  for (k in seq_along(names)) {
    tau[k, seq_along(core$tau[[k]])] <- core$tau[[k]]
  }
  pairs <- data.frame(fenwold_pair_items(names), n = core$n, rows = core$rows,
                      columns = core$columns, r = core$r, se = core$se, status = core$status,
                      table = core$table, thresholds1 = core$thresholds1,
                      thresholds2 = core$thresholds2, stringsAsFactors = FALSE)
  square <- fenwold_square(names)
  structure(c(list(rho = square(core$coefficient, 1), tau = tau, n.obs = cases,
                   se = square(core$se, NA_real_), n = square(core$n, core$scored),
                   status = square(core$status, NA_character_), pairs = pairs,
                   categories = categories, cases = cases, thresholds = thresholds,
                   correct = correct, smoothed = core$smoothed),
              if (acov_kind != "") fenwold_acov_fields(core, names, acov_kind)),
            class = "fenwold_polychoric")
}

print.fenwold_polychoric <- function(x, digits = 3, ...) {
  heading <- sprintf("Polychoric correlations of %d items, %.0f cases (%s thresholds%s)",
                     nrow(x$rho), x$cases, x$thresholds, fenwold_notes(x))
  fenwold_print_result(x, heading, digits, ...)
}

summary.fenwold_polychoric <- function(object, ...) {
  fenwold_summary(object, "summary.fenwold_polychoric", thresholds = object$thresholds,
                  categories = range(lengths(object$categories)))
}

print.summary.fenwold_polychoric <- function(x, ...) {
  fenwold_print_summary(x, sprintf("%d items of %d to %d categories, %.0f cases, %s thresholds",
                                   x$items, x$categories[1], x$categories[2], x$cases,
                                   x$thresholds))
}
