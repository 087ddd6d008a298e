\name{tetrachoric}
\alias{tetrachoric}
\alias{print.fenwold_tetrachoric}
\alias{summary.fenwold_tetrachoric}
\alias{print.summary.fenwold_tetrachoric}
\title{Tetrachoric Correlation Matrix of 0/1 Item Scores}
\description{
  Estimates the tetrachoric correlation of every pair of items (columns) of
  \code{x} on the engine of the \command{fenwold} command line: each pair's
  fourfold table is counted over the cases scored in both items, and the
  coefficient, its standard error and the two thresholds are estimated from
  that table alone.
}
\usage{
tetrachoric(x, method = c("exact", "dialogue"), correct = 0, smooth = FALSE,
            threads = 0)

\method{print}{fenwold_tetrachoric}(x, digits = 3, \dots)

\method{summary}{fenwold_tetrachoric}(object, \dots)
}
\arguments{
  \item{x}{a data frame or matrix of scores, one row per case and one column
    per item.  Columns may be integer or double (values 0 and 1), logical,
    or factors with exactly two levels (the first level is 0).  \code{NA}
    (and \code{NaN}) is a missing score: the case is left out of the pairs
    with that item.  Any other value, text, or a factor with other than two
    levels is an error that names the row, column, item and value.  At least
    two columns and one row are needed.}
  \item{method}{\code{"exact"} (the default): the coefficient \eqn{r} with
    \eqn{\Phi_2(h, k; r) = n_{00}/N}{Phi2(h, k; r) = n00 / N}, with
    \eqn{k} and \eqn{h} the normal quantiles of the first and second item's
    proportion of 0.  \code{"dialogue"}: the historical estimator of the
    program's interactive dialogue, bit for bit.}
  \item{correct}{a number in [0, 1] added to each empty cell of a table
    before it is estimated (tables with an empty row or column are not
    corrected).  0, the default, gives the exact limits +1 and -1 for
    tables with empty cells.  Only with \code{method = "exact"}.}
  \item{smooth}{\code{TRUE} or \code{"nearest"}: when the matrix is not
    positive definite, \code{rho} is replaced by the nearest correlation
    matrix whose eigenvalues are all at least 1e-6 (the semismooth Newton
    method, within 1e-9 of it); \code{"eigen"}: its eigenvalues below
    1e-12 are raised to 1e-10 and the matrix rebuilt and scaled to a unit
    diagonal (as \code{psych::cor.smooth} does, within 1e-12 of it); with
    a warning saying what was done and the largest change.  An error when
    a pair has no coefficient, as on the command line.  An interrupt
    (Ctrl-C) stops the smoothing within about a second.}
  \item{threads}{the number of threads; 0 uses the processors available.
    The results are the same for any number.}
  \item{digits}{the digits \code{print} rounds the coefficients to.}
  \item{object}{a result of \code{tetrachoric}.}
  \item{\dots}{passed to \code{print} for the matrix; unused by \code{summary}.}
}
\details{
  The computation runs on threads of its own and returns to the prompt
  within about a second of an interrupt (Ctrl-C).  Running out of memory is
  an R error.

  Warnings, with the texts of the command line: pairs whose table has one
  empty cell (the first 10, coefficient +1 or -1), or with \code{correct >
  0} the number of corrected pairs; items with no scored case or with one
  value in all their scored cases, and other pairs with no coefficient
  (their coefficients are \code{NA}); a matrix that is not positive
  definite; and what \code{smooth} changed.

  Differences from \code{psych::tetrachoric}: the thresholds are estimated
  per pair, from the cases scored in both items (as psych does with
  \code{global = FALSE}), not once per item; there is no correction for
  empty cells unless \code{correct > 0}, so a table with an empty cell
  gives the exact limit +1 or -1 (psych's default adds 0.5); the matrix is
  smoothed only when asked (psych smooths by default, as \code{smooth =
  "eigen"} does); the coefficients are
  computed to within about 1e-12 rather than to an optimiser's tolerance;
  standard errors, pairwise numbers of cases and a status come with every
  pair.  \code{tetrachoric(x)$rho} corresponds to
  \code{psych::tetrachoric(x, correct = 0, smooth = FALSE, global =
  FALSE)$rho}.
}
\value{
  A list of class \code{"fenwold_tetrachoric"}:
  \item{rho}{the items x items correlation matrix with the item names (unit
    diagonal; \code{NA} for pairs with no coefficient), ready for
    \code{factanal(covmat = rho, n.obs = ...)} or \code{psych::fa(r = rho,
    n.obs = ...)}.}
  \item{se}{the standard errors, as a matrix (\code{NA} on the diagonal, for
    limits and for pairs with no coefficient): the delta-method standard
    error of \eqn{r} as a function of the table's four cell proportions
    (\code{method = "exact"} only; \code{NA} with \code{"dialogue"}).}
  \item{n}{the cases scored in both items; on the diagonal, the item's
    scored cases.}
  \item{threshold}{element [i, j] is item i's threshold in the cases of the
    pair (i, j) (\code{NA} on the diagonal).}
  \item{status}{each pair's status: \code{"ok"}, \code{"one empty cell"},
    \code{"two empty cells"}, \code{"corrected"}, \code{"zero marginal"} or
    \code{"no convergence"}.}
  \item{pairs}{a data frame, one row per pair i < j in the order (1,2),
    (1,3), \dots, (2,3), \dots, with the columns \code{item1}, \code{item2},
    \code{n}, \code{n00}, \code{n01}, \code{n10}, \code{n11} (the fourfold
    table; the first digit is item1's value), \code{r}, \code{se},
    \code{threshold1}, \code{threshold2} and \code{status}: the command
    line's pairs format.  Its \code{r} is the estimate, also when
    \code{rho} was smoothed.}
  \item{cases}{the number of rows of \code{x}.}
  \item{method, correct}{the arguments used.}
  \item{smoothed}{\code{TRUE} when \code{rho} was smoothed.}
}
\seealso{\code{\link{factanal}}}
\examples{
set.seed(1)
ability <- rnorm(400)
x <- sapply(seq(-1, 1, length.out = 6),
            function(b) as.integer(ability + rnorm(400) > b))
colnames(x) <- paste0("q", 1:6)
res <- tetrachoric(x)
res
summary(res)
head(res$pairs)
factanal(covmat = res$rho, factors = 1, n.obs = nrow(x))
}
\keyword{multivariate}
