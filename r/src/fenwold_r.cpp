// SPDX-License-Identifier: MIT
// The R package's compiled part: .Call entry points over the library's
// public calls (fenwold/tetrachoric.hpp, report.hpp, polychoric.hpp,
// acov.hpp) and nothing else of it.
//
// R calls each entry point by its registered name (fenwold_pairs for
// FenwoldPairs, and so on).
//
// fenwold_pairs(columns, factor, cases, exact, correct, threads, names,
// smooth, smooth_option, thresholds, acov): tetrachoric().  The items'
// vectors (their types checked by R/tetrachoric.R) are checked value by
// value and packed as the library takes them; returns the first value that
// is not a score, or the per-pair vectors in the pairs' order (1,2), (1,3),
// ..., (2,3), ..., with what follows them (below).  With thresholds "item"
// the scores go to ComputePolychoricPairs (0/1 items are its two-category
// case) and its pairs come back as fourfold tables; with acov ("matrix" or
// "diagonal") to ComputeAcov, and the pairs are the complete cases'.
//
// fenwold_polychoric(columns, cases, correct, thresholds, threads, names,
// smooth, smooth_option, acov): polychoric().  The items' integer vectors
// (each value a category, NA missing; made by R/polychoric.R) packed row
// by row for ComputePolychoricPairs (with acov, ComputeAcov); returns the
// first item of more categories than the library takes, or the per-pair
// vectors (each pair's table and thresholds as the command line's pairs
// format writes them), the items' categories, counts and thresholds, and
// what follows them.
//
// With acov the result also holds the statistics of weighted least
// squares in lavaan's order (each one's item, its second item or its
// boundary k, whether it is a correlation, its value), NACOV (a q x q
// matrix) or its diagonal, and the complete cases and those left out; a
// fault of the complete cases (none, or an item of one category among
// them) comes back as list(bad_item, complete) for R to name.
//
// What follows the estimates is the library's: its report of the pairs
// (ReportPairs: a pair with no coefficient is NA with a warning, or, when
// the matrix is to be smoothed, an error) and its check or smoothing of the
// matrix (CheckMatrix).  Their messages come back as texts, each with
// whether it is an error, for R to raise in order (warning(), then stop()
// with the errors); `coefficient` holds the pairs' coefficients as the
// matrix has them (smoothed, when `smoothed`).
//
// fenwold_definiteness(matrix) and fenwold_smooth(matrix, method): the
// library's positive-definiteness check and smoothing ("nearest" or
// "eigen") of a numeric matrix.
//
// fenwold_texts(): the library's texts of its pair statuses (named by
// status) and of its call statuses, and the most categories an ordinal item
// may have, for R's code and the package's tests.
//
// Interrupts: every long call runs on this thread with the library's poll
// hook (PollHook), which checks R's interrupt about every tenth of a second
// through R_ToplevelExec, so that an interrupt cannot jump over C++ frames;
// once interrupted the hook stops the call (Cancelled) and the interrupt
// is passed on to R.  Memory: the results are made into R objects under
// Rcpp::unwindProtect, by R's own calls alone (no C++ object with a
// destructor, no C++ allocation: each text is formatted into a buffer on
// the stack), so that a refused R allocation unwinds the C++ frames below
// (the library's results freed) and is R's own error; the library's out of
// memory is an R error too.
#include <R_ext/Rdynload.h>
#include <Rcpp.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "fenwold/acov.hpp"
#include "fenwold/polychoric.hpp"
#include "fenwold/report.hpp"
#include "fenwold/tetrachoric.hpp"

namespace {

constexpr std::uint8_t kMissingScore = 9;

void CheckInterruptOnce(void* /*unused*/) { R_CheckUserInterrupt(); }

// True when the user interrupted (the interrupt is then consumed here and
// must be passed on).
bool UserInterrupted() { return R_ToplevelExec(CheckInterruptOnce, nullptr) == FALSE; }

// The library's hook for R's interrupt: false (stop) once the user has
// interrupted, which `interrupted` remembers.
fenwold::PollHook InterruptHook(bool& interrupted) {
  return [&interrupted](std::uint64_t /*done*/, std::uint64_t /*total*/) {
    interrupted = interrupted || UserInterrupted();
    return !interrupted;
  };
}

// The R error (or interrupt) of a call that failed; `invalidOption`
// explains InvalidOption in the R function's own terms.  A call that
// computes NACOV (`acov`) says what asks less of the memory.
[[noreturn]] void Fail(fenwold::Status status, bool interrupted, const char* invalidOption = "",
                       bool acov = false) {
  if (interrupted || status == fenwold::Status::Cancelled) {
    throw Rcpp::internal::InterruptedException();
  }
  std::string text = fenwold::StatusText(status);
  if (status == fenwold::Status::InvalidOption && *invalidOption != '\0') {
    text += std::string(": ") + invalidOption;
  }
  if (acov && (status == fenwold::Status::TooManyItems || status == fenwold::Status::OutOfMemory)) {
    text +=
        " for the asymptotic covariance matrix (acov = \"diagonal\" needs a few numbers a "
        "statistic)";
  }
  Rcpp::stop(text);
}

// (The library owns the rule; the message names its floor.)
static_assert(fenwold::kSmallestCorrection == 1e-9, "the messages name the floor");
constexpr const char* kTetrachoricCorrection =
    "correct must be 0 or lie in [1e-9, 1] (smaller corrections are refused), and be 0 with "
    "method = \"dialogue\"";
constexpr const char* kPolychoricCorrection =
    "correct must be 0 or lie in [1e-9, 1] (smaller corrections are refused)";

// An R string vector's elements (UTF-8, as R/*.R hands them over).
std::vector<std::string> Strings(SEXP strings) {
  std::vector<std::string> out(static_cast<std::size_t>(XLENGTH(strings)));
  for (std::size_t k = 0; k < out.size(); ++k) {
    out[k] = CHAR(STRING_ELT(strings, static_cast<R_xlen_t>(k)));
  }
  return out;
}

// How the matrix is to be smoothed: `method` "" (not), "nearest" or
// "eigen"; `option` how R names the argument ("smooth = TRUE").
struct Smoothing {
  bool on = false;
  fenwold::SmoothingMethod method = fenwold::SmoothingMethod::Nearest;
  std::string option;
};

Smoothing SmoothingOf(SEXP methodSexp, SEXP optionSexp) {
  Smoothing smoothing;
  const auto method = Rcpp::as<std::string>(methodSexp);
  smoothing.on = !method.empty();
  smoothing.method = method == "eigen" ? fenwold::SmoothingMethod::Eigen
                                       : fenwold::SmoothingMethod::Nearest;
  smoothing.option = Rcpp::as<std::string>(optionSexp);
  return smoothing;
}

// What follows the estimates (see the file's opening).
struct FollowingEstimates {
  std::vector<fenwold::Message> messages;
  std::vector<double> coefficient;
  bool smoothed = false;
};

// The library's pair report of `pairs` and, unless it fails, its check or
// smoothing of the matrix of their coefficients (`acov`: the statistics of
// ComputeAcov, whose correlations stay as estimated).  Returns the
// library's status (Ok, or Cancelled or OutOfMemory).
template <typename Pairs>
fenwold::Status FollowEstimates(const Pairs& pairs, const std::vector<std::string>& names,
                                double correct, const Smoothing& smoothing,
                                const fenwold::PollHook& poll, bool acov, FollowingEstimates& out) {
  fenwold::ReportOptions reporting;
  // Region: smoothing needs every coefficient, so that a pair without one
  // fails the call; otherwise it is NA with a warning.
  reporting.writesNa = !smoothing.on;
  reporting.correct = correct;
  reporting.naHint = smoothing.option + " needs a coefficient for every pair";
  fenwold::PairReport report;
  fenwold::Status status = fenwold::ReportPairs(pairs, names, reporting, report);
  if (status != fenwold::Status::Ok) {
    return status;
  }
  out.messages = std::move(report.messages);
  out.coefficient.resize(pairs.estimate.size());
  for (std::size_t p = 0; p < out.coefficient.size(); ++p) {
    out.coefficient[p] = pairs.estimate[p].r;
  }
  if (report.fails) {
    return fenwold::Status::Ok;
  }
  fenwold::MatrixCheckOptions checking;
  checking.smooth = smoothing.on;
  checking.method = smoothing.method;
  checking.poll = poll;
  checking.smoothOption = smoothing.option;
  // (Smoothing mends the matrix; a correction of empty cells keeps their
  // pairs off +-1, the usual cause.  Neither is for the statistics of
  // weighted least squares.)
  if (!acov) {
    checking.definiteHint = correct > 0 ? "see smooth = TRUE" : "see smooth = TRUE and correct";
  }
  fenwold::MatrixCheck check;
  status = fenwold::CheckMatrix(names, out.coefficient, checking, check);
  if (status != fenwold::Status::Ok) {
    return status;
  }
  out.messages.insert(out.messages.end(), check.messages.begin(), check.messages.end());
  out.smoothed = check.smoothed;
  return fenwold::Status::Ok;
}

// A named list made by R's own calls (see the file's opening): each
// element is stored as soon as it is made, so that the list's protection
// covers it.  Its destructor is trivial: an R error skips it, and R's own
// unwinding pops what it protected.
class ListBuilder {
 public:
  explicit ListBuilder(R_xlen_t size)
      : list_(PROTECT(Rf_allocVector(VECSXP, size))),
        names_(PROTECT(Rf_allocVector(STRSXP, size))) {}
  ListBuilder(const ListBuilder&) = delete;
  ListBuilder& operator=(const ListBuilder&) = delete;

  void Add(const char* name, SEXP value) {
    SET_VECTOR_ELT(list_, next_, value);
    SET_STRING_ELT(names_, next_, Rf_mkChar(name));
    ++next_;
  }
  // The list, unprotected (to be returned at once).
  SEXP Finish() {
    Rf_setAttrib(list_, R_NamesSymbol, names_);
    UNPROTECT(2);
    return list_;
  }

 private:
  SEXP list_;
  SEXP names_;
  R_xlen_t next_ = 0;
};

SEXP Number(double value) { return Rf_ScalarReal(value); }

// A double vector of `count` values, value(k) each.
template <typename Value>
SEXP Numbers(std::size_t count, const Value& value) {
  SEXP out = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(count));
  double* at = REAL(out);
  for (std::size_t k = 0; k < count; ++k) {
    at[k] = value(k);
  }
  return out;
}

template <typename Value>
SEXP Integers(std::size_t count, const Value& value) {
  SEXP out = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(count));
  int* at = INTEGER(out);
  for (std::size_t k = 0; k < count; ++k) {
    at[k] = value(k);
  }
  return out;
}

// A character vector of `count` texts, each written by text(k, buffer)
// into a buffer of kTextBytes, which returns its length.
constexpr std::size_t kTextBytes = 4096;
template <typename Text>
SEXP Texts(std::size_t count, const Text& text) {
  SEXP out = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(count)));
  char buffer[kTextBytes];
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t length = text(k, buffer);
    SET_STRING_ELT(out, static_cast<R_xlen_t>(k),
                   Rf_mkCharLenCE(buffer, static_cast<int>(length), CE_UTF8));
  }
  UNPROTECT(1);
  return out;
}

// The pair statuses' texts.
SEXP StatusTexts(const std::vector<fenwold::PairEstimate>& estimates) {
  SEXP out = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(estimates.size())));
  for (std::size_t p = 0; p < estimates.size(); ++p) {
    SET_STRING_ELT(out, static_cast<R_xlen_t>(p),
                   Rf_mkChar(fenwold::PairStatusText(estimates[p].status)));
  }
  UNPROTECT(1);
  return out;
}

// The fields of what follows the estimates: the messages' texts, whether
// each is an error, the coefficients as the matrix has them, and whether
// they were smoothed.
constexpr R_xlen_t kFollowingFields = 4;
void AddFollowing(ListBuilder& list, const FollowingEstimates& following) {
  const std::vector<fenwold::Message>& messages = following.messages;
  SEXP texts = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(messages.size())));
  for (std::size_t k = 0; k < messages.size(); ++k) {
    SET_STRING_ELT(texts, static_cast<R_xlen_t>(k), Rf_mkCharCE(messages[k].text.c_str(), CE_UTF8));
  }
  list.Add("messages", texts);
  UNPROTECT(1);
  SEXP errors = Rf_allocVector(LGLSXP, static_cast<R_xlen_t>(messages.size()));
  for (std::size_t k = 0; k < messages.size(); ++k) {
    LOGICAL(errors)[k] = messages[k].kind == fenwold::MessageKind::Error ? TRUE : FALSE;
  }
  list.Add("errors", errors);
  list.Add("coefficient", Numbers(following.coefficient.size(),
                                  [&](std::size_t p) { return following.coefficient[p]; }));
  list.Add("smoothed", Rf_ScalarLogical(following.smoothed ? TRUE : FALSE));
}

// `build` (R's calls alone) run under Rcpp::unwindProtect: an R error in it
// (a refused allocation) unwinds the C++ frames below first.
template <typename Build>
SEXP Protected(const Build& build) {
  return Rcpp::unwindProtect([&build]() -> SEXP { return build(); });
}

// list(bad_item, NAME = value): a value refused.
SEXP BadItem(std::size_t item, const char* name, double value) {
  ListBuilder list(2);
  list.Add("bad_item", Number(static_cast<double>(item + 1)));
  list.Add(name, Number(value));
  return list.Finish();
}

// Whether NACOV is asked for: "" (no), "matrix" or "diagonal".
enum class AcovKind : std::uint8_t { None, Matrix, Diagonal };

AcovKind AcovKindOf(SEXP kind) {
  const auto name = Rcpp::as<std::string>(kind);
  return name.empty() ? AcovKind::None : name == "diagonal" ? AcovKind::Diagonal : AcovKind::Matrix;
}

// The pairs of `scores` (cases x items, NA missing) with the items'
// thresholds: ComputePolychoricPairs's, or with `kind` ComputeAcov's over
// the complete cases (its statistics and NACOV in `acov`, its pairs moved
// to `pairs`).
fenwold::Status ItemThresholdPairs(const std::vector<std::int32_t>& scores, std::size_t cases,
                                   std::size_t items, const fenwold::PolychoricOptions& options,
                                   AcovKind kind, fenwold::PolychoricPairs& pairs,
                                   fenwold::AcovResult& acov, std::size_t& badItem) {
  if (kind == AcovKind::None) {
    return fenwold::ComputePolychoricPairs(scores.data(), cases, items, NA_INTEGER, options, pairs,
                                           &badItem);
  }
  const fenwold::Status status = fenwold::ComputeAcov(
      scores.data(), cases, items, NA_INTEGER, options, kind == AcovKind::Diagonal, acov, &badItem);
  pairs = std::move(acov.pairs);
  return status;
}

// The fields of ComputeAcov's result beyond its pairs (see the file's
// opening): NACOV a q x q matrix (symmetric, so that its row-major order
// is R's column-major one), or its diagonal.
constexpr R_xlen_t kAcovFields = 7;
void AddAcov(ListBuilder& list, const fenwold::AcovResult& acov, AcovKind kind) {
  const std::vector<fenwold::AcovStatistic>& statistic = acov.statistic;
  const std::size_t q = statistic.size();
  list.Add("acov_cases", Number(static_cast<double>(acov.cases)));
  list.Add("left_out", Number(static_cast<double>(acov.leftOut)));
  list.Add("statistic_item",
           Integers(q, [&](std::size_t s) { return static_cast<int>(statistic[s].item) + 1; }));
  // (A threshold's boundary k counts from 1 already.)
  list.Add("statistic_other", Integers(q, [&](std::size_t s) {
             return static_cast<int>(statistic[s].other) + (statistic[s].correlation ? 1 : 0);
           }));
  SEXP correlation = Rf_allocVector(LGLSXP, static_cast<R_xlen_t>(q));
  list.Add("statistic_correlation", correlation);
  for (std::size_t s = 0; s < q; ++s) {
    LOGICAL(correlation)[s] = statistic[s].correlation ? TRUE : FALSE;
  }
  list.Add("statistic_estimate", Numbers(q, [&](std::size_t s) { return acov.estimate[s]; }));
  SEXP nacov = kind == AcovKind::Diagonal
                   ? Rf_allocVector(REALSXP, static_cast<R_xlen_t>(q))
                   : Rf_allocMatrix(REALSXP, static_cast<int>(q), static_cast<int>(q));
  list.Add("nacov", nacov);
  std::copy(acov.nacov.begin(), acov.nacov.end(), REAL(nacov));
}

// One column's scores into the row-major bytes at column i; factor codes
// (1 and 2) count from 1.  Returns the 0-based row of the first value that
// is not a score, or -1.
template <typename Value>
R_xlen_t PackColumn(const Value* values, std::size_t cases, std::size_t items, std::size_t i,
                    bool factor, std::vector<std::uint8_t>& packed) {
  const int offset = factor ? 1 : 0;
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
    packed[c * items + i] = score;
  }
  return -1;
}

// 0/1 items' polychoric pairs as fourfold pairs: each pair's table by the
// items' values 0 and 1 (a value an item lacks, a row or column of
// zeros), the items' scored and ones counts.
fenwold::TetrachoricPairs FourfoldPairs(const fenwold::PolychoricPairs& pairs) {
  const std::size_t items = pairs.items;
  fenwold::TetrachoricPairs out;
  out.items = items;
  out.cases = pairs.cases;
  out.item.resize(items);
  for (std::size_t i = 0; i < items; ++i) {
    const fenwold::OrdinalItem& item = pairs.item[i];
    out.item[i].scored = item.scored;
    for (std::size_t c = 0; c < item.categories.size(); ++c) {
      out.item[i].ones += item.categories[c] == 1 ? item.counts[c] : 0;
    }
  }
  out.estimate = pairs.estimate;
  out.table.resize(pairs.estimate.size());
  std::size_t p = 0;
  for (std::size_t i = 0; i < items; ++i) {
    for (std::size_t j = i + 1; j < items; ++j, ++p) {
      const std::vector<std::int64_t>& rows = pairs.item[i].categories;
      const std::vector<std::int64_t>& columns = pairs.item[j].categories;
      const std::uint32_t* cells = pairs.cells.data() + pairs.tableStart[p];
      std::uint32_t* counts[2][2] = {{&out.table[p].n00, &out.table[p].n01},
                                     {&out.table[p].n10, &out.table[p].n11}};
      for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
          *counts[rows[r]][columns[c]] = cells[r * columns.size() + c];
        }
      }
    }
  }
  return out;
}

// The per-pair vectors of a tetrachoric result and what follows them
// (with `acov` not null, ComputeAcov's fields too).
SEXP TetrachoricList(const fenwold::TetrachoricPairs& result, const FollowingEstimates& following,
                     const fenwold::AcovResult* acov, AcovKind kind) {
  const std::size_t total = result.table.size();
  const std::vector<fenwold::FourfoldTable>& t = result.table;
  const std::vector<fenwold::PairEstimate>& e = result.estimate;
  ListBuilder list(12 + kFollowingFields + (acov != nullptr ? kAcovFields : 0));
  list.Add("n", Numbers(total, [&](std::size_t p) { return static_cast<double>(e[p].n); }));
  list.Add("n00", Numbers(total, [&](std::size_t p) { return t[p].n00; }));
  list.Add("n01", Numbers(total, [&](std::size_t p) { return t[p].n01; }));
  list.Add("n10", Numbers(total, [&](std::size_t p) { return t[p].n10; }));
  list.Add("n11", Numbers(total, [&](std::size_t p) { return t[p].n11; }));
  list.Add("r", Numbers(total, [&](std::size_t p) { return e[p].r; }));
  list.Add("se", Numbers(total, [&](std::size_t p) { return e[p].se; }));
  list.Add("threshold1", Numbers(total, [&](std::size_t p) { return e[p].threshold1; }));
  list.Add("threshold2", Numbers(total, [&](std::size_t p) { return e[p].threshold2; }));
  list.Add("status", StatusTexts(e));
  const std::vector<fenwold::ItemCounts>& items = result.item;
  list.Add("scored", Numbers(items.size(),
                             [&](std::size_t k) { return static_cast<double>(items[k].scored); }));
  list.Add("ones", Numbers(items.size(),
                           [&](std::size_t k) { return static_cast<double>(items[k].ones); }));
  AddFollowing(list, following);
  if (acov != nullptr) {
    AddAcov(list, *acov, kind);
  }
  return list.Finish();
}

}  // namespace

// columns: a list of the items' vectors (integer, double or logical), or
// such a matrix; factor: per item, whether its values are factor codes;
// smooth: "", "nearest" or "eigen"; thresholds: "pair" or "item"; acov:
// "", "matrix" or "diagonal" (with "item").  Returns list(bad_item,
// bad_row) (1-based) for a value that is not a score, list(bad_item,
// complete) for a fault of the complete cases, else the per-pair vectors,
// the items' scored and ones counts, what follows the estimates and the
// acov fields.
extern "C" SEXP FenwoldPairs(SEXP columns, SEXP factorSexp, SEXP casesSexp, SEXP exactSexp,
                             SEXP correctSexp, SEXP threadsSexp, SEXP namesSexp, SEXP smoothSexp,
                             SEXP smoothOptionSexp, SEXP thresholdsSexp, SEXP acovSexp) {
  BEGIN_RCPP
  const Rcpp::LogicalVector factor(factorSexp);
  const auto items = static_cast<std::size_t>(factor.size());
  const auto cases = static_cast<std::size_t>(Rcpp::as<double>(casesSexp));
  const bool isList = TYPEOF(columns) == VECSXP;
  const Smoothing smoothing = SmoothingOf(smoothSexp, smoothOptionSexp);
  const bool itemThresholds = Rcpp::as<std::string>(thresholdsSexp) == "item";
  const AcovKind acovKind = AcovKindOf(acovSexp);
  fenwold::EstimateOptions options;
  options.method = Rcpp::as<bool>(exactSexp) ? fenwold::Method::Exact : fenwold::Method::Dialogue;
  options.correct = Rcpp::as<double>(correctSexp);
  options.threads = static_cast<unsigned>(Rcpp::as<int>(threadsSexp));
  bool interrupted = false;
  options.poll = InterruptHook(interrupted);

  fenwold::TetrachoricPairs result;
  fenwold::AcovResult acov;
  FollowingEstimates following;
  fenwold::Status status = fenwold::Status::Ok;
  std::size_t badItem = 0;
  R_xlen_t badRow = -1;
  try {
    const std::vector<std::string> names = Strings(namesSexp);
    {
      // Row-major bytes, as the library takes them.
      std::vector<std::uint8_t> packed(cases * items);
      for (std::size_t i = 0; i < items && badRow < 0; ++i) {
        SEXP column = isList ? VECTOR_ELT(columns, static_cast<R_xlen_t>(i)) : columns;
        const std::size_t start = isList ? 0 : i * cases;
        const auto k = static_cast<R_xlen_t>(i);
        badItem = i;
        switch (TYPEOF(column)) {
          case REALSXP:
            badRow = PackColumn(REAL(column) + start, cases, items, i, false, packed);
            break;
          case INTSXP:
            badRow = PackColumn(INTEGER(column) + start, cases, items, i, factor[k] != 0, packed);
            break;
          case LGLSXP:
            badRow = PackColumn(LOGICAL(column) + start, cases, items, i, false, packed);
            break;
          default:
            Rcpp::stop("internal: a column that is not integer, double or logical");
        }
      }
      if (badRow < 0 && !itemThresholds) {
        status = fenwold::ComputeTetrachoricPairs(packed.data(), cases, items, kMissingScore,
                                                  options, result);
      } else if (badRow < 0) {
        // Region: the items' thresholds, through the ordinal calls (0/1
        // items their two-category case), on scores of 0, 1 and NA.
        std::vector<std::int32_t> scores(packed.size());
        std::transform(packed.begin(), packed.end(), scores.begin(), [](std::uint8_t score) {
          return score == kMissingScore ? NA_INTEGER : static_cast<std::int32_t>(score);
        });
        packed = std::vector<std::uint8_t>();
        fenwold::PolychoricOptions ordinal;
        ordinal.thresholds = fenwold::ThresholdsFrom::Item;
        ordinal.correct = options.correct;
        ordinal.threads = options.threads;
        ordinal.poll = options.poll;
        fenwold::PolychoricPairs pairs;
        status = ItemThresholdPairs(scores, cases, items, ordinal, acovKind, pairs, acov, badItem);
        if (status == fenwold::Status::Ok) {
          result = FourfoldPairs(pairs);
        }
      }
    }
    if (badRow < 0 && status == fenwold::Status::Ok) {
      status = FollowEstimates(result, names, options.correct, smoothing, options.poll,
                               acovKind != AcovKind::None, following);
    }
  } catch (const std::bad_alloc&) {
    status = fenwold::Status::OutOfMemory;
  }
  if (badRow >= 0) {
    return Protected(
        [&]() { return BadItem(badItem, "bad_row", static_cast<double>(badRow + 1)); });
  }
  if (acovKind != AcovKind::None && status == fenwold::Status::InvalidValue && !interrupted) {
    return Protected([&]() { return BadItem(badItem, "complete", 0); });
  }
  if (status != fenwold::Status::Ok) {
    Fail(status, interrupted, kTetrachoricCorrection, acovKind != AcovKind::None);
  }
  return Protected([&]() {
    return TetrachoricList(result, following, acovKind != AcovKind::None ? &acov : nullptr,
                           acovKind);
  });
  END_RCPP
}

namespace {

// Appends a count or a number in the shortest form that reads back to the
// same double (std::to_chars, as the command line writes them) at `at`,
// before `end`.  Returns the end of what it wrote.
template <typename Number>
char* Append(char* at, char* end, Number value) {
  return std::to_chars(at, end, value).ptr;
}

// Pair p's table as the command line's pairs format writes it: its counts
// row by row, a blank between cells and '/' between rows ("12 3 0/4 5 6"),
// of every category of the items (`all`) or of those the pair's cases have
// (a row or column of zeros left out); "NA" for none.  At most 16 x 16
// counts of 10 digits: within kTextBytes.  `rows` and `columns` get the
// size shown.  Returns the text's length.
std::size_t TableText(const fenwold::PolychoricPairs& pairs, std::size_t p, std::size_t i,
                      std::size_t j, bool all, char* buffer, int& rows, int& columns) {
  static_assert(fenwold::kMostOrdinalCategories * fenwold::kMostOrdinalCategories * 11 < kTextBytes,
                "a table's text fits its buffer");
  const std::size_t height = pairs.item[i].categories.size();
  const std::size_t width = pairs.item[j].categories.size();
  const std::uint32_t* cells = pairs.cells.data() + pairs.tableStart[p];
  bool row[fenwold::kMostOrdinalCategories] = {};
  bool column[fenwold::kMostOrdinalCategories] = {};
  for (std::size_t r = 0; r < height; ++r) {
    for (std::size_t c = 0; c < width; ++c) {
      const bool shown = all || cells[r * width + c] != 0;
      row[r] = row[r] || shown;
      column[c] = column[c] || shown;
    }
  }
  rows = static_cast<int>(std::count(row, row + height, true));
  columns = static_cast<int>(std::count(column, column + width, true));
  char* at = buffer;
  char* const end = buffer + kTextBytes;
  if (rows == 0 || columns == 0) {
    *at++ = 'N';
    *at++ = 'A';
    return 2;
  }
  for (std::size_t r = 0; r < height; ++r) {
    if (!row[r]) {
      continue;
    }
    if (at != buffer) {
      *at++ = '/';
    }
    bool first = true;
    for (std::size_t c = 0; c < width; ++c) {
      if (column[c]) {
        if (!first) {
          *at++ = ' ';
        }
        first = false;
        at = Append(at, end, cells[r * width + c]);
      }
    }
  }
  return static_cast<std::size_t>(at - buffer);
}

// `count` thresholds (at most 15 of at most 24 characters: within
// kTextBytes) separated by blanks, each in the shortest form; "NA" for
// none.  Returns the text's length.
std::size_t ThresholdsText(const double* values, std::size_t count, char* buffer) {
  char* at = buffer;
  char* const end = buffer + kTextBytes;
  if (count == 0) {
    *at++ = 'N';
    *at++ = 'A';
  }
  for (std::size_t k = 0; k < count; ++k) {
    if (k != 0) {
      *at++ = ' ';
    }
    at = Append(at, end, values[k]);
  }
  return static_cast<std::size_t>(at - buffer);
}

fenwold::ThresholdsFrom ThresholdsOf(const std::string& name) {
  if (name == "item") {
    return fenwold::ThresholdsFrom::Item;
  }
  if (name == "joint") {
    return fenwold::ThresholdsFrom::Joint;
  }
  return fenwold::ThresholdsFrom::Pair;
}

// The thresholds of pair p as estimated: `first` of the first item, then
// `second` of the second.
struct PairThresholds {
  const double* values;
  std::size_t first;
  std::size_t second;
};

PairThresholds ThresholdsOfPair(const fenwold::PolychoricPairs& result, std::size_t p) {
  const std::size_t rows = result.rows[p];
  const std::size_t columns = result.columns[p];
  return {result.thresholds.data() + result.thresholdStart[p], rows > 0 ? rows - 1 : 0,
          columns > 0 ? columns - 1 : 0};
}

// Each item's vector of `value(item, k)` for its `size(item)` entries.
template <typename Size, typename Value>
SEXP PerItem(std::size_t items, const Size& size, const Value& value) {
  SEXP out = PROTECT(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(items)));
  for (std::size_t i = 0; i < items; ++i) {
    SET_VECTOR_ELT(out, static_cast<R_xlen_t>(i), value(i, size(i)));
  }
  UNPROTECT(1);
  return out;
}

// The per-pair vectors of a polychoric result, its items and what follows
// the estimates (with `acov` not null, ComputeAcov's fields too).
SEXP PolychoricList(const fenwold::PolychoricPairs& result, bool itemsCategories,
                    const FollowingEstimates& following, const fenwold::AcovResult* acov,
                    AcovKind kind) {
  const std::size_t total = result.estimate.size();
  const std::size_t items = result.items;
  const std::vector<fenwold::PairEstimate>& e = result.estimate;
  // Pair p's items, and the size of its table as shown.
  std::size_t i = 0;
  std::size_t j = 1;
  ListBuilder list(13 + kFollowingFields + (acov != nullptr ? kAcovFields : 0));
  list.Add("n", Numbers(total, [&](std::size_t p) { return static_cast<double>(e[p].n); }));
  list.Add("r", Numbers(total, [&](std::size_t p) { return e[p].r; }));
  list.Add("se", Numbers(total, [&](std::size_t p) { return e[p].se; }));
  list.Add("status", StatusTexts(e));
  SEXP rows = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(total));
  list.Add("rows", rows);
  SEXP columns = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(total));
  list.Add("columns", columns);
  list.Add("table", Texts(total, [&](std::size_t p, char* buffer) {
             const std::size_t length = TableText(result, p, i, j, itemsCategories, buffer,
                                                  INTEGER(rows)[p], INTEGER(columns)[p]);
             if (++j == items) {
               ++i;
               j = i + 1;
             }
             return length;
           }));
  list.Add("thresholds1", Texts(total, [&](std::size_t p, char* buffer) {
             const PairThresholds t = ThresholdsOfPair(result, p);
             return ThresholdsText(t.values, t.first, buffer);
           }));
  list.Add("thresholds2", Texts(total, [&](std::size_t p, char* buffer) {
             const PairThresholds t = ThresholdsOfPair(result, p);
             return ThresholdsText(t.values + t.first, t.second, buffer);
           }));
  const std::vector<fenwold::OrdinalItem>& item = result.item;
  const auto categories = [&](std::size_t k) { return item[k].categories.size(); };
  // (The categories are the int32 scores R gave.)
  list.Add("categories", PerItem(items, categories, [&](std::size_t k, std::size_t size) {
             return Integers(
                 size, [&](std::size_t c) { return static_cast<int>(item[k].categories[c]); });
           }));
  list.Add("counts", PerItem(items, categories, [&](std::size_t k, std::size_t size) {
             return Numbers(size,
                            [&](std::size_t c) { return static_cast<double>(item[k].counts[c]); });
           }));
  list.Add("tau", PerItem(
                      items, [&](std::size_t k) { return item[k].thresholds.size(); },
                      [&](std::size_t k, std::size_t size) {
                        return Numbers(size, [&](std::size_t c) { return item[k].thresholds[c]; });
                      }));
  list.Add("scored",
           Numbers(items, [&](std::size_t k) { return static_cast<double>(item[k].scored); }));
  AddFollowing(list, following);
  if (acov != nullptr) {
    AddAcov(list, *acov, kind);
  }
  return list.Finish();
}

}  // namespace

// columns: a list of the items' integer vectors (NA missing); thresholds:
// "pair", "item" or "joint"; smooth and acov as for FenwoldPairs.  Returns
// list(bad_item, most) (1-based) for an item of more categories than the
// library takes, list(bad_item, complete) for a fault of the complete
// cases, else the result (see the file's opening).
extern "C" SEXP FenwoldPolychoric(SEXP columns, SEXP casesSexp, SEXP correctSexp,
                                  SEXP thresholdsSexp, SEXP threadsSexp, SEXP namesSexp,
                                  SEXP smoothSexp, SEXP smoothOptionSexp, SEXP acovSexp) {
  BEGIN_RCPP
  const auto items = static_cast<std::size_t>(XLENGTH(columns));
  const auto cases = static_cast<std::size_t>(Rcpp::as<double>(casesSexp));
  const Smoothing smoothing = SmoothingOf(smoothSexp, smoothOptionSexp);
  fenwold::PolychoricOptions options;
  options.thresholds = ThresholdsOf(Rcpp::as<std::string>(thresholdsSexp));
  const AcovKind acovKind = AcovKindOf(acovSexp);
  options.correct = Rcpp::as<double>(correctSexp);
  options.threads = static_cast<unsigned>(Rcpp::as<int>(threadsSexp));
  bool interrupted = false;
  options.poll = InterruptHook(interrupted);
  for (std::size_t i = 0; i < items; ++i) {
    SEXP column = VECTOR_ELT(columns, static_cast<R_xlen_t>(i));
    if (TYPEOF(column) != INTSXP || static_cast<std::size_t>(XLENGTH(column)) != cases) {
      Rcpp::stop("internal: a column that is not an integer vector of every case");
    }
  }

  fenwold::PolychoricPairs result;
  fenwold::AcovResult acov;
  FollowingEstimates following;
  fenwold::Status status = fenwold::Status::Ok;
  std::size_t badItem = 0;
  try {
    const std::vector<std::string> names = Strings(namesSexp);
    {
      // Row-major, as the library takes them; R's NA (INT_MIN) is the
      // missing score.
      std::vector<std::int32_t> packed(cases * items);
      for (std::size_t i = 0; i < items; ++i) {
        const int* values = INTEGER(VECTOR_ELT(columns, static_cast<R_xlen_t>(i)));
        for (std::size_t c = 0; c < cases; ++c) {
          packed[c * items + i] = values[c];
        }
      }
      status = acovKind == AcovKind::None
                   ? fenwold::ComputePolychoricPairs(packed.data(), cases, items, NA_INTEGER,
                                                     options, result, &badItem)
                   : ItemThresholdPairs(packed, cases, items, options, acovKind, result, acov,
                                        badItem);
    }
    if (status == fenwold::Status::Ok) {
      status = FollowEstimates(result, names, options.correct, smoothing, options.poll,
                               acovKind != AcovKind::None, following);
    }
  } catch (const std::bad_alloc&) {
    status = fenwold::Status::OutOfMemory;
  }
  if (status == fenwold::Status::TooManyCategories && !interrupted) {
    return Protected([&]() {
      return BadItem(badItem, "most", static_cast<double>(fenwold::kMostOrdinalCategories));
    });
  }
  if (acovKind != AcovKind::None && status == fenwold::Status::InvalidValue && !interrupted) {
    return Protected([&]() { return BadItem(badItem, "complete", 0); });
  }
  if (status != fenwold::Status::Ok) {
    Fail(status, interrupted, kPolychoricCorrection, acovKind != AcovKind::None);
  }
  const bool itemsCategories = options.thresholds == fenwold::ThresholdsFrom::Item;
  return Protected([&]() {
    return PolychoricList(result, itemsCategories, following,
                          acovKind != AcovKind::None ? &acov : nullptr, acovKind);
  });
  END_RCPP
}

extern "C" SEXP FenwoldDefiniteness(SEXP matrixSexp) {
  BEGIN_RCPP
  const Rcpp::NumericMatrix matrix(matrixSexp);
  fenwold::DefinitenessReport report;
  bool interrupted = false;
  const fenwold::Status status = fenwold::CheckDefiniteness(
      matrix.begin(), static_cast<std::size_t>(matrix.nrow()), report, InterruptHook(interrupted));
  if (status != fenwold::Status::Ok) {
    Fail(status, interrupted);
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
  if (status != fenwold::Status::Ok && status != fenwold::Status::NotConverged) {
    Fail(status, interrupted);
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

// The library's texts: pair_status (named by PairStatus, in its order),
// status (named by Status, in its order) and most_categories.
extern "C" SEXP FenwoldTexts() {
  BEGIN_RCPP
  using fenwold::PairStatus;
  using fenwold::Status;
  const std::pair<const char*, PairStatus> pairStatuses[] = {
      {"Ok", PairStatus::Ok},
      {"OneEmptyCell", PairStatus::OneEmptyCell},
      {"TwoEmptyCells", PairStatus::TwoEmptyCells},
      {"Corrected", PairStatus::Corrected},
      {"ZeroMarginal", PairStatus::ZeroMarginal},
      {"NoConvergence", PairStatus::NoConvergence},
      {"Limit", PairStatus::Limit}};
  const std::pair<const char*, Status> statuses[] = {
      {"Ok", Status::Ok},
      {"InvalidOption", Status::InvalidOption},
      {"InvalidValue", Status::InvalidValue},
      {"TooManyCases", Status::TooManyCases},
      {"TooManyItems", Status::TooManyItems},
      {"OutOfMemory", Status::OutOfMemory},
      {"Cancelled", Status::Cancelled},
      {"NotConverged", Status::NotConverged},
      {"TooManyCategories", Status::TooManyCategories}};
  Rcpp::CharacterVector pairTexts;
  for (const auto& [name, status] : pairStatuses) {
    pairTexts.push_back(fenwold::PairStatusText(status), name);
  }
  Rcpp::CharacterVector statusTexts;
  for (const auto& [name, status] : statuses) {
    statusTexts.push_back(fenwold::StatusText(status), name);
  }
  return Rcpp::List::create(
      Rcpp::Named("pair_status") = pairTexts, Rcpp::Named("status") = statusTexts,
      Rcpp::Named("most_categories") = static_cast<double>(fenwold::kMostOrdinalCategories));
  END_RCPP
}

// Each number of `numbers` in the shortest form that reads back to the
// same double (std::to_chars, as the command line writes its numbers), NA
// for NA and NaN: the tests compare the command line's text with it, since
// R's own reading of decimals is not always correctly rounded.
extern "C" SEXP FenwoldShortest(SEXP numbers) {
  BEGIN_RCPP
  const Rcpp::NumericVector values(numbers);
  Rcpp::CharacterVector texts(values.size());
  for (R_xlen_t k = 0; k < values.size(); ++k) {
    if (std::isnan(values[k])) {
      texts[k] = NA_STRING;
      continue;
    }
    char buffer[32];
    texts[k] = std::string(buffer, Append(buffer, buffer + sizeof buffer, values[k]));
  }
  return texts;
  END_RCPP
}

namespace {

const R_CallMethodDef kCallMethods[] = {
    {"fenwold_pairs", reinterpret_cast<DL_FUNC>(&FenwoldPairs), 11},
    {"fenwold_polychoric", reinterpret_cast<DL_FUNC>(&FenwoldPolychoric), 9},
    {"fenwold_definiteness", reinterpret_cast<DL_FUNC>(&FenwoldDefiniteness), 1},
    {"fenwold_smooth", reinterpret_cast<DL_FUNC>(&FenwoldSmooth), 2},
    {"fenwold_texts", reinterpret_cast<DL_FUNC>(&FenwoldTexts), 0},
    {"fenwold_shortest", reinterpret_cast<DL_FUNC>(&FenwoldShortest), 1},
    {nullptr, nullptr, 0}};

}  // namespace

// R finds the package's initialisation by this name.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" void R_init_fenwold(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, kCallMethods, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
}
