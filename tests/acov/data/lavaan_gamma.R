# SPDX-License-Identifier: MIT
# lavaan's own statistics for ordinal data, for tests/acov's comparison of
# NACOV with lavaan's gamma (lavaan used as it is, a black box).
#   Rscript lavaan_gamma.R OUT_FOLDER
# Two data sets, drawn here with fixed seeds:
#   bfi: 2500 cases of 25 items with 6 categories (0..5), five correlated
#        factors of five items each, as a personality questionnaire;
#   binary: 1200 cases of 10 items scored 0/1, two factors.
# For each NAME, cfa(model, data, ordered = TRUE, estimator = "WLSMV") and
# then into OUT_FOLDER:
#   NAME-data.csv       the codes, one case a row, no header;
#   NAME-thresholds.csv lavaan's sample thresholds (name, value);
#   NAME-correlations.csv its sample correlations, the lower triangle as
#                       item i, item j, value;
#   NAME-gamma.csv      lavInspect(fit, "gamma"): a header of the
#                       statistics' names, then the rows;
#   NAME-nobs.txt       the number of cases.
# Numbers are written with 17 significant digits (they read back to the
# same double).
args <- commandArgs(trailingOnly = TRUE)
out <- args[1]
suppressPackageStartupMessages(library(lavaan))

draw <- function(n, factors, per, categories, seed, spread) {
  set.seed(seed)
  phi <- matrix(0.3, factors, factors)
  diag(phi) <- 1
  f <- matrix(rnorm(n * factors), n, factors) %*% chol(phi)
  p <- factors * per
  x <- matrix(0L, n, p)
  for (j in seq_len(p)) {
    loading <- runif(1, 0.45, 0.8)
    y <- loading * f[, (j - 1) %/% per + 1] + sqrt(1 - loading^2) * rnorm(n)
    cuts <- sort(qnorm(seq_len(categories - 1) / categories) + rnorm(categories - 1, 0, spread) +
                 rnorm(1, 0, 0.3))
    x[, j] <- findInterval(y, cuts)
  }
  colnames(x) <- paste0("V", seq_len(p))
  list(data = as.data.frame(x), factors = factors, per = per)
}

model <- function(d) {
  lines <- vapply(seq_len(d$factors), function(k) {
    items <- paste0("V", (k - 1) * d$per + seq_len(d$per))
    paste0("F", k, " =~ ", paste(items, collapse = " + "))
  }, "")
  paste(lines, collapse = "\n")
}

number <- function(x) sprintf("%.17g", x)

write_fit <- function(name, d) {
  fit <- cfa(model(d), d$data, ordered = TRUE, estimator = "WLSMV")
  write.table(d$data, file.path(out, paste0(name, "-data.csv")), sep = ",",
              row.names = FALSE, col.names = FALSE)
  s <- lavInspect(fit, "sampstat")
  th <- s$th
  writeLines(paste(names(th), number(as.numeric(th)), sep = ","),
             file.path(out, paste0(name, "-thresholds.csv")))
  r <- s$cov
  p <- ncol(r)
  rows <- character(0)
  for (j in seq_len(p - 1)) {
    for (i in (j + 1):p) {
      rows <- c(rows, paste(j - 1, i - 1, number(r[i, j]), sep = ","))
    }
  }
  writeLines(rows, file.path(out, paste0(name, "-correlations.csv")))
  g <- lavInspect(fit, "gamma")
  lines <- c(paste(rownames(g), collapse = ","),
             apply(g, 1, function(row) paste(number(row), collapse = ",")))
  writeLines(lines, file.path(out, paste0(name, "-gamma.csv")))
  writeLines(as.character(lavInspect(fit, "nobs")), file.path(out, paste0(name, "-nobs.txt")))
}

write_fit("bfi", draw(2500, 5, 5, 6, 20270104, 0.25))
write_fit("binary", draw(1200, 2, 5, 2, 20270105, 0.6))
