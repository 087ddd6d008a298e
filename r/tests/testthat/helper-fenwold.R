# SPDX-License-Identifier: MIT
# What the tests of tetrachoric() and polychoric() share: the warnings a
# call gave, the library's texts, and the command line's messages on the
# same scores (the texts the package must pass on, from their one owner).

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
# prefixes, the placeholders replaced by x's names: list(warnings, errors).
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
  warned <- startsWith(lines, "fenwold: warning: ")
  list(warnings = sub("^fenwold: warning: ", "", lines[warned]),
       errors = sub("^fenwold: ", "", lines[!warned & startsWith(lines, "fenwold: ")]))
}
