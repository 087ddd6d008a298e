// SPDX-License-Identifier: MIT
// Fuzz target for the installed library's calls (include/fenwold/): each
// input picks one call and its arguments, and what comes back is checked
// against what the call's header promises.
//
// Why: R, Python and programs of their own call the library with arguments
// the command line never makes: no cases or no items, one item, scores
// other than 0 and 1, a missing marker equal to a score, options at and
// past their bounds, a cancel flag already set, a poll hook that says stop,
// matrices with NaN or not quite symmetric, sizes past every limit.  Each
// of those must come back as its documented status, never as a crash, a
// read out of bounds or a result that breaks the contract.
//
// Input: byte 0 chooses the call (below); the next bytes give its sizes
// and options, and the bytes after those are the scores, counts or
// elements.  A table larger than those bytes reads them again from their
// start, each round rotated by one bit more, so that a short input still
// makes a table of a few hundred cases.  Tables stay small (at most 320
// cases, 9 items; now and then 24 to 30 items of 20 cases, or 4097 to 4351
// cases of one or two items, so that the engine's second thread has work):
// an execution takes well under 10 ms.
//
// Options: corrections 0, kSmallestCorrection, 1 and values between, and
// past the bounds (just below kSmallestCorrection, just above 1, 2, -0.5,
// -0, NaN, infinity, 1e-300); threads 0 to 3; both methods and every
// ThresholdsFrom; a cancel flag set before the call; a poll hook that
// answers true, or false from its first, second or third call on.
//
// Checked for every call: no sanitizer finding, and the status its
// arguments call for, among those its header documents:
//   0 EstimateTable: InvalidOption (estimate all NaN, ZeroMarginal) exactly
//     for a bad correction or a correction with Method::Dialogue; n the
//     table's total; the status the table calls for (zero marginal,
//     corrected, two empty cells, one empty cell, with their +-1), r in
//     [-1, 1] or NaN for a pair with no coefficient, se >= 0 or NaN (NaN at
//     the limits); the exact method's thresholds the normal quantiles of
//     the items' proportions of 0 and the transposed table the same r and
//     se bit for bit; Method::Dialogue Tetra's coefficient and fault code.
//   1 ComputeTetrachoricPairs: InvalidOption, InvalidValue at the first
//     offending score (badIndex), Cancelled exactly when a stop was asked
//     for; on Ok the sizes (pairs = items (items - 1) / 2), every item's
//     counts and every pair's table counted again here, every estimate
//     EstimateTable's of its table bit for bit, the same bytes at 1 and 3
//     threads; on a fault the result empty.  Then CorrelationMatrix (the
//     estimates' r, unit diagonal, symmetric; empty for pairs not whole),
//     ReportPairs (InvalidValue for names that do not match; fails and the
//     errors exactly for pairs without a coefficient and no NA; no warning
//     when quiet; also on a result altered at random, where it must not
//     crash) and CheckMatrix on the coefficients (call 7's checks).
//   2 ComputeTetrachoricMatrix: the lower triangle with its diagonal, each
//     table counted again here, turned round as documented, with Tetra's
//     coefficient and fault code; the same at 1 and 3 threads.
//   3 ComputePolychoricPairs: InvalidOption, TooManyCategories for the
//     first item of more than 16 values (badItem), Cancelled as above; on
//     Ok every item's categories, counts and K - 1 increasing thresholds
//     (the normal quantiles of the cumulative proportions), every pair's
//     R x C table counted again here, every estimate
//     EstimatePolychoricTable's of its table bit for bit, the table as
//     estimated within the items' categories, the same at 1 and 3 threads;
//     items of at most two values (recoded to 0/1) give
//     ComputeTetrachoricPairs' estimates bit for bit with the pair's
//     thresholds.  Then CorrelationMatrix, ReportPairs and CheckMatrix.
//   4 EstimatePolychoricTable: InvalidOption for rows or columns outside 2
//     to 16, no counts, no item thresholds for ThresholdsFrom::Item or
//     ones not finite, increasing and within +-12, or a bad correction
//     (the estimate reset); on Ok n, r, se, the thresholds
//     (increasing; the items' own with ThresholdsFrom::Item), the
//     transposed table the same r and se bit for bit, a row of zeros more
//     nothing changed (pair's and joint thresholds), a 2 x 2 table
//     EstimateTable's estimate with the pair's thresholds.
//   5 CheckDefiniteness: InvalidValue for a NaN, an infinity or a matrix not
//     exactly symmetric; the empty matrix positive definite with smallest
//     eigenvalue +infinity; otherwise the verdict, the count of negative
//     eigenvalues and the smallest eigenvalue against the eigenvalues of
//     the Jacobi method computed here, outside the rounding band tau.
//   6 SmoothCorrelationMatrix (both methods, in place or not): InvalidOption
//     exactly for an option out of its range; on Ok an exactly symmetric
//     matrix of finite elements in [-1, 1] with a unit diagonal, for
//     Nearest one whose smallest eigenvalue (CheckDefiniteness) is at least
//     the minimum; a matrix that already qualifies returned bit for bit; the
//     report's largest change where it is; for Nearest the input's diagonal
//     changing nothing; on a fault `smoothed` untouched.
//   7 CheckMatrix: InvalidValue for coefficients that do not match the
//     names; the definiteness warning exactly when CheckDefiniteness finds
//     a negative eigenvalue; the smoothed coefficients those of
//     SmoothCorrelationMatrix bit for bit; the error for a pair without a
//     coefficient; quiet leaving out every warning; on a fault the check
//     reset and the coefficients untouched.
//   8 ComputeAcov (full and diagonal): InvalidOption without
//     ThresholdsFrom::Item, InvalidValue for no complete case or an item of
//     one category among them; on Ok the cases and the cases left out, q =
//     AcovStatistics of the items' categories, the statistics in their
//     order with their values, NACOV q x q symmetric and positive
//     semidefinite (or its q diagonal, the full matrix's within 1e-9), NaN
//     for a correlation at +-1, the same at 1 and 3 threads.
//   9 AcovStatistics and AcovBytes: the count in 128-bit arithmetic; the
//     bytes at least NACOV's own, UINT64_MAX past 64 bits, never less for
//     more statistics, items or threads.
//  10 PairIndex and PairTotal: every pair's index one more than the one
//     before it, the last PairTotal - 1, PairTotal n (n - 1) / 2.
//  11 StatusText and PairStatusText: the documented texts, and a text for a
//     value no enumerator has.
//  12 The sizes past the limits: more than 2^32 - 1 cases, items no matrix
//     can index, cases times items past size_t, with a small buffer (under
//     AddressSanitizer) or none: TooManyCases or TooManyItems before any
//     score is read, for every call of a table of scores, and for the
//     matrix calls past their items.
// Every call with a poll hook: the hook runs on the calling thread, with
// done <= total once total is known.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fenwold/acov.hpp"
#include "fenwold/matrix.hpp"
#include "fenwold/normal.hpp"
#include "fenwold/polychoric.hpp"
#include "fenwold/report.hpp"
#include "fenwold/tetra.hpp"
#include "fenwold/tetrachoric.hpp"
#include "smoothing/poll.hpp"

namespace {

using fenwold::AcovResult;
using fenwold::CheckDefiniteness;
using fenwold::DefinitenessReport;
using fenwold::EstimateOptions;
using fenwold::FourfoldTable;
using fenwold::MatrixCheck;
using fenwold::MatrixCheckOptions;
using fenwold::MatrixStatus;
using fenwold::MessageKind;
using fenwold::Method;
using fenwold::OrdinalItem;
using fenwold::PairEstimate;
using fenwold::PairIndex;
using fenwold::PairReport;
using fenwold::PairStatus;
using fenwold::PairTotal;
using fenwold::PollHook;
using fenwold::PolychoricOptions;
using fenwold::PolychoricPairs;
using fenwold::ReportOptions;
using fenwold::SmoothingMethod;
using fenwold::SmoothingOptions;
using fenwold::SmoothingReport;
using fenwold::Status;
using fenwold::TableEstimate;
using fenwold::TetrachoricMatrix;
using fenwold::TetrachoricPairs;
using fenwold::ThresholdsFrom;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr std::uint64_t kMostCases = 0xFFFFFFFFu;

// What is being checked, for the message of a failure.
std::string context;

[[noreturn]] void Fail(const char* what) {
  static_cast<void>(std::fprintf(stderr, "library_calls_fuzzer: %s\n%s\n", what, context.c_str()));
  std::abort();
}

void Require(bool holds, const char* what) {
  if (!holds) {
    Fail(what);
  }
}

void Note(const std::string& what) {
  context += what;
  context += '\n';
}

bool SameBits(double a, double b) {
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

bool SameEstimate(const PairEstimate& a, const PairEstimate& b) {
  return SameBits(a.r, b.r) && SameBits(a.se, b.se) && SameBits(a.threshold1, b.threshold1) &&
         SameBits(a.threshold2, b.threshold2) && a.n == b.n && a.status == b.status;
}

bool SameDoubles(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameBits);
}

bool SameEstimates(const std::vector<PairEstimate>& a, const std::vector<PairEstimate>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameEstimate);
}

// ---------------------------------------------------------------------------
// The input.

// The bytes after the sizes and options, read round and round.
class Source {
 public:
  Source(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t At(std::size_t k) const {
    if (size_ == 0) {
      return 0;
    }
    const unsigned byte = data_[k % size_];
    const unsigned turn = (k / size_) % 8;
    return static_cast<std::uint8_t>(((byte << turn) | (byte >> (8 - turn))) & 0xFFu);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  unsigned Below(unsigned n) { return Byte() % n; }
  bool Bit() { return (Byte() & 1u) != 0; }
  std::uint32_t Word() {
    std::uint32_t value = 0;
    for (int k = 0; k < 4; ++k) {
      value |= static_cast<std::uint32_t>(Byte()) << (8 * k);
    }
    return value;
  }
  double Real() {
    std::uint64_t bits = 0;
    for (int k = 0; k < 8; ++k) {
      bits |= static_cast<std::uint64_t>(Byte()) << (8 * k);
    }
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  template <typename T, std::size_t N>
  T Pick(const std::array<T, N>& choices) {
    return choices[Below(static_cast<unsigned>(N))];
  }
  // What is left, as the source of a table's values.
  Source Rest() const { return {data_ + at_, size_ - at_}; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

std::size_t Cases(Reader& in) {
  const unsigned b = in.Byte();
  return b < 200 ? b % 50 : 50 + (b - 200) * 5;
}

// The size of a table of scores: mostly up to `most` items and 320 cases;
// now and then, so that the engine's second thread has work (it starts past
// 256 pairs to estimate, and for ordinal scores past 4096 cases to count),
// 24 to 30 items of at most 20 cases (`wide`), or 4097 to 4351 cases of
// one or two items.
struct Shape {
  std::size_t cases;
  std::size_t items;
  bool wide;
};

Shape ReadShape(Reader& in, unsigned most) {
  const unsigned c = in.Byte();
  const unsigned i = in.Byte();
  const std::size_t cases = c < 200 ? c % 50 : 50 + (c - 200) * 5;
  if (i >= 248) {
    return {std::min<std::size_t>(cases, 20), 24 + (i - 248) % 7, true};
  }
  if (c == 255) {
    return {4097 + i, 1 + i % 2, false};
  }
  return {std::min<std::size_t>(cases, 320), i % (most + 1), false};
}

bool ValidCorrection(double correct) {
  return correct == 0 || (correct >= fenwold::kSmallestCorrection && correct <= 1);
}

double Correction(Reader& in) {
  // Mostly none or valid ones; then the bounds and past them.
  const std::array<double, 20> choices = {0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0.5,
                                          0.5,
                                          0.1,
                                          1e-4,
                                          fenwold::kSmallestCorrection,
                                          1,
                                          std::nextafter(fenwold::kSmallestCorrection, 0.0),
                                          std::nextafter(1.0, 2.0),
                                          2,
                                          -0.5,
                                          -0.0,
                                          kNaN,
                                          kInfinity,
                                          1e-300};
  return in.Pick(choices);
}

std::string Text(double value) {
  char text[40];
  static_cast<void>(std::snprintf(text, sizeof text, "%.17g", value));
  return text;
}

// ---------------------------------------------------------------------------
// Stopping a call: the cancel flag and the poll hook, with what the hook
// saw.

struct Stops {
  std::atomic<bool> cancel{false};
  bool cancelSet = false;
  bool hooked = false;
  unsigned refuseFrom = 0;  // the hook answers false from this call on (0: never)
  std::thread::id caller = std::this_thread::get_id();
  unsigned calls = 0;
  bool refused = false;
  bool wrongThread = false;
  bool pastTotal = false;

  // `flag`: whether the call takes a cancel flag (the matrix calls take
  // only a hook).
  void Read(Reader& in, bool flag = true) {
    const unsigned b = in.Byte();
    switch (b % 8) {
      case 4:
        hooked = true;
        break;
      case 5:
        hooked = true;
        refuseFrom = 1 + (b / 8) % 3;
        break;
      case 6:
        cancelSet = flag;
        break;
      case 7:
        cancelSet = flag;
        hooked = true;
        refuseFrom = 1;
        break;
      default:
        break;
    }
    cancel.store(cancelSet);
  }

  // The hook to pass (empty when there is none).
  PollHook Hook(bool checkTotal = true) {
    if (!hooked) {
      return {};
    }
    return [this, checkTotal](std::uint64_t done, std::uint64_t total) {
      ++calls;
      wrongThread = wrongThread || std::this_thread::get_id() != caller;
      pastTotal = pastTotal || (checkTotal && total > 0 && done > total);
      if (refuseFrom > 0 && calls >= refuseFrom) {
        refused = true;
        return false;
      }
      return true;
    };
  }

  const std::atomic<bool>* Flag() const { return cancelSet ? &cancel : nullptr; }

  // Cancelled exactly when a stop was asked for (the flag set, or the hook
  // having said false); another fault may come first.
  void Check(Status status) const {
    Require(!wrongThread, "the poll hook ran on another thread than the caller's");
    Require(!pastTotal, "the poll hook was given done > total");
    const bool asked = cancelSet || refused;
    if (status == Status::Cancelled) {
      Require(asked, "Cancelled with no stop asked for");
    }
    if (asked) {
      Require(status != Status::Ok, "a stop was asked for and the call still returned Ok");
    }
  }

  std::string Describe() const {
    return "stops: cancel " + std::to_string(static_cast<int>(cancelSet)) + ", hook " +
           std::to_string(static_cast<int>(hooked)) + " refusing from call " +
           std::to_string(refuseFrom) + "; hook called " + std::to_string(calls) +
           " times, refused " + std::to_string(static_cast<int>(refused));
  }
};

bool Stoppable(const Stops& stops) { return stops.cancelSet || stops.refuseFrom > 0; }

// The status a call of a table of scores must give: InvalidOption for bad
// options; else `fault` where the scores have one (and then, when the call
// was asked where, `*reportedAt` is `at`); else Ok; Cancelled in place of
// either of the last two where a stop was asked for.
void CheckScoresStatus(Status status, const Stops& stops, bool validOptions, bool faulty,
                       Status fault, const std::size_t* reportedAt, std::size_t at) {
  if (!validOptions) {
    Require(status == Status::InvalidOption, "a bad correction must be InvalidOption");
    return;
  }
  const Status expected = faulty ? fault : Status::Ok;
  Require(status == expected || (status == Status::Cancelled && Stoppable(stops)),
          faulty ? "scores with a fault (a value not 0, 1 or missing; an item of more than 16 "
                   "values) must give its status"
                 : "a call of valid scores failed");
  if (faulty && status == fault && reportedAt != nullptr) {
    Require(*reportedAt == at, "the fault is not reported at the first offending score or item");
  }
}

// ---------------------------------------------------------------------------
// Shared checks of one estimate.

bool HasNoCoefficient(PairStatus status) {
  return status == PairStatus::ZeroMarginal || status == PairStatus::NoConvergence;
}

bool AtLimit(PairStatus status) {
  return status == PairStatus::OneEmptyCell || status == PairStatus::TwoEmptyCells ||
         status == PairStatus::Limit;
}

// What every estimate promises: a status of the enumeration; r in [-1, 1],
// or NaN exactly where there is no coefficient; +-1 with no se at a limit;
// se >= 0 or NaN.
void CheckEstimate(const PairEstimate& e) {
  Require(e.status <= PairStatus::Limit, "a pair status outside the enumeration");
  if (HasNoCoefficient(e.status)) {
    Require(std::isnan(e.r) && std::isnan(e.se), "a pair with no coefficient has an r or se");
    return;
  }
  Require(e.r >= -1 && e.r <= 1, "r outside [-1, 1] for a pair with a coefficient");
  Require(std::isnan(e.se) || e.se >= 0, "se negative");
  if (AtLimit(e.status)) {
    Require(std::fabs(e.r) == 1 && std::isnan(e.se), "a limit must be +-1 with no se");
  }
}

// Phi^-1(below / total) from the smaller side (a proportion near 1 rounds
// to a double with a relative error far larger than that of 1 - it).
double Quantile(std::uint64_t below, std::uint64_t total) {
  const auto n = static_cast<double>(total);
  return 2 * below <= total ? fenwold::NormalQuantile(static_cast<double>(below) / n)
                            : -fenwold::NormalQuantile(static_cast<double>(total - below) / n);
}

// The status and values a fourfold table calls for, by the rules of the
// exact method and Tetra's codes.
void CheckFourfold(const FourfoldTable& t, const EstimateOptions& options, const PairEstimate& e) {
  CheckEstimate(e);
  const std::uint64_t a = t.n00;
  const std::uint64_t b = t.n01;
  const std::uint64_t c = t.n10;
  const std::uint64_t d = t.n11;
  const std::uint64_t n = a + b + c + d;
  Require(e.n == n, "n is not the table's total");
  const bool firstEmpty = a + b == 0 || c + d == 0;
  const bool secondEmpty = a + c == 0 || b + d == 0;
  Require(std::isnan(e.threshold1) == firstEmpty,
          "threshold1 must be NaN exactly where the first item's marginal is empty");
  Require(std::isnan(e.threshold2) == secondEmpty,
          "threshold2 must be NaN exactly where the second item's marginal is empty");
  if (firstEmpty || secondEmpty) {
    Require(e.status == PairStatus::ZeroMarginal, "an empty marginal must be ZeroMarginal");
    return;
  }
  Require(e.status != PairStatus::ZeroMarginal, "ZeroMarginal with no empty marginal");
  if (options.method == Method::Dialogue) {
    double rtetra = 0;
    std::int16_t faultcode = 0;
    fenwold::Tetra(t.n00, t.n01, t.n10, t.n11, rtetra, faultcode);
    Require(std::isnan(e.se), "Method::Dialogue gives no standard error");
    Require(e.status != PairStatus::Corrected && e.status != PairStatus::Limit,
            "Method::Dialogue corrected a table or gave a larger table's limit");
    if (faultcode == fenwold::kTetraNoConvergence) {
      Require(e.status == PairStatus::NoConvergence, "Tetra's no convergence not NoConvergence");
    } else {
      Require(e.status != PairStatus::NoConvergence, "NoConvergence where Tetra converged");
      Require(SameBits(e.r, rtetra), "Method::Dialogue's r is not Tetra's");
      Require((faultcode == fenwold::kTetraOneEmptyCell) == (e.status == PairStatus::OneEmptyCell),
              "Method::Dialogue's OneEmptyCell is not Tetra's fault code 3");
    }
    return;
  }
  Require(e.status != PairStatus::NoConvergence && e.status != PairStatus::Limit,
          "the exact method gave NoConvergence or a larger table's limit");
  const int empty = (a == 0 ? 1 : 0) + (b == 0 ? 1 : 0) + (c == 0 ? 1 : 0) + (d == 0 ? 1 : 0);
  if (empty > 0 && options.correct > 0) {
    Require(e.status == PairStatus::Corrected, "a corrected table must be Corrected");
    Require(std::isfinite(e.se), "a corrected table must have a standard error");
    return;
  }
  Require(e.status != PairStatus::Corrected, "Corrected without a correction or an empty cell");
  if (empty == 2) {
    Require(e.status == PairStatus::TwoEmptyCells, "an empty diagonal must be TwoEmptyCells");
    Require(e.r == (b == 0 ? 1.0 : -1.0), "two empty cells: +1 off the diagonal, -1 on it");
    return;
  }
  if (empty == 1) {
    Require(e.status == PairStatus::OneEmptyCell, "one empty cell must be OneEmptyCell");
    Require(e.r == (b == 0 || c == 0 ? 1.0 : -1.0), "one empty cell: +1 for n01 or n10");
    return;
  }
  Require(e.status == PairStatus::Ok, "a table of no empty cell must be Ok");
  Require(std::isfinite(e.se), "an interior estimate must have a standard error");
  const auto ad = static_cast<unsigned __int128>(a) * d;
  const auto bc = static_cast<unsigned __int128>(b) * c;
  if (ad == bc) {
    Require(e.r == 0, "n00 n11 = n01 n10 must give exactly 0");
  }
  // k and h: the normal quantiles of each item's proportion of 0.
  const double k = Quantile(a + b, n);
  const double h = Quantile(a + c, n);
  Require(std::fabs(e.threshold1 - k) <= 1e-12 * (1 + std::fabs(k)) &&
              std::fabs(e.threshold2 - h) <= 1e-12 * (1 + std::fabs(h)),
          "the thresholds are not the normal quantiles of the proportions of 0");
}

// ---------------------------------------------------------------------------
// Tables of scores.

// A table of 0/1 scores: mostly 0 and 1, some missing, with `invalid` other
// values too.
struct ByteScores {
  std::vector<std::uint8_t> scores;
  std::uint8_t missing = 0xFF;
};

ByteScores MakeByteScores(Reader& in, std::size_t cases, std::size_t items) {
  ByteScores table;
  table.missing = in.Pick(std::array<std::uint8_t, 8>{0xFF, 0xFF, 0xFF, 9, 2, 0x80, 0, 1});
  const bool invalid = in.Below(4) == 0;
  const Source source = in.Rest();
  table.scores.resize(cases * items);
  for (std::size_t k = 0; k < table.scores.size(); ++k) {
    const unsigned b = source.At(k);
    const unsigned kind = b >> 5;
    std::uint8_t value = static_cast<std::uint8_t>(b & 1u);
    if (kind == 6) {
      value = table.missing;
    } else if (kind == 7 && invalid) {
      constexpr std::array<std::uint8_t, 8> kOthers = {2, 3, 9, 0x7F, 0x80, 0xFE, 0xFF, 0};
      value = kOthers[b & 7u];
    }
    table.scores[k] = value;
  }
  return table;
}

// The first score that is neither 0, 1 nor the missing marker.
std::size_t FirstInvalid(const ByteScores& table) {
  for (std::size_t k = 0; k < table.scores.size(); ++k) {
    const std::uint8_t v = table.scores[k];
    if (v != table.missing && v > 1) {
      return k;
    }
  }
  return table.scores.size();
}

// The fourfold table of items i and j counted here.
FourfoldTable CountFourfold(const ByteScores& table, std::size_t cases, std::size_t items,
                            std::size_t i, std::size_t j) {
  FourfoldTable t;
  for (std::size_t c = 0; c < cases; ++c) {
    const std::uint8_t x = table.scores[c * items + i];
    const std::uint8_t y = table.scores[c * items + j];
    if (x == table.missing || y == table.missing) {
      continue;
    }
    std::uint32_t* cells[4] = {&t.n00, &t.n01, &t.n10, &t.n11};
    ++*cells[x * 2 + y];
  }
  return t;
}

EstimateOptions ReadEstimateOptions(Reader& in, Stops& stops) {
  EstimateOptions options;
  options.method = in.Bit() ? Method::Dialogue : Method::Exact;
  options.correct = Correction(in);
  options.threads = in.Below(4);
  stops.Read(in);
  options.cancel = stops.Flag();
  options.poll = stops.Hook();
  return options;
}

bool ValidEstimateOptions(const EstimateOptions& options) {
  return ValidCorrection(options.correct) &&
         (options.method == Method::Exact || options.correct == 0);
}

std::string Describe(const EstimateOptions& options) {
  return std::string("method ") + (options.method == Method::Exact ? "exact" : "dialogue") +
         ", correct " + Text(options.correct) + ", threads " + std::to_string(options.threads);
}

// Names for a report: item1, item2, ..., or a few odd ones.
std::vector<std::string> Names(Reader& in, std::size_t items) {
  std::vector<std::string> names(items);
  const bool odd = in.Below(4) == 0;
  for (std::size_t i = 0; i < items; ++i) {
    names[i] = "item" + std::to_string(i + 1);
    if (odd) {
      const std::array<const char*, 4> others = {"", "a\nb", "\xff\xfe", "item 1; -- %s"};
      names[i] = others[i % others.size()];
    }
  }
  return names;
}

// ---------------------------------------------------------------------------
// The full matrix and the report.

template <typename Pairs>
void CheckCorrelationMatrix(const Pairs& pairs) {
  const std::size_t n = pairs.items;
  const std::vector<double> matrix = fenwold::CorrelationMatrix(pairs);
  Require(matrix.size() == n * n, "CorrelationMatrix is not items x items");
  for (std::size_t i = 0; i < n; ++i) {
    Require(matrix[i * n + i] == 1, "CorrelationMatrix's diagonal is not 1");
    for (std::size_t j = i + 1; j < n; ++j) {
      const double r = pairs.estimate[PairIndex(i, j, n)].r;
      Require(SameBits(matrix[i * n + j], r) && SameBits(matrix[j * n + i], r),
              "CorrelationMatrix is not the pairs' r, symmetric");
    }
  }
  if (n >= 2) {
    // Pairs that are not whole have no matrix.
    Pairs part = pairs;
    part.estimate.pop_back();
    Require(fenwold::CorrelationMatrix(part).empty(), "CorrelationMatrix of pairs not whole");
  }
}

void CheckPairReport(const std::vector<PairEstimate>& estimates, const ReportOptions& options,
                     const PairReport& report) {
  std::size_t none = 0;
  for (const PairEstimate& e : estimates) {
    none += HasNoCoefficient(e.status) ? 1 : 0;
  }
  Require(report.noCoefficient == none, "the report's noCoefficient is not the pairs'");
  Require(report.fails == (!options.writesNa && none > 0),
          "the report fails exactly for pairs with no coefficient and no NA");
  bool errors = false;
  for (const fenwold::Message& message : report.messages) {
    Require(!message.text.empty(), "an empty message");
    Require(!(options.quiet && message.kind == MessageKind::Warning), "a warning when quiet");
    errors = errors || message.kind == MessageKind::Error;
  }
  Require(errors == report.fails, "errors exactly when the report fails");
  if (report.fails && !options.naHint.empty()) {
    const std::string& last = report.messages.back().text;
    Require(report.messages.back().kind == MessageKind::Error &&
                last.size() >= options.naHint.size() &&
                last.compare(last.size() - options.naHint.size(), options.naHint.size(),
                             options.naHint) == 0,
            "the last error must end with the NA hint");
  }
}

ReportOptions ReadReportOptions(Reader& in, double correct) {
  ReportOptions options;
  const unsigned b = in.Byte();
  options.quiet = (b & 1u) != 0;
  options.writesNa = (b & 2u) != 0;
  options.correct = (b & 4u) != 0 ? correct : 0;
  if ((b & 8u) != 0) {
    options.naHint = "--format=csv writes such pairs as NA";
  }
  return options;
}

// A result altered at random: the report must come back Ok or
// InvalidValue, without a crash.
void AlterEstimates(Reader& in, std::vector<PairEstimate>& estimates) {
  if (estimates.empty()) {
    return;
  }
  const unsigned changes = 1 + in.Below(4);
  for (unsigned k = 0; k < changes; ++k) {
    PairEstimate& e = estimates[in.Byte() % estimates.size()];
    switch (in.Below(4)) {
      case 0:
        e.status = static_cast<PairStatus>(in.Byte() % 9);  // 7, 8: no enumerator
        break;
      case 1:
        e.r = in.Pick(std::array<double, 6>{kNaN, 2, -1, 1, kInfinity, -0.0});
        break;
      case 2:
        e.n = in.Word();
        break;
      default:
        e.se = kNaN;
        break;
    }
  }
}

template <typename Pairs>
void CheckReports(Reader& in, const Pairs& pairs, double correct) {
  const std::vector<std::string> names = Names(in, pairs.items);
  const ReportOptions options = ReadReportOptions(in, correct);
  PairReport report;
  report.fails = true;
  report.noCoefficient = 7;
  Require(fenwold::ReportPairs(pairs, names, options, report) == Status::Ok, "ReportPairs failed");
  CheckPairReport(pairs.estimate, options, report);
  // Names that do not match the items.
  std::vector<std::string> more = names;
  more.emplace_back("extra");
  report.messages.push_back({MessageKind::Error, "left over"});
  Require(fenwold::ReportPairs(pairs, more, options, report) == Status::InvalidValue,
          "ReportPairs with names that do not match the items must be InvalidValue");
  Require(report.messages.empty() && !report.fails && report.noCoefficient == 0,
          "ReportPairs' fault must leave the report empty");
  // An altered result.
  Pairs altered = pairs;
  AlterEstimates(in, altered.estimate);
  const Status status = fenwold::ReportPairs(altered, names, options, report);
  Require(status == Status::Ok || status == Status::InvalidValue,
          "ReportPairs of an altered result gave a status other than Ok or InvalidValue");
}

// ---------------------------------------------------------------------------
// Matrices and their checks.

// The eigenvalues of a small symmetric matrix by the cyclic Jacobi method
// (accurate to a few n eps max |eigenvalue|), increasing; computed on the
// matrix scaled to a largest element of 1 (whose squares neither overflow
// nor underflow).
std::vector<double> JacobiEigenvalues(std::vector<double> a, std::size_t n) {
  double scale = 0;
  for (const double x : a) {
    scale = std::fmax(scale, std::fabs(x));
  }
  if (scale > 0) {
    for (double& x : a) {
      x /= scale;
    }
  }
  for (int sweep = 0; sweep < 60; ++sweep) {
    double off = 0;
    double all = 0;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        all += a[i * n + j] * a[i * n + j];
        off += i != j ? a[i * n + j] * a[i * n + j] : 0;
      }
    }
    if (off <= 1e-36 * all) {
      break;
    }
    for (std::size_t p = 0; p < n; ++p) {
      for (std::size_t q = p + 1; q < n; ++q) {
        const double apq = a[p * n + q];
        if (apq == 0) {
          continue;
        }
        const double theta = (a[q * n + q] - a[p * n + p]) / (2 * apq);
        const double t = std::fabs(theta) > 1e150
                             ? 1 / (2 * theta)
                             : std::copysign(1.0, theta) /
                                   (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double cosine = 1 / std::sqrt(t * t + 1);
        const double sine = t * cosine;
        for (std::size_t k = 0; k < n; ++k) {
          const double akp = a[k * n + p];
          const double akq = a[k * n + q];
          a[k * n + p] = cosine * akp - sine * akq;
          a[k * n + q] = sine * akp + cosine * akq;
        }
        for (std::size_t k = 0; k < n; ++k) {
          const double apk = a[p * n + k];
          const double aqk = a[q * n + k];
          a[p * n + k] = cosine * apk - sine * aqk;
          a[q * n + k] = sine * apk + cosine * aqk;
        }
      }
    }
  }
  std::vector<double> lambda(n);
  for (std::size_t i = 0; i < n; ++i) {
    lambda[i] = scale > 0 ? a[i * n + i] * scale : a[i * n + i];
  }
  std::sort(lambda.begin(), lambda.end());
  return lambda;
}

bool Symmetric(const std::vector<double>& m, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (!SameBits(m[i * n + j], m[j * n + i]) && m[i * n + j] != m[j * n + i]) {
        return false;
      }
    }
  }
  return true;
}

bool AllFinite(const std::vector<double>& m) {
  return std::all_of(m.begin(), m.end(), [](double x) { return std::isfinite(x); });
}

double LargestMagnitude(const std::vector<double>& m) {
  double largest = 0;
  for (const double x : m) {
    largest = std::fmax(largest, std::fabs(x));
  }
  return largest;
}

// One element: a correlation-like value, or one of the edges.
double Element(unsigned b, unsigned c) {
  switch (b >> 5) {
    case 0:
    case 1:
    case 2:
    case 3:
      return (static_cast<double>(b & 0x7Fu) * 256 + c - 16384) / 16384;  // [-1, 1)
    case 4:
      return std::array<double, 4>{1, -1, 0, 0.5}[b & 3u];
    case 5:
      return std::array<double, 4>{1.5, -2, 1e-300, 4.9e-324}[b & 3u];
    case 6:
      return std::array<double, 4>{1e300, -1e300, 1e154, 3}[b & 3u];
    default:
      return std::array<double, 4>{kNaN, kInfinity, -kInfinity, -0.0}[b & 3u];
  }
}

// A small symmetric matrix: a correlation matrix of rank at most k (a Gram
// matrix, singular when k < n), one of random elements with a unit
// diagonal, or one of elements from every edge; then perhaps made not
// exactly symmetric or given another diagonal.
std::vector<double> MakeMatrix(Reader& in, std::size_t n) {
  std::vector<double> m(n * n, 0.0);
  const unsigned mode = in.Below(4);
  const unsigned change = in.Byte();
  const double diagonal = Element(in.Byte(), in.Byte());
  const Source source = in.Rest();
  std::size_t next = 0;
  const auto byte = [&source, &next]() { return static_cast<unsigned>(source.At(next++)); };
  if (mode == 0) {
    const std::size_t rank = 1 + (change >> 4) % (n + 1);
    std::vector<double> v(n * rank);
    for (std::size_t i = 0; i < n; ++i) {
      double norm = 0;
      for (std::size_t k = 0; k < rank; ++k) {
        v[i * rank + k] = (static_cast<double>(byte()) - 127.5) / 128;
        norm += v[i * rank + k] * v[i * rank + k];
      }
      norm = std::sqrt(norm);
      for (std::size_t k = 0; k < rank; ++k) {
        v[i * rank + k] /= norm;
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      m[i * n + i] = 1;
      for (std::size_t j = i + 1; j < n; ++j) {
        double dot = 0;
        for (std::size_t k = 0; k < rank; ++k) {
          dot += v[i * rank + k] * v[j * rank + k];
        }
        m[i * n + j] = dot;
        m[j * n + i] = dot;
      }
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i; j < n; ++j) {
        double x = 0;
        if (mode == 1) {
          x = (static_cast<double>(byte()) - 128) / 128;
        } else if (mode == 2) {
          const unsigned b = byte();
          x = Element(b, byte());
        } else {
          std::uint64_t bits = 0;
          for (int k = 0; k < 8; ++k) {
            bits |= static_cast<std::uint64_t>(byte()) << (8 * k);
          }
          std::memcpy(&x, &bits, sizeof x);
        }
        m[i * n + j] = i == j && mode == 1 ? 1.0 : x;
        m[j * n + i] = m[i * n + j];
      }
    }
  }
  if (n >= 2 && (change & 3u) == 1) {
    // Not exactly symmetric: one element a unit in the last place away.
    const std::size_t i = (change >> 2) % n;
    const std::size_t j = (i + 1 + (change >> 5) % (n - 1)) % n;
    m[i * n + j] = std::nextafter(m[i * n + j], kInfinity);
  } else if ((change & 3u) == 2) {
    for (std::size_t i = 0; i < n; ++i) {
      m[i * n + i] = diagonal;
    }
  }
  return m;
}

void CheckDefinitenessCall(Reader& in) {
  const std::size_t n = in.Below(9);
  Stops stops;
  stops.Read(in, false);
  std::vector<double> m = MakeMatrix(in, n);
  Note("CheckDefiniteness of " + std::to_string(n) + " items");
  for (const double x : m) {
    context += Text(x) + " ";
  }
  context += '\n';
  DefinitenessReport report;
  report.positiveDefinite = true;
  report.smallestEigenvalue = 7;
  report.negativeEigenvalues = 7;
  const Status status = stops.hooked ? CheckDefiniteness(m.data(), n, report, stops.Hook(false))
                                     : CheckDefiniteness(m.data(), n, report);
  Note(std::string("status ") + fenwold::StatusText(status) + ", positive definite " +
       std::to_string(static_cast<int>(report.positiveDefinite)) + ", smallest " +
       Text(report.smallestEigenvalue) + ", negative " +
       std::to_string(report.negativeEigenvalues) + "; " + stops.Describe());
  stops.Check(status);
  if (n == 0) {
    Require(status == Status::Ok && report.positiveDefinite &&
                report.smallestEigenvalue == kInfinity && report.negativeEigenvalues == 0,
            "the empty matrix is positive definite with smallest eigenvalue +infinity");
    return;
  }
  if (!AllFinite(m) || !Symmetric(m, n)) {
    Require(status == Status::InvalidValue,
            "a matrix with a NaN or infinity, or not symmetric, must be InvalidValue");
    return;
  }
  if (status == Status::Cancelled) {
    return;
  }
  Require(status == Status::Ok, "CheckDefiniteness of a small symmetric matrix failed");
  Require(report.negativeEigenvalues <= n, "more negative eigenvalues than items");
  Require(!(report.positiveDefinite && report.negativeEigenvalues > 0),
          "positive definite with negative eigenvalues");
  Require(!report.positiveDefinite || report.smallestEigenvalue > 0,
          "positive definite with a smallest eigenvalue <= 0");
  if (LargestMagnitude(m) > 1e100) {
    return;  // (the Jacobi sums here would overflow)
  }
  const std::vector<double> lambda = JacobiEigenvalues(m, n);
  const double largest = std::max(std::fabs(lambda.front()), std::fabs(lambda.back()));
  const double tau = static_cast<double>(n) * kEpsilon * largest;
  // The band where rounding (theirs and the Jacobi method's) decides.
  const double band = 64 * static_cast<double>(n) * kEpsilon * largest + 1e-300;
  if (lambda.front() > tau + band) {
    Require(report.positiveDefinite, "a clearly positive definite matrix was not found so");
  }
  if (lambda.front() < tau - band) {
    Require(!report.positiveDefinite, "a matrix of an eigenvalue below tau was positive definite");
  }
  std::size_t surely = 0;
  std::size_t perhaps = 0;
  for (const double x : lambda) {
    surely += x < -tau - band ? 1 : 0;
    perhaps += x < -tau + band ? 1 : 0;
  }
  Require(report.negativeEigenvalues >= surely && report.negativeEigenvalues <= perhaps,
          "the count of negative eigenvalues is not the Jacobi method's");
  Require(std::fabs(report.smallestEigenvalue - lambda.front()) <= 1e-9 * largest + band,
          "the smallest eigenvalue is not the Jacobi method's");
}

// The smallest eigenvalue CheckDefiniteness gives (NaN on a fault).
double Smallest(const std::vector<double>& m, std::size_t n) {
  DefinitenessReport report;
  return CheckDefiniteness(m.data(), n, report) == Status::Ok ? report.smallestEigenvalue : kNaN;
}

bool UnitDiagonal(const std::vector<double>& m, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (m[i * n + i] != 1) {
      return false;
    }
  }
  return true;
}

// What every smoothed matrix is.
void CheckSmoothed(const std::vector<double>& in, const std::vector<double>& out, std::size_t n,
                   const SmoothingOptions& options, const SmoothingReport& report) {
  if (!AllFinite(out)) {
    for (const double x : out) {
      context += Text(x) + " ";
    }
    Fail("a smoothed matrix of a NaN or infinity");
  }
  for (std::size_t i = 0; i < n; ++i) {
    Require(out[i * n + i] == 1, "a smoothed matrix without a unit diagonal");
    for (std::size_t j = 0; j < i; ++j) {
      Require(SameBits(out[i * n + j], out[j * n + i]), "a smoothed matrix not exactly symmetric");
      if (!(std::fabs(out[i * n + j]) <= 1) && LargestMagnitude(in) <= 1) {
        Note("element (" + std::to_string(i) + ", " + std::to_string(j) +
             "): " + Text(out[i * n + j]));
        Fail("a smoothed correlation outside [-1, 1]");
      }
    }
  }
  if (!report.changed) {
    Require(SameDoubles(in, out), "a smoothing that did not change the matrix changed it");
  } else {
    double largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        largest = std::fmax(largest, std::fabs(out[i * n + j] - in[i * n + j]));
      }
    }
    Note("largest change " + Text(report.largestChange) + " at (" + std::to_string(report.row) +
         ", " + std::to_string(report.column) + "); found " + Text(largest));
    Require(report.largestChange == largest, "the largest change is not the largest");
    Require(largest == 0 || (report.row < report.column && report.column < n &&
                             std::fabs(out[report.row * n + report.column] -
                                       in[report.row * n + report.column]) == largest),
            "the largest change is not where the report puts it");
  }
  if (options.method == SmoothingMethod::Nearest) {
    Require(report.iterations <= 200, "Nearest took more than 200 iterations");
    Note("error bound " + Text(report.errorBound));
    for (const double x : out) {
      context += Text(x) + " ";
    }
    context += '\n';
    Require(!report.changed || report.errorBound <= 1e-9, "Nearest's error bound above 1e-9");
    if (n > 0) {
      const double smallest = Smallest(out, n);
      Require(smallest >= options.minimumEigenvalue,
              "Nearest's smallest eigenvalue is below the minimum");
    }
  } else {
    Require(n == 0 || report.iterations == 1, "Eigen smoothing is one iteration");
    Require(report.raisedEigenvalues <= n, "more eigenvalues raised than there are");
  }
}

SmoothingOptions ReadSmoothingOptions(Reader& in) {
  SmoothingOptions options;
  options.method = in.Bit() ? SmoothingMethod::Eigen : SmoothingMethod::Nearest;
  const std::array<double, 14> minimums = {
      1e-6,      1e-6,   0,     0.1,      0.5,      std::nextafter(1.0, 0.0), 1, -1e-9, kNaN,
      kInfinity, 1e-300, 0.999, 1 - 1e-8, 1 - 1e-11};
  const std::array<double, 10> tolerances = {1e-12, 1e-12, 1e-8,   1e-3, std::nextafter(0.01, 0.0),
                                             0.01,  0,     -1e-12, kNaN, 4.9e-324};
  options.minimumEigenvalue = in.Pick(minimums);
  options.eigenvalueTolerance = in.Pick(tolerances);
  return options;
}

bool ValidSmoothingOptions(const SmoothingOptions& options) {
  if (options.method == SmoothingMethod::Nearest) {
    return options.minimumEigenvalue >= 0 && options.minimumEigenvalue < 1;
  }
  return options.eigenvalueTolerance > 0 && options.eigenvalueTolerance < 0.01;
}

void CheckSmoothingCall(Reader& in) {
  const std::size_t n = in.Below(9);
  SmoothingOptions options = ReadSmoothingOptions(in);
  const bool inPlace = in.Bit();
  const bool nullOut = in.Below(16) == 0;
  Stops stops;
  stops.Read(in, false);
  options.poll = stops.Hook(false);
  const std::vector<double> m = MakeMatrix(in, n);
  Note("SmoothCorrelationMatrix of " + std::to_string(n) + " items, " +
       (options.method == SmoothingMethod::Nearest ? "nearest " : "eigen ") +
       Text(options.minimumEigenvalue) + " " + Text(options.eigenvalueTolerance) +
       (inPlace ? ", in place" : "") + (nullOut ? ", no output" : ""));
  for (const double x : m) {
    context += Text(x) + " ";
  }
  context += '\n';
  std::vector<double> out = inPlace ? m : std::vector<double>(n * n, 0.25);
  const std::vector<double> before = out;
  SmoothingReport report;
  const Status status = fenwold::SmoothCorrelationMatrix(
      inPlace ? out.data() : m.data(), n, nullOut ? nullptr : out.data(), report, options);
  Note(std::string("status ") + fenwold::StatusText(status) + ", changed " +
       std::to_string(static_cast<int>(report.changed)) + ", iterations " +
       std::to_string(report.iterations) + "; " + stops.Describe());
  stops.Check(status);
  if (!ValidSmoothingOptions(options)) {
    Require(status == Status::InvalidOption, "a smoothing option out of range must be refused");
  } else if (n == 0) {
    Require(status == Status::Ok, "smoothing the empty matrix failed");
  } else if (nullOut || !AllFinite(m) || !Symmetric(m, n)) {
    Require(status == Status::InvalidValue,
            "a matrix with a NaN or infinity, not symmetric, or no output must be InvalidValue");
  } else if (status != Status::Cancelled) {
    // Where the methods are known to stop short: elements far past 1 (the
    // eigen method's scaling past the range of a double, Newton's bound
    // past its rounding), and for Nearest a minimum eigenvalue near 1.
    const bool hard = LargestMagnitude(m) > 10 || (options.method == SmoothingMethod::Nearest &&
                                                   options.minimumEigenvalue >= 0.999);
    Require(status == Status::Ok || (status == Status::NotConverged && hard),
            "smoothing a small symmetric matrix failed");
  }
  if (status != Status::Ok) {
    Require(SameDoubles(out, before), "a smoothing that failed changed `smoothed`");
    return;
  }
  CheckSmoothed(m, out, n, options, report);
  // A correlation matrix that already qualifies is returned as it is.
  if (n > 0 && UnitDiagonal(m, n)) {
    const double smallest = Smallest(m, n);
    const double bound = options.method == SmoothingMethod::Nearest
                             ? options.minimumEigenvalue
                             : options.eigenvalueTolerance + 1e-12;
    if (smallest >= bound) {
      Require(!report.changed, "a matrix that already qualifies was changed");
    }
  }
  // Nearest: the input's diagonal changes nothing.
  if (options.method == SmoothingMethod::Nearest && n > 0 && !stops.hooked &&
      (report.changed || !UnitDiagonal(m, n))) {
    std::vector<double> other = m;
    for (std::size_t i = 0; i < n; ++i) {
      other[i * n + i] = other[i * n + i] == 2 ? 0.25 : 2;
    }
    std::vector<double> again(n * n, 0.0);
    SmoothingReport second;
    const Status status2 = fenwold::SmoothCorrelationMatrix(other.data(), n, again.data(), second,
                                                            options);
    Require(status2 == Status::Ok && SameDoubles(again, out),
            "Nearest's result depends on the input's diagonal");
  }
}

// The full matrix of coefficients in pair order, unit diagonal.
std::vector<double> FullMatrix(const std::vector<double>& coefficient, std::size_t n) {
  std::vector<double> m(n * n, 1.0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      m[i * n + j] = coefficient[PairIndex(i, j, n)];
      m[j * n + i] = coefficient[PairIndex(i, j, n)];
    }
  }
  return m;
}

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void CheckMatrixOf(Reader& in, const std::vector<std::string>& names,
                   const std::vector<double>& coefficient) {
  const std::size_t n = names.size();
  Stops stops;
  stops.Read(in, false);
  MatrixCheckOptions options;
  const unsigned b = in.Byte();
  options.quiet = (b & 1u) != 0;
  options.smooth = (b & 2u) != 0;
  options.method = (b & 4u) != 0 ? SmoothingMethod::Eigen : SmoothingMethod::Nearest;
  if ((b & 8u) != 0) {
    options.definiteHint = "--smooth smooths it";
  }
  options.smoothOption = "--smooth";
  options.minimumEigenvalue = in.Pick(std::array<double, 8>{1e-6, 1e-6, 1e-6, 0, 0.5, 1, -1, kNaN});
  options.poll = stops.Hook(false);
  const bool mismatched = in.Below(8) == 0;
  std::vector<double> given = coefficient;
  if (mismatched) {
    given.push_back(0.5);
  }
  std::vector<double> values = given;
  MatrixCheck check;
  check.fails = true;
  check.smoothed = true;
  check.messages.push_back({MessageKind::Error, "left over"});
  const Status status = fenwold::CheckMatrix(names, values, options, check);
  Note(std::string("CheckMatrix: quiet ") + std::to_string(static_cast<int>(options.quiet)) +
       ", smooth " + std::to_string(static_cast<int>(options.smooth)) + ", eigen " +
       std::to_string(static_cast<int>(options.method == SmoothingMethod::Eigen)) + ", minimum " +
       Text(options.minimumEigenvalue) + ": status " + fenwold::StatusText(status) + ", fails " +
       std::to_string(static_cast<int>(check.fails)) + ", " +
       std::to_string(check.messages.size()) + " messages; " + stops.Describe());
  stops.Check(status);
  if (status != Status::Ok) {
    Require(check.messages.empty() && !check.fails && !check.smoothed,
            "CheckMatrix's fault must leave the check reset");
    Require(SameDoubles(values, given), "CheckMatrix's fault changed the coefficients");
  }
  if (mismatched) {
    Require(status == Status::InvalidValue, "coefficients that do not match the names");
    return;
  }
  if (status == Status::Cancelled) {
    return;
  }
  Require(status == Status::Ok, "CheckMatrix failed");
  for (const fenwold::Message& message : check.messages) {
    Require(!(options.quiet && message.kind == MessageKind::Warning), "a warning when quiet");
  }
  const bool complete = std::none_of(given.begin(), given.end(),
                                     [](double x) { return std::isnan(x); });
  if (!complete) {
    Require(SameDoubles(values, given) && !check.smoothed,
            "no coefficient for a pair, and smoothed");
    if (options.smooth) {
      Require(check.fails && check.messages.size() == 1 &&
                  check.messages[0].kind == MessageKind::Error &&
                  StartsWith(check.messages[0].text, options.smoothOption),
              "smoothing with a pair of no coefficient must be the one error naming the option");
    } else {
      Require(!check.fails && check.messages.empty(), "a check of a matrix with NaN");
    }
    return;
  }
  const std::vector<double> full = FullMatrix(given, n);
  if (!options.smooth) {
    Require(SameDoubles(values, given) && !check.smoothed && !check.fails,
            "a check without smoothing changed the coefficients or failed");
    if (options.quiet) {
      Require(check.messages.empty(), "a quiet check gave a message");
      return;
    }
    DefinitenessReport definiteness;
    const bool warns = CheckDefiniteness(full.data(), n, definiteness) == Status::Ok &&
                       !definiteness.positiveDefinite && definiteness.negativeEigenvalues > 0;
    Require(check.messages.size() == (warns ? 1u : 0u),
            "the definiteness warning exactly for a negative eigenvalue");
    if (warns) {
      const std::string& text = check.messages[0].text;
      Require(check.messages[0].kind == MessageKind::Warning &&
                  StartsWith(text, "the matrix is not positive definite (") &&
                  (options.definiteHint.empty() || EndsWith(text, "; " + options.definiteHint)),
              "the definiteness warning's text");
    }
    return;
  }
  SmoothingOptions how;
  how.method = options.method;
  how.minimumEigenvalue = options.minimumEigenvalue;
  std::vector<double> smoothed(n * n, 0.0);
  SmoothingReport report;
  const Status smoothing = fenwold::SmoothCorrelationMatrix(full.data(), n, smoothed.data(), report,
                                                            how);
  if (smoothing != Status::Ok) {
    Require(check.fails && !check.smoothed && SameDoubles(values, given) &&
                check.messages.size() == 1 && check.messages[0].kind == MessageKind::Error,
            "a matrix that cannot be smoothed must be the one error");
    return;
  }
  Require(!check.fails, "CheckMatrix failed a matrix SmoothCorrelationMatrix smooths");
  Require(check.smoothed == report.changed, "smoothed exactly when the smoothing changed it");
  if (!report.changed) {
    Require(SameDoubles(values, given) && check.messages.empty(),
            "an unchanged smoothing changed the coefficients or gave a message");
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      Require(SameBits(values[PairIndex(i, j, n)], smoothed[i * n + j]),
              "CheckMatrix's smoothed coefficients are not SmoothCorrelationMatrix's");
    }
  }
  Require(check.messages.size() == (options.quiet ? 0u : 1u) &&
              (options.quiet || (check.messages[0].kind == MessageKind::Warning &&
                                 StartsWith(check.messages[0].text, "smoothed: "))),
          "a smoothing is one warning, none when quiet");
}

void CheckMatrixCall(Reader& in) {
  const std::size_t n = in.Below(9);
  const std::vector<std::string> names = Names(in, n);
  const std::vector<double> m = MakeMatrix(in, n);
  std::vector<double> coefficient(PairTotal(n));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      coefficient[PairIndex(i, j, n)] = m[i * n + j];
    }
  }
  Note("CheckMatrix of " + std::to_string(n) + " items");
  for (const double x : coefficient) {
    context += Text(x) + " ";
  }
  context += '\n';
  CheckMatrixOf(in, names, coefficient);
}

// ---------------------------------------------------------------------------
// 0: EstimateTable.

std::uint32_t Count(Reader& in) {
  const unsigned b = in.Byte();
  switch (b >> 5) {
    case 0:
      return 0;
    case 1:
    case 2:
    case 3:
      return b & 7u;
    case 4:
    case 5:
      return b & 0x1Fu;
    case 6:
      return in.Word() >> (b & 31u);
    default:
      return std::array<std::uint32_t, 4>{0xFFFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 1}[b & 3u];
  }
}

void EstimateTableCall(Reader& in) {
  Stops stops;
  EstimateOptions options = ReadEstimateOptions(in, stops);
  options.poll = {};
  options.cancel = nullptr;
  FourfoldTable t;
  t.n00 = Count(in);
  t.n01 = Count(in);
  t.n10 = Count(in);
  t.n11 = Count(in);
  Note("EstimateTable (" + std::to_string(t.n00) + ", " + std::to_string(t.n01) + ", " +
       std::to_string(t.n10) + ", " + std::to_string(t.n11) + "), " + Describe(options));
  PairEstimate e{1, 1, 1, 1, 1, PairStatus::Ok};
  const Status status = fenwold::EstimateTable(t, options, e);
  Note(std::string("status ") + fenwold::StatusText(status) + ", r " + Text(e.r) + ", se " +
       Text(e.se) + ", " + fenwold::PairStatusText(e.status));
  if (!ValidEstimateOptions(options)) {
    Require(status == Status::InvalidOption, "a bad correction must be InvalidOption");
    Require(std::isnan(e.r) && std::isnan(e.se) && std::isnan(e.threshold1) &&
                std::isnan(e.threshold2) && e.status == PairStatus::ZeroMarginal,
            "InvalidOption's estimate must be all NaN with status ZeroMarginal");
    return;
  }
  Require(status == Status::Ok, "EstimateTable with valid options must be Ok");
  CheckFourfold(t, options, e);
  if (options.method == Method::Exact) {
    // The transposed table: the items exchanged.
    PairEstimate f{};
    Require(fenwold::EstimateTable({t.n00, t.n10, t.n01, t.n11}, options, f) == Status::Ok &&
                SameBits(f.r, e.r) && SameBits(f.se, e.se) &&
                SameBits(f.threshold1, e.threshold2) && SameBits(f.threshold2, e.threshold1) &&
                f.status == e.status,
            "the transposed table must give the same estimate bit for bit");
  }
}

bool SamePairs(const TetrachoricPairs& a, const TetrachoricPairs& b);
bool SamePairs(const PolychoricPairs& a, const PolychoricPairs& b);

std::vector<double> Coefficients(const std::vector<PairEstimate>& estimates) {
  std::vector<double> r(estimates.size());
  for (std::size_t p = 0; p < estimates.size(); ++p) {
    r[p] = estimates[p].r;
  }
  return r;
}

// What follows an Ok result of either kind of pairs: the same bytes at 1
// and 3 threads (`compute` makes the result again) where a second thread
// has work (`threaded`), then the full matrix, the reports and the check of
// the matrix of the coefficients.
template <typename Pairs, typename Compute>
void CheckThreadsAndWhatFollows(Reader& in, const Pairs& result, unsigned chosen, bool threaded,
                                double correct, const Compute& compute) {
  for (const unsigned threads : {1u, 3u}) {
    if (threads == chosen || !threaded) {
      continue;
    }
    Pairs again;
    Require(compute(threads, again) == Status::Ok && SamePairs(again, result),
            "the result depends on the number of threads");
  }
  CheckCorrelationMatrix(result);
  CheckReports(in, result, correct);
  CheckMatrixOf(in, Names(in, result.items), Coefficients(result.estimate));
}

// ---------------------------------------------------------------------------
// 1: ComputeTetrachoricPairs.

TetrachoricPairs LeftOverTetrachoric() {
  TetrachoricPairs pairs;
  pairs.items = 3;
  pairs.cases = 5;
  pairs.item.resize(3);
  pairs.table.resize(3);
  pairs.estimate.resize(3);
  return pairs;
}

bool EmptyResult(const TetrachoricPairs& pairs) {
  return pairs.items == 0 && pairs.cases == 0 && pairs.item.empty() && pairs.table.empty() &&
         pairs.estimate.empty();
}

bool SamePairs(const TetrachoricPairs& a, const TetrachoricPairs& b) {
  if (a.items != b.items || a.cases != b.cases || a.item.size() != b.item.size() ||
      a.table.size() != b.table.size()) {
    return false;
  }
  for (std::size_t k = 0; k < a.item.size(); ++k) {
    if (a.item[k].scored != b.item[k].scored || a.item[k].ones != b.item[k].ones) {
      return false;
    }
  }
  for (std::size_t p = 0; p < a.table.size(); ++p) {
    const FourfoldTable& x = a.table[p];
    const FourfoldTable& y = b.table[p];
    if (x.n00 != y.n00 || x.n01 != y.n01 || x.n10 != y.n10 || x.n11 != y.n11) {
      return false;
    }
  }
  return SameEstimates(a.estimate, b.estimate);
}

void TetrachoricPairsCall(Reader& in) {
  const Shape shape = ReadShape(in, 9);
  const std::size_t cases = shape.cases;
  const std::size_t items = shape.items;
  Stops stops;
  EstimateOptions options = ReadEstimateOptions(in, stops);
  const bool withBadIndex = in.Below(4) != 0;
  const ByteScores table = MakeByteScores(in, cases, items);
  Note("ComputeTetrachoricPairs of " + std::to_string(cases) + " cases, " + std::to_string(items) +
       " items, missing " + std::to_string(table.missing) + ", " + Describe(options));
  TetrachoricPairs result = LeftOverTetrachoric();
  std::size_t badIndex = 12345;
  const Status status = fenwold::ComputeTetrachoricPairs(
      table.scores.empty() && in.Bit() ? nullptr : table.scores.data(), cases, items, table.missing,
      options, result, withBadIndex ? &badIndex : nullptr);
  Note(std::string("status ") + fenwold::StatusText(status) + "; " + stops.Describe());
  stops.Check(status);
  const std::size_t invalid = FirstInvalid(table);
  CheckScoresStatus(status, stops, ValidEstimateOptions(options), invalid < table.scores.size(),
                    Status::InvalidValue, withBadIndex ? &badIndex : nullptr, invalid);
  if (status != Status::Ok) {
    Require(EmptyResult(result), "a fault must leave the result empty");
    return;
  }
  Require(result.items == items && result.cases == cases && result.item.size() == items &&
              result.table.size() == PairTotal(items) && result.estimate.size() == PairTotal(items),
          "the result's sizes do not agree with the arguments");
  for (std::size_t i = 0; i < items; ++i) {
    std::uint64_t scored = 0;
    std::uint64_t ones = 0;
    for (std::size_t c = 0; c < cases; ++c) {
      const std::uint8_t v = table.scores[c * items + i];
      scored += v != table.missing ? 1 : 0;
      ones += v != table.missing && v == 1 ? 1 : 0;
    }
    Require(result.item[i].scored == scored && result.item[i].ones == ones,
            "an item's counts are not its scores'");
  }
  EstimateOptions plain = options;
  plain.poll = {};
  plain.cancel = nullptr;
  for (std::size_t i = 0; i < items; ++i) {
    for (std::size_t j = i + 1; j < items; ++j) {
      const std::size_t p = PairIndex(i, j, items);
      const FourfoldTable t = CountFourfold(table, cases, items, i, j);
      const FourfoldTable& got = result.table[p];
      Require(got.n00 == t.n00 && got.n01 == t.n01 && got.n10 == t.n10 && got.n11 == t.n11,
              "a pair's table is not its scores'");
      PairEstimate e{};
      Require(fenwold::EstimateTable(t, plain, e) == Status::Ok, "EstimateTable failed");
      Require(SameEstimate(e, result.estimate[p]),
              "a pair's estimate is not EstimateTable's of its table");
      CheckFourfold(t, plain, result.estimate[p]);
    }
  }
  // (A second thread has work past 256 pairs to estimate.)
  CheckThreadsAndWhatFollows(in, result, options.threads, PairTotal(items) > 256, options.correct,
                             [&](unsigned threads, TetrachoricPairs& again) {
                               plain.threads = threads;
                               return fenwold::ComputeTetrachoricPairs(
                                   table.scores.data(), cases, items, table.missing, plain, again);
                             });
}

// ---------------------------------------------------------------------------
// 2: ComputeTetrachoricMatrix.

bool SameMatrix(const TetrachoricMatrix& a, const TetrachoricMatrix& b) {
  if (a.items != b.items || !SameDoubles(a.coefficient, b.coefficient) ||
      a.faultcode != b.faultcode || a.table.size() != b.table.size()) {
    return false;
  }
  for (std::size_t k = 0; k < a.table.size(); ++k) {
    const TetrachoricMatrix::Table& x = a.table[k];
    const TetrachoricMatrix::Table& y = b.table[k];
    if (x.count00 != y.count00 || x.count01 != y.count01 || x.count10 != y.count10 ||
        x.count11 != y.count11) {
      return false;
    }
  }
  return true;
}

void TetrachoricMatrixCall(Reader& in) {
  const Shape shape = ReadShape(in, 9);
  const std::size_t cases = shape.cases;
  const std::size_t items = shape.items;
  const unsigned threads = in.Below(4);
  const ByteScores table = MakeByteScores(in, cases, items);
  Note("ComputeTetrachoricMatrix of " + std::to_string(cases) + " cases, " + std::to_string(items) +
       " items, missing " + std::to_string(table.missing) + ", threads " + std::to_string(threads));
  TetrachoricMatrix result;
  result.items = 4;
  result.coefficient.resize(10);
  std::size_t badIndex = 12345;
  const MatrixStatus status = fenwold::ComputeTetrachoricMatrix(
      table.scores.data(), cases, items, table.missing, threads, result, &badIndex);
  Note("status " + std::to_string(static_cast<int>(status)));
  const std::size_t invalid = FirstInvalid(table);
  if (invalid < table.scores.size()) {
    Require(status == MatrixStatus::InvalidValue && badIndex == invalid,
            "a score other than 0, 1 and missing must be InvalidValue at its index");
    Require(result.items == 0 && result.coefficient.empty() && result.faultcode.empty() &&
                result.table.empty(),
            "a fault must leave the matrix empty");
    return;
  }
  Require(status == MatrixStatus::Ok, "ComputeTetrachoricMatrix of valid scores failed");
  const std::size_t size = items * (items + 1) / 2;
  Require(result.items == items && result.coefficient.size() == size &&
              result.faultcode.size() == size && result.table.size() == size,
          "the matrix's sizes do not agree with the items");
  for (std::size_t i = 0; i < items; ++i) {
    const std::size_t d = TetrachoricMatrix::Index(i, i);
    const TetrachoricMatrix::Table& t = result.table[d];
    Require(result.coefficient[d] == 1 && result.faultcode[d] == 0 && t.count00 == 0 &&
                t.count01 == 0 && t.count10 == 0 && t.count11 == 0,
            "the diagonal is 1 with fault code 0 and no table");
    for (std::size_t j = 0; j < i; ++j) {
      // Row i, column j: the first digit item i's value.
      const FourfoldTable pair = CountFourfold(table, cases, items, i, j);
      const std::size_t k = TetrachoricMatrix::Index(i, j);
      const TetrachoricMatrix::Table& got = result.table[k];
      Require(got.count00 == pair.n00 && got.count01 == pair.n01 && got.count10 == pair.n10 &&
                  got.count11 == pair.n11,
              "an element's table is not its items' scores'");
      double rtetra = 0;
      std::int16_t faultcode = 0;
      // Estimated as the pair (j, i), j first.
      fenwold::Tetra(pair.n00, pair.n10, pair.n01, pair.n11, rtetra, faultcode);
      Require(SameBits(result.coefficient[k], rtetra) && result.faultcode[k] == faultcode,
              "an element is not Tetra's coefficient and fault code");
    }
  }
  for (const unsigned other : {1u, 3u}) {
    if (other == threads || PairTotal(items) <= 256) {
      continue;
    }
    TetrachoricMatrix again;
    Require(fenwold::ComputeTetrachoricMatrix(table.scores.data(), cases, items, table.missing,
                                              other, again) == MatrixStatus::Ok &&
                SameMatrix(again, result),
            "the matrix depends on the number of threads");
  }
}

// ---------------------------------------------------------------------------
// 3: ComputePolychoricPairs.

struct IntScores {
  std::vector<std::int32_t> scores;
  std::int32_t missing = -1;
};

constexpr std::int32_t kLeast = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMost = std::numeric_limits<std::int32_t>::max();

// The values of an item: mode 0 0/1 only, 1 up to four categories, 2 up to
// `spread` (32: more than 16 an item, often), 3 the extremes; `mode` >= 0
// chooses it.
IntScores MakeIntScores(Reader& in, std::size_t cases, std::size_t items, int chosen = -1,
                        unsigned spread = 32) {
  IntScores table;
  table.missing = in.Pick(std::array<std::int32_t, 8>{-1, -1, 99, 0, kLeast, kMost, 9, 1});
  const unsigned read = in.Below(4);
  const unsigned mode = chosen >= 0 ? static_cast<unsigned>(chosen) : read;
  const Source source = in.Rest();
  table.scores.resize(cases * items);
  for (std::size_t k = 0; k < table.scores.size(); ++k) {
    const unsigned b = source.At(k);
    const unsigned kind = b >> 5;
    std::int32_t value = static_cast<std::int32_t>(b & 1u);
    if (kind == 6) {
      value = table.missing;
    } else if (mode == 1) {
      value = static_cast<std::int32_t>(b & 3u) + 1;
    } else if (mode == 2) {
      value = static_cast<std::int32_t>(b % spread) - 8;
    } else if (mode == 3) {
      constexpr std::array<std::int32_t, 8> kEdges = {kLeast,     kMost,     -1,       0,
                                                      kLeast + 1, kMost - 1, -1000000, 7};
      value = kEdges[b & 7u];
    }
    table.scores[k] = value;
  }
  return table;
}

// An item's distinct values in order, with their counts.
struct Categories {
  std::vector<std::int64_t> values;
  std::vector<std::uint64_t> counts;
  std::uint64_t scored = 0;
};

Categories ItemCategories(const IntScores& table, std::size_t cases, std::size_t items,
                          std::size_t i) {
  std::vector<std::int64_t> all;
  for (std::size_t c = 0; c < cases; ++c) {
    const std::int32_t v = table.scores[c * items + i];
    if (v != table.missing) {
      all.push_back(v);
    }
  }
  std::sort(all.begin(), all.end());
  Categories categories;
  categories.scored = all.size();
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (k == 0 || all[k] != all[k - 1]) {
      categories.values.push_back(all[k]);
      categories.counts.push_back(0);
    }
    ++categories.counts.back();
  }
  return categories;
}

std::size_t Place(const Categories& categories, std::int64_t value) {
  return static_cast<std::size_t>(
      std::lower_bound(categories.values.begin(), categories.values.end(), value) -
      categories.values.begin());
}

PolychoricOptions ReadPolychoricOptions(Reader& in, Stops& stops) {
  PolychoricOptions options;
  options.thresholds = in.Pick(std::array<ThresholdsFrom, 3>{
      ThresholdsFrom::Pair, ThresholdsFrom::Item, ThresholdsFrom::Joint});
  options.correct = Correction(in);
  options.threads = in.Below(4);
  stops.Read(in);
  options.cancel = stops.Flag();
  options.poll = stops.Hook();
  return options;
}

std::string Describe(const PolychoricOptions& options) {
  const char* from = options.thresholds == ThresholdsFrom::Pair
                         ? "pair"
                         : (options.thresholds == ThresholdsFrom::Item ? "item" : "joint");
  return std::string("thresholds ") + from + ", correct " + Text(options.correct) + ", threads " +
         std::to_string(options.threads);
}

PolychoricPairs LeftOverPolychoric() {
  PolychoricPairs pairs;
  pairs.items = 2;
  pairs.cases = 4;
  pairs.item.resize(2);
  pairs.tableStart.resize(2);
  pairs.cells.resize(4);
  pairs.estimate.resize(1);
  pairs.rows.resize(1);
  pairs.columns.resize(1);
  pairs.thresholdStart.resize(2);
  pairs.thresholds.resize(2);
  return pairs;
}

bool EmptyResult(const PolychoricPairs& pairs) {
  return pairs.items == 0 && pairs.cases == 0 && pairs.item.empty() && pairs.tableStart.empty() &&
         pairs.cells.empty() && pairs.estimate.empty() && pairs.rows.empty() &&
         pairs.columns.empty() && pairs.thresholdStart.empty() && pairs.thresholds.empty();
}

bool SamePairs(const PolychoricPairs& a, const PolychoricPairs& b) {
  if (a.items != b.items || a.cases != b.cases || a.item.size() != b.item.size()) {
    return false;
  }
  for (std::size_t k = 0; k < a.item.size(); ++k) {
    if (a.item[k].categories != b.item[k].categories || a.item[k].counts != b.item[k].counts ||
        !SameDoubles(a.item[k].thresholds, b.item[k].thresholds) ||
        a.item[k].scored != b.item[k].scored) {
      return false;
    }
  }
  return a.tableStart == b.tableStart && a.cells == b.cells &&
         SameEstimates(a.estimate, b.estimate) && a.rows == b.rows && a.columns == b.columns &&
         a.thresholdStart == b.thresholdStart && SameDoubles(a.thresholds, b.thresholds);
}

// Items of at most two values recoded to 0/1 (the lower 0): the
// tetrachoric pairs of the same tables.
void CompareWithTetrachoric(const IntScores& table, std::size_t cases, std::size_t items,
                            const std::vector<Categories>& categories,
                            const PolychoricOptions& options, const PolychoricPairs& result) {
  std::vector<std::uint8_t> scores(cases * items);
  for (std::size_t c = 0; c < cases; ++c) {
    for (std::size_t i = 0; i < items; ++i) {
      const std::int32_t v = table.scores[c * items + i];
      scores[c * items + i] = v == table.missing
                                  ? 9
                                  : static_cast<std::uint8_t>(Place(categories[i], v));
    }
  }
  EstimateOptions tetrachoric;
  tetrachoric.correct = options.correct;
  tetrachoric.threads = 1;
  TetrachoricPairs pairs;
  Require(fenwold::ComputeTetrachoricPairs(scores.data(), cases, items, 9, tetrachoric, pairs) ==
              Status::Ok,
          "ComputeTetrachoricPairs of the items recoded to 0/1 failed");
  for (std::size_t i = 0; i < items; ++i) {
    for (std::size_t j = i + 1; j < items; ++j) {
      const std::size_t p = PairIndex(i, j, items);
      const PairEstimate& a = pairs.estimate[p];
      const PairEstimate& b = result.estimate[p];
      // The coefficients always; the thresholds where both items have two
      // values (an item of one value has none of its own, while the
      // fourfold table of a constant item keeps the other item's).
      const bool both = categories[i].values.size() == 2 && categories[j].values.size() == 2;
      if (!(SameBits(a.r, b.r) && SameBits(a.se, b.se) && a.n == b.n && a.status == b.status &&
            (!both ||
             (SameBits(a.threshold1, b.threshold1) && SameBits(a.threshold2, b.threshold2))))) {
        Note("pair " + std::to_string(p) + ": tetrachoric r " + Text(a.r) + " se " + Text(a.se) +
             " " + fenwold::PairStatusText(a.status) + " thresholds " + Text(a.threshold1) + " " +
             Text(a.threshold2) + ", polychoric r " + Text(b.r) + " se " + Text(b.se) + " " +
             fenwold::PairStatusText(b.status) + " thresholds " + Text(b.threshold1) + " " +
             Text(b.threshold2));
        Fail("0/1 items' polychoric estimate is not ComputeTetrachoricPairs' bit for bit");
      }
    }
  }
}

// A table's total and its observed rows and columns (those of a count).
struct Margins {
  std::uint64_t total = 0;
  std::size_t rows = 0;
  std::size_t columns = 0;
};

Margins MarginsOf(const std::uint32_t* cells, std::size_t rows, std::size_t columns) {
  Margins margins;
  for (std::size_t r = 0; r < rows; ++r) {
    std::uint64_t sum = 0;
    for (std::size_t c = 0; c < columns; ++c) {
      sum += cells[r * columns + c];
    }
    margins.total += sum;
    margins.rows += sum > 0 ? 1 : 0;
  }
  for (std::size_t c = 0; c < columns; ++c) {
    std::uint64_t sum = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      sum += cells[r * columns + c];
    }
    margins.columns += sum > 0 ? 1 : 0;
  }
  return margins;
}

void CheckPolychoricPair(const PolychoricPairs& result, const PolychoricOptions& plain,
                         std::size_t i, std::size_t j, std::size_t p) {
  const OrdinalItem& first = result.item[i];
  const OrdinalItem& second = result.item[j];
  const std::size_t rows = first.categories.size();
  const std::size_t columns = second.categories.size();
  const PairEstimate& e = result.estimate[p];
  CheckEstimate(e);
  const std::uint32_t* cells = result.cells.data() + result.tableStart[p];
  const Margins margins = MarginsOf(cells, rows, columns);
  const std::uint64_t total = margins.total;
  const std::size_t observedRows = margins.rows;
  const std::size_t observedColumns = margins.columns;
  Require(e.n == total, "a pair's n is not its table's total");
  if (observedRows < 2 || observedColumns < 2) {
    Require(e.status == PairStatus::ZeroMarginal, "a table of one observed row or column");
  }
  Require(result.rows[p] <= rows && result.columns[p] <= columns,
          "the table as estimated is larger than the items' categories");
  if (e.status != PairStatus::ZeroMarginal) {
    const std::size_t expectedRows = plain.thresholds == ThresholdsFrom::Item ? rows : observedRows;
    const std::size_t expectedColumns = plain.thresholds == ThresholdsFrom::Item ? columns
                                                                                 : observedColumns;
    Require(result.rows[p] == expectedRows && result.columns[p] == expectedColumns,
            "the table as estimated is not the observed categories (the items' with Item)");
    const double* t = result.thresholds.data() + result.thresholdStart[p];
    Require(result.thresholdStart[p] + (expectedRows - 1) + (expectedColumns - 1) <=
                result.thresholds.size(),
            "a pair's thresholds past the end");
    for (std::size_t k = 1; k + 1 < expectedRows; ++k) {
      Require(t[k] > t[k - 1], "a pair's first item's thresholds not increasing");
    }
    for (std::size_t k = 1; k + 1 < expectedColumns; ++k) {
      Require(t[expectedRows - 1 + k] > t[expectedRows - 1 + k - 1],
              "a pair's second item's thresholds not increasing");
    }
    Require(SameBits(e.threshold1, t[0]) && SameBits(e.threshold2, t[expectedRows - 1]),
            "the estimate's thresholds are not the first of the table's");
  }
  if (rows >= 2 && columns >= 2) {
    TableEstimate one;
    Require(fenwold::EstimatePolychoricTable(rows, columns, cells, plain, first.thresholds.data(),
                                             second.thresholds.data(), one) == Status::Ok,
            "EstimatePolychoricTable of a pair's table failed");
    Require(SameEstimate(one.estimate, e),
            "a pair's estimate is not EstimatePolychoricTable's of its table");
    if (e.status != PairStatus::ZeroMarginal) {
      Require(one.rows == result.rows[p] && one.columns == result.columns[p],
              "EstimatePolychoricTable's table as estimated is not the pair's");
    }
  }
}

void PolychoricPairsCall(Reader& in) {
  const Shape shape = ReadShape(in, 6);
  const std::size_t cases = shape.cases;
  Stops stops;
  PolychoricOptions options = ReadPolychoricOptions(in, stops);
  // (Kept to what estimates in well under 10 ms: many pairs are of 0/1
  // scores with the pair's thresholds, joint estimates of few items and
  // categories.)
  if (shape.wide) {
    options.thresholds = ThresholdsFrom::Pair;
  }
  const bool joint = options.thresholds == ThresholdsFrom::Joint;
  const std::size_t items = joint ? std::min<std::size_t>(shape.items, 4) : shape.items;
  const bool withBadItem = in.Below(4) != 0;
  const IntScores table = MakeIntScores(in, cases, items, shape.wide ? 0 : -1, joint ? 8 : 32);
  Note("ComputePolychoricPairs of " + std::to_string(cases) + " cases, " + std::to_string(items) +
       " items, missing " + std::to_string(table.missing) + ", " + Describe(options));
  PolychoricPairs result = LeftOverPolychoric();
  std::size_t badItem = 12345;
  const Status status = fenwold::ComputePolychoricPairs(
      table.scores.empty() && in.Bit() ? nullptr : table.scores.data(), cases, items, table.missing,
      options, result, withBadItem ? &badItem : nullptr);
  Note(std::string("status ") + fenwold::StatusText(status) + "; " + stops.Describe());
  stops.Check(status);
  std::vector<Categories> categories(items);
  std::size_t tooMany = items;
  bool twoValued = true;
  for (std::size_t i = 0; i < items; ++i) {
    categories[i] = ItemCategories(table, cases, items, i);
    if (categories[i].values.size() > fenwold::kMostOrdinalCategories && tooMany == items) {
      tooMany = i;
    }
    twoValued = twoValued && categories[i].values.size() <= 2;
  }
  CheckScoresStatus(status, stops, ValidCorrection(options.correct), tooMany < items,
                    Status::TooManyCategories, withBadItem ? &badItem : nullptr, tooMany);
  if (status != Status::Ok) {
    Require(EmptyResult(result), "a fault must leave the result empty");
    return;
  }
  const std::size_t pairs = PairTotal(items);
  Require(result.items == items && result.cases == cases && result.item.size() == items &&
              result.estimate.size() == pairs && result.tableStart.size() == pairs + 1 &&
              result.rows.size() == pairs && result.columns.size() == pairs &&
              result.thresholdStart.size() >= pairs,
          "the result's sizes do not agree with the arguments");
  for (std::size_t i = 0; i < items; ++i) {
    const fenwold::OrdinalItem& item = result.item[i];
    Require(item.categories == categories[i].values && item.counts == categories[i].counts &&
                item.scored == categories[i].scored,
            "an item's categories are not its scores'");
    const std::size_t k = item.categories.size();
    Require(item.thresholds.size() == (k > 0 ? k - 1 : 0), "an item's thresholds are not K - 1");
    std::uint64_t below = 0;
    for (std::size_t t = 0; t + 1 < k; ++t) {
      below += item.counts[t];
      const double expected = Quantile(below, item.scored);
      Require(std::isfinite(item.thresholds[t]) &&
                  (t == 0 || item.thresholds[t] > item.thresholds[t - 1]),
              "an item's thresholds are not finite and increasing");
      Require(std::fabs(item.thresholds[t] - expected) <= 1e-12 * (1 + std::fabs(expected)),
              "an item's threshold is not the normal quantile of its cumulative proportion");
    }
  }
  Require(result.tableStart[0] == 0 && result.cells.size() == result.tableStart[pairs],
          "the tables' starts do not cover the cells");
  PolychoricOptions plain = options;
  plain.poll = {};
  plain.cancel = nullptr;
  for (std::size_t i = 0; i < items; ++i) {
    for (std::size_t j = i + 1; j < items; ++j) {
      const std::size_t p = PairIndex(i, j, items);
      const std::size_t rows = categories[i].values.size();
      const std::size_t columns = categories[j].values.size();
      Require(result.tableStart[p + 1] - result.tableStart[p] == rows * columns,
              "a pair's table is not the items' categories");
      std::vector<std::uint32_t> cells(rows * columns, 0);
      for (std::size_t c = 0; c < cases; ++c) {
        const std::int32_t x = table.scores[c * items + i];
        const std::int32_t y = table.scores[c * items + j];
        if (x != table.missing && y != table.missing) {
          ++cells[Place(categories[i], x) * columns + Place(categories[j], y)];
        }
      }
      Require(std::equal(cells.begin(), cells.end(),
                         result.cells.begin() + static_cast<std::ptrdiff_t>(result.tableStart[p])),
              "a pair's table is not its scores'");
      CheckPolychoricPair(result, plain, i, j, p);
    }
  }
  if (twoValued && options.thresholds == ThresholdsFrom::Pair) {
    CompareWithTetrachoric(table, cases, items, categories, options, result);
  }
  // (A second thread has work past 256 pairs, or 4096 cases to count.)
  CheckThreadsAndWhatFollows(in, result, options.threads, PairTotal(items) > 256 || cases > 4096,
                             options.correct, [&](unsigned threads, PolychoricPairs& again) {
                               plain.threads = threads;
                               return fenwold::ComputePolychoricPairs(
                                   table.scores.data(), cases, items, table.missing, plain, again);
                             });
}

// ---------------------------------------------------------------------------
// 4: EstimatePolychoricTable.

void EstimatePolychoricTableCall(Reader& in) {
  std::size_t rows = in.Below(18);
  std::size_t columns = in.Below(18);
  Stops stops;
  PolychoricOptions options = ReadPolychoricOptions(in, stops);
  // (Joint estimates of tables past 8 x 8 with extreme counts take the
  // core up to a second: kept to 8 x 8.)
  if (options.thresholds == ThresholdsFrom::Joint) {
    rows = rows > 8 && rows <= 16 ? 2 + rows % 7 : rows;
    columns = columns > 8 && columns <= 16 ? 2 + columns % 7 : columns;
  }
  options.poll = {};
  options.cancel = nullptr;
  const unsigned given = in.Byte();
  const bool noCounts = given % 16 == 0;
  const bool noThresholds = given % 16 == 1;
  // The items' thresholds: increasing steps, or (rarely) not a valid set.
  std::array<double, 32> thresholds{};
  const bool spoiled = given % 16 == 2;
  double at = -2.5 + static_cast<double>(in.Below(16)) / 8;
  for (double& t : thresholds) {
    at += 0.05 + static_cast<double>(in.Below(64)) / 64;
    t = at;
  }
  if (spoiled) {
    thresholds[in.Below(4)] = in.Pick(std::array<double, 4>{kNaN, kInfinity, 40, -40});
  }
  const double* thresholds1 = thresholds.data();
  const double* thresholds2 = thresholds.data() + 16;
  // Those the table uses: finite, increasing and within +-12, or refused.
  const auto valid = [](const double* t, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
      if (!std::isfinite(t[k]) || std::fabs(t[k]) > 12 || (k > 0 && !(t[k] > t[k - 1]))) {
        return false;
      }
    }
    return true;
  };
  const bool validThresholds = rows < 2 || columns < 2 || rows > 16 || columns > 16 ||
                               (valid(thresholds1, rows - 1) && valid(thresholds2, columns - 1));
  std::vector<std::uint32_t> counts(rows * columns);
  const Source source = in.Rest();
  for (std::size_t k = 0; k < counts.size(); ++k) {
    const unsigned b = source.At(2 * k);
    const unsigned c = source.At(2 * k + 1);
    switch (b >> 6) {
      case 0:
        counts[k] = 0;
        break;
      case 1:
        counts[k] = b & 15u;
        break;
      case 2:
        counts[k] = (b & 63u) * 256 + c;
        break;
      default:
        counts[k] = (b & 1u) != 0 ? 0xFFFFFFFFu : (c << 24);
        // (A joint estimate of a table with a count near 2^32 beside small
        // ones takes the core some 100 ms: kept to 2 x 2 tables, which are
        // the exact method's.)
        if (options.thresholds == ThresholdsFrom::Joint && rows * columns > 4) {
          counts[k] = (c << 8) | b;
        }
        break;
    }
  }
  if (given % 16 == 3 && rows > 0) {
    std::fill(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(columns), 0u);
  }
  Note("EstimatePolychoricTable " + std::to_string(rows) + " x " + std::to_string(columns) + ", " +
       Describe(options) + (noCounts ? ", no counts" : "") +
       (noThresholds ? ", no thresholds" : "") + (validThresholds ? "" : ", invalid thresholds"));
  for (const std::uint32_t count : counts) {
    context += std::to_string(count) + " ";
  }
  context += '\n';
  if (!noThresholds && rows >= 2 && columns >= 2 && rows <= 16 && columns <= 16) {
    for (std::size_t k = 0; k + 1 < rows; ++k) {
      context += Text(thresholds1[k]) + " ";
    }
    context += "| ";
    for (std::size_t k = 0; k + 1 < columns; ++k) {
      context += Text(thresholds2[k]) + " ";
    }
    context += '\n';
  }
  TableEstimate estimate;
  estimate.rows = 99;
  estimate.thresholds1.resize(3);
  const bool item = options.thresholds == ThresholdsFrom::Item;
  const Status status = fenwold::EstimatePolychoricTable(
      rows, columns, noCounts ? nullptr : counts.data(), options,
      noThresholds ? nullptr : thresholds1, noThresholds ? nullptr : thresholds2, estimate);
  const PairEstimate& e = estimate.estimate;
  Note(std::string("status ") + fenwold::StatusText(status) + ", r " + Text(e.r) + ", se " +
       Text(e.se) + ", " + fenwold::PairStatusText(e.status) + ", " +
       std::to_string(estimate.rows) + " x " + std::to_string(estimate.columns));
  const bool refused = !ValidCorrection(options.correct) || rows < 2 || columns < 2 || rows > 16 ||
                       columns > 16 || noCounts || (item && (noThresholds || !validThresholds));
  if (refused) {
    Require(status == Status::InvalidOption, "arguments out of the contract must be refused");
    Require(std::isnan(e.r) && std::isnan(e.se) && e.status == PairStatus::ZeroMarginal &&
                estimate.rows == 0 && estimate.columns == 0 && estimate.thresholds1.empty() &&
                estimate.thresholds2.empty(),
            "a refused table's estimate must be reset");
    return;
  }
  Require(status == Status::Ok, "EstimatePolychoricTable of a valid table failed");
  CheckEstimate(e);
  const Margins margins = MarginsOf(counts.data(), rows, columns);
  const std::uint64_t total = margins.total;
  const std::size_t observedRows = margins.rows;
  const std::size_t observedColumns = margins.columns;
  Require(e.n == total, "n is not the table's total");
  Require((observedRows < 2 || observedColumns < 2) == (e.status == PairStatus::ZeroMarginal),
          "ZeroMarginal exactly for fewer than two observed rows or columns");
  Require(estimate.rows <= rows && estimate.columns <= columns,
          "the table as estimated is larger than the table");
  Require(estimate.thresholds1.size() == (estimate.rows > 0 ? estimate.rows - 1 : 0) &&
              estimate.thresholds2.size() == (estimate.columns > 0 ? estimate.columns - 1 : 0),
          "the thresholds are not one fewer than the table's rows and columns");
  if (e.status != PairStatus::ZeroMarginal) {
    Require(estimate.rows == (item ? rows : observedRows) &&
                estimate.columns == (item ? columns : observedColumns),
            "the table as estimated is not the observed categories (the items' with Item)");
    for (std::size_t k = 1; k < estimate.thresholds1.size(); ++k) {
      Require(estimate.thresholds1[k] > estimate.thresholds1[k - 1],
              "the first item's thresholds are not increasing");
    }
    for (std::size_t k = 1; k < estimate.thresholds2.size(); ++k) {
      Require(estimate.thresholds2[k] > estimate.thresholds2[k - 1],
              "the second item's thresholds are not increasing");
    }
    if (item) {
      Require(std::equal(estimate.thresholds1.begin(), estimate.thresholds1.end(), thresholds1,
                         SameBits) &&
                  std::equal(estimate.thresholds2.begin(), estimate.thresholds2.end(), thresholds2,
                             SameBits),
              "Item's thresholds are not the items' own");
    }
  }
  // The transposed table, its items' thresholds exchanged.
  std::vector<std::uint32_t> transposed(counts.size());
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns; ++c) {
      transposed[c * rows + r] = counts[r * columns + c];
    }
  }
  TableEstimate other;
  const std::size_t transposedRows = columns;
  const std::size_t transposedColumns = rows;
  const double* transposedThresholds1 = thresholds2;
  const double* transposedThresholds2 = thresholds1;
  const Status transposedStatus = fenwold::EstimatePolychoricTable(
      transposedRows, transposedColumns, transposed.data(), options, transposedThresholds1,
      transposedThresholds2, other);
  Note("transposed: r " + Text(other.estimate.r) + ", se " + Text(other.estimate.se) + ", " +
       fenwold::PairStatusText(other.estimate.status));
  Require(transposedStatus == Status::Ok && SameBits(other.estimate.r, e.r) &&
              SameBits(other.estimate.se, e.se) && other.estimate.status == e.status,
          "the transposed table must give the same r and se bit for bit");
  // A row of zeros more: a category the pair lacks (pair's and joint
  // thresholds only; with the items' the row is a category of its own).
  if (!item && rows < 16) {
    const std::size_t at = in.Below(static_cast<unsigned>(rows + 1));
    std::vector<std::uint32_t> wider(counts);
    wider.insert(wider.begin() + static_cast<std::ptrdiff_t>(at * columns), columns, 0u);
    TableEstimate widened;
    // (The size of the table as estimated is compared only where there is
    // an estimate: for a pair of no coefficient a 2 x 2 table and a larger
    // one give it differently.)
    Require(fenwold::EstimatePolychoricTable(rows + 1, columns, wider.data(), options, nullptr,
                                             nullptr, widened) == Status::Ok &&
                SameEstimate(widened.estimate, e) &&
                (e.status == PairStatus::ZeroMarginal ||
                 (widened.rows == estimate.rows &&
                  SameDoubles(widened.thresholds1, estimate.thresholds1) &&
                  SameDoubles(widened.thresholds2, estimate.thresholds2))),
            "a row of zeros more changed the estimate");
  }
  // A 2 x 2 table with the pair's thresholds is the fourfold estimate.
  if (rows == 2 && columns == 2 && options.thresholds == ThresholdsFrom::Pair) {
    EstimateOptions fourfold;
    fourfold.correct = options.correct;
    PairEstimate f{};
    Require(fenwold::EstimateTable({counts[0], counts[1], counts[2], counts[3]}, fourfold, f) ==
                    Status::Ok &&
                SameEstimate(f, e),
            "a 2 x 2 table is not EstimateTable's estimate bit for bit");
  }
}

// ---------------------------------------------------------------------------
// 8: ComputeAcov.

bool SameAcov(const AcovResult& a, const AcovResult& b) {
  if (a.items != b.items || a.cases != b.cases || a.leftOut != b.leftOut ||
      a.statistic.size() != b.statistic.size()) {
    return false;
  }
  for (std::size_t k = 0; k < a.statistic.size(); ++k) {
    const fenwold::AcovStatistic& x = a.statistic[k];
    const fenwold::AcovStatistic& y = b.statistic[k];
    if (x.correlation != y.correlation || x.item != y.item || x.other != y.other) {
      return false;
    }
  }
  return SameDoubles(a.estimate, b.estimate) && SameDoubles(a.nacov, b.nacov) &&
         SameEstimates(a.pairs.estimate, b.pairs.estimate);
}

void AcovCall(Reader& in) {
  const std::size_t cases = Cases(in) % 64;
  const std::size_t items = in.Below(5);
  Stops stops;
  PolychoricOptions options = ReadPolychoricOptions(in, stops);
  if (in.Below(4) != 0) {
    options.thresholds = ThresholdsFrom::Item;
  }
  // (With a correction near the smallest the influences of corrected cells
  // cost ten times as much: for a few cases only.)
  if (options.correct > 0 && options.correct < 1e-6 && cases > 12) {
    options.correct = 1e-4;
  }
  const bool diagonalOnly = in.Bit();
  // (Up to 32 values an item only for a few cases: the influences of items
  // of many categories cost a few milliseconds each.)
  const IntScores table = MakeIntScores(in, cases, items, -1, cases <= 20 ? 32 : 10);
  Note("ComputeAcov of " + std::to_string(cases) + " cases, " + std::to_string(items) +
       " items, missing " + std::to_string(table.missing) + ", " + Describe(options) +
       (diagonalOnly ? ", diagonal" : ""));
  AcovResult result;
  result.items = 3;
  result.nacov.resize(4);
  std::size_t badItem = 12345;
  const Status status = fenwold::ComputeAcov(table.scores.data(), cases, items, table.missing,
                                             options, diagonalOnly, result, &badItem);
  Note(std::string("status ") + fenwold::StatusText(status) + ", bad item " +
       std::to_string(badItem) + "; " + stops.Describe());
  stops.Check(status);
  // The complete cases and their items' categories.
  IntScores complete;
  complete.missing = table.missing;
  for (std::size_t c = 0; c < cases; ++c) {
    const auto row = table.scores.begin() + static_cast<std::ptrdiff_t>(c * items);
    if (std::find(row, row + static_cast<std::ptrdiff_t>(items), table.missing) ==
        row + static_cast<std::ptrdiff_t>(items)) {
      complete.scores.insert(complete.scores.end(), row, row + static_cast<std::ptrdiff_t>(items));
    }
  }
  const std::size_t completeCases = items == 0 ? 0 : complete.scores.size() / items;
  std::vector<int> counts(items);
  std::size_t tooMany = items;
  std::size_t tooFew = items;
  for (std::size_t i = 0; i < items; ++i) {
    const std::size_t k = ItemCategories(complete, completeCases, items, i).values.size();
    counts[i] = static_cast<int>(k);
    if (k > fenwold::kMostOrdinalCategories && tooMany == items) {
      tooMany = i;
    }
    if (k < 2 && tooFew == items) {
      tooFew = i;
    }
  }
  if (status != Status::Ok) {
    Require(result.items == 0 && result.statistic.empty() && result.nacov.empty() &&
                result.estimate.empty(),
            "a fault must leave the result empty");
  }
  if (status == Status::Cancelled) {
    return;
  }
  if (options.thresholds != ThresholdsFrom::Item) {
    Require(status == Status::InvalidOption, "ComputeAcov without the items' thresholds");
    return;
  }
  // Each fault of the arguments, any of which may be the one reported.
  const bool badCorrection = !ValidCorrection(options.correct);
  const bool noCase = completeCases == 0;
  const bool many = !noCase && tooMany < items;
  const bool few = !noCase && tooFew < items;
  if (badCorrection || noCase || many || few) {
    Require((badCorrection && status == Status::InvalidOption) ||
                (noCase && status == Status::InvalidValue && badItem == items) ||
                (many && status == Status::TooManyCategories && badItem == tooMany) ||
                (few && status == Status::InvalidValue && badItem == tooFew),
            "a bad correction, no complete case (badItem = items), or an item of too many or "
            "too few categories among the complete cases (badItem that item)");
    return;
  }
  Require(status == Status::Ok, "ComputeAcov of valid scores failed");
  const std::uint64_t q = fenwold::AcovStatistics(counts);
  Require(result.items == items && result.cases == completeCases &&
              result.leftOut == cases - completeCases,
          "the cases and the cases left out");
  Require(result.statistic.size() == q && result.estimate.size() == q &&
              result.nacov.size() == (diagonalOnly ? q : q * q),
          "the statistics are not AcovStatistics' q, or NACOV not q x q (q)");
  std::size_t s = 0;
  for (std::size_t i = 0; i < items; ++i) {
    for (int k = 1; k < counts[i]; ++k, ++s) {
      const fenwold::AcovStatistic& a = result.statistic[s];
      Require(!a.correlation && a.item == i && a.other == static_cast<std::uint32_t>(k) &&
                  SameBits(result.estimate[s], result.pairs.item[i].thresholds[k - 1]),
              "a threshold statistic out of order or of another value");
    }
  }
  const std::size_t thresholds = s;
  for (std::size_t i = 0; i < items; ++i) {
    for (std::size_t j = i + 1; j < items; ++j, ++s) {
      const fenwold::AcovStatistic& a = result.statistic[s];
      const PairEstimate& e = result.pairs.estimate[PairIndex(i, j, items)];
      Require(a.correlation && a.item == i && a.other == j && SameBits(result.estimate[s], e.r),
              "a correlation statistic out of order or of another value");
    }
  }
  const auto diagonal = [&result, diagonalOnly, q](std::size_t k) {
    return diagonalOnly ? result.nacov[k] : result.nacov[k * q + k];
  };
  for (std::size_t k = 0; k < q; ++k) {
    Require(std::isnan(diagonal(k)) || diagonal(k) >= 0, "a negative NACOV variance");
    if (k >= thresholds && std::fabs(result.estimate[k]) == 1) {
      Require(std::isnan(diagonal(k)), "a correlation at +-1 must have NaN in NACOV");
    }
  }
  if (diagonalOnly) {
    return;
  }
  bool finite = true;
  for (std::size_t a = 0; a < q; ++a) {
    for (std::size_t b = 0; b < q; ++b) {
      Require(SameBits(result.nacov[a * q + b], result.nacov[b * q + a]),
              "NACOV is not exactly symmetric");
      finite = finite && std::isfinite(result.nacov[a * q + b]);
    }
  }
  if (finite && q > 0 && q <= 24) {
    const std::vector<double> lambda = JacobiEigenvalues(result.nacov, q);
    const double largest = std::max(std::fabs(lambda.front()), std::fabs(lambda.back()));
    Require(lambda.front() >= -1e-9 * largest, "NACOV is not positive semidefinite");
  }
  // (The checks below compute NACOV again, twice or three times: for the
  // statistics of few items and categories only.)
  if (q > 24) {
    return;
  }
  // The diagonal on its own is the full matrix's.
  PolychoricOptions plain = options;
  plain.poll = {};
  plain.cancel = nullptr;
  AcovResult diagonalResult;
  Require(fenwold::ComputeAcov(table.scores.data(), cases, items, table.missing, plain, true,
                               diagonalResult) == Status::Ok &&
              diagonalResult.nacov.size() == q,
          "ComputeAcov's diagonal failed where the full matrix did not");
  for (std::size_t k = 0; k < q; ++k) {
    const double full = result.nacov[k * q + k];
    double row = 0;
    for (std::size_t b = 0; b < q; ++b) {
      row = std::fmax(row, std::fabs(result.nacov[k * q + b]));
    }
    const double alone = diagonalResult.nacov[k];
    Require((std::isnan(full) && std::isnan(alone)) || std::fabs(full - alone) <= 1e-9 * row,
            "the diagonal on its own is not the full matrix's");
  }
  for (const unsigned threads : {1u, 3u}) {
    if (threads == options.threads) {
      continue;
    }
    plain.threads = threads;
    AcovResult again;
    Require(fenwold::ComputeAcov(table.scores.data(), cases, items, table.missing, plain, false,
                                 again) == Status::Ok &&
                SameAcov(again, result),
            "ComputeAcov depends on the number of threads");
  }
}

// ---------------------------------------------------------------------------
// 9: AcovStatistics and AcovBytes.

std::uint64_t Saturated(unsigned __int128 x) {
  return x > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                       : static_cast<std::uint64_t>(x);
}

void AcovCountsCall(Reader& in) {
  std::vector<int> categories(in.Below(40));
  constexpr std::array<int, 8> kEdges = {
      0, 1, -5, 16, 17, std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 1000};
  for (int& k : categories) {
    const unsigned b = in.Byte();
    k = b < 192 ? static_cast<int>(b % 17) : kEdges[b & 7u];
  }
  unsigned __int128 count = 0;
  for (const int k : categories) {
    count += k > 1 ? static_cast<unsigned>(k - 1) : 0;
  }
  const std::uint64_t p = categories.size();
  count += p < 2 ? 0 : p * (p - 1) / 2;
  Note("AcovStatistics of " + std::to_string(p) + " items");
  const std::uint64_t q = fenwold::AcovStatistics(categories);
  Require(q == Saturated(count), "AcovStatistics is not the sum of K - 1 and the pairs");
  // The bytes of NACOV for sizes small and past 64 bits.
  constexpr std::array<std::uint64_t, 8> kSizes = {0,
                                                   1,
                                                   2,
                                                   100,
                                                   0xFFFFFFFFu,
                                                   std::uint64_t{1} << 32,
                                                   std::uint64_t{1} << 40,
                                                   std::numeric_limits<std::uint64_t>::max()};
  const std::uint64_t statistics = (in.Bit() ? kSizes[in.Below(8)] : in.Word());
  const std::uint64_t items = in.Bit() ? kSizes[in.Below(8)] : in.Below(200);
  const unsigned threads = in.Below(5);
  Note("AcovBytes(" + std::to_string(statistics) + ", " + std::to_string(items) + ", " +
       std::to_string(threads) + ")");
  const std::uint64_t bytes = fenwold::AcovBytes(statistics, items, threads);
  const unsigned __int128 own = static_cast<unsigned __int128>(statistics) * statistics *
                                sizeof(double);
  const bool past = statistics > 0xFFFFFFFFu || own > std::numeric_limits<std::uint64_t>::max();
  Require(past ? bytes == std::numeric_limits<std::uint64_t>::max() : bytes >= own,
          "AcovBytes is less than NACOV's own bytes, or not UINT64_MAX past 64 bits");
  Require(
      bytes <= fenwold::AcovBytes(statistics + (statistics < kSizes[7] ? 1 : 0), items, threads) &&
          bytes <= fenwold::AcovBytes(statistics, items + (items < kSizes[7] ? 1 : 0), threads) &&
          bytes <= fenwold::AcovBytes(statistics, items, threads + 1),
      "AcovBytes is less for more statistics, items or threads");
  Require(fenwold::AcovBytes(statistics, items, 0) == fenwold::AcovBytes(statistics, items, 1),
          "AcovBytes at threads 0 is not at 1");
}

// ---------------------------------------------------------------------------
// 10: PairIndex and PairTotal.

void PairIndexCall(Reader& in) {
  constexpr std::array<std::size_t, 8> kItems = {
      0, 1, 2, 3, 65536, std::size_t{1} << 31, 0xFFFFFFFFu, 0xFFFFFFFEu};
  const unsigned b = in.Byte();
  const std::size_t n = b < 128 ? b % 12 : (b < 192 ? kItems[b & 7u] : in.Word());
  Note("PairIndex of " + std::to_string(n) + " items");
  const unsigned __int128 total = n < 2 ? 0 : static_cast<unsigned __int128>(n) * (n - 1) / 2;
  Require(PairTotal(n) == total, "PairTotal is not n (n - 1) / 2");
  if (n < 2) {
    return;
  }
  Require(PairIndex(0, 1, n) == 0 && PairIndex(n - 2, n - 1, n) == total - 1,
          "the first pair is not 0 or the last not PairTotal - 1");
  // Pairs at random: the count of the pairs before them.
  for (int k = 0; k < 4; ++k) {
    const std::size_t i = ((static_cast<std::size_t>(in.Word()) << 8) | in.Byte()) % (n - 1);
    const std::size_t j = i + 1 + static_cast<std::size_t>(in.Word()) % (n - 1 - i);
    const unsigned __int128 before = static_cast<unsigned __int128>(i) * n -
                                     static_cast<unsigned __int128>(i) * (i + 1) / 2 + (j - i - 1);
    Require(PairIndex(i, j, n) == before, "PairIndex is not the count of the pairs before");
    if (j + 1 < n) {
      Require(PairIndex(i, j + 1, n) == PairIndex(i, j, n) + 1, "pairs along a row not in turn");
    } else if (i + 2 < n) {
      Require(PairIndex(i + 1, i + 2, n) == PairIndex(i, j, n) + 1,
              "a row's first pair not after the last of the row before");
    }
  }
}

// ---------------------------------------------------------------------------
// 11: StatusText and PairStatusText.

void StatusTextCall(Reader& in) {
  const std::array<const char*, 9> statuses = {"ok",
                                               "invalid option",
                                               "invalid value",
                                               "more than 4294967295 cases",
                                               "too many items",
                                               "out of memory",
                                               "cancelled",
                                               "did not converge",
                                               "too many categories"};
  const std::array<const char*, 7> pairStatuses = {"ok",        "one empty cell", "two empty cells",
                                                   "corrected", "zero marginal",  "no convergence",
                                                   "limit"};
  const std::uint8_t b = in.Byte();
  Note("StatusText(" + std::to_string(b) + ")");
  const char* text = fenwold::StatusText(static_cast<Status>(b));
  Require(text != nullptr && *text != '\0', "StatusText gave no text");
  if (b < statuses.size()) {
    Require(std::strcmp(text, statuses[b]) == 0, "StatusText is not the documented text");
  }
  const char* pairText = fenwold::PairStatusText(static_cast<PairStatus>(b));
  Require(pairText != nullptr && *pairText != '\0', "PairStatusText gave no text");
  if (b < pairStatuses.size()) {
    Require(std::strcmp(pairText, pairStatuses[b]) == 0,
            "PairStatusText is not the documented text");
  } else {
    for (const char* known : pairStatuses) {
      Require(std::strcmp(pairText, known) != 0, "a value of no status has a status's text");
    }
  }
}

// ---------------------------------------------------------------------------
// 12: sizes past the limits.

// The fewest items whose pairs' estimates no vector can hold.
std::size_t ItemsPastPairs() {
  const std::size_t most = std::vector<PairEstimate>().max_size();
  // n (n - 1) / 2 > most: n about sqrt(2 most).
  auto n = static_cast<std::size_t>(std::sqrt(2.0 * static_cast<double>(most)));
  while (PairTotal(n) > most) {
    --n;
  }
  while (PairTotal(n) <= most) {
    ++n;
  }
  return n;
}

void LimitsCall(Reader& in) {
  const std::size_t most = std::numeric_limits<std::size_t>::max();
  const std::array<std::size_t, 6> manyCases = {
      kMostCases + 1, kMostCases + 2, std::size_t{1} << 40,
      most / 2 + 1,   most,           std::size_t{1} << 33};
  const std::array<std::size_t, 7> manyItems = {std::size_t{1} << 32,
                                                (std::size_t{1} << 32) + 1,
                                                ItemsPastPairs(),
                                                most / 64 + 1,
                                                most,
                                                std::size_t{1} << 33,
                                                most / 2 + 1};
  const std::array<std::size_t, 5> fewCases = {0, 1, 2, 1000, kMostCases};
  std::size_t cases = 0;
  std::size_t items = 0;
  Status expected = Status::Ok;
  switch (in.Below(3)) {
    case 0:
      cases = in.Pick(manyCases);
      items = in.Below(4);
      expected = Status::TooManyCases;
      break;
    case 1:
      cases = in.Pick(fewCases);
      items = in.Pick(manyItems);
      expected = Status::TooManyItems;
      break;
    default:
      // Both: cases * items past size_t.
      cases = in.Pick(manyCases);
      items = in.Pick(manyItems);
      expected = Status::TooManyCases;
      break;
  }
  const bool both = cases > kMostCases && items > 0xFFFFFFFFu;
  // A small buffer (reading past it is an AddressSanitizer finding), or none.
  const bool none = in.Bit();
  std::vector<std::uint8_t> bytes(16, 0);
  std::vector<std::int32_t> ints(16, 0);
  const std::uint8_t* scores = none ? nullptr : bytes.data();
  const std::int32_t* intScores = none ? nullptr : ints.data();
  Stops stops;
  stops.hooked = in.Bit();
  Note("limits: " + std::to_string(cases) + " cases, " + std::to_string(items) + " items" +
       (none ? ", no buffer" : ", 16 bytes"));
  const auto sizeFault = [expected, both](Status status) {
    return status == expected ||
           (both && (status == Status::TooManyCases || status == Status::TooManyItems));
  };
  switch (in.Below(5)) {
    case 0: {
      EstimateOptions options;
      options.threads = in.Below(4);
      options.poll = stops.Hook();
      TetrachoricPairs result = LeftOverTetrachoric();
      std::size_t badIndex = 12345;
      const Status status = fenwold::ComputeTetrachoricPairs(scores, cases, items, 0xFF, options,
                                                             result, &badIndex);
      Note(std::string("ComputeTetrachoricPairs: ") + fenwold::StatusText(status));
      Require(sizeFault(status) && EmptyResult(result) && badIndex == 12345,
              "ComputeTetrachoricPairs past the limits");
      break;
    }
    case 1: {
      TetrachoricMatrix result;
      const MatrixStatus status = fenwold::ComputeTetrachoricMatrix(scores, cases, items, 0xFF,
                                                                    in.Below(4), result);
      Note("ComputeTetrachoricMatrix: " + std::to_string(static_cast<int>(status)));
      const bool many = status == MatrixStatus::TooManyCases;
      const bool wide = status == MatrixStatus::TooManyItems;
      Require((expected == Status::TooManyCases ? many : wide) || (both && (many || wide)),
              "ComputeTetrachoricMatrix past the limits");
      Require(result.items == 0 && result.coefficient.empty(), "the matrix must stay empty");
      break;
    }
    case 2: {
      PolychoricOptions options;
      options.thresholds = in.Pick(std::array<ThresholdsFrom, 3>{
          ThresholdsFrom::Pair, ThresholdsFrom::Item, ThresholdsFrom::Joint});
      options.threads = in.Below(4);
      options.poll = stops.Hook();
      PolychoricPairs result = LeftOverPolychoric();
      std::size_t badItem = 12345;
      const Status status = fenwold::ComputePolychoricPairs(intScores, cases, items, -1, options,
                                                            result, &badItem);
      Note(std::string("ComputePolychoricPairs: ") + fenwold::StatusText(status));
      Require(sizeFault(status) && EmptyResult(result) && badItem == 12345,
              "ComputePolychoricPairs past the limits");
      break;
    }
    case 3: {
      PolychoricOptions options;
      options.thresholds = ThresholdsFrom::Item;
      options.threads = in.Below(4);
      options.poll = stops.Hook();
      AcovResult result;
      result.items = 2;
      const bool diagonalOnly = in.Bit();
      std::size_t badItem = 12345;
      const Status status = fenwold::ComputeAcov(intScores, cases, items, -1, options, diagonalOnly,
                                                 result, &badItem);
      Note(std::string("ComputeAcov: ") + fenwold::StatusText(status));
      Require(sizeFault(status) && result.items == 0 && badItem == 12345,
              "ComputeAcov past the limits");
      break;
    }
    default: {
      // The matrix calls: items whose items x items elements cannot be
      // indexed.
      items = in.Pick(manyItems);
      Note("matrix calls of " + std::to_string(items) + " items");
      std::vector<double> small(16, 0.5);
      const double* matrix = none ? nullptr : small.data();
      DefinitenessReport report;
      const Status checked = CheckDefiniteness(matrix, items, report);
      Note(std::string("CheckDefiniteness: ") + fenwold::StatusText(checked));
      Require(checked == Status::TooManyItems || (none && checked == Status::InvalidValue),
              "CheckDefiniteness past the items a matrix can index");
      SmoothingOptions options;
      options.method = in.Bit() ? SmoothingMethod::Eigen : SmoothingMethod::Nearest;
      std::vector<double> out(16, 0.25);
      SmoothingReport smoothing;
      const Status smoothed = fenwold::SmoothCorrelationMatrix(matrix, items, out.data(), smoothing,
                                                               options);
      Note(std::string("SmoothCorrelationMatrix: ") + fenwold::StatusText(smoothed));
      Require(smoothed == Status::TooManyItems || (none && smoothed == Status::InvalidValue),
              "SmoothCorrelationMatrix past the items a matrix can index");
      Require(std::all_of(out.begin(), out.end(), [](double x) { return x == 0.25; }),
              "a refused smoothing wrote to `smoothed`");
      // Pairs of so many items cannot be whole, nor reported.
      TetrachoricPairs pairs;
      pairs.items = items;
      Require(fenwold::CorrelationMatrix(pairs).empty(), "CorrelationMatrix past the limits");
      PairReport pairReport;
      Require(fenwold::ReportPairs(pairs, {}, ReportOptions{}, pairReport) == Status::InvalidValue,
              "ReportPairs past the limits");
      break;
    }
  }
  Require(stops.calls == 0, "the poll hook ran for sizes refused before any work");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // The smoothing's hook at every question it asks, not every tenth of a
  // second, so that a hook's false is met wherever it may be.
  fenwold::PollInterval() = std::chrono::nanoseconds(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  context.clear();
  Reader in(data + 1, size - 1);
  switch (data[0] % 13) {
    case 0:
      EstimateTableCall(in);
      break;
    case 1:
      TetrachoricPairsCall(in);
      break;
    case 2:
      TetrachoricMatrixCall(in);
      break;
    case 3:
      PolychoricPairsCall(in);
      break;
    case 4:
      EstimatePolychoricTableCall(in);
      break;
    case 5:
      CheckDefinitenessCall(in);
      break;
    case 6:
      CheckSmoothingCall(in);
      break;
    case 7:
      CheckMatrixCall(in);
      break;
    case 8:
      AcovCall(in);
      break;
    case 9:
      AcovCountsCall(in);
      break;
    case 10:
      PairIndexCall(in);
      break;
    case 11:
      StatusTextCall(in);
      break;
    default:
      LimitsCall(in);
      break;
  }
  return 0;
}
