# SPDX-License-Identifier: MIT
# What tetrachoric() and polychoric() share: the checks of their common
# arguments, the library's texts, the raising of the library's messages,
# the shapes of their results (the pairs' items, the square matrices), and
# their print and summary methods.
#
# The messages (the report of the pairs, the definiteness warning, what
# smoothing did) are the library's texts, made in compiled code
# (src/fenwold_r.cpp); here they become warnings in their order, and the
# errors among them one error after those warnings.

fenwold_fail <- function(...) stop(paste0(...), call. = FALSE)

fenwold_plural <- function(count, one, many) {
  paste(count, if (count == 1) one else many)
}

# The library's texts: pair_status (the text of each pair status, named by
# the status: Ok, OneEmptyCell, ..., Limit), status (the texts of the
# calls' statuses) and most_categories (the most categories of an ordinal
# item).
fenwold_texts <- function() .Call(C_fenwold_texts)

# Numbers as the command line writes them (the shortest form that reads
# back to the same double; NA for NA): for the tests' comparisons of text.
shortest_text <- function(x) .Call(C_fenwold_shortest, as.double(x))

fenwold_raise <- function(messages, errors) {
  for (text in messages[!errors]) {
    warning(text, call. = FALSE)
  }
  if (any(errors)) {
    fenwold_fail(paste(messages[errors], collapse = "\n"))
  }
}

fenwold_check_correct <- function(correct) {
  if (!is.numeric(correct) || length(correct) != 1 || is.na(correct) || correct < 0 ||
        correct > 1) {
    fenwold_fail("correct must be one number in [0, 1]")
  }
}

fenwold_check_threads <- function(threads) {
  if (!is.numeric(threads) || length(threads) != 1 || is.na(threads) || threads < 0 ||
        threads != round(threads) || threads > .Machine$integer.max) {
    fenwold_fail("threads must be a whole number >= 0 (0: the processors available)")
  }
}

# The smoothing asked for: method "" (none), "nearest" or "eigen", and how
# the argument is named in a message ("smooth = TRUE", 'smooth = "eigen"').
fenwold_smoothing <- function(smooth) {
  if (length(smooth) != 1 || is.na(smooth) ||
        !(is.logical(smooth) || (is.character(smooth) && smooth %in% c("nearest", "eigen")))) {
    fenwold_fail("smooth must be TRUE or FALSE, or \"nearest\" or \"eigen\"")
  }
  list(method = if (isTRUE(smooth)) "nearest" else if (isFALSE(smooth)) "" else smooth,
       option = paste("smooth =", if (is.logical(smooth)) "TRUE" else paste0('"', smooth, '"')))
}

# The items of every pair (i, j), i < j, in the library's order (1,2),
# (1,3), ..., (2,3), ...: the pairs' first two columns.
fenwold_pair_items <- function(names) {
  items <- length(names)
  first <- rep.int(seq_len(items - 1), seq.int(items - 1, 1))
  second <- sequence(seq.int(items - 1, 1), from = seq.int(2, items))
  data.frame(item1 = names[first], item2 = names[second], stringsAsFactors = FALSE)
}

# A function(values, diagonal, lower = values) that makes the items x items
# matrix named by item of per-pair values in the pairs' order: values above
# the diagonal ([i, j], i < j), lower below it ([j, i]).
fenwold_square <- function(names) {
  items <- length(names)
  first <- rep.int(seq_len(items - 1), seq.int(items - 1, 1))
  second <- sequence(seq.int(items - 1, 1), from = seq.int(2, items))
  upper <- cbind(first, second)
  below <- cbind(second, first)
  function(values, diagonal, lower = values) {
    m <- matrix(if (is.character(values)) NA_character_ else NA_real_, items, items,
                dimnames = list(names, names))
    m[upper] <- values
    m[below] <- lower
    diag(m) <- diagonal
    m
  }
}

# ", correct = 0.5, smoothed": what a result's heading says of its options
# (and of its acov).
fenwold_notes <- function(x) {
  paste0(if (x$correct > 0) paste0(", correct = ", format(x$correct)) else "",
         if (x$smoothed) ", smoothed" else "",
         if (!is.null(x$acov)) sprintf(", acov of %d statistics", nrow(x$statistics)) else "")
}

# A result printed: its heading, the rounded matrix and the number of pairs
# of each status other than ok.
fenwold_print_result <- function(x, heading, digits, ...) {
  cat(heading, "\n", sep = "")
  print(round(x$rho, digits), ...)
  counts <- table(x$pairs$status)
  counts <- counts[names(counts) != fenwold_texts()$pair_status[["Ok"]]]
  if (length(counts) > 0) {
    cat("Pairs:", paste0(names(counts), ": ", counts, collapse = ", "), "\n")
  }
  invisible(x)
}

# A result's summary of class `class`, with the fields in `...`.
fenwold_summary <- function(object, class, ...) {
  off <- object$rho[upper.tri(object$rho)]
  eigenvalues <- if (anyNA(off)) NA_real_ else
    eigen(object$rho, symmetric = TRUE, only.values = TRUE)$values
  structure(list(items = nrow(object$rho), cases = object$cases, ...,
                 correct = object$correct, smoothed = object$smoothed,
                 status = table(factor(object$pairs$status,
                                       levels = unname(fenwold_texts()$pair_status))),
                 range = if (all(is.na(off))) c(NA_real_, NA_real_) else range(off, na.rm = TRUE),
                 pairwise_n = range(object$pairs$n),
                 smallest_eigenvalue = min(eigenvalues)),
            class = class)
}

fenwold_print_summary <- function(x, heading) {
  cat(heading, fenwold_notes(x), "\n", sep = "")
  cat(sprintf("coefficients from %s to %s; pairwise n from %.0f to %.0f\n",
              format(x$range[1], digits = 4), format(x$range[2], digits = 4),
              x$pairwise_n[1], x$pairwise_n[2]))
  cat(sprintf("smallest eigenvalue %s\n", format(x$smallest_eigenvalue, digits = 4)))
  cat("pairs by status:\n")
  print(x$status[x$status > 0])
  invisible(x)
}
