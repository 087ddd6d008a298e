// SPDX-License-Identifier: MIT
// The polychoric likelihood of one R x C table with given thresholds as a
// function of the correlation: its score S(r) = sum n_ij pi'_ij / pi_ij and
// the score's derivative, with every cell on one of two paths, and the
// pieces the standard errors need.
//
// Method.
// - Fast path: the bivariate normal at each inner corner (a_i, b_j) as
//   Phi(a_i) Phi(b_j) + J_ij with J_ij = int_tau^1 F, F the half-angle
//   integrand of Plackett's identity (gaussian.hpp) and tau the half angle
//   of r >= 0; a move of the correlation integrates only between the old
//   and the new tau (the Newton steps shrink, so do the pieces).  A cell is
//   P_i Q_j + (J_ij - J_i-1,j - J_i,j-1 + J_i-1,j-1) with P_i, Q_j the
//   model's category probabilities: absolute accuracy of about 1e-16.
//   pi' and pi'' are the four corner densities phi2 (and phi2 times
//   d log phi2 / dr) with their signs, one exp per corner.
// - Careful path: log pi_ij with relative accuracy from
//   cell_probability.hpp, and pi'/pi, pi''/pi as sums of
//   exp(log phi2 - log pi): no quantity underflows, however small the cell.
// - Which cells: from the fast values, each cell's bound on how far its
//   rounding moves the root (n_ij (e |u| + e') / pi over |S'|, e and e' the
//   bounds on the errors of pi and pi'); cells that have no reliable digit
//   on the fast path, then the worst ones, go to the careful path until
//   the rest move the root by less than the budget asked.  A cell once
//   careful stays careful (the iteration sees one function).
// The correlation is held as delta = 1 - r >= 0 throughout (the caller
// orients the table so that its coefficient is not negative), so that
// 1 - r, s and the exponents keep their digits as r approaches 1.
//
// Accuracy: see polychoric.hpp for what the estimates reach with it.
// Faults: none; prints nothing; no floating-point exception but underflow.
#ifndef FENWOLD_POLYCHORIC_LIKELIHOOD_HPP
#define FENWOLD_POLYCHORIC_LIKELIHOOD_HPP

#include "polychoric/cell_probability.hpp"

namespace fenwold::polychoric {

constexpr int kMaximumSide = 16;
constexpr int kMaximumCells = kMaximumSide * kMaximumSide;
constexpr int kMaximumInnerCorners = (kMaximumSide - 1) * (kMaximumSide - 1);

// The table and thresholds the likelihood is evaluated on: counts row by
// row (corrected counts are not whole numbers), a[0] = b[0] = -inf,
// a[rows] = b[columns] = +inf.
struct Model {
  int rows;
  int columns;
  double counts[kMaximumCells];
  double a[kMaximumSide + 1];
  double b[kMaximumSide + 1];
  // Filled by CompleteModel: the category probabilities at the
  // thresholds, and the total count.
  double rowProbability[kMaximumSide];
  double columnProbability[kMaximumSide];
  double total;
};

// Fills the probabilities and the total of a model whose counts and
// thresholds are set.
void CompleteModel(Model& model) noexcept;

// The model with its rows in reverse order (thresholds negated): the
// coefficient changes sign.
Model ReversedRows(const Model& model) noexcept;

struct Score {
  double value;       // S(r)
  double derivative;  // S'(r)
};

// The pieces of the delta-method standard error at one correlation.
struct StandardErrorParts {
  double variance;     // se^2
  double information;  // -Psi_r = -S'(r) / N
};

class Likelihood {
 public:
  explicit Likelihood(const Model& model) noexcept;

  // S and S' at c.  budget: how far (in r) the fast cells' rounding may
  // move the root; 0 puts every cell with a count on the careful path.
  Score Evaluate(const Correlation& c, double budget) noexcept;

  // The delta-method standard error at the last evaluated correlation,
  // the thresholds' dependence on the margins included (polychoric.hpp).
  StandardErrorParts TwoStepError(const Correlation& c) noexcept;

  // L = sum n log pi at the last evaluation.
  double LogLikelihood() const noexcept;

  // The gradient and the Hessian of L in the parameters (a_1 .. a_R-1,
  // b_1 .. b_C-1, r), in that order, at the last evaluated correlation c
  // (the Hessian row-major, (R + C - 1)^2 entries), every threshold term in
  // logarithms.
  void JointDerivatives(const Correlation& c, double* gradient, double* hessian) const noexcept;

  // The limit of the score's sign as r -> 1 with the thresholds fixed:
  // +1 when L increases to r = 1, -1 when it falls (or L(1) = -inf), 0 when
  // the leading terms cancel.
  int SignNearOne() const noexcept;

  const Model& model() const noexcept { return model_; }
  // Per cell at the last evaluation (row-major).
  bool careful(int cell) const noexcept { return careful_[cell]; }
  double slope(int cell) const noexcept { return slope_[cell]; }
  double logProbability(int cell) const noexcept { return logProbability_[cell]; }

 private:
  void UpdateCorners(const Correlation& c) noexcept;
  void CarefulCell(int i, int j, const Correlation& c) noexcept;
  int Corner(int i, int j) const noexcept { return (i - 1) * (model_.columns - 1) + (j - 1); }
  bool Inner(int i, int j) const noexcept {
    return i > 0 && i < model_.rows && j > 0 && j < model_.columns;
  }

  Model model_;
  double tau_;  // where halfAngle_ holds (NaN before the first evaluation)
  double halfAngle_[kMaximumInnerCorners];   // J = int_tau^1 F
  double logDensity_[kMaximumInnerCorners];  // log phi2(a_i, b_j; r)
  double density_[kMaximumInnerCorners];     // phi2 (0 where it underflows)
  double weight_[kMaximumInnerCorners];      // d log phi2 / dr
  double probability_[kMaximumCells];        // pi (careful: exp(log pi), maybe 0)
  double logProbability_[kMaximumCells];
  double slope_[kMaximumCells];      // pi' / pi
  double curvature_[kMaximumCells];  // pi'' / pi
  bool careful_[kMaximumCells];
  CellFrame frames_[kMaximumCells];  // of the careful cells
};

}  // namespace fenwold::polychoric

#endif
