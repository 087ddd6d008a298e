# SPDX-License-Identifier: MIT
# polychoric(): 0/1 scores as tetrachoric()'s, the reading of ordered
# categories, each pair's table and thresholds, the bad inputs, the
# library's warnings, agreement with psych::polychoric and with the
# command line, interrupts.

# stair1 and stair2: a monotone staircase (+1); constant: one category;
# empty: all missing.
limits_and_constants <- function() {
  data.frame(stair1 = c(1, 1, 2, 2, 3, 3, 1, 2), stair2 = c(1, 1, 1, 2, 3, 3, 1, 2),
             constant = 2, empty = NA, other = c(3, 1, 2, 1, 1, 3, 2, 2))
}

# The cases of a table of counts: one row (row, column) per case.
table_cases <- function(counts) {
  cbind(a = rep(as.vector(row(counts)), as.vector(counts)),
        b = rep(as.vector(col(counts)), as.vector(counts)))
}

psych_quietly <- function(expr) {
  invisible(utils::capture.output(value <- suppressWarnings(suppressMessages(expr))))
  value
}

test_that("0/1 scores give tetrachoric()'s results bit for bit", {
  x <- ordinal_scores(3000, 8, categories = 2, missing = 0.1) - 1L
  x[, 8] <- ifelse(x[, 7] == 1, 1L, x[, 8])  # 7 and 8: one empty cell
  x[, 6] <- ifelse(is.na(x[, 6]), NA, 1L)   # all 1: zero marginals
  for (options in list(list(), list(threads = 1), list(threads = 4), list(correct = 0.5))) {
    info <- paste(names(options), options, collapse = " ")
    ours <- with_warnings(do.call(polychoric, c(list(x), options)))
    theirs <- with_warnings(do.call(tetrachoric, c(list(x), options)))
    for (field in c("rho", "se", "n", "status", "n.obs")) {
      expect_identical(ours$value[[field]], theirs$value[[field]], info = paste(info, field))
    }
    expect_identical(ours$value$pairs[c("item1", "item2", "n", "r", "se", "status")],
                     theirs$value$pairs[c("item1", "item2", "n", "r", "se", "status")],
                     info = info)
    expect_identical(ours$warnings, theirs$warnings, info = info)
  }
  # Complete 0/1 scores: the items' thresholds are the pairs', and the
  # joint estimate of a 2 x 2 table is the pair's (the model is saturated).
  complete <- ordinal_scores(500, 5, categories = 2) - 1L
  pair <- polychoric(complete)
  expect_identical(polychoric(complete, thresholds = "item")$rho, pair$rho)
  expect_equal(polychoric(complete, thresholds = "joint")$rho, pair$rho, tolerance = 1e-12)
  # (tetrachoric()'s tau is R's qnorm, polychoric()'s the library's.)
  expect_equal(pair$tau[, 1], tetrachoric(complete)$tau, tolerance = 1e-15)
})

test_that("ordered factors, whole numbers and logicals are read as ordered categories", {
  x <- ordinal_scores(400, 4, categories = 4, missing = 0.1)
  reference <- polychoric(x)
  as_frame <- function(f) {
    d <- as.data.frame(lapply(seq_len(ncol(x)), function(k) f(x[, k])))
    names(d) <- colnames(x)
    d
  }
  ordered_labels <- function(v) factor(c("never", "seldom", "often", "always")[v],
                                       levels = c("never", "seldom", "often", "always"),
                                       ordered = TRUE)
  # name, the scores, the categories of item q1
  cases <- list(
    list("double matrix", x + 0, 1:4),
    list("numbers shifted and scaled", x * 10 - 25, c(-15, -5, 5, 15)),
    list("negative numbers", as_frame(function(v) v - 10L), -9:-6),
    list("doubles with NaN", as_frame(function(v) ifelse(is.na(v), NaN, v + 0)), 1:4),
    list("ordered factor", as_frame(ordered_labels),
         c("never", "seldom", "often", "always")),
    list("ordered factor, unused levels", as_frame(function(v) {
      factor(c("a", "b", "c", "d")[v], levels = c("z", "a", "y", "b", "c", "d"), ordered = TRUE)
    }), c("a", "b", "c", "d")),
    list("matrix column", local({
      d <- data.frame(q1 = x[, 1])
      d$m <- x[, 2:3]
      d$q4 <- ordered_labels(x[, 4])
      names(d) <- c("q1", "m", "q4")
      d
    }), 1:4))
  for (case in cases) {
    res <- polychoric(case[[2]])
    info <- case[[1]]
    expect_identical(unname(res$rho), unname(reference$rho), info = info)
    expect_identical(unname(res$se), unname(reference$se), info = info)
    expect_identical(unname(res$n), unname(reference$n), info = info)
    expect_identical(unname(res$tau), unname(reference$tau), info = info)
    expect_equal(res$categories[[1]], case[[3]], info = info)
  }
  # Logicals as 0 and 1; numeric order, not the order met.
  binary <- x[, 1:2] > 2
  expect_identical(polychoric(binary)$rho, polychoric(binary + 0L)$rho)
  expect_equal(polychoric(binary)$categories[[1]], 0:1)
  # Categories in reverse order reverse the coefficient.
  reversed <- as_frame(function(v) v)
  reversed$q1 <- factor(x[, 1], levels = 4:1, ordered = TRUE)
  res <- polychoric(reversed)
  expect_equal(res$rho[1, -1], -reference$rho[1, -1], tolerance = 1e-12)
  expect_equal(res$rho[-1, -1], reference$rho[-1, -1])
})

test_that("each pair is its own table, with its thresholds, and tau the items'", {
  x <- ordinal_scores(600, 4, categories = 5, missing = 0.15, seed = 3)
  x[x[, 4] == 5 & !is.na(x[, 4]), 4] <- 4L  # q4: four categories
  res <- polychoric(x)
  numbers <- function(text) as.numeric(strsplit(text, " ")[[1]])
  expect_named(res$pairs, c("item1", "item2", "n", "rows", "columns", "r", "se", "status",
                            "table", "thresholds1", "thresholds2"))
  for (p in seq_len(nrow(res$pairs))) {
    pair <- res$pairs[p, ]
    both <- !is.na(x[, pair$item1]) & !is.na(x[, pair$item2])
    counts <- table(x[both, pair$item1], x[both, pair$item2])
    expect_equal(c(pair$rows, pair$columns), dim(counts))
    expect_equal(pair$table, paste(apply(counts, 1, paste, collapse = " "), collapse = "/"))
    expect_equal(pair$n, sum(both))
    expect_equal(numbers(pair$thresholds1),
                 qnorm(cumsum(rowSums(counts))[-nrow(counts)] / sum(counts)), tolerance = 1e-12,
                 ignore_attr = TRUE)
    expect_equal(numbers(pair$thresholds2),
                 qnorm(cumsum(colSums(counts))[-ncol(counts)] / sum(counts)), tolerance = 1e-12,
                 ignore_attr = TRUE)
    expect_equal(res$rho[pair$item1, pair$item2], pair$r)
    expect_equal(res$n[pair$item1, pair$item2], pair$n)
  }
  # tau: each item's own thresholds, padded with NA.
  expect_equal(dimnames(res$tau), list(colnames(x), c("1", "2", "3", "4")))
  for (k in 1:4) {
    counts <- table(x[, k])
    expect_equal(res$tau[k, seq_len(length(counts) - 1)],
                 qnorm(cumsum(counts)[-length(counts)] / sum(counts)), tolerance = 1e-12,
                 ignore_attr = TRUE)
  }
  expect_true(is.na(res$tau["q4", "4"]))
  expect_equal(diag(res$n), colSums(!is.na(x)))
  expect_equal(res$n.obs, 600)
  # With the items' thresholds: the items' categories and thresholds.
  items <- polychoric(x, thresholds = "item")
  expect_equal(numbers(items$pairs$thresholds1[1]), unname(items$tau[1, ]), tolerance = 0)
  expect_equal(items$pairs$rows, c(5, 5, 5, 5, 5, 5))
  expect_equal(items$pairs$columns, c(5, 5, 4, 5, 4, 4))
  expect_false(isTRUE(all.equal(items$rho, res$rho)))
  expect_s3_class(res, "fenwold_polychoric")
  expect_equal(polychoric(x, threads = 1)$rho, res$rho)
})

test_that("bad input is a clear error naming the column, and the value", {
  ok <- c(1, 2, 3, 1)
  wide <- seq_len(20)
  cases <- list(
    list(data.frame(a = ok, b = factor(c("l", "m", "h", "l"))),
         "column 2, item 'b': a factor that is not ordered \\(levels 'h', 'l', 'm'\\); make it ordered"),
    list(data.frame(a = ok, b = c("x", "y", "x", "y")),
         "row 1, column 2, item 'b': invalid value 'x' \\(text; ordinal scores are"),
    list(matrix(c("1", "2"), 2, 2), "row 1, column 1, item 'item1': invalid value '1' \\(text"),
    list(data.frame(a = ok, b = c(1, 2, 2.5, 1)),
         "row 3, column 2, item 'b': invalid value '2.5' \\(ordinal scores are ordered factors, whole numbers or logicals from -2147483647 to 2147483647\\)"),
    list(data.frame(a = ok, b = c(1, 1 + 2^-52, 2, 1)),
         "row 2, column 2, item 'b': invalid value '1.0000000000000002'"),
    list(data.frame(a = ok, b = c(1, 2^31, 2, 1)), "row 2, column 2, item 'b': invalid value '2147483648'"),
    list(data.frame(a = ok, b = c(1, -Inf, 2, 1)), "invalid value '-Inf'"),
    list(data.frame(a = c(wide, NA), b = c(1:21 %% 3)),
         "column 1, item 'a' has 20 distinct values; ordinal items have at most 16 \\(a continuous variable is not ordinal data\\)"),
    list(data.frame(a = ok, b = as.Date("2020-01-01") + 0:3), "column 2, item 'b': values of class 'Date'"),
    list(data.frame(a = 0:1, l = I(list(0, 1))), "column 2, item 'l': a list column"),
    list(matrix(complex(real = 0:3), 2), "a matrix of type 'complex'"),
    list(data.frame(a = ok), "fewer than two items \\(x has 1 column\\)"),
    list(data.frame(a = numeric(), b = numeric()), "no cases"),
    list(ok, "x must be a data frame or a matrix of ordinal scores, not an object of class 'numeric'"))
  for (case in cases) {
    expect_error(polychoric(case[[1]]), case[[2]], info = case[[2]])
  }
  # A column of text that is all NA is an item with no scored case.
  res <- suppressWarnings(polychoric(data.frame(a = ok, b = rev(ok), c = NA_character_)))
  expect_equal(res$n["c", "c"], 0)
  expect_identical(res$status["a", "c"], status_text[["ZeroMarginal"]])
  x <- data.frame(a = ok, b = rev(ok))
  arguments <- list(
    list(list(correct = 2), "correct must be one number in \\[0, 1\\]"),
    list(list(correct = 1e-10), "correct must be 0 or lie in \\[1e-9, 1\\]"),
    list(list(thresholds = "global"), "should be one of"),
    list(list(smooth = "psych"), "smooth must be TRUE or FALSE"),
    list(list(threads = 1.5), "threads must be a whole number"))
  for (case in arguments) {
    expect_error(do.call(polychoric, c(list(x), case[[1]])), case[[2]], info = case[[2]])
  }
  expect_match(tryCatch(polychoric(x, correct = 1e-10), error = conditionMessage),
               paste0("^", fenwold_texts()$status[["InvalidOption"]], ": "))
})

test_that("limits, pairs with no coefficient and smoothing, with the library's warnings", {
  x <- limits_and_constants()
  run <- with_warnings(polychoric(x))
  res <- run$value
  expect_identical(res$status["stair1", "stair2"], status_text[["Limit"]])
  expect_equal(res$rho["stair1", "stair2"], 1)
  expect_true(is.na(res$se["stair1", "stair2"]))
  expect_true(is.na(res$rho["stair1", "constant"]) && is.na(res$rho["empty", "other"]))
  expect_identical(res$status["constant", "other"], status_text[["ZeroMarginal"]])
  expect_false(res$smoothed)
  # The warnings name the pair at a limit and each constant item once,
  # then count the pairs with no coefficient; with smoothing the last two
  # are the error, which ends in the package's name of the option.
  expect_length(run$warnings, 4)
  expect_true(all(grepl("stair1", run$warnings[1]), grepl("stair2", run$warnings[1])))
  expect_true(all(grepl("constant", run$warnings[2]), grepl("empty", run$warnings[3])))
  failed <- tryCatch(suppressWarnings(polychoric(x, smooth = TRUE)), error = conditionMessage)
  lines <- strsplit(failed, "\n")[[1]]
  expect_equal(lines[1:2], run$warnings[2:3])
  expect_equal(sub(";.*", "", lines[3]), sub(";.*", "", run$warnings[4]))
  expect_match(lines[3], "; smooth = TRUE needs a coefficient for every pair$")
  # Smoothing a matrix that is not positive definite.
  y <- ordinal_scores(600, 300, categories = 4, seed = 4)
  raw <- with_warnings(polychoric(y[1:60, 1:40]))
  expect_length(raw$warnings, 1)
  expect_lt(min(eigen(raw$value$rho, symmetric = TRUE, only.values = TRUE)$values), 0)
  smoothed <- with_warnings(polychoric(y[1:60, 1:40], smooth = TRUE))
  expect_true(smoothed$value$smoothed)
  expect_gte(min(eigen(smoothed$value$rho, symmetric = TRUE, only.values = TRUE)$values),
             1e-6 - 1e-14)
  expect_identical(smoothed$value$pairs$r, raw$value$pairs$r)
  expect_length(smoothed$warnings, 1)
  expect_output(print(raw$value), "Polychoric correlations of 40 items, 60 cases \\(pair thresholds\\)")
  expect_output(print(summary(res)), "5 items of 0 to 3 categories, 8 cases, pair thresholds")
})

test_that("the coefficients agree with psych::polychoric within its tolerance", {
  skip_if_not_installed("psych")
  # A bfi-like data set with missing values: the pairs' thresholds as
  # psych's global = FALSE, the items' as its default (global = TRUE).
  x <- bfi_like()
  theirs <- psych_quietly(psych::polychoric(x, correct = 0, global = FALSE))
  expect_lt(max(abs(suppressWarnings(polychoric(x))$rho - theirs$rho)), 1e-4)
  theirs <- psych_quietly(psych::polychoric(x))
  expect_lt(max(abs(suppressWarnings(polychoric(x, thresholds = "item"))$rho - theirs$rho)),
            1e-4)
  # tau: psych's to the last bits on complete data (every item's categories
  # the same, as psych's tau needs).
  complete <- x
  complete[is.na(complete)] <- 3L
  theirs <- psych_quietly(psych::polychoric(complete, correct = 0))
  ours <- suppressWarnings(polychoric(complete))
  expect_lte(max(abs(ours$tau - theirs$tau)), 1e-12)
  expect_equal(ours$n.obs, theirs$n.obs)
  # Tables of our own, 2 x 6 to 6 x 6, weak to strong, positive and
  # negative, a few small cells, 10^2 to 10^5 cases.
  tables <- list(
    matrix(c(40, 15, 5, 12, 35, 14, 4, 16, 39), 3, byrow = TRUE),
    matrix(c(2, 8, 20, 31, 12, 5, 14, 22, 19, 6, 16, 20, 12, 5, 2, 22, 9, 4, 1, 1), 4,
           byrow = TRUE),
    matrix(c(30, 22, 18, 9, 5, 2, 3, 6, 11, 17, 24, 33), 2, byrow = TRUE),
    matrix(c(50, 6, 1, 0, 0, 7, 44, 9, 1, 0, 1, 8, 47, 10, 1, 0, 1, 9, 41, 6, 0, 0, 1, 7, 52), 5,
           byrow = TRUE),
    matrix(c(11, 12, 9, 10, 8, 11, 13, 10, 9, 12, 10, 11, 9, 12, 11, 10, 8, 11), 6, byrow = TRUE),
    matrix(c(1, 0, 2, 5, 3, 9, 21, 30, 2, 25, 61, 70, 1, 14, 80, 160), 4, byrow = TRUE),
    matrix(c(9102, 3021, 804, 212, 2877, 6011, 3312, 1106, 770, 3105, 5902, 3280, 198, 1010,
             3407, 9580), 4, byrow = TRUE),
    matrix(c(3, 5, 9, 14, 20, 26, 4, 7, 10, 15, 18, 21, 6, 9, 12, 14, 13, 12, 9, 12, 14, 12, 9,
             6, 13, 16, 14, 10, 6, 3, 22, 18, 12, 7, 3, 1), 6, byrow = TRUE))
  for (k in seq_along(tables)) {
    cases <- table_cases(tables[[k]])
    ours <- polychoric(cases)
    theirs <- psych_quietly(psych::polychoric(as.data.frame(cases), correct = 0, global = FALSE))
    expect_lt(abs(ours$rho[1, 2] - theirs$rho[1, 2]), 1e-4, label = paste("table", k))
    expect_identical(ours$pairs$table,
                     paste(apply(tables[[k]], 1, paste, collapse = " "), collapse = "/"))
  }
})

# Whether the command line reads ordinal scores from csv files (--ordinal).
command_line_reads_ordinal <- function() {
  data <- tempfile(fileext = ".csv")
  out <- tempfile(fileext = ".csv")
  on.exit(unlink(c(data, out)))
  writeLines(c("a,b", "1,2", "2,3", "3,1", "1,1"), data)
  suppressWarnings(system2(Sys.getenv("FENWOLD_PROGRAM"),
                           c("--input=csv", "--ordinal", "--format=pairs", "-q", "-o",
                             shQuote(out), shQuote(data)), stdout = FALSE, stderr = FALSE)) == 0
}

test_that("every pair is the command line's on the same file, to the last bit", {
  skip_without_program()
  skip_if_not(command_line_reads_ordinal(), "the command line does not read ordinal csv")
  x <- ordinal_scores(5000, 12, categories = 5, missing = 0.1, seed = 6)
  x[, 12] <- ifelse(x[, 11] >= 3, 5L, x[, 12])  # 11 and 12: empty cells
  x[x[, 10] == 5 & !is.na(x[, 10]), 10] <- 1L  # q10: four categories
  data <- tempfile(fileext = ".csv")
  out <- tempfile(fileext = ".csv")
  on.exit(unlink(c(data, out)))
  write.csv(x, data, row.names = FALSE, na = "NA")
  for (options in list(list(), list(thresholds = "item"), list(thresholds = "joint"),
                       list(correct = 0.5))) {
    arguments <- c("--input=csv", "--ordinal", "--format=pairs", "-q", "--force",
                   if (!is.null(options$thresholds)) paste0("--thresholds=", options$thresholds),
                   if (!is.null(options$correct)) paste0("--correct=", options$correct),
                   "-o", shQuote(out), shQuote(data))
    expect_equal(system2(Sys.getenv("FENWOLD_PROGRAM"), arguments), 0)
    # (As text: R's reading of decimals is not always correctly rounded.)
    theirs <- read.csv(out, colClasses = "character")
    ours <- suppressWarnings(do.call(polychoric, c(list(x), options)))$pairs
    ours[c("n", "rows", "columns", "r", "se")] <-
      lapply(ours[c("n", "rows", "columns", "r", "se")], shortest_text)
    expect_identical(ours, theirs, info = paste(names(options), options))
  }
  # The warnings, the library's texts.
  y <- limits_and_constants()
  expect_equal(with_warnings(polychoric(y))$warnings,
               command_line_messages(y, "--ordinal")$warnings)
})

test_that("an interrupt stops a long computation within about a second", {
  skip_on_os("windows")
  # 800 items of four categories: about 320000 pairs, several seconds on
  # one thread.
  x <- ordinal_scores(600, 800, categories = 4, seed = 5)
  system(sprintf("(sleep 0.5; kill -INT %d) >/dev/null 2>&1 &", Sys.getpid()))
  start <- Sys.time()
  outcome <- tryCatch({
    polychoric(x, threads = 1)
    "finished"
  }, interrupt = function(condition) "interrupted")
  elapsed <- as.numeric(difftime(Sys.time(), start, units = "secs"))
  expect_equal(outcome, "interrupted")
  expect_lt(elapsed, 2.5)
})
