# SPDX-License-Identifier: MIT
# Speed and memory of the statistics of weighted least squares through R:
# fenwold::polychoric(x, thresholds = "item", acov = TRUE) beside lavaan's
# own (the sample statistics of its WLSMV fit: cfa(..., do.fit = FALSE)
# computes the thresholds, the correlations and NACOV and fits nothing), on
# a generated CASES x ITEMS data frame of five-category items (two factors,
# each item's thresholds shifted by its place, fixed seed; complete).
# Each runs in an Rscript of its own, so that its peak resident memory
# (VmHWM) is its own: the resident memory once the data are made (the
# peak then reset, through /proc/self/clear_refs) and the peak during the
# computation, and the computation's elapsed time (fenwold: the median of
# RUNS runs; lavaan: one run, stopped after LIMIT seconds).  Then the two
# NACOVs' largest difference relative to each row's largest element, when
# both finished.  Usage (the package and lavaan installed):
#   Rscript bench/acov_packages.R [CASES [ITEMS [RUNS [LIMIT]]]]
# (defaults 100000 50 5 1200).
arguments <- commandArgs(TRUE)
if (length(arguments) >= 1 && arguments[1] %in% c("--fenwold", "--lavaan")) {
  # Region: one computation (the child).
  which <- arguments[1]
  cases <- as.integer(arguments[2])
  items <- as.integer(arguments[3])
  runs <- as.integer(arguments[4])
  out <- arguments[5]
  # MiB of a field of /proc/self/status (VmRSS, VmHWM).
  memory <- function(field) {
    status <- readLines("/proc/self/status")
    line <- status[startsWith(status, paste0(field, ":"))]
    as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", line)) / 1024
  }
  set.seed(2024)
  f <- matrix(rnorm(cases * 2), cases)
  loading <- cbind(rep(c(0.7, 0), length.out = items), rep(c(0, 0.6), length.out = items))
  z <- f %*% t(loading) + matrix(rnorm(cases * items, sd = 0.6), cases)
  cuts <- qnorm(c(0.2, 0.4, 0.6, 0.8))
  shift <- seq(-0.8, 0.8, length.out = items)
  x <- as.data.frame(sapply(seq_len(items), function(j) findInterval(z[, j], cuts + shift[j]) + 1L))
  names(x) <- paste0("i", seq_len(items))
  rm(f, z)
  invisible(gc())
  before <- memory("VmRSS")
  reset <- tryCatch({
    writeLines("5", "/proc/self/clear_refs")
    TRUE
  }, error = function(e) FALSE, warning = function(w) FALSE)
  if (which == "--fenwold") {
    times <- vapply(seq_len(runs), function(k) {
      system.time(res <<- fenwold::polychoric(x, thresholds = "item", acov = TRUE))[["elapsed"]]
    }, 0)
    nacov <- res$acov
  } else {
    model <- paste("F =~", paste(names(x), collapse = " + "))
    times <- system.time(fit <- lavaan::cfa(model, data = x, ordered = TRUE, estimator = "WLSMV",
                                            do.fit = FALSE))[["elapsed"]]
    nacov <- lavaan::lavInspect(fit, "gamma")
  }
  saveRDS(list(times = times, before = before, after = memory("VmHWM"), reset = reset,
               nacov = nacov), out)
  quit(save = "no")
}

number <- function(k, default) {
  if (length(arguments) >= k && !is.na(suppressWarnings(as.numeric(arguments[k])))) {
    as.numeric(arguments[k])
  } else {
    default
  }
}
cases <- number(1, 100000)
items <- number(2, 50)
runs <- number(3, 5)
limit <- number(4, 1200)
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
cat(sprintf("%d cases x %d items of 5 categories: %d statistics\n", cases, items,
            items * 4 + items * (items - 1) / 2))
results <- list()
for (which in c("fenwold", "lavaan")) {
  out <- tempfile(fileext = ".rds")
  status <- system2("timeout", c(limit, file.path(R.home("bin"), "Rscript"), shQuote(script),
                                 paste0("--", which), cases, items,
                                 if (which == "fenwold") runs else 1, shQuote(out)))
  if (status != 0 || !file.exists(out)) {
    cat(sprintf("%s: %s\n", which, if (status == 124) {
      sprintf("stopped after the limit of %.0f s", limit)
    } else {
      sprintf("failed (status %d)", status)
    }))
    next
  }
  result <- readRDS(out)
  unlink(out)
  results[[which]] <- result
  cat(sprintf("%s: %.3f s (%s); peak resident memory %.0f MiB, %.0f MiB with the data %s\n",
              which, stats::median(result$times),
              if (length(result$times) > 1) {
                paste("median of", length(result$times), "runs, from",
                      sprintf("%.3f to %.3f s", min(result$times), max(result$times)))
              } else {
                "one run"
              }, result$after, result$before,
              if (result$reset) "alone" else "alone (the peak not reset: of the making too)"))
}
if (length(results) == 2) {
  ours <- results$fenwold$nacov
  theirs <- results$lavaan$nacov
  swap <- function(label) sub("^(.*)~~(.*)$", "\\2~~\\1", label)
  own <- ifelse(rownames(ours) %in% rownames(theirs), rownames(ours), swap(rownames(ours)))
  theirs <- theirs[own, own]
  cat(sprintf("NACOV: largest difference %.2g of its row's largest element; %.0f times faster\n",
              max(abs(ours - theirs) / apply(abs(theirs), 1, max)),
              stats::median(results$lavaan$times) / stats::median(results$fenwold$times)))
}
