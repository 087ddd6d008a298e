// SPDX-License-Identifier: MIT
// EstimatePolychoric: the polychoric correlation of one R x C table by one
// of three estimands, and ItemThresholds (see polychoric.hpp for the
// contract).
//
// Method.
// 1. The table of observed categories (Pair, Joint) or the table as given
//    (Item); fewer than two observed rows or columns is a zero marginal.
// 2. The correction, on the observed categories' empty cells.  Margins are
//    kept as whole numbers plus a count of corrected cells, so that every
//    threshold is computed from the same two sums whatever the order of
//    the rows and columns (Phi^-1 from the smaller side then negates
//    exactly under a reversal).
// 3. Pair and Joint on a 2 x 2 table: the exact method, once.  Otherwise
//    the exact cases in whole numbers: the staircases (limits), and
//    independence, n_ij N = n_i+ n_+j with 128-bit products.
// 4. The canonical form: the least, in the order of (rows, columns, counts,
//    thresholds), of the table's eight transpositions and reversals.  All
//    eight share it, and only it is computed on, so that they give +-r and
//    the same se bit for bit.  Two of them equal with opposite signs make
//    L(r) = L(-r): exactly 0.
// 5. The orientation: the sign of S(0) (cells are products of the margins
//    at r = 0); when negative the rows are reversed, so that the root is
//    sought in [0, 1) where 1 - r keeps its digits.
// 6. Item: with the table's own thresholds it is Pair (the same L), bit
//    for bit; otherwise the limit rule of polychoric.hpp
//    (Likelihood::SignNearOne).
// 7. The root and its standard error (two_step.hpp), and for Joint the
//    joint maximum from there (joint.hpp).
// Accuracy and faults: see polychoric.hpp.
#include "polychoric/polychoric.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "exact/exact_tetrachoric.hpp"
#include "polychoric/gaussian.hpp"
#include "polychoric/joint.hpp"
#include "polychoric/likelihood.hpp"
#include "polychoric/two_step.hpp"

namespace fenwold::polychoric {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The table being estimated: whole counts, which cells the correction
// filled, and the correction.
struct Counts {
  int rows;
  int columns;
  std::uint32_t whole[kMaximumCells];
  bool filled[kMaximumCells];
  double correction;
  double Value(int cell) const noexcept {
    return filled[cell] ? correction : static_cast<double>(whole[cell]);
  }
};

// One of the eight symmetries of a table: transposed first, then the rows
// and the columns of the result reversed.
struct Transform {
  bool transpose;
  bool reverseRows;
  bool reverseColumns;
};
constexpr Transform kTransforms[8] = {
    {false, false, false}, {false, true, false}, {false, false, true}, {false, true, true},
    {true, false, false},  {true, true, false},  {true, false, true},  {true, true, true}};

double TransformSign(const Transform& t) noexcept {
  return t.reverseRows != t.reverseColumns ? -1.0 : 1.0;
}

// The table (and, for Item, the thresholds) under a transform.
struct Form {
  Counts counts;
  double thresholds1[kMaximumThresholds];
  double thresholds2[kMaximumThresholds];
};

Form Apply(const Form& in, const Transform& t) noexcept {
  Form out{};
  const int rows = t.transpose ? in.counts.columns : in.counts.rows;
  const int columns = t.transpose ? in.counts.rows : in.counts.columns;
  out.counts.rows = rows;
  out.counts.columns = columns;
  out.counts.correction = in.counts.correction;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      const int i2 = t.reverseRows ? rows - 1 - i : i;
      const int j2 = t.reverseColumns ? columns - 1 - j : j;
      const int source = t.transpose ? j2 * in.counts.columns + i2 : i2 * in.counts.columns + j2;
      out.counts.whole[i * columns + j] = in.counts.whole[source];
      out.counts.filled[i * columns + j] = in.counts.filled[source];
    }
  }
  const double* first = t.transpose ? in.thresholds2 : in.thresholds1;
  const double* second = t.transpose ? in.thresholds1 : in.thresholds2;
  for (int i = 0; i + 1 < rows; ++i) {
    out.thresholds1[i] = t.reverseRows ? -first[rows - 2 - i] + 0.0 : first[i];
  }
  for (int j = 0; j + 1 < columns; ++j) {
    out.thresholds2[j] = t.reverseColumns ? -second[columns - 2 - j] + 0.0 : second[j];
  }
  return out;
}

// The thresholds of one margin: cumulative sums of whole counts and of
// filled cells, below and above each boundary, so that the two sides are
// the same numbers whatever the order.
void MarginThresholds(const std::uint64_t* whole, const int* filled, int categories,
                      double correction, double* out) noexcept {
  std::uint64_t totalWhole = 0;
  int totalFilled = 0;
  for (int k = 0; k < categories; ++k) {
    totalWhole += whole[k];
    totalFilled += filled[k];
  }
  std::uint64_t belowWhole = 0;
  int belowFilled = 0;
  for (int k = 0; k + 1 < categories; ++k) {
    belowWhole += whole[k];
    belowFilled += filled[k];
    const double below = static_cast<double>(belowWhole) +
                         static_cast<double>(belowFilled) * correction;
    const double above = static_cast<double>(totalWhole - belowWhole) +
                         static_cast<double>(totalFilled - belowFilled) * correction;
    out[k] = QuantileOfCounts(below, above);
  }
}

// The thresholds of both margins of a table.
void TableThresholds(const Counts& t, double* rowsOut, double* columnsOut) noexcept {
  std::uint64_t rowWhole[kMaximumSide] = {};
  std::uint64_t columnWhole[kMaximumSide] = {};
  int rowFilled[kMaximumSide] = {};
  int columnFilled[kMaximumSide] = {};
  for (int i = 0; i < t.rows; ++i) {
    for (int j = 0; j < t.columns; ++j) {
      const int cell = i * t.columns + j;
      rowWhole[i] += t.whole[cell];
      columnWhole[j] += t.whole[cell];
      rowFilled[i] += t.filled[cell] ? 1 : 0;
      columnFilled[j] += t.filled[cell] ? 1 : 0;
    }
  }
  MarginThresholds(rowWhole, rowFilled, t.rows, t.correction, rowsOut);
  MarginThresholds(columnWhole, columnFilled, t.columns, t.correction, columnsOut);
}

// x * y as a 128-bit number (high, low).
struct Wide {
  std::uint64_t high;
  std::uint64_t low;
};
Wide Multiply(std::uint64_t x, std::uint64_t y) noexcept {
  constexpr std::uint64_t kMask = 0xffffffffu;
  const std::uint64_t x0 = x & kMask;
  const std::uint64_t x1 = x >> 32u;
  const std::uint64_t y0 = y & kMask;
  const std::uint64_t y1 = y >> 32u;
  const std::uint64_t p00 = x0 * y0;
  const std::uint64_t p01 = x0 * y1;
  const std::uint64_t p10 = x1 * y0;
  const std::uint64_t p11 = x1 * y1;
  const std::uint64_t middle = (p00 >> 32u) + (p01 & kMask) + (p10 & kMask);
  return {p11 + (p01 >> 32u) + (p10 >> 32u) + (middle >> 32u), (middle << 32u) | (p00 & kMask)};
}

// n_ij N = n_i+ n_+j for every cell, in whole numbers.
bool Independent(const Counts& t) noexcept {
  std::uint64_t rowSum[kMaximumSide] = {};
  std::uint64_t columnSum[kMaximumSide] = {};
  std::uint64_t total = 0;
  for (int i = 0; i < t.rows; ++i) {
    for (int j = 0; j < t.columns; ++j) {
      const std::uint64_t n = t.whole[i * t.columns + j];
      rowSum[i] += n;
      columnSum[j] += n;
      total += n;
    }
  }
  for (int i = 0; i < t.rows; ++i) {
    for (int j = 0; j < t.columns; ++j) {
      const Wide left = Multiply(t.whole[i * t.columns + j], total);
      const Wide right = Multiply(rowSum[i], columnSum[j]);
      if (left.high != right.high || left.low != right.low) {
        return false;
      }
    }
  }
  return true;
}

// +1 when the cells with counts form a monotone staircase, -1 an antitone
// one, 0 otherwise.
int Staircase(const Counts& t) noexcept {
  bool monotone = true;
  bool antitone = true;
  const int cells = t.rows * t.columns;
  for (int x = 0; x < cells; ++x) {
    if (t.whole[x] == 0) {
      continue;
    }
    for (int y = x + 1; y < cells; ++y) {
      if (t.whole[y] == 0) {
        continue;
      }
      const int di = y / t.columns - x / t.columns;
      const int dj = y % t.columns - x % t.columns;
      if (di * dj < 0) {
        monotone = false;
      }
      if (di * dj > 0) {
        antitone = false;
      }
    }
  }
  return monotone ? 1 : antitone ? -1 : 0;
}

// The likelihood's model of a form: its counts and thresholds (for Pair
// and Joint the table's own, which a transform carries over bit for bit).
Model ModelOf(const Form& form) noexcept {
  Model model;
  model.rows = form.counts.rows;
  model.columns = form.counts.columns;
  for (int cell = 0; cell < model.rows * model.columns; ++cell) {
    model.counts[cell] = form.counts.Value(cell);
  }
  model.a[0] = -kInfinity;
  model.b[0] = -kInfinity;
  for (int i = 1; i < model.rows; ++i) {
    model.a[i] = form.thresholds1[i - 1] + 0.0;
  }
  for (int j = 1; j < model.columns; ++j) {
    model.b[j] = form.thresholds2[j - 1] + 0.0;
  }
  model.a[model.rows] = kInfinity;
  model.b[model.columns] = kInfinity;
  CompleteModel(model);
  return model;
}

bool ValidItemThresholds(const double* t, int count) noexcept {
  if (t == nullptr) {
    return false;
  }
  for (int k = 0; k < count; ++k) {
    if (!std::isfinite(t[k]) || std::fabs(t[k]) > kLargestItemThreshold) {
      return false;
    }
    if (k > 0 && !(t[k] > t[k - 1])) {
      return false;
    }
  }
  return true;
}

Outcome FromExact(exact::ExactOutcome outcome) noexcept {
  switch (outcome) {
    case exact::ExactOutcome::Interior:
      return Outcome::Interior;
    case exact::ExactOutcome::Independent:
      return Outcome::Independent;
    case exact::ExactOutcome::OneEmptyCell:
      return Outcome::OneEmptyCell;
    case exact::ExactOutcome::TwoEmptyCells:
      return Outcome::TwoEmptyCells;
    case exact::ExactOutcome::ZeroMarginal:
      return Outcome::ZeroMarginal;
    case exact::ExactOutcome::InvalidCounts:
      break;
  }
  return Outcome::InvalidInput;
}

// The coefficient, standard error (and, for Joint, thresholds) of a form
// with no exact answer: canonical form, orientation, root.
struct Solved {
  double r;
  double se;
  Outcome outcome;
  double thresholds1[kMaximumThresholds];  // Joint: in the form's orientation
  double thresholds2[kMaximumThresholds];
};

// The canonical form of a table: the least of its eight transforms, the
// transform that gives it, and whether two transforms of opposite signs
// give it (then L(r) = L(-r)).
struct Canonical {
  Form form;
  Transform transform;
  bool symmetric;
};

// Cell (i, j) and the thresholds of a transform of a form, read through
// the transform (Apply's mapping, without building the table).
struct View {
  const Form* form;
  Transform t;
  int Rows() const noexcept { return t.transpose ? form->counts.columns : form->counts.rows; }
  int Columns() const noexcept { return t.transpose ? form->counts.rows : form->counts.columns; }
  int Source(int i, int j) const noexcept {
    const int i2 = t.reverseRows ? Rows() - 1 - i : i;
    const int j2 = t.reverseColumns ? Columns() - 1 - j : j;
    return t.transpose ? j2 * form->counts.columns + i2 : i2 * form->counts.columns + j2;
  }
  double Threshold1(int i) const noexcept {
    const double* first = t.transpose ? form->thresholds2 : form->thresholds1;
    return t.reverseRows ? -first[Rows() - 2 - i] + 0.0 : first[i];
  }
  double Threshold2(int j) const noexcept {
    const double* second = t.transpose ? form->thresholds1 : form->thresholds2;
    return t.reverseColumns ? -second[Columns() - 2 - j] + 0.0 : second[j];
  }
};

// Compare's order on two views.
int CompareViews(const View& x, const View& y, bool withThresholds) noexcept {
  if (x.Rows() != y.Rows()) {
    return x.Rows() < y.Rows() ? -1 : 1;
  }
  const int rows = x.Rows();
  const int columns = x.Columns();
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      const int a = x.Source(i, j);
      const int b = y.Source(i, j);
      const std::uint32_t wa = x.form->counts.whole[a];
      const std::uint32_t wb = y.form->counts.whole[b];
      if (wa != wb) {
        return wa < wb ? -1 : 1;
      }
      const bool fa = x.form->counts.filled[a];
      const bool fb = y.form->counts.filled[b];
      if (fa != fb) {
        return fa ? 1 : -1;
      }
    }
  }
  if (withThresholds) {
    for (int i = 0; i + 1 < rows; ++i) {
      const double ta = x.Threshold1(i);
      const double tb = y.Threshold1(i);
      if (ta != tb) {
        return ta < tb ? -1 : 1;
      }
    }
    for (int j = 0; j + 1 < columns; ++j) {
      const double ta = x.Threshold2(j);
      const double tb = y.Threshold2(j);
      if (ta != tb) {
        return ta < tb ? -1 : 1;
      }
    }
  }
  return 0;
}

Canonical CanonicalForm(const Form& given, bool withThresholds) noexcept {
  View best{&given, kTransforms[0]};
  for (int k = 1; k < 8; ++k) {
    const View candidate{&given, kTransforms[k]};
    if (CompareViews(candidate, best, withThresholds) < 0) {
      best = candidate;
    }
  }
  bool symmetric = false;
  for (const Transform& transform : kTransforms) {
    if (TransformSign(transform) != TransformSign(best.t) &&
        CompareViews(View{&given, transform}, best, withThresholds) == 0) {
      symmetric = true;
    }
  }
  return {Apply(given, best.t), best.t, symmetric};
}

Solved Solve(const Form& given, Thresholds estimand) noexcept {
  Solved solved{kNaN, kNaN, Outcome::Interior, {}, {}};
  const bool item = estimand == Thresholds::Item;
  const Canonical canonical = CanonicalForm(given, item);
  const Form& best = canonical.form;
  const Transform bestTransform = canonical.transform;
  const bool symmetric = canonical.symmetric;
  double sign = TransformSign(bestTransform);
  // (The form's thresholds are the table's own for Pair and Joint: under a
  // transform they are those of the transformed table, bit for bit.)
  Model model = ModelOf(best);
  const bool joint = estimand == Thresholds::Joint;
  if (symmetric) {
    solved.r = 0.0;
    solved.se = joint ? std::sqrt(JointVariance(model, 1.0)) : StandardErrorAtZero(model);
    return solved;
  }
  Score atZero = ScoreAtZero(model);
  bool reversed = false;
  if (atZero.value < 0) {
    model = ReversedRows(model);
    atZero = ScoreAtZero(model);
    sign = -sign;
    reversed = true;
  }
  // (The two-step likelihood lives in TwoStep alone, in its own file, so
  // that the joint estimate's does not stand beside it on the stack.)
  const TwoStepRoot root = TwoStep(model, atZero, item, !joint);
  if (root.kind == RootKind::Zero) {
    solved.r = 0.0;
    solved.se = joint ? std::sqrt(JointVariance(model, 1.0)) : root.se;
    return solved;
  }
  if (root.kind == RootKind::Limit) {
    solved.r = sign;
    solved.outcome = Outcome::Limit;
    return solved;
  }
  if (root.kind == RootKind::AtOne) {
    solved.r = sign;
    return solved;
  }
  double r = 1.0 - root.delta;
  double se = root.se;
  if (estimand == Thresholds::Joint) {
    const JointSolution joint = SolveJoint(model, root.delta);
    r = 1.0 - joint.delta;
    se = std::sqrt(joint.variance);
    // The thresholds back in the given orientation: undo the orientation,
    // then the canonical transform.
    Form estimated = best;
    for (int i = 0; i + 1 < model.rows; ++i) {
      estimated.thresholds1[i] = reversed ? -joint.a[model.rows - 1 - i] + 0.0 : joint.a[i + 1];
    }
    for (int j = 0; j + 1 < model.columns; ++j) {
      estimated.thresholds2[j] = joint.b[j + 1];
    }
    // Each transform is its own inverse except the transposed reversals,
    // whose inverse reverses the other side.
    Transform inverse = bestTransform;
    if (bestTransform.transpose) {
      inverse.reverseRows = bestTransform.reverseColumns;
      inverse.reverseColumns = bestTransform.reverseRows;
    }
    const Form back = Apply(estimated, inverse);
    for (int i = 0; i + 1 < given.counts.rows; ++i) {
      solved.thresholds1[i] = back.thresholds1[i];
    }
    for (int j = 0; j + 1 < given.counts.columns; ++j) {
      solved.thresholds2[j] = back.thresholds2[j];
    }
  }
  solved.r = sign * r;
  solved.se = se;
  return solved;
}

}  // namespace

Estimate EstimatePolychoric(const Table& table, const Options& options) noexcept {
  Estimate result{};
  result.r = kNaN;
  result.se = kNaN;
  for (int k = 0; k < kMaximumThresholds; ++k) {
    result.thresholds1[k] = kNaN;
    result.thresholds2[k] = kNaN;
  }
  result.outcome = Outcome::InvalidInput;
  result.corrected = false;
  const Thresholds estimand = options.thresholds;
  if (table.counts == nullptr || table.rows < 2 || table.rows > kMaximumCategories ||
      table.columns < 2 || table.columns > kMaximumCategories ||
      !(options.correct >= 0 && options.correct <= 1) ||
      (estimand != Thresholds::Pair && estimand != Thresholds::Item &&
       estimand != Thresholds::Joint)) {
    return result;
  }
  const bool item = estimand == Thresholds::Item;
  if (item && (!ValidItemThresholds(options.itemThresholds1, table.rows - 1) ||
               !ValidItemThresholds(options.itemThresholds2, table.columns - 1))) {
    return result;
  }
  // The observed rows and columns.
  bool rowObserved[kMaximumSide] = {};
  bool columnObserved[kMaximumSide] = {};
  int observedRows = 0;
  int observedColumns = 0;
  for (int i = 0; i < table.rows; ++i) {
    for (int j = 0; j < table.columns; ++j) {
      if (table.counts[i * table.columns + j] > 0) {
        rowObserved[i] = true;
        columnObserved[j] = true;
      }
    }
  }
  for (int i = 0; i < table.rows; ++i) {
    observedRows += rowObserved[i] ? 1 : 0;
  }
  for (int j = 0; j < table.columns; ++j) {
    observedColumns += columnObserved[j] ? 1 : 0;
  }
  if (!item && observedRows == 2 && observedColumns == 2) {
    // A fourfold table of observed categories (Pair, Joint): the exact
    // method, with the correction on its empty cells.
    double cells[4];
    int k = 0;
    for (int i = 0; i < table.rows; ++i) {
      for (int j = 0; j < table.columns; ++j) {
        if (rowObserved[i] && columnObserved[j]) {
          const std::uint32_t n = table.counts[i * table.columns + j];
          result.corrected = result.corrected || (n == 0 && options.correct > 0);
          cells[k++] = n == 0 ? options.correct : static_cast<double>(n);
        }
      }
    }
    const exact::ExactEstimate e = exact::EstimateExact(cells[0], cells[1], cells[2], cells[3]);
    result.rows = 2;
    result.columns = 2;
    result.r = e.r;
    result.se = e.se;
    result.outcome = FromExact(e.outcome);
    result.thresholds1[0] = e.threshold1;
    result.thresholds2[0] = e.threshold2;
    return result;
  }
  // The table estimated: the observed categories, or all (Item).
  Form form{};
  Counts& counts = form.counts;
  counts.correction = options.correct;
  counts.rows = item ? table.rows : observedRows;
  counts.columns = item ? table.columns : observedColumns;
  {
    int row = 0;
    for (int i = 0; i < table.rows; ++i) {
      if (!item && !rowObserved[i]) {
        continue;
      }
      int column = 0;
      for (int j = 0; j < table.columns; ++j) {
        if (!item && !columnObserved[j]) {
          continue;
        }
        counts.whole[row * counts.columns + column] = table.counts[i * table.columns + j];
        counts.filled[row * counts.columns + column] = false;
        ++column;
      }
      ++row;
    }
  }
  result.rows = counts.rows;
  result.columns = counts.columns;
  if (item) {
    for (int i = 0; i + 1 < table.rows; ++i) {
      result.thresholds1[i] = options.itemThresholds1[i];
      form.thresholds1[i] = options.itemThresholds1[i] + 0.0;
    }
    for (int j = 0; j + 1 < table.columns; ++j) {
      result.thresholds2[j] = options.itemThresholds2[j];
      form.thresholds2[j] = options.itemThresholds2[j] + 0.0;
    }
  }
  // The table's own thresholds (the corrected table's, once corrected).
  double ownRows[kMaximumThresholds];
  double ownColumns[kMaximumThresholds];
  const auto setOwn = [&] {
    TableThresholds(counts, ownRows, ownColumns);
    if (!item) {
      for (int i = 0; i + 1 < counts.rows; ++i) {
        result.thresholds1[i] = form.thresholds1[i] = ownRows[i];
      }
      for (int j = 0; j + 1 < counts.columns; ++j) {
        result.thresholds2[j] = form.thresholds2[j] = ownColumns[j];
      }
    }
  };
  setOwn();
  if (observedRows < 2 || observedColumns < 2) {
    result.outcome = Outcome::ZeroMarginal;  // (not corrected)
    return result;
  }
  // The correction, on the empty cells of the observed categories.
  if (options.correct > 0) {
    for (int i = 0; i < counts.rows; ++i) {
      for (int j = 0; j < counts.columns; ++j) {
        const bool observed = !item || (rowObserved[i] && columnObserved[j]);
        const int cell = i * counts.columns + j;
        if (observed && counts.whole[cell] == 0) {
          counts.filled[cell] = true;
          result.corrected = true;
        }
      }
    }
    if (result.corrected) {
      setOwn();
    }
  }
  // Item with the table's own thresholds is Pair; the independence of
  // Item needs one item's.
  bool ownFirst = true;
  bool ownSecond = true;
  for (int i = 0; i + 1 < counts.rows; ++i) {
    ownFirst = ownFirst && ownRows[i] == form.thresholds1[i];
  }
  for (int j = 0; j + 1 < counts.columns; ++j) {
    ownSecond = ownSecond && ownColumns[j] == form.thresholds2[j];
  }
  const Thresholds effective = item && ownFirst && ownSecond ? Thresholds::Pair : estimand;
  // Item with the table's own thresholds on a fourfold table: the exact
  // method, as Pair.
  if (effective != Thresholds::Item && counts.rows == 2 && counts.columns == 2) {
    const exact::ExactEstimate e = exact::EstimateExact(counts.Value(0), counts.Value(1),
                                                        counts.Value(2), counts.Value(3));
    result.r = e.r;
    result.se = e.se;
    result.outcome = FromExact(e.outcome);
    return result;
  }
  if (!result.corrected) {
    if (effective != Thresholds::Item) {
      const int staircase = Staircase(counts);
      if (staircase != 0) {
        result.r = staircase;
        result.outcome = Outcome::Limit;
        return result;
      }
    }
    if (Independent(counts)) {
      // (Item: exactly 0 when one item's thresholds are its margin's.)
      const bool zero = effective != Thresholds::Item || ownFirst || ownSecond;
      if (zero) {
        result.r = 0.0;
        // (On the canonical form, as every estimate: the same se bit for bit
        // for every transform.)
        const Model model = ModelOf(CanonicalForm(form, effective == Thresholds::Item).form);
        result.se = effective == Thresholds::Joint ? std::sqrt(JointVariance(model, 1.0))
                                                   : StandardErrorAtZero(model);
        result.outcome = Outcome::Independent;
        return result;
      }
    }
  }
  const Solved solved = Solve(form, effective);
  result.r = solved.r;
  result.se = solved.se;
  result.outcome = solved.outcome;
  if (solved.outcome == Outcome::Limit || std::fabs(solved.r) == 1.0) {
    result.se = kNaN;
  }
  if (estimand == Thresholds::Joint && solved.outcome == Outcome::Interior && solved.r != 0) {
    for (int i = 0; i + 1 < counts.rows; ++i) {
      result.thresholds1[i] = solved.thresholds1[i];
    }
    for (int j = 0; j + 1 < counts.columns; ++j) {
      result.thresholds2[j] = solved.thresholds2[j];
    }
  }
  return result;
}

void ItemThresholds(const std::uint64_t* categoryCounts, int categories, double* out) noexcept {
  if (out == nullptr) {
    return;
  }
  if (categoryCounts == nullptr || categories < 2 || categories > kMaximumCategories) {
    for (int k = 0; k + 1 < categories && k < kMaximumThresholds; ++k) {
      out[k] = kNaN;
    }
    return;
  }
  std::uint64_t total = 0;
  for (int k = 0; k < categories; ++k) {
    total += categoryCounts[k];
  }
  std::uint64_t below = 0;
  for (int k = 0; k + 1 < categories; ++k) {
    below += categoryCounts[k];
    out[k] = QuantileOfCounts(static_cast<double>(below), static_cast<double>(total - below));
  }
}

}  // namespace fenwold::polychoric
