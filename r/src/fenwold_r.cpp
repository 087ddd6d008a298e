// SPDX-License-Identifier: MIT
// The R package's compiled part: .Call entry points over the library's
// public calls (fenwold/tetrachoric.hpp) and nothing else of it.
//
// R calls each entry point by its registered name (fenwold_pairs for
// FenwoldPairs, and so on).
//
// fenwold_pairs(columns, factor, cases, exact, correct, threads): the
// items' vectors (their types checked by R/tetrachoric.R) are checked value
// by value and packed as the library takes them; returns the first value
// that is not a score, or the per-pair vectors in the pairs' order (1,2),
// (1,3), ..., (2,3), ...
// The computation runs on a thread of its own with the library's cancel
// flag while this thread polls R's interrupt every 50 ms, through
// R_ToplevelExec so that an interrupt cannot jump over C++ frames; on an
// interrupt the flag is raised, the thread joined and the interrupt passed
// on to R.  The R vectors of the result are allocated before the
// computation, so that a refused allocation is R's own error with nothing
// of ours left behind; the library's out of memory is an R error too.
//
// fenwold_definiteness(matrix) and fenwold_smooth(matrix, method): the
// library's positive-definiteness check and smoothing ("nearest" or
// "eigen") of a numeric matrix, on this thread, with a hook (PollHook) that
// checks R's interrupt about every tenth of a second, through
// R_ToplevelExec as above; an interrupt stops the call (Cancelled) and is
// passed on to R.
#include <R_ext/Rdynload.h>
#include <Rcpp.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "fenwold/tetrachoric.hpp"

namespace {

constexpr std::uint8_t kMissingScore = 9;

void CheckInterruptOnce(void* /*unused*/) { R_CheckUserInterrupt(); }

// True when the user interrupted (the interrupt is then consumed here and
// must be passed on).
bool UserInterrupted() { return R_ToplevelExec(CheckInterruptOnce, nullptr) == FALSE; }

const char* StatusMessage(fenwold::Status status) {
  switch (status) {
    case fenwold::Status::InvalidOption:
      // (The library owns the rule; the message names its floor.)
      static_assert(fenwold::kSmallestCorrection == 1e-9, "the message names the floor");
      return "correct must be 0 or lie in [1e-9, 1] (smaller corrections are refused), and be 0 "
             "with method = \"dialogue\"";
    case fenwold::Status::InvalidValue:
      return "a score other than 0, 1 and NA";
    case fenwold::Status::TooManyCases:
      return "more than 4294967295 cases";
    case fenwold::Status::TooManyItems:
      return "too many items";
    case fenwold::Status::OutOfMemory:
      return "out of memory";
    case fenwold::Status::NotConverged:
      return "smoothing did not converge";
    default:
      return "the computation failed";
  }
}

// Runs the computation on a thread of its own while this thread watches
// for R's interrupt.  Returns false when interrupted.
bool ComputeWatched(const std::vector<std::uint8_t>& packed, std::size_t cases, std::size_t items,
                    fenwold::EstimateOptions options, fenwold::TetrachoricPairs& result,
                    fenwold::Status& status) {
  std::atomic<bool> cancel{false};
  options.cancel = &cancel;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  const auto work = [&]() {
    status = fenwold::ComputeTetrachoricPairs(packed.data(), cases, items, kMissingScore, options,
                                              result);
    const std::lock_guard<std::mutex> lock(mutex);
    done = true;
    finished.notify_one();
  };
  std::thread worker;
  try {
    worker = std::thread(work);
  } catch (const std::system_error&) {
    // No thread to spare: compute here, without interrupts.
    work();
    return true;
  }
  bool interrupted = false;
  std::unique_lock<std::mutex> lock(mutex);
  while (!done) {
    if (finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) {
      break;
    }
    lock.unlock();
    if (!interrupted && UserInterrupted()) {
      interrupted = true;
      cancel.store(true);
    }
    lock.lock();
  }
  lock.unlock();
  worker.join();
  return !interrupted;
}

// One column's scores into the row-major bytes at column i; factor codes
// (1 and 2) count from 1.  Returns the 0-based row of the first value that
// is not a score, or -1.
template <typename Value>
R_xlen_t PackColumn(const Value* values, std::size_t cases, std::size_t items, std::size_t i,
                    bool factor, std::vector<std::uint8_t>& packed, double& scored, double& ones) {
  const int offset = factor ? 1 : 0;
  std::size_t count = 0;
  std::size_t sum = 0;
  for (std::size_t c = 0; c < cases; ++c) {
    std::uint8_t score = kMissingScore;
    const Value value = values[c];
    if constexpr (std::is_same_v<Value, double>) {
      if (!std::isnan(value)) {
        if (value == 0.0 || value == 1.0) {
          score = static_cast<std::uint8_t>(value);
        } else {
          return static_cast<R_xlen_t>(c);
        }
      }
    } else {
      if (value != NA_INTEGER) {
        const int shifted = value - offset;
        if (shifted == 0 || shifted == 1) {
          score = static_cast<std::uint8_t>(shifted);
        } else {
          return static_cast<R_xlen_t>(c);
        }
      }
    }
    if (score != kMissingScore) {
      ++count;
      sum += score;
    }
    packed[c * items + i] = score;
  }
  scored = static_cast<double>(count);
  ones = static_cast<double>(sum);
  return -1;
}

}  // namespace

// columns: a list of the items' vectors (integer, double or logical), or
// such a matrix; factor: per item, whether its values are factor codes.
// Returns list(bad_item, bad_row) (1-based) for a value that is not a
// score, else the per-pair vectors and the items' scored and ones counts.
extern "C" SEXP FenwoldPairs(SEXP columns, SEXP factorSexp, SEXP casesSexp, SEXP exactSexp,
                             SEXP correctSexp, SEXP threadsSexp) {
  BEGIN_RCPP
  const Rcpp::LogicalVector factor(factorSexp);
  const auto items = static_cast<std::size_t>(factor.size());
  const auto cases = static_cast<std::size_t>(Rcpp::as<double>(casesSexp));
  const bool isList = TYPEOF(columns) == VECSXP;
  fenwold::EstimateOptions options;
  options.method = Rcpp::as<bool>(exactSexp) ? fenwold::Method::Exact : fenwold::Method::Dialogue;
  options.correct = Rcpp::as<double>(correctSexp);
  options.threads = static_cast<unsigned>(Rcpp::as<int>(threadsSexp));

  const std::size_t total = items < 2 ? 0 : items * (items - 1) / 2;
  const auto length = static_cast<R_xlen_t>(total);
  Rcpp::NumericVector n(length);
  Rcpp::NumericVector n00(length);
  Rcpp::NumericVector n01(length);
  Rcpp::NumericVector n10(length);
  Rcpp::NumericVector n11(length);
  Rcpp::NumericVector r(length);
  Rcpp::NumericVector se(length);
  Rcpp::NumericVector threshold1(length);
  Rcpp::NumericVector threshold2(length);
  Rcpp::IntegerVector status(length);
  Rcpp::NumericVector scored(static_cast<R_xlen_t>(items));
  Rcpp::NumericVector ones(static_cast<R_xlen_t>(items));

  fenwold::TetrachoricPairs result;
  fenwold::Status outcome = fenwold::Status::Ok;
  bool completed = false;
  try {
    // Row-major bytes, as the library takes them.
    std::vector<std::uint8_t> packed(cases * items);
    for (std::size_t i = 0; i < items; ++i) {
      SEXP column = isList ? VECTOR_ELT(columns, static_cast<R_xlen_t>(i)) : columns;
      const std::size_t start = isList ? 0 : i * cases;
      const auto k = static_cast<R_xlen_t>(i);
      R_xlen_t bad = -1;
      switch (TYPEOF(column)) {
        case REALSXP:
          bad = PackColumn(REAL(column) + start, cases, items, i, false, packed, scored[k],
                           ones[k]);
          break;
        case INTSXP:
          bad = PackColumn(INTEGER(column) + start, cases, items, i, factor[k] != 0, packed,
                           scored[k], ones[k]);
          break;
        case LGLSXP:
          bad = PackColumn(LOGICAL(column) + start, cases, items, i, false, packed, scored[k],
                           ones[k]);
          break;
        default:
          Rcpp::stop("internal: a column that is not integer, double or logical");
      }
      if (bad >= 0) {
        return Rcpp::List::create(Rcpp::Named("bad_item") = static_cast<double>(i + 1),
                                  Rcpp::Named("bad_row") = static_cast<double>(bad + 1));
      }
    }
    completed = ComputeWatched(packed, cases, items, options, result, outcome);
  } catch (const std::bad_alloc&) {
    Rcpp::stop("out of memory");
  }
  if (!completed) {
    throw Rcpp::internal::InterruptedException();
  }
  if (outcome != fenwold::Status::Ok) {
    Rcpp::stop(StatusMessage(outcome));
  }
  for (std::size_t p = 0; p < total; ++p) {
    const fenwold::FourfoldTable& t = result.table[p];
    const fenwold::PairEstimate& e = result.estimate[p];
    const auto k = static_cast<R_xlen_t>(p);
    n[k] = static_cast<double>(e.n);
    n00[k] = t.n00;
    n01[k] = t.n01;
    n10[k] = t.n10;
    n11[k] = t.n11;
    r[k] = e.r;
    se[k] = e.se;
    threshold1[k] = e.threshold1;
    threshold2[k] = e.threshold2;
    status[k] = static_cast<int>(e.status);
  }
  return Rcpp::List::create(Rcpp::Named("n") = n, Rcpp::Named("n00") = n00,
                            Rcpp::Named("n01") = n01, Rcpp::Named("n10") = n10,
                            Rcpp::Named("n11") = n11, Rcpp::Named("r") = r, Rcpp::Named("se") = se,
                            Rcpp::Named("threshold1") = threshold1,
                            Rcpp::Named("threshold2") = threshold2, Rcpp::Named("status") = status,
                            Rcpp::Named("scored") = scored, Rcpp::Named("ones") = ones);
  END_RCPP
}

namespace {

// The library's hook for R's interrupt: false (stop) once the user has
// interrupted, which `interrupted` remembers.
fenwold::PollHook InterruptHook(bool& interrupted) {
  return [&interrupted](std::uint64_t /*done*/, std::uint64_t /*total*/) {
    interrupted = interrupted || UserInterrupted();
    return !interrupted;
  };
}

}  // namespace

extern "C" SEXP FenwoldDefiniteness(SEXP matrixSexp) {
  BEGIN_RCPP
  const Rcpp::NumericMatrix matrix(matrixSexp);
  fenwold::DefinitenessReport report;
  bool interrupted = false;
  const fenwold::Status status = fenwold::CheckDefiniteness(
      matrix.begin(), static_cast<std::size_t>(matrix.nrow()), report, InterruptHook(interrupted));
  if (interrupted) {
    throw Rcpp::internal::InterruptedException();
  }
  if (status != fenwold::Status::Ok) {
    Rcpp::stop(StatusMessage(status));
  }
  return Rcpp::List::create(
      Rcpp::Named("positive_definite") = report.positiveDefinite,
      Rcpp::Named("smallest") = report.smallestEigenvalue,
      Rcpp::Named("negative") = static_cast<double>(report.negativeEigenvalues));
  END_RCPP
}

// The matrix is symmetric, so R's column-major order is the library's
// row-major order.  method: "nearest" or "eigen" (checked by R).
extern "C" SEXP FenwoldSmooth(SEXP matrixSexp, SEXP methodSexp) {
  BEGIN_RCPP
  const Rcpp::NumericMatrix matrix(matrixSexp);
  Rcpp::NumericMatrix smoothed(matrix.nrow(), matrix.ncol());
  fenwold::SmoothingOptions options;
  options.method = Rcpp::as<std::string>(methodSexp) == "eigen" ? fenwold::SmoothingMethod::Eigen
                                                                : fenwold::SmoothingMethod::Nearest;
  bool interrupted = false;
  options.poll = InterruptHook(interrupted);
  fenwold::SmoothingReport report;
  const fenwold::Status status = fenwold::SmoothCorrelationMatrix(
      matrix.begin(), static_cast<std::size_t>(matrix.nrow()), smoothed.begin(), report, options);
  if (interrupted) {
    throw Rcpp::internal::InterruptedException();
  }
  if (status != fenwold::Status::Ok && status != fenwold::Status::NotConverged) {
    Rcpp::stop(StatusMessage(status));
  }
  return Rcpp::List::create(
      Rcpp::Named("matrix") = smoothed, Rcpp::Named("converged") = status == fenwold::Status::Ok,
      Rcpp::Named("changed") = report.changed, Rcpp::Named("largest_change") = report.largestChange,
      Rcpp::Named("row") = static_cast<double>(report.row + 1),
      Rcpp::Named("column") = static_cast<double>(report.column + 1),
      Rcpp::Named("iterations") = static_cast<double>(report.iterations),
      Rcpp::Named("raised") = static_cast<double>(report.raisedEigenvalues));
  END_RCPP
}

namespace {

const R_CallMethodDef kCallMethods[] = {
    {"fenwold_pairs", reinterpret_cast<DL_FUNC>(&FenwoldPairs), 6},
    {"fenwold_definiteness", reinterpret_cast<DL_FUNC>(&FenwoldDefiniteness), 1},
    {"fenwold_smooth", reinterpret_cast<DL_FUNC>(&FenwoldSmooth), 2},
    {nullptr, nullptr, 0}};

}  // namespace

// R finds the package's initialisation by this name.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" void R_init_fenwold(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, kCallMethods, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
}
