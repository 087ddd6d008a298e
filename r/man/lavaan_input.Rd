\name{lavaan_input}
\alias{lavaan_input}
\title{Sample Statistics of Ordinal Items for lavaan's Weighted Least Squares}
\description{
  The statistics of a result of \code{\link{polychoric}} or
  \code{\link{tetrachoric}} with \code{thresholds = "item"} and \code{acov}
  in the arguments \code{lavaan::cfa()}, \code{sem()} and \code{lavaan()}
  take instead of raw data, so that lavaan's WLSMV (or DWLS) fit of a
  factor model or SEM on ordinal items is that of the raw data without
  lavaan computing the statistics itself.
}
\usage{
lavaan_input(res, model = NULL)
}
\arguments{
  \item{res}{a result of \code{polychoric(x, thresholds = "item", acov =
    TRUE)} or \code{tetrachoric(x, thresholds = "item", acov = TRUE)} (or
    \code{acov = "diagonal"}: no \code{NACOV} then).}
  \item{model}{the lavaan model (its syntax, or a parameter table), or
    \code{NULL}.  lavaan takes the observed variables in the order the
    model names them, and puts \code{sample.cov} in that order but not
    \code{NACOV} or \code{WLS.V}: with \code{model} the statistics are
    those of the items it names, in that order (the order
    \code{lavaan::lavNames()} gives; this needs the lavaan package);
    without it, those of all the items of \code{res} in their order, right
    only for a model that names every item in that order.}
}
\details{
  The statistics are the items' thresholds and then the correlations
  between them, the lower triangle column by column, as lavaan orders them
  (see \code{\link{polychoric}}).  The complete cases of \code{res} are
  those of all its items: for a model of some of them, the raw-data fit
  it matches is the one on those complete cases.

  A correlation at +1 or -1 has no influence (\code{NA} in \code{acov}),
  and lavaan no weight for it: an error naming it.
}
\value{
  A list of the arguments, by lavaan's names:
  \item{sample.cov}{the correlation matrix, named by item.}
  \item{sample.mean}{0 for each item (the latent responses' means, as
    lavaan's own sample statistics have them).}
  \item{sample.th}{the thresholds, named \code{"A1|t1"}, \dots, with the
    attribute \code{th.idx} (each threshold's item, its place in the
    model's order, named likewise), as \code{lavaan::lavInspect(fit,
    "th.idx")} gives it.}
  \item{sample.nobs}{the number of complete cases.}
  \item{NACOV}{NACOV, named (not with \code{acov = "diagonal"}).}
  \item{WLS.V}{the diagonal weight matrix of DWLS: 1/diag(NACOV) on the
    diagonal.}
}
\seealso{\code{\link{polychoric}}, \code{\link{tetrachoric}}}
\examples{
set.seed(1)
trait <- rnorm(800)
x <- sapply(c(-0.5, 0, 0.5, 1),
            function(shift) findInterval(0.8 * trait + rnorm(800, sd = 0.6),
                                         c(-1, 0, 1) + shift))
colnames(x) <- paste0("q", 1:4)
res <- fenwold::polychoric(x, thresholds = "item", acov = TRUE)
if (requireNamespace("lavaan", quietly = TRUE)) {
  model <- "F =~ q1 + q2 + q3 + q4"
  input <- lavaan_input(res, model)
  fit <- with(input, lavaan::cfa(model, sample.cov = sample.cov, sample.mean = sample.mean,
                                 sample.th = sample.th, sample.nobs = sample.nobs,
                                 NACOV = NACOV, WLS.V = WLS.V, estimator = "WLSMV"))
  lavaan::parameterEstimates(fit)[1:4, ]
}
}
\keyword{multivariate}
