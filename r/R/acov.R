# SPDX-License-Identifier: MIT
# The statistics of weighted least squares for factor models and SEM on
# ordinal (and 0/1) items, as polychoric() and tetrachoric() give them with
# acov = TRUE (or "diagonal"), and lavaan_input(), which hands them to
# lavaan in the arguments it takes instead of raw data.
#
# The statistics are the items' thresholds (item 1's, item 2's, ...) and
# then the correlations r_21, r_31, ..., r_p1, r_32, ... (the lower
# triangle column by column): lavaan's order, named in its notation
# ("A1|t1" the first threshold of A1, "A1~~A2" a correlation).  They and
# NACOV (N times their asymptotic covariance matrix, lavaan's gamma) are
# the library's ComputeAcov's, over the complete cases: the cases with a
# missing score are left out of the whole result, with one warning giving
# their number (the text of the command line's --format=acov).

# The acov asked for ("" none, "matrix" or "diagonal"), checked against the
# other arguments: the statistics are the items' thresholds and the
# correlations estimated with them, as estimated (not smoothed).
fenwold_acov_kind <- function(acov, thresholds, smoothing) {
  if (!(isTRUE(acov) || isFALSE(acov) || identical(acov, "diagonal"))) {
    fenwold_fail("acov must be TRUE, FALSE or \"diagonal\"")
  }
  if (isFALSE(acov)) {
    return("")
  }
  if (thresholds != "item") {
    fenwold_fail("acov needs thresholds = \"item\" (the statistics are the items' thresholds ",
                 "and the correlations estimated with them)")
  }
  if (smoothing$method != "") {
    fenwold_fail("acov needs the correlations as estimated, and ", smoothing$option,
                 " would change them")
  }
  if (isTRUE(acov)) "matrix" else "diagonal"
}

# The error of a fault of the complete cases (core$complete set): none, or
# an item of one category among them.  `missing(k)` tells item k's missing
# scores.
fenwold_acov_fault <- function(core, names, missing) {
  if (core$bad_item > length(names)) {
    fenwold_fail("no case has every item scored (the asymptotic covariance is of the complete ",
                 "cases)")
  }
  complete <- !Reduce(`|`, lapply(seq_along(names), missing))
  fenwold_fail(fenwold_item_place(core$bad_item, names), " has one category in the ",
               sum(complete), " complete cases: it has no threshold")
}

fenwold_acov_warning <- function(core, cases) {
  if (core$left_out > 0) {
    warning(sprintf(paste("%.0f of %.0f cases have a missing score and are left out (the",
                          "asymptotic covariance is of the complete cases)"),
                    core$left_out, cases), call. = FALSE)
  }
}

# What a result with acov holds beyond the others': acov (NACOV, named, or
# its diagonal), statistics (one row per statistic: its name, its items or
# boundary, its value) and left_out.
fenwold_acov_fields <- function(core, names, kind) {
  correlation <- core$statistic_correlation
  label <- ifelse(correlation,
                  paste0(names[core$statistic_item], "~~", names[core$statistic_other]),
                  paste0(names[core$statistic_item], "|t", core$statistic_other))
  nacov <- core$nacov
  nacov[is.nan(nacov)] <- NA_real_
  if (kind == "diagonal") {
    names(nacov) <- label
  } else {
    dimnames(nacov) <- list(label, label)
  }
  statistics <- data.frame(statistic = label, item1 = names[core$statistic_item],
                           item2 = ifelse(correlation, names[core$statistic_other], NA_character_),
                           threshold = ifelse(correlation, NA_integer_, core$statistic_other),
                           value = core$statistic_estimate, stringsAsFactors = FALSE)
  statistics$value[is.nan(statistics$value)] <- NA_real_
  list(acov = nacov, statistics = statistics, left_out = core$left_out)
}

# The items a lavaan model names, in the order lavaan takes them (the order
# of its observed variables, lavNames(), which its sample statistics,
# NACOV and WLS.V must follow).
fenwold_model_items <- function(model) {
  if (!requireNamespace("lavaan", quietly = TRUE)) {
    fenwold_fail("lavaan_input(res, model) needs the lavaan package (or leave model out)")
  }
  table <- if (is.data.frame(model)) model else lavaan::lavaanify(model)
  lavaan::lavNames(table, type = "ov")
}

lavaan_input <- function(res, model = NULL) {
  if (!inherits(res, c("fenwold_polychoric", "fenwold_tetrachoric")) || is.null(res$acov)) {
    fenwold_fail("lavaan_input() needs a result of polychoric() or tetrachoric() with ",
                 "thresholds = \"item\" and acov = TRUE")
  }
  items <- rownames(res$rho)
  if (anyDuplicated(items)) {
    fenwold_fail("lavaan_input() needs items of different names (", items[anyDuplicated(items)],
                 " is two items' name)")
  }
  order <- seq_along(items)
  if (!is.null(model)) {
    named <- fenwold_model_items(model)
    order <- match(named, items)
    if (anyNA(order)) {
      fenwold_fail("the model names ", paste0("'", named[is.na(order)], "'", collapse = ", "),
                   ", not among the items (", length(items), " of them)")
    }
  }
  # Region: the statistics of the items in that order, in lavaan's order
  # (their thresholds, then the lower triangle of their correlations
  # column by column), as places among res's statistics.
  statistics <- res$statistics
  threshold <- is.na(statistics$item2)
  thresholds <- sum(threshold)
  place <- matrix(0L, length(items), length(items))
  place[lower.tri(place)] <- thresholds + seq_len(length(statistics$statistic) - thresholds)
  place <- place + t(place)
  chosen <- place[order, order]
  own <- split(which(threshold), factor(statistics$item1[threshold], levels = items))
  places <- c(unlist(own[order], use.names = FALSE), chosen[lower.tri(chosen)])
  names <- items[order]
  first <- col(chosen)[lower.tri(chosen)]
  second <- row(chosen)[lower.tri(chosen)]
  label <- c(statistics$statistic[unlist(own[order], use.names = FALSE)],
             paste0(names[first], "~~", names[second]))
  nacov <- if (is.matrix(res$acov)) res$acov[places, places, drop = FALSE] else res$acov[places]
  variance <- if (is.matrix(nacov)) diag(nacov) else nacov
  # Region: a correlation at +1 or -1 has no influence, and lavaan no
  # weight for it.
  lacking <- label[is.na(variance)]
  if (length(lacking) > 0) {
    fenwold_fail("no asymptotic covariance for ", paste(utils::head(lacking, 5), collapse = ", "),
                 if (length(lacking) > 5) sprintf(" and %d more", length(lacking) - 5),
                 " (a correlation at +1 or -1, or without information; see the warnings of ",
                 "the call)")
  }
  is_threshold <- seq_along(places) <= sum(lengths(own[order]))
  sample_th <- stats::setNames(statistics$value[places[is_threshold]], label[is_threshold])
  attr(sample_th, "th.idx") <- stats::setNames(
    rep.int(seq_along(order), lengths(own[order])), label[is_threshold])
  weights <- diag(1 / variance, length(variance))
  dimnames(weights) <- list(label, label)
  input <- list(sample.cov = res$rho[order, order, drop = FALSE],
                sample.mean = stats::setNames(numeric(length(order)), names),
                sample.th = sample_th, sample.nobs = res$n.obs)
  if (is.matrix(nacov)) {
    dimnames(nacov) <- list(label, label)
    input$NACOV <- nacov
  }
  input$WLS.V <- weights
  input
}
