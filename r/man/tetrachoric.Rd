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
            threads = 0, thresholds = c("pair", "item"), acov = FALSE)

\method{print}{fenwold_tetrachoric}(x, digits = 3, \dots)

\method{summary}{fenwold_tetrachoric}(object, \dots)
}
\arguments{
  \item{x}{a data frame or matrix of scores, one row per case and one column
    per item.  Columns may be integer or double (values 0 and 1), logical,
    or factors with exactly two levels (see Details for which is 0).  A
    matrix or data frame column of a data frame counts as its columns, named
    as \code{data.frame()} names them (\code{m.1}, \code{m.2}, or after the
    matrix's column names), and \code{I()} is taken off.  \code{NA} (and
    \code{NaN}) is a missing score: the case is left out of the pairs with
    that item.  Any other value, text, a list column, or a factor with other
    than two levels is an error that names the row, column, item and value
    (with the digits that tell the value from 0 and 1).  At least two
    columns and one row are needed.}
  \item{method}{\code{"exact"} (the default): the coefficient \eqn{r} with
    \eqn{\Phi_2(h, k; r) = n_{00}/N}{Phi2(h, k; r) = n00 / N}, with
    \eqn{k} and \eqn{h} the normal quantiles of the first and second item's
    proportion of 0.  \code{"dialogue"}: the historical estimator of the
    program's interactive dialogue, bit for bit.}
  \item{correct}{0 or a number in [1e-9, 1] added to each empty cell of a
    table before it is estimated (tables with an empty row or column are
    not corrected).  0, the default, gives the exact limits +1 and -1 for
    tables with empty cells; a correction below 1e-9 is an error (it would
    leave the coefficient within rounding of the limit).  Only with
    \code{method = "exact"}.}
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
  \item{thresholds}{whose thresholds each pair's coefficient is estimated
    with: \code{"pair"} (the default), the pair's own table's;
    \code{"item"}, each item's own, from all its scored cases (psych's
    default \code{global = TRUE}, lavaan's two-stage estimate), the
    coefficient the \eqn{r} whose likelihood is largest with those
    thresholds fixed; with no missing values the two are the same.  Only
    with \code{method = "exact"}.}
  \item{acov}{\code{TRUE} or \code{"diagonal"}, with \code{thresholds =
    "item"}: NACOV of the items' thresholds and the correlations, as for
    \code{\link{polychoric}} (0/1 items are its two-category case: the
    same statistics, bit for bit), for \code{\link{lavaan_input}}.}
  \item{digits}{the digits \code{print} rounds the coefficients to.}
  \item{object}{a result of \code{tetrachoric}.}
  \item{\dots}{passed to \code{print} for the matrix; unused by \code{summary}.}
}
\details{
  Call it as \code{fenwold::tetrachoric}: the psych package has a
  \code{tetrachoric} too, and of two attached packages the one attached
  last masks the other's, so that an unqualified call depends on the order
  of \code{library()} calls.

  A factor's two levels: levels that read as numbers (\code{factor(x,
  levels = c(1, 0))}) or as \code{TRUE} and \code{FALSE} are taken by their
  values, the smaller as 0; other levels in their order, the first as 0,
  with a warning naming the column and the level taken as 0 unless the
  factor is ordered (the levels of \code{factor(c("right", "wrong"))} are
  in the alphabet's order, which makes "right" the 0; \code{factor(x,
  levels = c("wrong", "right"), ordered = TRUE)} says which is which).  The
  first 10 such factors are named, the rest counted.

  The computation runs on threads and returns to the prompt within about a
  second of an interrupt (Ctrl-C).  Running out of memory is an R error.

  Warnings, with the library's texts (those of the command line): pairs
  whose table has one empty cell (the first 10, coefficient +1 or -1), or
  with \code{correct > 0} the number of corrected pairs; items with no
  scored case or with one value in all their scored cases, and other pairs
  with no coefficient (their coefficients are \code{NA}); a matrix that is
  not positive definite (the warning ends "see smooth = TRUE and
  correct", or "see smooth = TRUE" when a correction was given; with
  \code{acov}, neither); and what \code{smooth} changed.  With
  \code{smooth}, pairs with no coefficient are an error instead, its lines
  those of the warnings.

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
    \code{factanal(covmat = rho, n.obs = n.obs)} or \code{psych::fa(r = rho,
    n.obs = n.obs)}.}
  \item{tau}{each item's threshold, named by item: the normal quantile of
    its proportion of 0 among its scored cases (\code{-Inf} for an item all
    1, \code{Inf} all 0, \code{NA} with no scored case), as psych's
    \code{tau}.}
  \item{n.obs}{the number of cases (rows of \code{x}), as psych's
    \code{n.obs}; with \code{acov}, the complete cases.}
  \item{se}{the standard errors, as a matrix (\code{NA} on the diagonal, for
    limits and for pairs with no coefficient): the delta-method standard
    error of \eqn{r} as a function of the table's four cell proportions
    (\code{method = "exact"} only; \code{NA} with \code{"dialogue"}).}
  \item{n}{the cases scored in both items; on the diagonal, the item's
    scored cases.}
  \item{threshold}{element [i, j] is item i's threshold in the cases of the
    pair (i, j), or with \code{thresholds = "item"} item i's own
    (\code{NA} on the diagonal).}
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
  \item{cases}{the number of rows of \code{x} (as \code{n.obs}).}
  \item{method, thresholds, correct}{the arguments used.}
  \item{smoothed}{\code{TRUE} when \code{rho} was smoothed.}
  \item{acov, statistics, left_out}{with \code{acov}, as for
    \code{\link{polychoric}}: the whole result is then of the complete
    cases.}
}
\seealso{\code{\link{polychoric}} for ordinal items, \code{\link{lavaan_input}},
  \code{\link{factanal}}}
\examples{
set.seed(1)
ability <- rnorm(400)
x <- sapply(seq(-1, 1, length.out = 6),
            function(b) as.integer(ability + rnorm(400) > b))
colnames(x) <- paste0("q", 1:6)
# fenwold:: because psych::tetrachoric, when psych is attached after
# fenwold, masks this one.
res <- fenwold::tetrachoric(x)
res
summary(res)
head(res$pairs)
res$tau
factanal(covmat = res$rho, factors = 1, n.obs = res$n.obs)
}
\keyword{multivariate}
