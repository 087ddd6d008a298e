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

# The command line's pairs output of a data file (its arguments before the
# file in `options`), as text: its numbers are the shortest decimals that
# read back to the same doubles, so the package, on the same engine, must
# give the same doubles, that is the same text.  (R's reading of decimals
# is not always correctly rounded: it read 0.0169233813505452 one unit in
# the last place low.)
command_line_pairs <- function(data, options = character()) {
  program <- Sys.getenv("FENWOLD_PROGRAM")
  out <- tempfile(fileext = ".csv")
  on.exit(unlink(out))
  status <- system2(program, c("--format=pairs", options, "-q", "-o", shQuote(out),
                               shQuote(data)))
  stopifnot(status == 0)
  read.csv(out, colClasses = "character")
}

# The package's pairs as the command line writes them: their numbers in
# the command line's text.
expect_pairs_identical <- function(ours, theirs) {
  numbers <- setdiff(names(theirs), c("item1", "item2", "status"))
  ours[numbers] <- lapply(ours[numbers], shortest_text)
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
  expect_true(status_text[["OneEmptyCell"]] %in% res$pairs$status)
  for (correct in c(0.5, 0.1)) {
    ours <- suppressWarnings(tetrachoric(x, correct = correct))$pairs
    expect_pairs_identical(ours, command_line_pairs(csv, c("--input=csv",
                                                           paste0("--correct=", correct))))
  }
  dialogue <- suppressWarnings(tetrachoric(x, method = "dialogue"))$pairs
  expect_pairs_identical(dialogue, command_line_pairs(csv, c("--input=csv", "--method=dialogue")))
  # The items' thresholds (through the library's ordinal calls, their
  # pairs as fourfold tables), with and without a correction.
  for (correct in c(0, 0.5)) {
    ours <- suppressWarnings(tetrachoric(x, thresholds = "item", correct = correct))$pairs
    expect_pairs_identical(ours, command_line_pairs(csv, c("--input=csv", "--thresholds=item",
                                                           paste0("--correct=", correct))))
  }
  expect_false(identical(ours$r, suppressWarnings(tetrachoric(x, correct = 0.5))$pairs$r))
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
  interior <- pairs$status == status_text[["Ok"]]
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
    # (The factors' warnings: see the test of the factor rule.)
    expect_equal(with_warnings(tetrachoric(inputs[[name]]))$value$rho, expected, info = name)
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
    # Below the library's smallest correction, 1e-9: refused by the library.
    list(list(correct = 1e-310), "correct must be 0 or lie in \\[1e-9, 1\\]"),
    list(list(correct = 5e-324), "correct must be 0 or lie in \\[1e-9, 1\\]"),
    list(list(correct = 0.999e-9), "correct must be 0 or lie in \\[1e-9, 1\\]"),
    list(list(method = "psych"), "should be one of"),
    list(list(smooth = NA), "smooth must be TRUE or FALSE"),
    list(list(threads = -1), "threads must be a whole number"),
    list(list(threads = 1.5), "threads must be a whole number"))
  for (case in arguments) {
    expect_error(do.call(tetrachoric, c(list(x), case[[1]])), case[[2]], info = case[[2]])
  }
})

# The containers R users hand over: each with the matrix of 0, 1 and NA it
# must be read as (named as the result's items), or the error's message.
odd_containers <- function() {
  set.seed(5)
  x <- matrix(rbinom(60 * 4, 1, 0.4), 60, dimnames = list(NULL, c("a", "b", "c", "d")))
  x[sample(length(x), 30)] <- NA
  with_matrix <- data.frame(a = x[, "a"])
  with_matrix$m <- unname(x[, c("b", "c")])
  named_matrix <- with_matrix
  named_matrix$m <- x[, c("b", "c")]  # its column names kept: m.b, m.c
  one_column <- data.frame(a = x[, "a"], b = x[, "b"])
  one_column$m <- x[, "c", drop = FALSE]
  colnames(one_column$m) <- NULL
  nested <- data.frame(a = x[, "a"])
  nested$df <- data.frame(u = x[, "b"], v = x[, "c"])
  as_is <- data.frame(a = I(x[, "a"]), m = I(x[, c("b", "c")]))
  subclass <- data.frame(x)
  class(subclass) <- c("tbl_df", "tbl", "data.frame")  # as a tibble is
  na_forms <- data.frame(a = x[, "a"], b = ifelse(is.na(x[, "b"]), NaN, x[, "b"] + 0),
                         c = as.logical(x[, "c"]), d = as.integer(x[, "d"]))
  named <- function(m, names) {
    colnames(m) <- names
    m
  }
  list(
    list("matrix column", with_matrix, named(x[, 1:3], c("a", "m.1", "m.2"))),
    list("matrix column with column names", named_matrix, named(x[, 1:3], c("a", "m.b", "m.c"))),
    list("one-column matrix column", one_column, named(x[, 1:3], c("a", "b", "m"))),
    list("data frame column", nested, named(x[, 1:3], c("a", "df.u", "df.v"))),
    list("I() columns", as_is, named(x[, 1:3], c("a", "m.b", "m.c"))),
    list("a data frame's subclass", subclass, x),
    list("NA, NaN, logical, integer", na_forms, x),
    list("a column of NA text", data.frame(a = x[, "a"], b = NA_character_),
         named(cbind(x[, "a"], NA), c("a", "b"))),
    list("a matrix column of all the items", data.frame(m = I(x)), named(x, paste0("m.", colnames(x)))),
    list("list column", data.frame(a = 0:1, l = I(list(0, 1))),
         "column 2, item 'l': a list column \\(scores are"),
    list("array column", local({
      d <- data.frame(a = 0:1)
      d$arr <- array(0, c(2, 2, 2))
      d
    }), "column 2, item 'arr': an array of 3 dimensions"),
    list("text in a matrix column", local({
      d <- data.frame(a = 0:1)
      d$m <- matrix(c("0", "1", "x", "1"), 2)
      d
    }), "row 1, column 2, item 'm.1': invalid value '0' \\(text"),
    list("just above 1", data.frame(a = 0:1, b = c(1, 1 + 2^-52)),
         "row 2, column 2, item 'b': invalid value '1.0000000000000002'"),
    list("a bad value in a matrix column", local({
      d <- data.frame(a = 0:2 %% 2)
      d$m <- cbind(c(0, 1, 1), c(1, 0, 2))
      d
    }), "row 3, column 3, item 'm.2': invalid value '2'"),
    list("infinity", data.frame(a = 0:1, b = c(0, Inf)), "invalid value 'Inf'"),
    list("POSIXct", data.frame(a = 0:1, b = as.POSIXct(c(0, 1), origin = "1970-01-01")),
         "column 2, item 'b': values of class 'POSIXct'"),
    list("raw", data.frame(a = 0:1, b = as.raw(0:1)), "values of class 'raw'"),
    list("complex", data.frame(a = 0:1, b = complex(real = 0:1)), "values of class 'complex'"),
    list("0 rows", data.frame(a = integer(), b = integer()), "no cases"),
    list("0 columns", matrix(0, 3, 0), "fewer than two items \\(x has 0 columns\\)"),
    list("1 column", matrix(0, 3, 1), "fewer than two items \\(x has 1 column\\)"),
    list("one one-column matrix column", local({
      d <- data.frame(a = 0:1)
      d$a <- matrix(0:1, 2, 1)
      d
    }), "fewer than two items \\(x has 1 column\\)"))
}

test_that("odd containers are read as their values or refused with a clear error", {
  for (case in odd_containers()) {
    if (is.character(case[[3]])) {
      expect_error(tetrachoric(case[[2]]), case[[3]], info = case[[1]])
      next
    }
    ours <- with_warnings(tetrachoric(case[[2]]))$value
    reference <- with_warnings(tetrachoric(case[[3]]))$value
    expect_identical(ours$rho, reference$rho, info = case[[1]])
    expect_identical(ours$n, reference$n, info = case[[1]])
    expect_identical(ours$tau, reference$tau, info = case[[1]])
  }
})

# x (0, 1 and NA, named) in the containers of one draw: double and
# logical matrices, and a data frame whose columns are of a random kind
# each, with some of them gathered in a matrix column.
same_scores_in <- function(x) {
  kinds <- list(
    function(v) v + 0,
    function(v) ifelse(is.na(v), NaN, v + 0),
    function(v) as.logical(v),
    function(v) I(v),
    function(v) factor(v, levels = c(1, 0)),
    function(v) factor(c("FALSE", "TRUE")[v + 1], levels = c("FALSE", "TRUE")),
    function(v) factor(c("wrong", "right")[v + 1], levels = c("wrong", "right"), ordered = TRUE))
  frame <- as.data.frame(lapply(seq_len(ncol(x)), function(k) {
    kinds[[sample(length(kinds), 1)]](x[, k])
  }), col.names = colnames(x))
  gathered <- frame[1]
  if (ncol(x) > 2) {
    # Columns 2 and 3 as the matrix column "m" (the reference names them so).
    gathered$m <- unname(x[, 2:3])
    gathered <- cbind(gathered, frame[-(1:3)])
  }
  list(double = x + 0, logical = x == 1, frame = frame,
       gathered = if (ncol(x) > 2) gathered)
}

test_that("the same scores in any container give the same result", {
  for (seed in 1:12) {
    set.seed(seed)
    cases <- sample(50, 1)
    items <- sample(2:6, 1)
    x <- matrix(rbinom(cases * items, 1, 0.5), cases,
                dimnames = list(NULL, paste0("q", seq_len(items))))
    x[runif(length(x)) < runif(1, 0, 0.5)] <- NA
    reference <- with_warnings(tetrachoric(x))$value
    for (container in names(Filter(Negate(is.null), same_scores_in(x)))) {
      data <- same_scores_in(x)[[container]]
      run <- with_warnings(tetrachoric(data))
      info <- paste("seed", seed, container)
      expected <- reference
      if (container == "gathered") {
        names <- colnames(x)
        names[2:3] <- c("m.1", "m.2")
        expected <- with_warnings(tetrachoric(`colnames<-`(x, names)))$value
      }
      expect_identical(run$value$rho, expected$rho, info = info)
      expect_identical(run$value$n, expected$n, info = info)
      expect_identical(run$value$tau, expected$tau, info = info)
      expect_false(any(grepl("taken as 0", run$warnings)), info = info)
    }
  }
})

test_that("a two-level factor's levels are read by a stated rule", {
  codes <- c(1L, 2L, 2L, 1L, NA, 2L, 1L, 1L)
  other <- c(0, 1, 1, 1, 0, 0, 0, 1)
  # levels, ordered, the scores of levels 1 and 2, warned
  cases <- list(
    list(c("1", "0"), FALSE, c(1, 0), FALSE),
    list(c("2", "1"), FALSE, c(1, 0), FALSE),
    list(c("TRUE", "FALSE"), FALSE, c(1, 0), FALSE),
    list(c("0", "1"), FALSE, c(0, 1), FALSE),
    list(c("1", "0"), TRUE, c(1, 0), FALSE),
    list(c("wrong", "right"), TRUE, c(0, 1), FALSE),
    list(c("right", "wrong"), FALSE, c(0, 1), TRUE),
    list(c("no", "yes"), FALSE, c(0, 1), TRUE))
  for (case in cases) {
    column <- factor(case[[1]][codes], levels = case[[1]], ordered = case[[2]])
    run <- with_warnings(tetrachoric(data.frame(a = other, b = column)))
    reference <- tetrachoric(cbind(a = other, b = case[[3]][codes]))
    info <- paste(case[[1]], collapse = " ")
    expect_identical(run$value$pairs[, c("n00", "n01", "n10", "n11", "r")],
                     reference$pairs[, c("n00", "n01", "n10", "n11", "r")], info = info)
    expect_identical(run$warnings, if (case[[4]]) {
      sprintf(paste("column 2, item 'b': level '%s' taken as 0, '%s' as 1 (the order of the",
                    "levels; make the factor ordered, or its levels 0 and 1, to say so)"),
              case[[1]][1], case[[1]][2])
    } else character(), info = info)
  }
  # factor(c("right", "wrong")): r -0.17, not +0.17 in silence.
  many <- as.data.frame(lapply(1:12, function(k) factor(c("no", "yes", "yes", "no"))))
  many[[1]] <- factor(many[[1]], ordered = TRUE)
  texts <- with_warnings(tetrachoric(many))$warnings
  expect_equal(sub(":.*", "", texts[1:10]), sprintf("column %d, item '%s'", 2:11, names(many)[2:11]))
  expect_equal(texts[11], "1 more factors taken in the order of their levels")
})

test_that("tau and n.obs are the items' thresholds and the cases, as psych gives them", {
  x <- generated(2000, 6, missing = 0.1)
  x[, 6] <- 1L
  res <- suppressWarnings(tetrachoric(x))
  expect_equal(res$n.obs, 2000)
  expect_equal(res$cases, 2000)
  expect_equal(names(res$tau), colnames(x))
  expect_equal(res$tau[1:5], qnorm(colMeans(x[, 1:5] == 0, na.rm = TRUE)), tolerance = 1e-15)
  expect_equal(unname(res$tau[6]), -Inf)
  expect_true(is.na(suppressWarnings(tetrachoric(data.frame(a = 0:1, b = 1:0, none = NA)))$tau[["none"]]))
  skip_if_not_installed("psych")
  theirs <- suppressWarnings(suppressMessages(psych::tetrachoric(x[, 1:5], correct = 0,
                                                                 smooth = FALSE)))
  expect_equal(res$tau[1:5], theirs$tau, tolerance = 1e-12)
  expect_equal(res$n.obs, theirs$n.obs)
  fit <- psych::fa(res$rho[1:5, 1:5], nfactors = 1, n.obs = res$n.obs)
  expect_equal(fit$n.obs, 2000)
  expect_false(is.null(fit$STATISTIC))
})

test_that("an item is named by its place, whatever the names", {
  skip_without_program()
  x <- data.frame(a = c(0, 1, 1, 0, 1), b = c(1, 0, 1, 0, 0), c = c(1, 1, 1, 1, 1))
  names(x) <- c("a", "b", "a")
  warned <- with_warnings(tetrachoric(x))$warnings
  expect_equal(warned, command_line_messages(x)$warnings)
  expect_length(warned, 2)
  x[[1]] <- 0
  names(x) <- c("a", "b", "b")
  warned <- with_warnings(tetrachoric(x))$warnings
  expect_equal(warned, command_line_messages(x)$warnings)
  expect_length(warned, 3)
})

test_that("pairs with no coefficient are NA, with the command line's warnings", {
  x <- data.frame(a = c(0, 1, 1, 0, 1), b = c(1, 0, 1, 0, 0), none = NA,
                  ones = c(1, 1, 1, NA, 1))
  run <- with_warnings(tetrachoric(x))
  res <- run$value
  expect_error(suppressWarnings(tetrachoric(x, smooth = TRUE)), "smooth = TRUE needs a coefficient for every pair")
  expect_true(is.na(res$rho["a", "none"]) && is.na(res$rho["ones", "b"]))
  expect_false(is.na(res$rho["a", "b"]))
  expect_equal(res$status["a", "none"], status_text[["ZeroMarginal"]])
  expect_equal(res$n["none", "none"], 0)
  # The library's texts, as the command line gives them; with smoothing the
  # pairs are errors, which end in the package's name of the option.
  skip_without_program()
  expect_length(run$warnings, 3)
  expect_equal(run$warnings, command_line_messages(x)$warnings)
  failed <- tryCatch(with_warnings(tetrachoric(x, smooth = TRUE)), error = conditionMessage)
  errors <- command_line_messages(x, "--smooth")$errors
  expect_equal(failed, paste(sub("--smooth", "smooth = TRUE", errors, fixed = TRUE),
                             collapse = "\n"))
  failed <- tryCatch(with_warnings(tetrachoric(x, smooth = "eigen")), error = conditionMessage)
  expect_match(failed, 'smooth = "eigen" needs a coefficient for every pair$')
})

test_that("empty cells give the exact limits with a warning, or the correction", {
  # a and c: one empty cell (10); a and d: two (01 and 10); c and d: one (01).
  x <- data.frame(a = c(0, 0, 1, 1, 0, 1), c = c(0, 1, 1, 1, 0, 1), d = c(0, 0, 1, 1, 0, 1))
  run <- with_warnings(tetrachoric(x))
  res <- run$value
  expect_equal(res$rho["a", "c"], 1)
  expect_equal(res$status["a", "c"], status_text[["OneEmptyCell"]])
  expect_equal(res$rho["a", "d"], 1)
  expect_equal(res$status["a", "d"], status_text[["TwoEmptyCells"]])
  expect_true(is.na(res$se["a", "c"]))
  corrected <- with_warnings(tetrachoric(x, correct = 0.5))
  expect_equal(unique(corrected$value$pairs$status), status_text[["Corrected"]])
  expect_true(all(abs(corrected$value$pairs$r) < 1))
  skip_without_program()
  expect_equal(run$warnings, command_line_messages(x)$warnings)
  expect_equal(corrected$warnings, command_line_messages(x, "--correct=0.5")$warnings)
  expect_length(corrected$warnings, 1)
})

test_that("a matrix that is not positive definite is reported, and smoothed when asked", {
  # Three items whose pairwise tables (different cases) cannot all hold.
  a <- c(rep(0, 50), rep(1, 50))
  x <- data.frame(i1 = c(a, rep(NA, 100), a), i2 = c(a, a, rep(NA, 100)),
                  i3 = c(rep(NA, 100), a, rev(a)))
  x[c(1, 51), ] <- data.frame(i1 = c(1, 0), i2 = c(0, 1), i3 = NA)
  x[c(101, 151), ] <- data.frame(i1 = NA, i2 = c(1, 0), i3 = c(0, 1))
  x[c(201, 251), ] <- data.frame(i1 = c(1, 0), i2 = NA, i3 = c(0, 1))
  run <- with_warnings(tetrachoric(x))
  raw <- run$value
  expect_lt(min(eigen(raw$rho)$values), 0)
  run_smoothed <- with_warnings(tetrachoric(x, smooth = TRUE))
  smoothed <- run_smoothed$value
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
  # The definiteness warning (with the ways to mend the matrix: a
  # correction only when none was given) and what smoothing did, the
  # library's texts.
  expect_match(run$warnings, "not positive definite .*; see smooth = TRUE and correct$")
  corrected <- with_warnings(tetrachoric(x, correct = 0.5))$warnings
  expect_match(corrected[length(corrected)], "not positive definite .*; see smooth = TRUE$")
  skip_without_program()
  expect_length(run$warnings, 1)
  expect_equal(run$warnings, command_line_messages(x)$warnings)
  expect_equal(corrected, command_line_messages(x, "--correct=0.5")$warnings)
  expect_length(run_smoothed$warnings, 1)
  expect_equal(run_smoothed$warnings, command_line_messages(x, "--smooth")$warnings)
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
  expect_true(res$smoothed)
  expect_equal(unname(diag(res$rho)), rep(1, 30))
  expect_identical(res$rho, t(res$rho))
  expect_gt(min(eigen(res$rho, symmetric = TRUE, only.values = TRUE)$values), 0)
  for (bad in list("psych", NA_character_, c("eigen", "nearest"), 1)) {
    expect_error(tetrachoric(x, smooth = bad), "smooth must be TRUE or FALSE, or \"nearest\" or \"eigen\"")
  }
  skip_without_program()
  expect_equal(run$warnings, command_line_messages(x, "--smooth=eigen")$warnings)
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
