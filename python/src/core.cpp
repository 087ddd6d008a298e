// SPDX-License-Identifier: MIT
// fenwold._core: the Python module's compiled part, over the library's
// public calls (fenwold/tetrachoric.hpp, report.hpp, polychoric.hpp,
// acov.hpp) and nothing else of it.
//
// pairs(scores, exact, correct, threads, names, smooth, smooth_option,
// thresholds, acov): scores a C-contiguous uint8 array (cases x items) of
// 0, 1 and 9 (missing), checked and packed by fenwold/__init__.py; returns
// the per-pair arrays (counts int64) and what follows them (below).  With
// thresholds "item" the scores go to ComputePolychoricPairs (0/1 items are
// its two-category case) and its pairs come back as fourfold tables; with
// acov ("matrix" or "diagonal") to ComputeAcov, and the pairs are the
// complete cases'.
//
// polychoric(scores, correct, thresholds, threads, names, smooth,
// smooth_option, acov): scores a C-contiguous int32 array (cases x items),
// each value a category of its item and ORDINAL_MISSING (INT32_MIN)
// missing; returns {"bad_item", "most"} for the first item of more
// categories than the library takes, else the per-pair arrays (each pair's
// table and thresholds as the command line's pairs format writes them),
// the items' categories, counts and thresholds, and what follows them.
//
// With acov the result also holds the statistics of weighted least
// squares in lavaan's order (each one's item, its second item or its
// boundary k, whether it is a correlation, its value), "nacov" (a q x q
// array, the library's own memory handed over, not copied) or its
// diagonal, and the complete cases and those left out; a fault of the
// complete cases (none, or an item of one category among them) comes back
// as {"bad_item", "complete"} for Python to name.
//
// What follows the estimates is the library's: its report of the pairs
// (ReportPairs: a pair with no coefficient is NaN with a warning, or, when
// the matrix is to be smoothed, an error) and its check or smoothing of the
// matrix (CheckMatrix).  Their messages come back as (is_error, text)
// pairs for Python to raise in order (warnings.warn, then ValueError with
// the errors); "coefficient" holds the pairs' coefficients as the matrix
// has them (smoothed, when "smoothed").
//
// definiteness(matrix) and smooth(matrix, method): the library's check and
// smoothing ("nearest" or "eigen") of a symmetric float64 matrix.
//
// texts(): the library's texts of its pair statuses and call statuses
// (each named by its status) and the most categories an ordinal item may
// have, for the Python code and the tests.
//
// Every long call runs on this thread without the GIL, with the library's
// poll hook (PollHook), which takes the GIL about every tenth of a second
// to run Python's signal handlers (PyErr_CheckSignals); when one raises
// (KeyboardInterrupt on Ctrl-C) the call stops (Cancelled) and the
// exception is passed on.  The library's out of memory, and a failed
// allocation here, are MemoryError; a bad option is ValueError, any other
// failure RuntimeError, each with the library's text of its status.
//
// Memory running short must not end the process.  The C++ runtime's
// per-thread exception state lives in thread-local storage that the
// dynamic loader allocates on a thread's first use of it (the runtime was
// loaded with this module), and ends the process when that allocation
// fails; the first exception a thread throws uses it, and the library
// catches std::bad_alloc to report a refused allocation.  So each thread
// that may throw here takes that state before the computation asks for its
// memory: the importing thread at import and a calling thread at each
// call.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cxxabi.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fenwold/acov.hpp"
#include "fenwold/polychoric.hpp"
#include "fenwold/report.hpp"
#include "fenwold/tetrachoric.hpp"

namespace py = pybind11;

namespace {

constexpr std::uint8_t kMissingScore = 9;
constexpr std::int32_t kMissingOrdinal = std::numeric_limits<std::int32_t>::min();

// (The library owns the rule; the message names its floor.)
static_assert(fenwold::kSmallestCorrection == 1e-9, "the messages name the floor");
constexpr const char* kTetrachoricCorrection =
    "correct must be 0 or lie in [1e-9, 1] (smaller corrections are refused), and be 0 with "
    "method='dialogue'";
constexpr const char* kPolychoricCorrection =
    "correct must be 0 or lie in [1e-9, 1] (smaller corrections are refused)";

// The Python exception of a call that failed, with the library's text of
// its status; `invalidOption` explains InvalidOption in the Python
// function's own terms.  A call that computes NACOV (`acov`) says what asks
// less of the memory.
[[noreturn]] void Raise(fenwold::Status status, const char* invalidOption = "", bool acov = false) {
  std::string text = fenwold::StatusText(status);
  if (acov && status == fenwold::Status::TooManyItems) {
    text +=
        " for the asymptotic covariance matrix (acov='diagonal' needs a few numbers a "
        "statistic)";
  }
  switch (status) {
    case fenwold::Status::OutOfMemory:
      throw std::bad_alloc();
    case fenwold::Status::InvalidOption:
      if (*invalidOption != '\0') {
        text += std::string(": ") + invalidOption;
      }
      throw py::value_error(text);
    case fenwold::Status::InvalidValue:
    case fenwold::Status::TooManyCases:
    case fenwold::Status::TooManyItems:
      throw py::value_error(text);
    default:
      throw std::runtime_error(text);
  }
}

// The calling thread's exception state, allocated now if not yet (see the
// file's opening).
void TakeExceptionState() {
  // (The call is declared const: the volatile store keeps it.)
  abi::__cxa_eh_globals* volatile state = abi::__cxa_get_globals();
  static_cast<void>(state);
}

template <typename Value>
py::array_t<Value> Array(std::size_t size) {
  return py::array_t<Value>(static_cast<py::ssize_t>(size));
}

// Every pair status, named, in the order of its codes.
constexpr std::pair<const char*, fenwold::PairStatus> kPairStatuses[] = {
    {"Ok", fenwold::PairStatus::Ok},
    {"OneEmptyCell", fenwold::PairStatus::OneEmptyCell},
    {"TwoEmptyCells", fenwold::PairStatus::TwoEmptyCells},
    {"Corrected", fenwold::PairStatus::Corrected},
    {"ZeroMarginal", fenwold::PairStatus::ZeroMarginal},
    {"NoConvergence", fenwold::PairStatus::NoConvergence},
    {"Limit", fenwold::PairStatus::Limit}};

constexpr bool InCodeOrder() {
  for (std::size_t code = 0; code < std::size(kPairStatuses); ++code) {
    if (static_cast<std::size_t>(kPairStatuses[code].second) != code) {
      return false;
    }
  }
  return true;
}
static_assert(InCodeOrder(), "the pair statuses in the order of their codes");

// The library's text of each pair status, by its code (a result's status
// codes index it).
py::list StatusTextsByCode() {
  py::list texts;
  for (const auto& [name, status] : kPairStatuses) {
    texts.append(py::str(fenwold::PairStatusText(status)));
  }
  return texts;
}

// The library's hook for Python's signals, called without the GIL: false
// (stop) once a handler has raised, which `interrupted` remembers (the
// exception stays set for the caller to pass on).
fenwold::PollHook SignalHook(bool& interrupted) {
  return [&interrupted](std::uint64_t /*done*/, std::uint64_t /*total*/) {
    if (!interrupted) {
      const py::gil_scoped_acquire acquire;
      interrupted = PyErr_CheckSignals() != 0;
    }
    return !interrupted;
  };
}

// How the matrix is to be smoothed: `method` "" (not), "nearest" or
// "eigen"; `option` how Python names the argument ("smooth=True").
struct Smoothing {
  bool on = false;
  fenwold::SmoothingMethod method = fenwold::SmoothingMethod::Nearest;
  std::string option;
};

Smoothing SmoothingOf(const std::string& method, const std::string& option) {
  if (!method.empty() && method != "nearest" && method != "eigen") {
    throw py::value_error("smooth must be '', 'nearest' or 'eigen'");
  }
  Smoothing smoothing;
  smoothing.on = !method.empty();
  smoothing.method = method == "eigen" ? fenwold::SmoothingMethod::Eigen
                                       : fenwold::SmoothingMethod::Nearest;
  smoothing.option = option;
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
  // fails the call; otherwise it is NaN with a warning.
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
    checking.definiteHint = correct > 0 ? "see smooth=True" : "see smooth=True and correct";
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

// The fields of what follows the estimates.
void AddFollowing(py::dict& out, const FollowingEstimates& following) {
  py::list messages;
  for (const fenwold::Message& message : following.messages) {
    messages.append(py::make_tuple(message.kind == fenwold::MessageKind::Error, message.text));
  }
  out["messages"] = messages;
  auto coefficient = Array<double>(following.coefficient.size());
  std::copy(following.coefficient.begin(), following.coefficient.end(), coefficient.mutable_data());
  out["coefficient"] = coefficient;
  out["smoothed"] = following.smoothed;
}

// The computation, without the GIL: `compute` gives the library's status;
// then what follows the estimates, unless it failed.  Raises on a failure
// (the pending exception on an interrupt).
// (`acov`: ComputeAcov's, whose InvalidValue is a fault of the complete
// cases, for the caller to name.)
template <typename Compute, typename Pairs>
void Run(const Compute& compute, const Pairs& result, const std::vector<std::string>& names,
         double correct, const Smoothing& smoothing, const fenwold::PollHook& poll,
         const bool& interrupted, FollowingEstimates& following, fenwold::Status& status,
         const char* invalidOption, bool acov) {
  {
    const py::gil_scoped_release release;
    try {
      status = compute();
      if (status == fenwold::Status::Ok) {
        status = FollowEstimates(result, names, correct, smoothing, poll, acov, following);
      }
    } catch (const std::bad_alloc&) {
      status = fenwold::Status::OutOfMemory;
    }
  }
  if (interrupted) {
    throw py::error_already_set();
  }
  if (status != fenwold::Status::Ok && status != fenwold::Status::TooManyCategories &&
      !(acov && status == fenwold::Status::InvalidValue)) {
    Raise(status, invalidOption, acov);
  }
}

// Whether NACOV is asked for: "" (no), "matrix" or "diagonal".
enum class AcovKind : std::uint8_t { None, Matrix, Diagonal };

AcovKind AcovKindOf(const std::string& name) {
  if (name.empty()) {
    return AcovKind::None;
  }
  if (name == "matrix") {
    return AcovKind::Matrix;
  }
  if (name == "diagonal") {
    return AcovKind::Diagonal;
  }
  throw py::value_error("acov must be '', 'matrix' or 'diagonal'");
}

// The pairs of `scores` (cases x items, kMissingOrdinal missing) with the
// items' thresholds: ComputePolychoricPairs's, or with `kind`
// ComputeAcov's over the complete cases (its statistics and NACOV in
// `acov`, its pairs moved to `pairs`).
fenwold::Status ItemThresholdPairs(const std::int32_t* scores, std::size_t cases, std::size_t items,
                                   const fenwold::PolychoricOptions& options, AcovKind kind,
                                   fenwold::PolychoricPairs& pairs, fenwold::AcovResult& acov,
                                   std::size_t& badItem) {
  if (kind == AcovKind::None) {
    return fenwold::ComputePolychoricPairs(scores, cases, items, kMissingOrdinal, options, pairs,
                                           &badItem);
  }
  const fenwold::Status status = fenwold::ComputeAcov(
      scores, cases, items, kMissingOrdinal, options, kind == AcovKind::Diagonal, acov, &badItem);
  pairs = std::move(acov.pairs);
  return status;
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

// A table of scores' cases and items; `names` must name every item.
std::pair<std::size_t, std::size_t> ShapeOf(const py::array& scores,
                                            const std::vector<std::string>& names) {
  if (scores.ndim() != 2) {
    throw py::value_error("scores must be two-dimensional");
  }
  const auto items = static_cast<std::size_t>(scores.shape(1));
  if (names.size() != items) {
    throw py::value_error("names must name every item");
  }
  return {static_cast<std::size_t>(scores.shape(0)), items};
}

// An array of `count` values, value(k) each.
template <typename Value, typename Of>
py::array_t<Value> ArrayOf(std::size_t count, const Of& value) {
  auto out = Array<Value>(count);
  auto view = out.template mutable_unchecked<1>();
  for (std::size_t k = 0; k < count; ++k) {
    view(static_cast<py::ssize_t>(k)) = static_cast<Value>(value(k));
  }
  return out;
}

// The fields of every pair: n (int64, as numpy's default integers: the
// differences and products of counts must not wrap), r, se and the status
// codes with their texts.
void AddEstimates(py::dict& out, const std::vector<fenwold::PairEstimate>& e) {
  const std::size_t total = e.size();
  out["n"] = ArrayOf<std::int64_t>(total, [&](std::size_t p) { return e[p].n; });
  out["r"] = ArrayOf<double>(total, [&](std::size_t p) { return e[p].r; });
  out["se"] = ArrayOf<double>(total, [&](std::size_t p) { return e[p].se; });
  out["status"] = ArrayOf<std::uint8_t>(total, [&](std::size_t p) { return e[p].status; });
  out["status_texts"] = StatusTextsByCode();
}

// The fields of ComputeAcov's result beyond its pairs (see the file's
// opening); NACOV's vector is moved into the array's owner.
void AddAcov(py::dict& out, fenwold::AcovResult& acov, AcovKind kind) {
  const std::vector<fenwold::AcovStatistic>& statistic = acov.statistic;
  const std::size_t q = statistic.size();
  out["acov_cases"] = acov.cases;
  out["left_out"] = acov.leftOut;
  out["statistic_item"] = ArrayOf<std::int64_t>(q,
                                                [&](std::size_t s) { return statistic[s].item; });
  out["statistic_other"] = ArrayOf<std::int64_t>(q,
                                                 [&](std::size_t s) { return statistic[s].other; });
  out["statistic_correlation"] = ArrayOf<bool>(
      q, [&](std::size_t s) { return statistic[s].correlation; });
  out["statistic_estimate"] = ArrayOf<double>(q, [&](std::size_t s) { return acov.estimate[s]; });
  auto owned = std::make_unique<std::vector<double>>(std::move(acov.nacov));
  double* const values = owned->data();
  const py::capsule owner(owned.get(),
                          [](void* vector) { delete static_cast<std::vector<double>*>(vector); });
  static_cast<void>(owned.release());
  const auto size = static_cast<py::ssize_t>(q);
  out["nacov"] = kind == AcovKind::Diagonal ? py::array_t<double>({size}, values, owner)
                                            : py::array_t<double>({size, size}, values, owner);
}

// {"bad_item", "complete"}: a fault of the complete cases (see the file's
// opening).
py::dict CompleteCasesFault(std::size_t badItem) {
  py::dict out;
  out["bad_item"] = badItem;
  out["complete"] = true;
  return out;
}

py::dict Pairs(const py::array_t<std::uint8_t, py::array::c_style>& scores, bool exact,
               double correct, unsigned threads, const std::vector<std::string>& names,
               const std::string& smooth, const std::string& smoothOption,
               const std::string& thresholds, const std::string& acovName) {
  const auto [cases, items] = ShapeOf(scores, names);
  const Smoothing smoothing = SmoothingOf(smooth, smoothOption);
  if (thresholds != "pair" && thresholds != "item") {
    throw py::value_error("thresholds must be 'pair' or 'item'");
  }
  const bool itemThresholds = thresholds == "item";
  const AcovKind acovKind = AcovKindOf(acovName);
  fenwold::EstimateOptions options;
  options.method = exact ? fenwold::Method::Exact : fenwold::Method::Dialogue;
  options.correct = correct;
  options.threads = threads;
  bool interrupted = false;
  options.poll = SignalHook(interrupted);

  TakeExceptionState();
  fenwold::TetrachoricPairs result;
  fenwold::AcovResult acov;
  FollowingEstimates following;
  fenwold::Status status = fenwold::Status::Ok;
  std::size_t badItem = 0;
  const std::uint8_t* data = scores.data();
  Run(
      [&, cases = cases, items = items]() {
        if (!itemThresholds) {
          return fenwold::ComputeTetrachoricPairs(data, cases, items, kMissingScore, options,
                                                  result);
        }
        // Region: the items' thresholds, through the ordinal calls (0/1
        // items their two-category case), on scores of 0, 1 and missing.
        std::vector<std::int32_t> ordinalScores(cases * items);
        std::transform(
            data, data + ordinalScores.size(), ordinalScores.begin(), [](std::uint8_t score) {
              return score == kMissingScore ? kMissingOrdinal : static_cast<std::int32_t>(score);
            });
        fenwold::PolychoricOptions ordinal;
        ordinal.thresholds = fenwold::ThresholdsFrom::Item;
        ordinal.correct = options.correct;
        ordinal.threads = options.threads;
        ordinal.poll = options.poll;
        fenwold::PolychoricPairs pairs;
        const fenwold::Status computed = ItemThresholdPairs(
            ordinalScores.data(), cases, items, ordinal, acovKind, pairs, acov, badItem);
        if (computed == fenwold::Status::Ok) {
          result = FourfoldPairs(pairs);
        }
        return computed;
      },
      result, names, correct, smoothing, options.poll, interrupted, following, status,
      kTetrachoricCorrection, acovKind != AcovKind::None);
  if (status == fenwold::Status::InvalidValue) {
    return CompleteCasesFault(badItem);
  }

  const std::size_t total = result.table.size();
  const std::vector<fenwold::FourfoldTable>& t = result.table;
  const std::vector<fenwold::PairEstimate>& e = result.estimate;
  const std::vector<fenwold::ItemCounts>& item = result.item;
  py::dict out;
  AddEstimates(out, e);
  out["n00"] = ArrayOf<std::int64_t>(total, [&](std::size_t p) { return t[p].n00; });
  out["n01"] = ArrayOf<std::int64_t>(total, [&](std::size_t p) { return t[p].n01; });
  out["n10"] = ArrayOf<std::int64_t>(total, [&](std::size_t p) { return t[p].n10; });
  out["n11"] = ArrayOf<std::int64_t>(total, [&](std::size_t p) { return t[p].n11; });
  out["threshold1"] = ArrayOf<double>(total, [&](std::size_t p) { return e[p].threshold1; });
  out["threshold2"] = ArrayOf<double>(total, [&](std::size_t p) { return e[p].threshold2; });
  out["scored"] = ArrayOf<std::int64_t>(items, [&](std::size_t k) { return item[k].scored; });
  out["ones"] = ArrayOf<std::int64_t>(items, [&](std::size_t k) { return item[k].ones; });
  AddFollowing(out, following);
  if (acovKind != AcovKind::None) {
    AddAcov(out, acov, acovKind);
  }
  return out;
}

// Appends a count or a number in the shortest form that reads back to the
// same double (std::to_chars, as the command line writes them).
template <typename Number>
void Append(std::string& text, Number value) {
  char digits[32];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, end.ptr);
}

// Pair p's table as the command line's pairs format writes it: its counts
// row by row, a blank between cells and '/' between rows ("12 3 0/4 5 6"),
// of every category of the items (`all`) or of those the pair's cases have
// (a row or column of zeros left out); "NA" for none.  `rows` and
// `columns` get the size shown.
std::string TableText(const fenwold::PolychoricPairs& pairs, std::size_t p, std::size_t i,
                      std::size_t j, bool all, std::int64_t& rows, std::int64_t& columns) {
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
  rows = std::count(row, row + height, true);
  columns = std::count(column, column + width, true);
  if (rows == 0 || columns == 0) {
    return "NA";
  }
  std::string text;
  for (std::size_t r = 0; r < height; ++r) {
    if (!row[r]) {
      continue;
    }
    if (!text.empty()) {
      text += '/';
    }
    bool first = true;
    for (std::size_t c = 0; c < width; ++c) {
      if (column[c]) {
        if (!first) {
          text += ' ';
        }
        first = false;
        Append(text, cells[r * width + c]);
      }
    }
  }
  return text;
}

// `count` thresholds separated by blanks, each in the shortest form; "NA"
// for none.
std::string ThresholdsText(const double* values, std::size_t count) {
  if (count == 0) {
    return "NA";
  }
  std::string text;
  for (std::size_t k = 0; k < count; ++k) {
    if (k != 0) {
      text += ' ';
    }
    Append(text, values[k]);
  }
  return text;
}

fenwold::ThresholdsFrom ThresholdsOf(const std::string& name) {
  if (name == "pair") {
    return fenwold::ThresholdsFrom::Pair;
  }
  if (name == "item") {
    return fenwold::ThresholdsFrom::Item;
  }
  if (name == "joint") {
    return fenwold::ThresholdsFrom::Joint;
  }
  throw py::value_error("thresholds must be 'pair', 'item' or 'joint'");
}

py::dict Polychoric(const py::array_t<std::int32_t, py::array::c_style>& scores, double correct,
                    const std::string& thresholds, unsigned threads,
                    const std::vector<std::string>& names, const std::string& smooth,
                    const std::string& smoothOption, const std::string& acovName) {
  const auto [cases, items] = ShapeOf(scores, names);
  const Smoothing smoothing = SmoothingOf(smooth, smoothOption);
  fenwold::PolychoricOptions options;
  options.thresholds = ThresholdsOf(thresholds);
  const AcovKind acovKind = AcovKindOf(acovName);
  if (acovKind != AcovKind::None && options.thresholds != fenwold::ThresholdsFrom::Item) {
    throw py::value_error("acov needs thresholds='item'");
  }
  options.correct = correct;
  options.threads = threads;
  bool interrupted = false;
  options.poll = SignalHook(interrupted);

  TakeExceptionState();
  fenwold::PolychoricPairs result;
  fenwold::AcovResult acov;
  FollowingEstimates following;
  fenwold::Status status = fenwold::Status::Ok;
  std::size_t badItem = 0;
  const std::int32_t* data = scores.data();
  Run(
      [&, cases = cases, items = items]() {
        return acovKind == AcovKind::None
                   ? fenwold::ComputePolychoricPairs(data, cases, items, kMissingOrdinal, options,
                                                     result, &badItem)
                   : ItemThresholdPairs(data, cases, items, options, acovKind, result, acov,
                                        badItem);
      },
      result, names, correct, smoothing, options.poll, interrupted, following, status,
      kPolychoricCorrection, acovKind != AcovKind::None);
  py::dict out;
  if (status == fenwold::Status::TooManyCategories) {
    out["bad_item"] = badItem;
    out["most"] = fenwold::kMostOrdinalCategories;
    return out;
  }
  if (status == fenwold::Status::InvalidValue) {
    return CompleteCasesFault(badItem);
  }

  const std::size_t total = result.estimate.size();
  const bool itemsCategories = options.thresholds == fenwold::ThresholdsFrom::Item;
  AddEstimates(out, result.estimate);
  auto rows = Array<std::int64_t>(total);
  auto columns = Array<std::int64_t>(total);
  py::list tables;
  py::list thresholds1;
  py::list thresholds2;
  auto rowsView = rows.mutable_unchecked<1>();
  auto columnsView = columns.mutable_unchecked<1>();
  std::size_t p = 0;
  for (std::size_t i = 0; i < items; ++i) {
    for (std::size_t j = i + 1; j < items; ++j, ++p) {
      const auto k = static_cast<py::ssize_t>(p);
      tables.append(
          py::str(TableText(result, p, i, j, itemsCategories, rowsView(k), columnsView(k))));
      const double* values = result.thresholds.data() + result.thresholdStart[p];
      const std::size_t first = result.rows[p] > 0 ? result.rows[p] - 1U : 0U;
      const std::size_t second = result.columns[p] > 0 ? result.columns[p] - 1U : 0U;
      thresholds1.append(py::str(ThresholdsText(values, first)));
      thresholds2.append(py::str(ThresholdsText(values + first, second)));
    }
  }
  out["rows"] = rows;
  out["columns"] = columns;
  out["table"] = tables;
  out["thresholds1"] = thresholds1;
  out["thresholds2"] = thresholds2;
  py::list categories;
  py::list counts;
  py::list tau;
  for (const fenwold::OrdinalItem& item : result.item) {
    const auto many = [](const auto& values) {
      return [&values](std::size_t c) { return values[c]; };
    };
    categories.append(ArrayOf<std::int64_t>(item.categories.size(), many(item.categories)));
    counts.append(ArrayOf<std::int64_t>(item.counts.size(), many(item.counts)));
    tau.append(ArrayOf<double>(item.thresholds.size(), many(item.thresholds)));
  }
  out["categories"] = categories;
  out["counts"] = counts;
  out["tau"] = tau;
  out["scored"] = ArrayOf<std::int64_t>(items,
                                        [&](std::size_t k) { return result.item[k].scored; });
  AddFollowing(out, following);
  if (acovKind != AcovKind::None) {
    AddAcov(out, acov, acovKind);
  }
  return out;
}

using Matrix = py::array_t<double, py::array::c_style | py::array::forcecast>;

std::size_t SquareSize(const Matrix& matrix) {
  if (matrix.ndim() != 2 || matrix.shape(0) != matrix.shape(1)) {
    throw py::value_error("the matrix must be square");
  }
  return static_cast<std::size_t>(matrix.shape(0));
}

py::tuple Definiteness(const Matrix& matrix) {
  const std::size_t items = SquareSize(matrix);
  fenwold::DefinitenessReport report;
  bool interrupted = false;
  fenwold::Status status = fenwold::Status::Ok;
  {
    const fenwold::PollHook hook = SignalHook(interrupted);
    const py::gil_scoped_release release;
    status = fenwold::CheckDefiniteness(matrix.data(), items, report, hook);
  }
  if (interrupted) {
    throw py::error_already_set();
  }
  if (status != fenwold::Status::Ok) {
    Raise(status);
  }
  return py::make_tuple(report.positiveDefinite, report.smallestEigenvalue,
                        report.negativeEigenvalues);
}

py::tuple Smooth(const Matrix& matrix, const std::string& method) {
  const std::size_t items = SquareSize(matrix);
  if (method != "nearest" && method != "eigen") {
    throw py::value_error("method must be 'nearest' or 'eigen'");
  }
  Matrix smoothed({matrix.shape(0), matrix.shape(1)});
  fenwold::SmoothingReport report;
  fenwold::SmoothingOptions options;
  options.method = method == "eigen" ? fenwold::SmoothingMethod::Eigen
                                     : fenwold::SmoothingMethod::Nearest;
  bool interrupted = false;
  options.poll = SignalHook(interrupted);
  fenwold::Status status = fenwold::Status::Ok;
  {
    const double* in = matrix.data();
    double* out = smoothed.mutable_data();
    const py::gil_scoped_release release;
    status = fenwold::SmoothCorrelationMatrix(in, items, out, report, options);
  }
  if (interrupted) {
    throw py::error_already_set();
  }
  if (status != fenwold::Status::Ok && status != fenwold::Status::NotConverged) {
    Raise(status);
  }
  return py::make_tuple(smoothed, report.changed, report.largestChange, report.row, report.column,
                        status == fenwold::Status::Ok, report.iterations, report.raisedEigenvalues);
}

py::dict Texts() {
  using fenwold::Status;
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
  py::dict pairTexts;
  for (const auto& [name, status] : kPairStatuses) {
    pairTexts[name] = fenwold::PairStatusText(status);
  }
  py::dict statusTexts;
  for (const auto& [name, status] : statuses) {
    statusTexts[name] = fenwold::StatusText(status);
  }
  py::dict out;
  out["pair_status"] = pairTexts;
  out["status"] = statusTexts;
  out["most_categories"] = fenwold::kMostOrdinalCategories;
  return out;
}

}  // namespace

PYBIND11_MODULE(_core, module) {
  TakeExceptionState();
  module.doc() = "The compiled part of fenwold: the library's per-pair calls.";
  module.attr("MISSING") = kMissingScore;
  module.attr("ORDINAL_MISSING") = kMissingOrdinal;
  module.def("pairs", &Pairs, py::arg("scores"), py::arg("exact"), py::arg("correct"),
             py::arg("threads"), py::arg("names"), py::arg("smooth") = "",
             py::arg("smooth_option") = "smooth=True", py::arg("thresholds") = "pair",
             py::arg("acov") = "");
  module.def("polychoric", &Polychoric, py::arg("scores"), py::arg("correct"),
             py::arg("thresholds"), py::arg("threads"), py::arg("names"), py::arg("smooth") = "",
             py::arg("smooth_option") = "smooth=True", py::arg("acov") = "");
  module.def("definiteness", &Definiteness, py::arg("matrix"));
  module.def("smooth", &Smooth, py::arg("matrix"), py::arg("method") = "nearest");
  module.def("texts", &Texts);
}
