# SPDX-License-Identifier: MIT
# The README's worked example timed: a five-factor WLSMV fit of psych's
# bfi (psychTools; its 25 items' complete cases) by lavaan from the raw
# data beside the same fit from fenwold's statistics (lavaan_input()), in
# one R session.  Times, each the median of RUNS runs (fenwold's
# statistics of 2 * RUNS + 1): lavaan's fit from the raw data, its sample
# statistics alone (do.fit = FALSE), fenwold::polychoric(..., acov =
# TRUE) on all threads and on one, and lavaan's fit from its statistics.
# Then the agreement: the two fits' estimates, standard errors and scaled
# chi-square, and fenwold's statistics beside lavaan's sample statistics
# and gamma (NACOV relative to each row's largest element).  Usage (the
# package, lavaan and psychTools installed):
#   Rscript bench/acov_cfa.R [RUNS]
runs <- as.integer(commandArgs(TRUE)[1])
if (is.na(runs)) runs <- 5
data(bfi, package = "psychTools")
items <- bfi[, 1:25]
model <- "A =~ A1 + A2 + A3 + A4 + A5
          C =~ C1 + C2 + C3 + C4 + C5
          E =~ E1 + E2 + E3 + E4 + E5
          N =~ N1 + N2 + N3 + N4 + N5
          O =~ O1 + O2 + O3 + O4 + O5"
median_time <- function(count, f) median(replicate(count, system.time(f())[["elapsed"]]))
ours <- function(threads = 0) {
  suppressWarnings(fenwold::polychoric(items, thresholds = "item", acov = TRUE, threads = threads))
}
from_ours <- function(res) {
  input <- fenwold::lavaan_input(res, model)
  with(input, lavaan::cfa(model, sample.cov = sample.cov, sample.mean = sample.mean,
                          sample.th = sample.th, sample.nobs = sample.nobs, NACOV = NACOV,
                          WLS.V = WLS.V, estimator = "WLSMV"))
}
raw_fit <- function(...) lavaan::cfa(model, data = items, ordered = TRUE, estimator = "WLSMV", ...)
res <- ours()
fit <- from_ours(res)
raw <- raw_fit()
cat(sprintf("lavaan %s; %d complete cases of %d; load average %s\n",
            as.character(utils::packageVersion("lavaan")), res$n.obs, nrow(items),
            paste(readLines("/proc/loadavg"), collapse = "")))
times <- c(raw = median_time(runs, function() raw_fit()),
           lavaan_statistics = median_time(runs, function() raw_fit(do.fit = FALSE)),
           fenwold = median_time(2 * runs + 1, function() ours()),
           fenwold_one_thread = median_time(2 * runs + 1, function() ours(threads = 1)),
           fit_from_fenwold = median_time(runs, function() from_ours(res)))
print(round(times, 4))
relative <- function(a, b) max(abs(a - b) / abs(b))
ours_estimates <- lavaan::parameterEstimates(fit)
raw_estimates <- lavaan::parameterEstimates(raw)
free <- !is.na(raw_estimates$se) & raw_estimates$se > 0
statistic <- function(f) lavaan::fitMeasures(f, "chisq.scaled")[[1]]
cat(sprintf("fits: estimates within %.2g, se within %.2g, scaled chi-square %.2g relative\n",
            max(abs(ours_estimates$est - raw_estimates$est)),
            max(abs(ours_estimates$se[free] - raw_estimates$se[free])),
            relative(statistic(fit), statistic(raw))))
print(lavaan::fitMeasures(fit, c("chisq.scaled", "df.scaled", "cfi.scaled", "rmsea.scaled")))
sampstat <- lavaan::lavInspect(raw, "sampstat")
gamma <- lavaan::lavInspect(raw, "gamma")
# (lavaan's statistics are in the model's order of the items, ours in the
# data's: compare by name, a correlation's two names either way round.)
swap <- function(label) sub("^(.*)~~(.*)$", "\\2~~\\1", label)
own <- ifelse(rownames(res$acov) %in% rownames(gamma), rownames(res$acov),
              swap(rownames(res$acov)))
gamma <- gamma[own, own]
threshold <- is.na(res$statistics$item2)
item_names <- rownames(res$rho)
cat(sprintf(paste("statistics: thresholds within %.2g, correlations within %.2g, NACOV within",
                  "%.2g of gamma's row's largest element\n"),
            max(abs(res$statistics$value[threshold] - sampstat$th[own[threshold]])),
            max(abs(res$rho - sampstat$cov[item_names, item_names])),
            max(abs(res$acov - gamma) / apply(abs(gamma), 1, max))))
cat(sprintf("load average at the end %s\n", paste(readLines("/proc/loadavg"), collapse = "")))
