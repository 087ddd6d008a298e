# SPDX-License-Identifier: MIT
# acov = TRUE and lavaan_input(): lavaan's sample statistics, gamma and fit
# from the raw data (lavaan as a black box); the identities of 0/1 items'
# statistics; the diagonal; the complete cases; the command line's rows to
# the last bit; the errors.

# A five-factor model of bfi_like()'s items (A =~ A1 + ... + A5, ...):
# lavaan takes them in this order, not the data's (A1, C1, E1, ...).
five_factors <- paste(sapply(c("A", "C", "E", "N", "O"), function(f) {
  paste0(f, " =~ ", paste0(f, 1:5, collapse = " + "))
}), collapse = "\n")

# Two-factor 0/1 items: 2000 cases of 12 items, easy to hard.
binary_items <- function() {
  x <- ordinal_scores(2000, 12, categories = 2, seed = 7) - 1L
  colnames(x) <- paste0("b", 1:12)
  x
}
two_factors <- "F1 =~ b1 + b3 + b5 + b7 + b9 + b11\nF2 =~ b2 + b4 + b6 + b8 + b10 + b12"

# lavaan's WLSMV fit on the raw data beside ours (the statistics of `res`
# by name, a correlation's either way round) and the fit from
# lavaan_input(res, model): the agreements the package promises.
expect_lavaan_agrees <- function(res, data, model) {
  quietly <- function(expr) suppressWarnings(expr)
  raw <- quietly(lavaan::cfa(model, data = as.data.frame(data), ordered = TRUE,
                             estimator = "WLSMV"))
  expect_equal(lavaan::lavInspect(raw, "nobs"), res$n.obs)
  sample <- lavaan::lavInspect(raw, "sampstat")
  gamma <- lavaan::lavInspect(raw, "gamma")
  swap <- function(label) sub("^(.*)~~(.*)$", "\\2~~\\1", label)
  ours <- rownames(res$acov)
  theirs <- ifelse(ours %in% rownames(gamma), ours, swap(ours))
  expect_true(all(theirs %in% rownames(gamma)))
  threshold <- is.na(res$statistics$item2)
  expect_lte(max(abs(res$statistics$value[threshold] - sample$th[theirs[threshold]])), 1e-12)
  items <- rownames(res$rho)
  expect_lte(max(abs(res$rho - sample$cov[items, items])), 1e-7)
  gamma <- gamma[theirs, theirs]
  expect_lte(max(abs(res$acov - gamma) / apply(abs(gamma), 1, max)), 1e-6)

  input <- lavaan_input(res, model)
  expect_identical(attr(input$sample.th, "th.idx"), c(lavaan::lavInspect(raw, "th.idx")))
  fit <- with(input, lavaan::cfa(model, sample.cov = sample.cov, sample.mean = sample.mean,
                                 sample.th = sample.th, sample.nobs = sample.nobs,
                                 NACOV = NACOV, WLS.V = WLS.V, estimator = "WLSMV"))
  theirs <- lavaan::parameterEstimates(raw)
  ours <- lavaan::parameterEstimates(fit)
  expect_identical(ours[c("lhs", "op", "rhs")], theirs[c("lhs", "op", "rhs")])
  expect_lte(max(abs(ours$est - theirs$est)), 1e-5)
  expect_lte(max(abs(ours$se - theirs$se), na.rm = TRUE), 1e-6)
  chisq <- function(f) unname(lavaan::fitMeasures(f, c("chisq.scaled", "df.scaled")))
  expect_lte(abs(chisq(fit)[1] / chisq(raw)[1] - 1), 1e-5)
  expect_equal(chisq(fit)[2], chisq(raw)[2])
}

test_that("the statistics, NACOV and the fit from them are lavaan's on ordinal items", {
  skip_if_not_installed("lavaan")
  # About 2500 complete cases of 2800 (0.45% missing scores).
  x <- bfi_like(missing = 0.0045)
  run <- with_warnings(polychoric(x, thresholds = "item", acov = TRUE))
  res <- run$value
  expect_equal(res$n.obs, sum(stats::complete.cases(x)))
  expect_equal(res$left_out + res$n.obs, nrow(x))
  expect_length(run$warnings, 1)
  expect_match(run$warnings, paste(res$left_out, "of 2800 cases have a missing score"))
  expect_lavaan_agrees(res, x, five_factors)
})

test_that("the statistics, NACOV and the fit from them are lavaan's on 0/1 items", {
  skip_if_not_installed("lavaan")
  x <- binary_items()
  res <- tetrachoric(x, thresholds = "item", acov = TRUE)
  expect_lavaan_agrees(res, x, two_factors)
})

test_that("0/1 items' statistics hold their closed forms, and polychoric() gives the same", {
  x <- binary_items()
  res <- tetrachoric(x, thresholds = "item", acov = TRUE)
  # The thresholds' block: N cov(tau_i, tau_j) = (P(0, 0) - F_i F_j) /
  # (phi(tau_i) phi(tau_j)), F the proportions of 0.
  zero <- x == 0
  f <- colMeans(zero)
  tau <- qnorm(f)
  closed <- (crossprod(zero) / nrow(x) - tcrossprod(f)) / tcrossprod(dnorm(tau))
  expect_lte(max(abs(res$acov[1:12, 1:12] - closed)), 1e-12 * max(abs(closed)))
  expect_equal(unname(res$statistics$value[1:12]), unname(tau), tolerance = 1e-14)
  # A 2 x 2 table's coefficient: NACOV_rr = N se^2 (the two-stage
  # linearisation is the delta method there).
  correlation <- !is.na(res$statistics$item2)
  se <- res$se[cbind(match(res$statistics$item1[correlation], colnames(x)),
                     match(res$statistics$item2[correlation], colnames(x)))]
  expect_lte(max(abs(diag(res$acov)[correlation] / (nrow(x) * se^2) - 1)), 1e-8)
  # The same statistics as ordinal items of two categories, bit for bit,
  # and as those of pair thresholds (complete data).
  ordinal <- polychoric(x, thresholds = "item", acov = TRUE)
  expect_identical(ordinal$acov, res$acov)
  expect_identical(ordinal$statistics, res$statistics)
  expect_identical(res$rho, tetrachoric(x)$rho)
})

test_that("the diagonal is the matrix's, named alike", {
  x <- ordinal_scores(600, 6, categories = 4, seed = 3)
  whole <- polychoric(x, thresholds = "item", acov = TRUE)
  diagonal <- polychoric(x, thresholds = "item", acov = "diagonal")
  expect_identical(names(diagonal$acov), rownames(whole$acov))
  expect_lte(max(abs(diagonal$acov / diag(whole$acov) - 1)), 1e-12)
  expect_identical(diagonal$statistics, whole$statistics)
  expect_identical(rownames(whole$acov)[c(1, 4, 19, 20, 33)],
                   c("q1|t1", "q2|t1", "q1~~q2", "q1~~q3", "q5~~q6"))
  input <- lavaan_input(diagonal)
  expect_null(input$NACOV)
  expect_equal(unname(diag(input$WLS.V)), unname(1 / diagonal$acov))
  expect_equal(input$WLS.V[upper.tri(input$WLS.V)], rep(0, choose(33, 2)))
})

test_that("a case with a missing score is left out of every statistic, with one warning", {
  x <- ordinal_scores(800, 5, categories = 4, missing = 0.02, seed = 4)
  complete <- x[stats::complete.cases(x), ]
  run <- with_warnings(polychoric(x, thresholds = "item", acov = TRUE))
  alone <- polychoric(complete, thresholds = "item", acov = TRUE)
  for (field in c("acov", "statistics", "rho", "tau", "n.obs", "pairs")) {
    expect_identical(run$value[[field]], alone[[field]], label = field)
  }
  expect_equal(run$value$left_out, nrow(x) - nrow(complete))
  expect_identical(alone$left_out, 0)
  # The text of the command line's warning.
  expect_length(run$warnings, 1)
  skip_without_program()
  expect_equal(run$warnings,
               command_line_messages(x, c("--ordinal", "--thresholds=item",
                                          "--format=acov"))$warnings)
})

test_that("the names and values are the command line's --format=acov to the last bit", {
  skip_without_program()
  x <- ordinal_scores(700, 5, categories = 5, missing = 0.01, seed = 8)
  x[, 3] <- pmin(x[, 3], 3L)  # q3: three categories
  data <- tempfile(fileext = ".csv")
  out <- tempfile(fileext = ".csv")
  on.exit(unlink(c(data, out)))
  write.csv(x, data, row.names = FALSE, na = "NA")
  for (format in c("acov", "acov-diagonal")) {
    expect_equal(system2(Sys.getenv("FENWOLD_PROGRAM"),
                         c("--input=csv", "--ordinal", "--thresholds=item", "-q", "--force",
                           paste0("--format=", format), "-o", shQuote(out), shQuote(data))), 0)
    theirs <- read.csv(out, check.names = FALSE, row.names = 1, colClasses = "character")
    ours <- suppressWarnings(polychoric(x, thresholds = "item",
                                        acov = if (format == "acov") TRUE else "diagonal"))$acov
    if (format == "acov") {
      expect_identical(dimnames(ours), dimnames(theirs))
    } else {
      expect_identical(names(ours), rownames(theirs))
    }
    # (As text: R's reading of decimals is not always correctly rounded.)
    expect_identical(shortest_text(ours), unlist(theirs, use.names = FALSE))
  }
})

test_that("the errors say what acov needs", {
  x <- ordinal_scores(300, 4, categories = 3, seed = 9)
  expect_error(polychoric(x, acov = TRUE), "acov needs thresholds = \"item\"")
  expect_error(polychoric(x, thresholds = "joint", acov = "diagonal"),
               "acov needs thresholds = \"item\"")
  expect_error(tetrachoric(x > 1, acov = TRUE), "acov needs thresholds = \"item\"")
  expect_error(polychoric(x, thresholds = "item", acov = TRUE, smooth = TRUE),
               "acov needs the correlations as estimated, and smooth = TRUE would change them")
  expect_error(polychoric(x, thresholds = "item", acov = "full"),
               "acov must be TRUE, FALSE or \"diagonal\"")
  expect_error(tetrachoric(x > 1, method = "dialogue", thresholds = "item"),
               "thresholds = \"item\" needs method = \"exact\"")
  # No complete case; an item of one category among the complete cases
  # (its other category only where another item is missing).
  none <- x
  none[cbind(1:300, rep(1:4, length.out = 300))] <- NA
  expect_error(polychoric(none, thresholds = "item", acov = TRUE),
               "no case has every item scored")
  one <- x
  one[, 2] <- 2L
  one[1, 2] <- 1L
  one[1, 4] <- NA
  expect_error(polychoric(one, thresholds = "item", acov = TRUE),
               "column 2, item 'q2' has one category in the 299 complete cases")
  expect_error(tetrachoric(one == 2, thresholds = "item", acov = TRUE),
               "column 2, item 'q2' has one category in the 299 complete cases")
  # lavaan_input(): a result without acov, a model naming other items, a
  # correlation at a limit (no influence, no weight).
  expect_error(lavaan_input(polychoric(x)), "needs a result of polychoric\\(\\) or tetrachoric\\(\\)")
  res <- polychoric(x, thresholds = "item", acov = TRUE)
  skip_if_not_installed("lavaan")
  expect_error(lavaan_input(res, "F =~ q1 + q2 + q9"), "the model names 'q9', not among the items")
  staircase <- x
  staircase[, 4] <- staircase[, 3]
  limit <- suppressWarnings(polychoric(staircase, thresholds = "item", acov = TRUE))
  expect_error(lavaan_input(limit), "no asymptotic covariance for q3~~q4")
})

test_that("lavaan_input() follows the model's order of its items, and a subset of them", {
  skip_if_not_installed("lavaan")
  x <- ordinal_scores(1500, 8, categories = 4, seed = 10)
  res <- polychoric(x, thresholds = "item", acov = TRUE)
  model <- "F1 =~ q7 + q1 + q3\nF2 =~ q2 + q8 + q4\nF2 ~ F1"
  input <- lavaan_input(res, model)
  items <- c("q7", "q1", "q3", "q2", "q8", "q4")
  expect_identical(rownames(input$sample.cov), items)
  expect_identical(unname(attr(input$sample.th, "th.idx")), rep(1:6, each = 3))
  # Each statistic is res's of the same name (a correlation's either way
  # round), and so is each element of NACOV.
  label <- rownames(input$NACOV)
  swap <- function(label) sub("^(.*)~~(.*)$", "\\2~~\\1", label)
  own <- ifelse(label %in% rownames(res$acov), label, swap(label))
  expect_identical(input$NACOV, `dimnames<-`(res$acov[own, own], list(label, label)))
  expect_identical(label[19:21], c("q7~~q1", "q7~~q3", "q7~~q2"))
  raw <- lavaan::sem(model, data = as.data.frame(x), ordered = TRUE, estimator = "WLSMV")
  fit <- with(input, lavaan::sem(model, sample.cov = sample.cov, sample.mean = sample.mean,
                                 sample.th = sample.th, sample.nobs = sample.nobs,
                                 NACOV = NACOV, WLS.V = WLS.V, estimator = "WLSMV"))
  expect_lte(max(abs(lavaan::coef(fit) - lavaan::coef(raw))), 1e-5)
})
