# SPDX-License-Identifier: MIT
# tetrachoric(): agreement with the command line and with psych, the input
# types, the bad inputs, the NA pairs and warnings, smoothing, interrupts
# and memory failures.

tenitems <- function() {
  path <- system.file("extdata", "tenitems.dat", package = "fenwold")
  x <- as.matrix(read.table(path))
  colnames(x) <- paste0("item", seq_len(ncol(x)))
  x
}

# Two-factor scores with missing values and some very easy items, from a
# fixed seed.
generated <- function(cases, items, missing = 0.1, seed = 7) {
  set.seed(seed)
  f <- matrix(rnorm(cases * 2), cases)
  loading <- cbind(rep(c(0.7, 0), length.out = items), rep(c(0, 0.6), length.out = items))
  z <- f %*% t(loading) + matrix(rnorm(cases * items, sd = 0.6), cases)
  x <- (z > matrix(seq(-1, 1, length.out = items), cases, items, byrow = TRUE)) + 0L
  x[runif(cases * items) < missing] <- NA
  colnames(x) <- paste0("q", seq_len(items))
  x
}

# The value of expr and the texts of the warnings it gave, in order.
with_warnings <- function(expr) {
  texts <- character()
  value <- withCallingHandlers(expr, warning = function(w) {
    texts <<- c(texts, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = texts)
}

# The command line's pairs output of a data file (its arguments before the
# file in `options`): its numbers are the shortest decimals that read back
# to the same doubles, so the package, on the same engine, must give the
# same doubles.
command_line_pairs <- function(data, options = character()) {
  program <- Sys.getenv("FENWOLD_PROGRAM")
  out <- tempfile(fileext = ".csv")
  on.exit(unlink(out))
  status <- system2(program, c("--format=pairs", options, "-q", "-o", shQuote(out),
                               shQuote(data)))
  stopifnot(status == 0)
  read.csv(out, stringsAsFactors = FALSE)
}

# The package's pairs as the command line writes them (the package's
# numbers are doubles; read.csv makes whole numbers integers and a column
# of NA logical).
expect_pairs_identical <- function(ours, theirs) {
  numbers <- setdiff(names(theirs), c("item1", "item2", "status"))
  theirs[numbers] <- lapply(theirs[numbers], as.double)
  rownames(ours) <- NULL
  expect_identical(ours, theirs)
}

test_that("every pair is the command line's on the same file, to the last bit", {
  skip_if(Sys.getenv("FENWOLD_PROGRAM") == "", "FENWOLD_PROGRAM (the built program) not set")
  # tenitems.dat: the program's own digits format.
  path <- system.file("extdata", "tenitems.dat", package = "fenwold")
  expect_pairs_identical(tetrachoric(tenitems())$pairs, command_line_pairs(path))
  # 15000 x 50 with missing values, empty cells and constant pairs' cases,
  # through a CSV file: r, se, thresholds, n, counts and status.
  x <- generated(15000, 50, missing = 0.1, seed = 11)
  x[, 50] <- ifelse(x[, 49] == 1, 1L, x[, 50])  # 49 and 50: one empty cell
  csv <- tempfile(fileext = ".csv")
  on.exit(unlink(csv))
  write.csv(x, csv, row.names = FALSE, na = "NA")
  res <- suppressWarnings(tetrachoric(x))
  theirs <- command_line_pairs(csv, "--input=csv")
  expect_pairs_identical(res$pairs, theirs)
  expect_true("one empty cell" %in% res$pairs$status)
  for (correct in c(0.5, 0.1)) {
    ours <- suppressWarnings(tetrachoric(x, correct = correct))$pairs
    expect_pairs_identical(ours, command_line_pairs(csv, c("--input=csv",
                                                           paste0("--correct=", correct))))
  }
  dialogue <- suppressWarnings(tetrachoric(x, method = "dialogue"))$pairs
  expect_pairs_identical(dialogue, command_line_pairs(csv, c("--input=csv", "--method=dialogue")))
})

# The delta-method standard error of r from the four cell proportions, r
# and the thresholds held fixed (the formula the estimator documents).
delta_method_se <- function(n00, n01, n10, n11, r, k, h) {
  total <- n00 + n01 + n10 + n11
  p <- c(n00, n01, n10, n11) / total
  s <- sqrt(1 - r^2)
  a <- pnorm((k - r * h) / s)
  b <- pnorm((h - r * k) / s)
  density <- exp(-(h^2 - 2 * r * h * k + k^2) / (2 * s^2)) / (2 * pi * s)
  g <- c(1 - a - b, -b, -a, 0) / density
  sqrt((sum(p * g^2) - sum(p * g)^2) / total)
}

test_that("the standard errors are the delta method's, and NA where there is none", {
  x <- generated(3000, 6, missing = 0.2)
  x[, 6] <- ifelse(x[, 5] == 0, 0L, x[, 6])  # 5 and 6: one empty cell
  res <- suppressWarnings(tetrachoric(x))
  pairs <- res$pairs
  interior <- pairs$status == "ok"
  expected <- with(pairs[interior, ], mapply(delta_method_se, n00, n01, n10, n11, r,
                                             threshold1, threshold2))
  expect_equal(pairs$se[interior], expected, tolerance = 1e-9)
  expect_true(all(is.finite(pairs$se[interior]) & pairs$se[interior] > 0))
  expect_true(all(is.na(pairs$se[!interior])))
  expect_equal(res$se["q5", "q6"], NA_real_)
  expect_equal(res$se["q1", "q2"], pairs$se[1])
  expect_true(all(is.na(diag(res$se))))
  expect_true(all(is.na(tetrachoric(x[, 1:4], method = "dialogue")$pairs$se)))
})

test_that("the coefficients agree with psych::tetrachoric within its tolerance", {
  skip_if_not_installed("psych")
  x <- generated(2000, 8)
  ours <- tetrachoric(x)$rho
  theirs <- suppressWarnings(suppressMessages(
    psych::tetrachoric(x, correct = 0, smooth = FALSE, global = FALSE)$rho))
  expect_lt(max(abs(ours - theirs)), 1e-4)
})

test_that("each pair is its own table: counts, n and thresholds from the pair's cases", {
  x <- generated(500, 5, missing = 0.2)
  res <- tetrachoric(x)
  for (p in seq_len(nrow(res$pairs))) {
    i <- res$pairs$item1[p]
    j <- res$pairs$item2[p]
    both <- !is.na(x[, i]) & !is.na(x[, j])
    t <- table(factor(x[both, i], 0:1), factor(x[both, j], 0:1))
    expect_equal(unlist(res$pairs[p, c("n00", "n01", "n10", "n11")], use.names = FALSE),
                 c(t[1, 1], t[1, 2], t[2, 1], t[2, 2]))
    expect_equal(res$n[i, j], sum(both))
    expect_equal(res$threshold[i, j], qnorm(mean(x[both, i] == 0)), tolerance = 1e-12)
    expect_equal(res$threshold[j, i], qnorm(mean(x[both, j] == 0)), tolerance = 1e-12)
    expect_equal(res$rho[i, j], res$pairs$r[p])
  }
  expect_equal(diag(res$n), colSums(!is.na(x)))
  expect_equal(res$rho, t(res$rho))
  expect_equal(unname(diag(res$rho)), rep(1, 5))
  expect_named(res$pairs, c("item1", "item2", "n", "n00", "n01", "n10", "n11", "r", "se",
                            "threshold1", "threshold2", "status"))
  expect_s3_class(res, "fenwold_tetrachoric")
  expect_equal(res$cases, 500)
  expect_equal(dimnames(res$rho), list(colnames(x), colnames(x)))
  expect_equal(tetrachoric(x, threads = 1)$rho, res$rho)
})

test_that("every accepted input type gives the same result", {
  x <- generated(300, 4)
  expected <- tetrachoric(x)$rho
  as_frame <- function(f) {
    d <- as.data.frame(lapply(as.data.frame(x), f))
    names(d) <- colnames(x)
    d
  }
  inputs <- list(
    integer_matrix = x,
    double_matrix = x + 0,
    logical_matrix = x == 1,
    data_frame = as.data.frame(x),
    double_frame_with_nan = as_frame(function(v) ifelse(is.na(v), NaN, v + 0)),
    logical_frame = as_frame(function(v) v == 1),
    factor_frame = as_frame(function(v) factor(v, levels = 0:1, labels = c("no", "yes"))),
    mixed_frame = data.frame(q1 = x[, 1] == 1, q2 = x[, 2] + 0,
                             q3 = factor(x[, 3], labels = c("a", "b")), q4 = x[, 4]))
  for (name in names(inputs)) {
    expect_equal(tetrachoric(inputs[[name]])$rho, expected, info = name)
  }
  unnamed <- x
  colnames(unnamed) <- NULL
  expect_equal(colnames(tetrachoric(unnamed)$rho), paste0("item", 1:4))
})

test_that("bad input is a clear error naming the column and the value", {
  ok <- c(0, 1, 1, 0)
  cases <- list(
    list(data.frame(a = ok, b = c(0, 2, 2, 1)), "row 2, column 2, item 'b': invalid value '2'"),
    list(data.frame(a = ok, b = c(0, 1, 0.5, 1)), "row 3, column 2, item 'b': invalid value '0.5'"),
    list(cbind(a = ok, b = c(1, -1, 0, 1)), "row 2, column 2, item 'b': invalid value '-1'"),
    list(data.frame(a = ok, b = c("x", "y", "x", "y")), "row 1, column 2, item 'b': invalid value 'x' \\(text"),
    list(matrix(c("0", "1"), 2, 2), "row 1, column 1, item 'item1': invalid value '0' \\(text"),
    list(data.frame(a = ok, b = factor(c("l", "m", "h", "l"))), "column 2, item 'b': a factor with 3 levels \\('h', 'l', 'm'\\)"),
    list(data.frame(), "fewer than two items \\(x has 0 columns\\)"),
    list(data.frame(a = ok), "fewer than two items \\(x has 1 column\\)"),
    list(data.frame(a = numeric(), b = numeric()), "no cases"),
    list(list(a = ok, b = c(0, 1)), "x must be a data frame or a matrix .* not a list"),
    list(ok, "x must be a data frame or a matrix .* class 'numeric'"),
    list(data.frame(a = ok, b = as.Date("2020-01-01") + 0:3), "column 2, item 'b': values of class 'Date'"),
    list(matrix(complex(real = 0:3), 2), "a matrix of type 'complex'"))
  for (case in cases) {
    expect_error(tetrachoric(case[[1]]), case[[2]], info = case[[2]])
  }
  x <- data.frame(a = ok, b = rev(ok))
  arguments <- list(
    list(list(correct = 2), "correct must be one number in \\[0, 1\\]"),
    list(list(correct = -0.1), "correct must be one number"),
    list(list(correct = 0.5, method = "dialogue"), "correct > 0 needs method = \"exact\""),
    list(list(method = "psych"), "should be one of"),
    list(list(smooth = NA), "smooth must be TRUE or FALSE"),
    list(list(threads = -1), "threads must be a whole number"),
    list(list(threads = 1.5), "threads must be a whole number"))
  for (case in arguments) {
    expect_error(do.call(tetrachoric, c(list(x), case[[1]])), case[[2]], info = case[[2]])
  }
})

test_that("pairs with no coefficient are NA, with the command line's warnings", {
  x <- data.frame(a = c(0, 1, 1, 0, 1), b = c(1, 0, 1, 0, 0), none = NA,
                  ones = c(1, 1, 1, NA, 1))
  run <- with_warnings(tetrachoric(x))
  res <- run$value
  expect_equal(run$warnings, c("none has no scored case", "ones is 1 in all 4 scored cases",
                               "5 pairs cannot be estimated; written as NA"))
  expect_error(suppressWarnings(tetrachoric(x, smooth = TRUE)), "smooth = TRUE needs a coefficient for every pair")
  expect_true(is.na(res$rho["a", "none"]) && is.na(res$rho["ones", "b"]))
  expect_false(is.na(res$rho["a", "b"]))
  expect_equal(res$status["a", "none"], "zero marginal")
  expect_equal(res$n["none", "none"], 0)
})

test_that("empty cells give the exact limits with a warning, or the correction", {
  # a and c: one empty cell (10); a and d: two (01 and 10); c and d: one (01).
  x <- data.frame(a = c(0, 0, 1, 1, 0, 1), c = c(0, 1, 1, 1, 0, 1), d = c(0, 0, 1, 1, 0, 1))
  run <- with_warnings(tetrachoric(x))
  res <- run$value
  expect_equal(run$warnings[1:2], c(
    "a and c: one empty cell (00=2 01=1 10=0 11=3), coefficient +1",
    "c and d: one empty cell (00=2 01=0 10=1 11=3), coefficient +1"))
  expect_equal(res$rho["a", "c"], 1)
  expect_equal(res$status["a", "c"], "one empty cell")
  expect_equal(res$rho["a", "d"], 1)
  expect_equal(res$status["a", "d"], "two empty cells")
  expect_true(is.na(res$se["a", "c"]))
  corrected <- with_warnings(tetrachoric(x, correct = 0.5))
  expect_equal(corrected$warnings[1], "3 pairs had an empty cell; 0.5 added to it")
  corrected <- corrected$value
  expect_equal(unique(corrected$pairs$status), "corrected")
  expect_true(all(abs(corrected$pairs$r) < 1))
})

test_that("a matrix that is not positive definite is reported, and smoothed when asked", {
  # Three items whose pairwise tables (different cases) cannot all hold.
  a <- c(rep(0, 50), rep(1, 50))
  x <- data.frame(i1 = c(a, rep(NA, 100), a), i2 = c(a, a, rep(NA, 100)),
                  i3 = c(rep(NA, 100), a, rev(a)))
  x[c(1, 51), ] <- data.frame(i1 = c(1, 0), i2 = c(0, 1), i3 = NA)
  x[c(101, 151), ] <- data.frame(i1 = NA, i2 = c(1, 0), i3 = c(0, 1))
  x[c(201, 251), ] <- data.frame(i1 = c(1, 0), i2 = NA, i3 = c(0, 1))
  expect_warning(raw <- tetrachoric(x), "the matrix is not positive definite \\(smallest eigenvalue -[0-9.e-]+, 1 negative\\)")
  expect_lt(min(eigen(raw$rho)$values), 0)
  expect_warning(smoothed <- tetrachoric(x, smooth = TRUE), "smoothed: largest change [0-9.e-]+ \\(i[123], i[123]\\)")
  expect_true(smoothed$smoothed)
  expect_false(raw$smoothed)
  expect_gte(min(eigen(smoothed$rho, symmetric = TRUE)$values), 1e-6 - 1e-14)
  expect_equal(unname(diag(smoothed$rho)), rep(1, 3))
  expect_equal(smoothed$rho, t(smoothed$rho))
  expect_equal(smoothed$pairs$r, raw$pairs$r)
  # The nearest correlation matrix of compound symmetry with off-diagonal
  # c < -1/(n - 1) keeps the symmetry, with 1 + (n - 1) c' = 1e-6.
  for (n in c(3, 5)) {
    m <- matrix(-0.6, n, n)
    diag(m) <- 1
    nearest <- matrix((1e-6 - 1) / (n - 1), n, n)
    diag(nearest) <- 1
    result <- .Call(C_fenwold_smooth, m, "nearest")
    expect_true(result$converged && result$changed)
    expect_lte(max(abs(result$matrix - nearest)), 1e-9)
  }
  res <- tetrachoric(generated(400, 6))
  expect_false(tetrachoric(generated(400, 6), smooth = TRUE)$smoothed)
  fit <- factanal(covmat = res$rho, factors = 1, n.obs = 400)
  expect_s3_class(fit, "factanal")
})

test_that("print and summary describe the result", {
  res <- tetrachoric(generated(1000, 4))
  expect_output(print(res), "Tetrachoric correlations of 4 items, 1000 cases \\(exact method\\)")
  expect_output(print(summary(res)), "4 items, 1000 cases, exact method")
})

test_that("an interrupt stops a long computation within about a second", {
  skip_on_os("windows")
  # 1600 items: about 1.3 million pairs, several seconds on one thread.
  set.seed(3)
  x <- matrix(rbinom(600 * 1600, 1, 0.5), 600)
  system(sprintf("(sleep 0.5; kill -INT %d) >/dev/null 2>&1 &", Sys.getpid()))
  start <- Sys.time()
  outcome <- tryCatch({
    tetrachoric(x, threads = 1)
    "finished"
  }, interrupt = function(condition) "interrupted")
  elapsed <- as.numeric(difftime(Sys.time(), start, units = "secs"))
  expect_equal(outcome, "interrupted")
  expect_lt(elapsed, 2.5)
})

# A matrix far from positive definite, as the tetrachoric matrix of very
# easy and very hard items is: a fifth of the pairs at +1 or -1.
limit_heavy <- function(items, seed = 5) {
  set.seed(seed)
  m <- matrix(runif(items * items, -0.9, 0.9), items)
  limits <- matrix(runif(items * items) < 0.2, items)
  m[limits] <- sign(m[limits])
  m[lower.tri(m)] <- t(m)[lower.tri(m)]
  diag(m) <- 1
  m
}

test_that("an interrupt stops smoothing within about a second", {
  skip_on_os("windows")
  # 1000 items: several seconds of Newton iterations.
  m <- limit_heavy(1000)
  system(sprintf("(sleep 0.5; kill -INT %d) >/dev/null 2>&1 &", Sys.getpid()))
  start <- Sys.time()
  outcome <- tryCatch({
    .Call(C_fenwold_smooth, m, "nearest")
    "finished"
  }, interrupt = function(condition) "interrupted")
  elapsed <- as.numeric(difftime(Sys.time(), start, units = "secs"))
  expect_equal(outcome, "interrupted")
  expect_lt(elapsed, 2.5)
})

# psych's data sets blot (psychTools: Bond's logical operations test, 150
# cases of 35 items) and verbagg (psychotools' VerbalAggression, its
# dichotomous responses: 316 cases of 24 items), through the command line's
# csv matrix.
psych_data_sets <- function() {
  blot <- NULL
  VerbalAggression <- NULL
  utils::data("blot", package = "psychTools", envir = environment())
  utils::data("VerbalAggression", package = "psychotools", envir = environment())
  list(blot = as.matrix(blot), verbagg = VerbalAggression$resp2)
}

command_line_matrix <- function(x, options = character()) {
  data <- tempfile(fileext = ".dat")
  out <- tempfile(fileext = ".csv")
  on.exit(unlink(c(data, out)))
  writeLines(apply(x, 1, paste, collapse = ""), data)
  status <- system2(Sys.getenv("FENWOLD_PROGRAM"),
                    c("--format=csv", options, "-q", "-o", shQuote(out), shQuote(data)))
  stopifnot(status == 0)
  unname(as.matrix(read.csv(out, row.names = 1)))
}

test_that("smooth = \"eigen\" is psych::cor.smooth within 1e-12 on blot and verbagg", {
  skip_if_not_installed("psych")
  skip_if_not_installed("psychTools")
  skip_if_not_installed("psychotools")
  skip_if(Sys.getenv("FENWOLD_PROGRAM") == "", "FENWOLD_PROGRAM (the built program) not set")
  for (x in psych_data_sets()) {
    rho <- command_line_matrix(x)
    expect_lt(min(eigen(rho, symmetric = TRUE, only.values = TRUE)$values), 0)
    ours <- .Call(C_fenwold_smooth, rho, "eigen")
    theirs <- suppressWarnings(psych::cor.smooth(rho))
    expect_true(ours$changed)
    expect_lte(max(abs(ours$matrix - theirs)), 1e-12)
    # On the command line: the same matrix to the digits of the csv format.
    smoothed <- command_line_matrix(x, "--smooth=eigen")
    expect_lte(max(abs(smoothed - suppressWarnings(psych::cor.smooth(rho)))), 1e-6)
  }
})

test_that("smooth = \"eigen\" says what it did, and a bad smooth is an error", {
  x <- generated(60, 30, missing = 0, seed = 4)
  run <- with_warnings(tetrachoric(x, smooth = "eigen"))
  res <- run$value
  expect_match(run$warnings[length(run$warnings)],
               "^smoothed: [0-9]+ eigenvalues? below 1e-12 raised to 1e-10, largest change [0-9.e-]+ \\(q[0-9]+, q[0-9]+\\)$")
  expect_true(res$smoothed)
  expect_equal(unname(diag(res$rho)), rep(1, 30))
  expect_identical(res$rho, t(res$rho))
  expect_gt(min(eigen(res$rho, symmetric = TRUE, only.values = TRUE)$values), 0)
  for (bad in list("psych", NA_character_, c("eigen", "nearest"), 1)) {
    expect_error(tetrachoric(x, smooth = bad), "smooth must be TRUE or FALSE, or \"nearest\" or \"eigen\"")
  }
})

test_that("running out of memory is an R error, not a crash", {
  skip_on_os("windows")
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
    "library(fenwold)",
    "x <- matrix(0L, 2, 40000)",
    "message(tryCatch({ tetrachoric(x); 'no error' }, error = function(e) paste('error:', conditionMessage(e))))"),
    script)
  rscript <- file.path(R.home("bin"), "Rscript")
  output <- suppressWarnings(system2("sh", c("-c", shQuote(sprintf(
    "ulimit -v 3000000; exec %s --vanilla %s", shQuote(rscript), shQuote(script)))),
    stdout = TRUE, stderr = TRUE))
  expect_null(attr(output, "status"))
  expect_match(paste(output, collapse = "\n"), "error: .*(out of memory|cannot allocate)")
})
