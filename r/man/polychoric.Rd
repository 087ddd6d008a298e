\name{polychoric}
\alias{polychoric}
\alias{print.fenwold_polychoric}
\alias{summary.fenwold_polychoric}
\alias{print.summary.fenwold_polychoric}
\title{Polychoric Correlation Matrix of Ordinal Item Scores}
\description{
  Estimates the polychoric correlation of every pair of ordinal items
  (columns) of \code{x} on the engine of the \command{fenwold} command line:
  each pair's table of categories is counted over the cases scored in both
  items, and the coefficient and its standard error are estimated from it
  with the pair's, the items' or jointly estimated thresholds.  The result
  has the shape of \code{psych::polychoric}'s.
}
\usage{
polychoric(x, correct = 0, smooth = FALSE, thresholds = c("pair", "item", "joint"),
           threads = 0, acov = FALSE)

\method{print}{fenwold_polychoric}(x, digits = 3, \dots)

\method{summary}{fenwold_polychoric}(object, \dots)
}
\arguments{
  \item{x}{a data frame or matrix of ordinal scores, one row per case and
    one column per item.  Each column's distinct values among its scored
    cases are its categories, in their order: an ordered factor's in the
    order of its levels (levels no case has are left out), whole numbers
    (integers, or doubles with no fraction, from -2147483647 to 2147483647)
    in numeric order, logicals as 0 and 1.  At most 16 categories an item:
    more is an error naming the item and how many it has (a continuous
    variable is not ordinal data).  \code{NA} (and \code{NaN}) is a missing
    score.  A factor that is not ordered is an error naming the column (the
    order of its levels, often the alphabet's, need not be their meaning);
    text, a number with a fraction and values of other classes are errors
    naming the row, column, item and value.  Matrix and data frame columns
    of a data frame count as their columns, as for
    \code{\link{tetrachoric}}.  At least two columns and one row.}
  \item{correct}{0 or a number in [1e-9, 1] added to each empty cell of a
    pair's table of observed categories before it is estimated; with \code{thresholds = "pair"} or \code{"joint"} the thresholds
    come from the corrected table, with \code{"item"} they stay the
    items'.  0, the default, gives the exact limits +1 and -1 of a table
    whose cells are a monotone staircase.}
  \item{smooth}{\code{TRUE}, \code{"nearest"} or \code{"eigen"}: the matrix
    smoothed when it is not positive definite, as for
    \code{\link{tetrachoric}}.}
  \item{thresholds}{whose thresholds each pair's coefficient is estimated
    with.  \code{"pair"} (the default): the pair's own table's, the
    two-step estimate (psych's \code{global = FALSE}, polycor's two-step
    estimate).  \code{"item"}: each item's own, from all its scored cases
    (psych's default \code{global = TRUE}, lavaan's two-stage estimate);
    with no missing values the same as \code{"pair"}.  \code{"joint"}: the
    thresholds estimated with the coefficient by maximum likelihood
    (polycor's \code{ML = TRUE}), its standard error from the inverse
    observed information; for a 2 x 2 table the pair's estimate.}
  \item{threads}{the number of threads; 0 uses the processors available.
    The results are the same for any number.}
  \item{acov}{\code{TRUE}: with \code{thresholds = "item"}, the result
    also holds \code{acov}, NACOV (\eqn{N} times the asymptotic covariance
    matrix of the items' thresholds and the correlations, lavaan's gamma),
    and \code{statistics}, for weighted least squares (lavaan's
    \code{estimator = "WLSMV"}; see \code{\link{lavaan_input}}), and the
    whole result is of the complete cases; \code{"diagonal"}: NACOV's
    diagonal alone (what DWLS's weights need), at a few numbers a
    statistic instead of the matrix's \eqn{q^2}.  An error without
    \code{thresholds = "item"} and with \code{smooth}.}
  \item{digits}{the digits \code{print} rounds the coefficients to.}
  \item{object}{a result of \code{polychoric}.}
  \item{\dots}{passed to \code{print} for the matrix; unused by \code{summary}.}
}
\details{
  Call it as \code{fenwold::polychoric}: the psych package has a
  \code{polychoric} too, and of two attached packages the one attached
  last masks the other's, so that an unqualified call depends on the order
  of \code{library()} calls.

  A pair's table has a row for each category of the first item among the
  pair's cases and a column for each of the second's; the coefficient is
  the \eqn{r} that maximises the table's likelihood under a bivariate normal
  distribution cut at the thresholds, within 1e-12 of the true maximiser;
  the standard error is the delta method's, the thresholds' dependence on
  the cell proportions included (relative accuracy 1e-9).  0/1 items are
  the two-category case: their coefficients, standard errors and statuses
  are \code{\link{tetrachoric}}'s, bit for bit.

  Warnings, with the library's texts (those of the command line): tables
  at a limit (the first 10, coefficient +1 or -1) and 2 x 2 tables with
  one empty cell, or with \code{correct > 0} the number of corrected pairs;
  items with no scored case or with one category in all their scored
  cases, and other pairs with no coefficient (\code{NA}); a matrix that is
  not positive definite (the warning ends "see smooth = TRUE and
  correct", or "see smooth = TRUE" when a correction was given; with
  \code{acov}, neither); what \code{smooth} changed.  With \code{smooth},
  pairs with no coefficient are an error instead.  An interrupt (Ctrl-C)
  returns to the prompt within about a second; running out of memory is an
  R error.

  Differences from \code{psych::polychoric}: no correction for empty cells
  unless \code{correct > 0}, and psych's \code{correct} is not this one
  (on a bfi-like data set psych's default, \code{correct = 0.5} with
  \code{global = TRUE}, gave the coefficients of no correction, and with
  \code{global = FALSE} coefficients up to 0.0017 from those of
  \code{correct = 0.5} here); the matrix is
  smoothed only when asked; \code{tau} is each item's own thresholds,
  padded with \code{NA} (psych's columns follow the values of all the
  items together, padded with \code{-Inf} and \code{Inf}); the coefficients
  are computed to within about 1e-12 rather than an optimiser's tolerance;
  every pair comes with its standard error, n, status, table and
  thresholds.  \code{polychoric(x)$rho} corresponds to
  \code{psych::polychoric(x, correct = 0, global = FALSE)$rho} and
  \code{polychoric(x, thresholds = "item")$rho} to
  \code{psych::polychoric(x)$rho}.

  With \code{acov}: the statistics are the items' thresholds (item 1's,
  item 2's, \dots) and then the correlations \eqn{r_{21}, r_{31}, \dots,
  r_{p1}, r_{32}, \dots}{r21, r31, ..., rp1, r32, ...} (the lower
  triangle column by column), lavaan's order, named in lavaan's notation
  (\code{"A1|t1"} the first threshold of A1, \code{"A1~~A2"} the
  correlation of A1 and A2); NACOV is the mean over the complete cases of
  the outer products of each case's influence on them, the influence
  lavaan's (the two-stage estimator's linearisation in its outer-product
  form), within 1e-9 of each row's largest element.  A case with a missing
  score is left out of the whole result (lavaan's listwise deletion), with
  one warning giving their number; no complete case, or an item of one
  category among the complete cases (it has no threshold), is an error
  naming it.  The package's tests hold the thresholds within 1e-12 and
  the correlations within 1e-7 of lavaan's sample statistics, NACOV within
  1e-6 of lavaan's gamma (relative to each row's largest element), and the
  fit from \code{\link{lavaan_input}} within 1e-5 of the estimates of
  lavaan's own fit on the raw data, 1e-6 of its standard errors and 1e-5
  of its scaled chi-square (relative), on a bfi-like data set and on 0/1
  items.  NACOV of \eqn{q} statistics is \eqn{8 q^2} bytes, held twice
  while it is handed to R (50 items of 5 categories: 1425 statistics, 16
  MB; 300 items: about 46000, 17 GB); running out of memory is an R
  error.
}
\value{
  A list of class \code{"fenwold_polychoric"}:
  \item{rho}{the items x items correlation matrix with the item names (unit
    diagonal; \code{NA} for pairs with no coefficient; smoothed when
    asked), ready for \code{psych::fa(r = rho, n.obs = n.obs)} or
    \code{factanal(covmat = rho, n.obs = n.obs)}.}
  \item{tau}{each item's thresholds from all its scored cases, the normal
    quantiles of its cumulative proportions (\eqn{K - 1} for \eqn{K}
    categories): one row per item, columns \code{"1"}, \code{"2"}, \dots,
    padded with \code{NA} to the most categories, as psych's \code{tau}.}
  \item{n.obs}{the number of cases (rows of \code{x}), as psych's
    \code{n.obs}; with \code{acov}, the complete cases.}
  \item{se}{the standard errors (\code{NA} on the diagonal, for limits and
    for pairs with no coefficient).}
  \item{n}{the cases scored in both items; on the diagonal, the item's
    scored cases.}
  \item{status}{each pair's status: \code{"ok"}, \code{"corrected"},
    \code{"limit"} or \code{"zero marginal"}, and for a 2 x 2 table
    \code{"one empty cell"} or \code{"two empty cells"}.}
  \item{pairs}{a data frame, one row per pair i < j in the order (1,2),
    (1,3), \dots, (2,3), \dots, with the columns of the command line's
    pairs format of ordinal items: \code{item1}, \code{item2}, \code{n},
    \code{rows}, \code{columns} (the size of the table as estimated: the
    pair's observed categories, or with \code{thresholds = "item"} the
    items'), \code{r} (the estimate, also when \code{rho} was smoothed),
    \code{se}, \code{status}, \code{table} (its counts row by row, a blank
    between cells and \code{/} between rows: \code{"12 3 0/4 5 6"}),
    \code{thresholds1} and \code{thresholds2} (each item's thresholds in
    that table, separated by blanks, each in the shortest form that reads
    back to the same double; \code{"NA"} where there are none).}
  \item{categories}{each item's categories in their order: the values, or
    an ordered factor's levels; named by item.}
  \item{cases}{the number of rows of \code{x} (as \code{n.obs}).}
  \item{thresholds, correct}{the arguments used.}
  \item{smoothed}{\code{TRUE} when \code{rho} was smoothed.}
  With \code{acov}, also:
  \item{acov}{NACOV, the \eqn{q} x \eqn{q} matrix with the statistics'
    names as dimnames, or with \code{acov = "diagonal"} its diagonal, a
    named vector (\code{NA} in the row and column of a correlation at +1
    or -1, which has no influence).}
  \item{statistics}{a data frame, one row per statistic in lavaan's order:
    \code{statistic} (its name), \code{item1}, \code{item2} (\code{NA} for
    a threshold), \code{threshold} (its \eqn{k}, \code{NA} for a
    correlation) and \code{value}.}
  \item{left_out}{the cases left out (with a missing score).}
}
\seealso{\code{\link{tetrachoric}}, \code{\link{lavaan_input}}, \code{\link{factanal}}}
\examples{
set.seed(1)
trait <- rnorm(500)
x <- sapply(c(-0.5, 0, 0.5, 1),
            function(shift) findInterval(trait + rnorm(500), c(-1, 0, 1) + shift))
colnames(x) <- paste0("q", 1:4)
# fenwold:: because psych::polychoric, when psych is attached after
# fenwold, masks this one.
res <- fenwold::polychoric(x)
res
summary(res)
res$tau
head(res$pairs[, c("item1", "item2", "r", "se", "table")])
# A Likert item as an ordered factor: its levels' order is the categories'.
likert <- factor(c("disagree", "neutral", "agree")[findInterval(trait, c(-0.5, 0.5)) + 1],
                 levels = c("disagree", "neutral", "agree"), ordered = TRUE)
fenwold::polychoric(data.frame(likert, q1 = x[, 1]))$rho
# The statistics of weighted least squares, and NACOV's corner.
res <- fenwold::polychoric(x, thresholds = "item", acov = TRUE)
head(res$statistics)
res$acov[1:4, 1:4]
}
\keyword{multivariate}
