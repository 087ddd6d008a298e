// SPDX-License-Identifier: MIT
// The polychoric likelihood of one R x C table with given thresholds as a
// function of the correlation: its score S(r) = sum n_ij pi'_ij / pi_ij and
// the score's derivative, with every cell on one of two paths, and the
// pieces the standard errors need.
//
// Method.
// - Fast path: the bivariate normal at each inner corner (a_i, b_j) as
//   Phi(a_i) Phi(b_j) + J_ij, J_ij = int_0^r phi2(a_i, b_j; t) dt
//   (Plackett's identity).  For |r| <= 0.9 J comes from the tetrachoric
//   series phi(a) phi(b) sum_n r^n He_n-1(a) He_n-1(b) / n!, the Taylor
//   series of Phi2 at r = 0, with the normalised Hermite polynomials of
//   each threshold computed once for all corners (no exponential at all);
//   its terms are bounded by 0.19 |r|^n / n (Cramer's inequality
//   |He_n(x)| <= 1.0865 sqrt(n!) e^(x^2/4)), so that the number of terms
//   for a truncation below 2e-18 is known in advance (at most 400).  A
//   short move of r from the last evaluation uses the two-point Hermite
//   rule of degree 5 on phi2 and its first two derivatives at both ends
//   (which the score needs anyway) when its error bound is below 1e-18
//   (most Newton steps), a longer one 6-point Gauss-Legendre on the move
//   when its bound is (both bounds from the scale lambda = |w| + sqrt|w'|
//   + 1 / (1 - |r|) of phi2 in r); beyond |r| = 0.9 J is the integral of the
//   half-angle integrand of gaussian.hpp from tau to 1, by adaptive
//   Gauss-Kronrod on pieces that double from tau (or moved from the last
//   tau when it is at most a factor 2 away).  Each corner carries a bound
//   on its error (the series' rounding grows as sqrt(n) units of its
//   terms' absolute sum, measured against mpmath).  A cell is
//   P_i Q_j + (J_ij - J_i-1,j - J_i,j-1 + J_i-1,j-1) with P_i, Q_j the
//   model's category probabilities: absolute accuracy of 1e-17 to 1e-16.
//   pi' and pi'' are the four corner densities phi2 (and phi2 times
//   d log phi2 / dr) with their signs, one exp per corner.
// - Careful path: log pi_ij with relative accuracy from
//   cell_probability.hpp, and pi'/pi, pi''/pi as sums of
//   exp(log phi2 - log pi): no quantity underflows, however small the cell.
// - Off-diagonal path: a cell whose rectangle lies on one side of the line
//   x = y (a_i+1 <= b_j or b_j+1 <= a_i), small beside its corners'
//   probabilities where r > 0, from the probabilities of its corners'
//   off-diagonal quadrants, P(X <= a, Y > b) = I(a, b) for a <= b (and
//   P(X > a, Y <= b) = I(a, b) for b <= a) with I = int_0^tau F, the
//   half-angle integrand's other side: pi = -I_11 + I_01 + I_10 - I_00, a
//   combination of small positive numbers instead of a difference of large
//   ones.  I comes from adaptive Gauss-Kronrod on pieces that halve from
//   tau towards 0 (where F vanishes), and follows short moves of r as J
//   does (dI/dr = -phi2).  pi' and pi'' as on the fast path.
// - Which cells: from the fast values, each cell's bound on how far its
//   rounding moves the root (n_ij (e |u| + e') / pi over |S'|, e and e' the
//   bounds on the errors of pi and pi'); cells that have no reliable digit
//   on the fast path go to the careful path, then the worst ones to the
//   off-diagonal path (or the careful one when they are not off the
//   diagonal, or still too uncertain) until the rest move the root by less
//   than the budget asked.  A cell once
//   moved stays there (the iteration sees one function).
// The correlation is held as delta = 1 - r >= 0 throughout (the caller
// orients the table so that its coefficient is not negative), so that
// 1 - r, s and the exponents keep their digits as r approaches 1.
//
// Accuracy: see polychoric.hpp for what the estimates reach with it.
// Faults: none; prints nothing; no floating-point exception but underflow.
#ifndef FENWOLD_POLYCHORIC_LIKELIHOOD_HPP
#define FENWOLD_POLYCHORIC_LIKELIHOOD_HPP

#include <cmath>
#include <cstdint>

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

struct Score;

// S(0) and S'(0) in closed form: at r = 0 the cells are P_i Q_j, and
// pi'/pi = m_i m'_j, pi''/pi = M_i M'_j with the normal scores
// m_i = (phi(a_i-1) - phi(a_i)) / P_i and M_i = (a_i phi(a_i)
// - a_i-1 phi(a_i-1)) / P_i.
Score ScoreAtZero(const Model& model) noexcept;

// The model with its rows in reverse order (thresholds negated): the
// coefficient changes sign.
Model ReversedRows(const Model& model) noexcept;

struct Score {
  double value;       // S(r)
  double derivative;  // S'(r)
};

// Which path the cells take: as their error bounds choose (the estimator),
// or every cell the given path where it applies (for tests of the paths
// against each other; Careful applies everywhere, OffDiagonal to the cells
// off the diagonal when r >= 0, the others staying fast).
enum class CellPath : std::uint8_t { Chosen, Fast, OffDiagonal, Careful };

// The pieces of the delta-method standard error at one correlation.
struct StandardErrorParts {
  double se;           // the standard error
  double information;  // -Psi_r = -S'(r) / N
};

class Likelihood {
 public:
  explicit Likelihood(const Model& model, CellPath path = CellPath::Chosen) noexcept;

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
  double logProbability(int cell) const noexcept {
    return careful_[cell] ? logProbability_[cell] : std::log(probability_[cell]);
  }

 private:
  void UpdateCorners(const Correlation& c) noexcept;
  // J of every inner corner at r by the tetrachoric series of `terms` terms.
  void SeriesCorners(double r, int terms) noexcept;
  // J of one corner at c by the half-angle integral.
  void HalfAngleCorner(int i, int j, const Correlation& c) noexcept;
  // I of one corner at c (computed when not valid).
  void QuadrantCorner(int i, int j, const Correlation& c) noexcept;
  // pi of cell (i, j) by the off-diagonal path, with its error bound;
  // false when the cell is not off the diagonal or r < 0.
  bool OffDiagonalCell(int i, int j, const Correlation& c, double& p, double& error) noexcept;
  void CarefulCell(int i, int j, const Correlation& c) noexcept;
  int Corner(int i, int j) const noexcept { return (i - 1) * (model_.columns - 1) + (j - 1); }
  bool Inner(int i, int j) const noexcept {
    return i > 0 && i < model_.rows && j > 0 && j < model_.columns;
  }

  Model model_;
  CellPath path_;
  double tau_;                              // where halfAngle_ holds (1 at construction: r = 0)
  double delta_;                            // 1 - r there
  double rowDensity_[kMaximumSide + 1];     // phi(a_i)
  double columnDensity_[kMaximumSide + 1];  // phi(b_j)
  double halfAngle_[kMaximumInnerCorners];  // J = Phi2 - Phi Phi = int_0^r phi2
  double halfAngleError_[kMaximumInnerCorners];  // a bound on J's error
  double quadrant_[kMaximumInnerCorners];        // I = int_0^tau F
  double quadrantError_[kMaximumInnerCorners];
  bool quadrantValid_[kMaximumInnerCorners];
  double logDensity_[kMaximumInnerCorners];   // log phi2(a_i, b_j; r)
  double density_[kMaximumInnerCorners];      // phi2 (0 where it underflows)
  double weight_[kMaximumInnerCorners];       // d log phi2 / dr
  double weightSlope_[kMaximumInnerCorners];  // d2 log phi2 / dr2
  double probability_[kMaximumCells];         // pi (careful: exp(log pi), maybe 0)
  double logProbability_[kMaximumCells];
  double slope_[kMaximumCells];      // pi' / pi
  double curvature_[kMaximumCells];  // pi'' / pi
  bool careful_[kMaximumCells];
  bool offDiagonal_[kMaximumCells];  // pi from the quadrants' I
  CellFrame frames_[kMaximumCells];  // of the careful cells
};

}  // namespace fenwold::polychoric

#endif
