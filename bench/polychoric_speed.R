# SPDX-License-Identifier: MIT
# Speed of the R package's polychoric() beside psych::polychoric in one R
# session, on a generated 20000 x 50 data frame of five-category items (two
# factors, each item's thresholds shifted by its place, fixed seed; no
# missing values, so that psych's items' thresholds, its default
# global = TRUE, are every pair's): the median of RUNS runs of
# fenwold::polychoric (on all processors and on one thread) and of
# PSYCH_RUNS runs of psych::polychoric(correct = 0), their ratio, and the
# largest coefficient difference over the pairs.  Usage (the package and
# psych installed):
#   Rscript bench/polychoric_speed.R [RUNS [PSYCH_RUNS]]
arguments <- as.integer(commandArgs(TRUE))
runs <- if (length(arguments) >= 1 && !is.na(arguments[1])) arguments[1] else 5
psych_runs <- if (length(arguments) >= 2 && !is.na(arguments[2])) arguments[2] else 1
library(fenwold)
set.seed(2024)
cases <- 20000
items <- 50
f <- matrix(rnorm(cases * 2), cases)
loading <- cbind(rep(c(0.7, 0), length.out = items), rep(c(0, 0.6), length.out = items))
z <- f %*% t(loading) + matrix(rnorm(cases * items, sd = 0.6), cases)
cuts <- qnorm(c(0.2, 0.4, 0.6, 0.8))
shift <- seq(-0.8, 0.8, length.out = items)
x <- as.data.frame(sapply(seq_len(items), function(j) findInterval(z[, j], cuts + shift[j]) + 1L))
median_time <- function(f, n) median(replicate(n, system.time(f())[["elapsed"]]))
ours <- median_time(function() suppressWarnings(fenwold::polychoric(x)), runs)
ours1 <- median_time(function() suppressWarnings(fenwold::polychoric(x, threads = 1)), runs)
cat(sprintf("fenwold::polychoric: %.4f s (threads = 1: %.4f s)\n", ours, ours1))
if (requireNamespace("psych", quietly = TRUE)) {
  quiet <- function(expr) {
    invisible(utils::capture.output(value <- suppressWarnings(suppressMessages(expr))))
    value
  }
  theirs <- median_time(function() quiet(psych::polychoric(x, correct = 0)), psych_runs)
  cat(sprintf("psych::polychoric(correct = 0): %.2f s\n", theirs))
  cat(sprintf("ratio: %.0f times faster (%.0f on one thread)\n", theirs / ours, theirs / ours1))
  a <- suppressWarnings(fenwold::polychoric(x))$rho
  b <- quiet(psych::polychoric(x, correct = 0))$rho
  cat(sprintf("largest coefficient difference over the %d pairs: %.2g\n",
              items * (items - 1) / 2, max(abs(a - b))))
}
