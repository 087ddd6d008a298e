# SPDX-License-Identifier: MIT
# What the tests of tetrachoric() and polychoric() share: the warnings a
# call gave, the library's texts, the command line's messages on the same
# scores (the texts the package must pass on, from their one owner), and
# generated ordinal scores.

# The value of expr and the texts of the warnings it gave, in order.
with_warnings <- function(expr) {
  texts <- character()
  value <- withCallingHandlers(expr, warning = function(w) {
    texts <<- c(texts, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = texts)
}

# The library's text of each pair status, named by status (Ok,
# OneEmptyCell, TwoEmptyCells, Corrected, ZeroMarginal, NoConvergence,
# Limit).
status_text <- fenwold_texts()$pair_status

skip_without_program <- function() {
  skip_if(Sys.getenv("FENWOLD_PROGRAM") == "", "FENWOLD_PROGRAM (the built program) not set")
}

# The command line's messages on the scores x (a matrix or data frame of
# numbers, NA missing): x written as a csv file whose items are named
# Q1Z, Q2Z, ... (so that x's names may repeat or be any text), the program
# run with `options` and --format=csv, and its messages without their
# prefixes, the placeholders replaced by x's names and the options a
# message names by the package's arguments: list(warnings, errors).
command_line_messages <- function(x, options = character()) {
  x <- as.data.frame(x)
  names <- names(x)
  placeholders <- sprintf("Q%dZ", seq_along(names))
  data <- tempfile(fileext = ".csv")
  out <- tempfile(fileext = ".csv")
  on.exit(unlink(c(data, out)))
  utils::write.csv(stats::setNames(x, placeholders), data, row.names = FALSE, na = "NA")
  lines <- suppressWarnings(system2(Sys.getenv("FENWOLD_PROGRAM"),
                                    c("--input=csv", "--format=csv", options, "-o",
                                      shQuote(out), shQuote(data)),
                                    stdout = TRUE, stderr = TRUE))
  for (k in seq_along(names)) {
    lines <- gsub(placeholders[k], names[k], lines, fixed = TRUE)
  }
  lines <- sub("; see --smooth and --correct$", "; see smooth = TRUE and correct", lines)
  lines <- sub("; see --smooth$", "; see smooth = TRUE", lines)
  warned <- startsWith(lines, "fenwold: warning: ")
  list(warnings = sub("^fenwold: warning: ", "", lines[warned]),
       errors = sub("^fenwold: ", "", lines[!warned & startsWith(lines, "fenwold: ")]))
}

# Ordinal scores 1..categories of `factors` factors, each item's
# thresholds shifted by its place (skewed items), with missing values.
ordinal_scores <- function(cases, items, categories = 5, missing = 0, seed = 1,
                           factors = 2) {
  set.seed(seed)
  f <- matrix(rnorm(cases * factors), cases)
  loading <- matrix(0, items, factors)
  loading[cbind(seq_len(items), (seq_len(items) - 1) %% factors + 1)] <-
    rep(c(0.75, 0.6, 0.5, -0.65, 0.45), length.out = items)
  z <- f %*% t(loading) + matrix(rnorm(cases * items, sd = 0.65), cases)
  cuts <- qnorm(seq(0, 1, length.out = categories + 1)[-c(1, categories + 1)])
  shift <- rep(c(-0.8, -0.3, 0, 0.4, 0.9), length.out = items)
  x <- sapply(seq_len(items), function(j) findInterval(z[, j], cuts + shift[j]) + 1L)
  x[runif(length(x)) < missing] <- NA
  colnames(x) <- paste0("q", seq_len(items))
  x
}

# psych's bfi, in kind: 2800 cases of 25 six-category items on five
# factors (A, C, E, N, O; N's loadings negative), skewed, 1% missing.
bfi_like <- function(missing = 0.01) {
  x <- ordinal_scores(2800, 25, categories = 6, missing = missing, seed = 2, factors = 5)
  colnames(x) <- paste0(rep(c("A", "C", "E", "N", "O"), 5), rep(1:5, each = 5))
  x
}
