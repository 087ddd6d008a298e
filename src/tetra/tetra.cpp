// Tetra: the tetrachoric correlation coefficient of a fourfold table.
//
// Method: the correlation r of a standard bivariate normal distribution that,
// cut at the thresholds h = Phi^-1(pcol) and k = Phi^-1(prow), reproduces the
// observed proportion of one cell.  The table is first oriented so that its
// association is positive.  From the coefficient of colligation as starting
// point, Newton steps on the series S(r) of the lower-left cell run while
// r <= 0.95, the first one halved; above 0.95, secant steps on the
// quadrature Q(r) of the upper-left cell take over and never hand back.
// Both phases accept when the model proportion is within 1e-6 of the
// observed one, and share one count of failed tests.  The estimate is kept
// in [0, 0.9999].  A table with a = d and b = c has the closed form
// -cos(2 pi p00), and tables with empty cells or ad = bc are exact.
//
// Accuracy: that of the convergence test on a proportion (1e-6), as far as
// the two engines allow.  The series stops when two successive terms are
// below 1e-8, which can leave it a few 1e-6 short, most where a marginal is
// exactly one half (every second term vanishes): the table
// (10249, 19751, 14, 29986) is accepted with its model proportion 3e-6 off.
// Above r = 0.95 the quadrature is coarse (see TetraQuadrature), and secant
// steps there often end with fault code 1.
//
// Every assignment rounds an extended-precision expression to double once.
//
// Faults (faultcode, rtetra):
//   1, 0   99 failed convergence tests, or a Newton or secant step whose
//          divisor is zero (dS = 0, or Q = Qold while r differs from rold);
//   2, 0   a zero row or column marginal;
//   3, -1  exactly one empty cell, on the diagonal (count00 or count11);
//   3, +1  exactly one empty cell, off the diagonal (count01 or count10):
//          such a table is positively associated.
#include "tetra/tetra.hpp"

#include <cmath>
#include <cstdlib>

#include "normal/extended.hpp"
#include "normal/normal.hpp"
#include "tetra/tetra_quadrature.hpp"
#include "tetra/tetra_series.hpp"
#include "tetra/tetra_trace.hpp"

namespace fenwold {
namespace {

// The estimate is kept in [0, 0.9999].
double Clamp(double r) {
  if (Ext(r) > 0.9999L) {
    r = RoundToDouble(0.9999L);
  }
  if (r < 0) {
    r = 0;
  }
  return r;
}

// Sets the outputs for a table decided by its empty cells or by ad = bc, and
// tells whether it was one.
bool ExactResult(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d, double& rtetra,
                 std::int16_t& faultcode) {
  const bool diagonalZero = a == 0 || d == 0;
  const bool offDiagonalZero = b == 0 || c == 0;
  if (diagonalZero && offDiagonalZero) {
    // A zero row or column marginal (three or four empty cells included).
    faultcode = 2;
    return true;
  }
  if (diagonalZero) {
    // Both diagonal cells empty: perfect negative association.
    rtetra = -1;
    faultcode = (a == 0 && d == 0) ? 0 : 3;
    return true;
  }
  if (offDiagonalZero) {
    // Both off-diagonal cells empty: perfect positive association; one of
    // them empty: positive association too, reported as a zero cell.
    rtetra = 1;
    faultcode = (b == 0 && c == 0) ? 0 : 3;
    return true;
  }
  // Independence (ad = bc): rtetra stays 0.
  return static_cast<std::int64_t>(a) * d == static_cast<std::int64_t>(b) * c;
}

}  // namespace

void Tetra(std::uint16_t count00, std::uint16_t count01, std::uint16_t count10,
           std::uint16_t count11, double& rtetra, std::int16_t& faultcode, TetraTrace* trace) {
  rtetra = 0;
  faultcode = 0;
  const std::uint16_t a = count00;
  const std::uint16_t b = count01;
  const std::uint16_t c = count10;
  const std::uint16_t d = count11;
  if (ExactResult(a, b, c, d, rtetra, faultcode)) {
    if (trace != nullptr) {
      trace->exact = true;
    }
    return;
  }

  // Orientation: exchange the second item's values if the association is
  // negative, so that the coefficient sought is positive.
  const std::int64_t ad = static_cast<std::int64_t>(a) * d;
  const std::int64_t bc = static_cast<std::int64_t>(b) * c;
  const bool reflected = ad < bc;
  const std::uint16_t cell00 = reflected ? b : a;
  const std::uint16_t cell01 = reflected ? a : b;
  const std::uint16_t cell10 = reflected ? d : c;

  const std::int32_t N = std::int32_t{a} + b + c + d;
  const double p00 = RoundToDouble(Ext(cell00) / Ext(N));
  const double p01 = RoundToDouble(Ext(cell01) / Ext(N));
  const double prow = RoundToDouble((Ext(cell00) + Ext(cell01)) / Ext(N));
  const double pcol = RoundToDouble((Ext(cell00) + Ext(cell10)) / Ext(N));
  const double h = NormalQuantile(pcol);
  const double k = NormalQuantile(prow);
  const double density = RoundToDouble(expl(-0.5L * (Ext(h) * h + Ext(k) * k)) / kTwoPi);
  const double s0 = RoundToDouble(Ext(prow) * pcol);
  if (trace != nullptr) {
    trace->reflected = reflected;
    trace->h = h;
    trace->k = k;
  }

  double r = 0;
  if (a == d && b == c) {
    // Median split (h = k = 0): S(r) = 1/4 + asin(r)/(2 pi) inverts exactly.
    r = RoundToDouble(-cosl(kTwoPi * p00));
    if (trace != nullptr) {
      trace->medianSplit = true;
    }
    rtetra = reflected ? -r : r;
    return;
  }

  // Initial estimate: the coefficient of colligation, strictly in (0, 1).
  const Extended rootDifference = sqrtl(static_cast<Extended>(ad)) -
                                  sqrtl(static_cast<Extended>(bc));
  r = RoundToDouble(rootDifference * rootDifference / static_cast<Extended>(std::llabs(ad - bc)));
  if (trace != nullptr) {
    trace->initialEstimate = r;
  }

  std::int16_t counter = 0;
  double rold = 0;
  double Sprev = 0;
  bool accepted = false;

  // Series phase: Newton steps on the lower-left cell while r <= 0.95.
  while (!accepted && Ext(r) <= 0.95L) {
    double S = 0;
    double dS = 0;
    SeriesTrace seriesTrace;
    TetraSeries(r, h, k, s0, density, S, dS, &seriesTrace);
    if (trace != nullptr) {
      trace->seriesEvaluations++;
      trace->seriesTerms += seriesTrace.terms;
      trace->seriesRescalings += seriesTrace.rescalings;
      trace->estimates.push_back(r);
    }
    if (fabsl(Ext(S) - p00) <= 1e-6L) {
      accepted = true;
      break;
    }
    ++counter;
    if (counter >= NITER) {
      faultcode = 1;
      return;
    }
    if (dS == 0) {
      // A flat series gives no Newton step: treated as no convergence.
      if (trace != nullptr) {
        trace->zeroDivisor = true;
      }
      faultcode = 1;
      return;
    }
    const double delta = RoundToDouble((Ext(S) - p00) / dS);
    rold = r;
    r = RoundToDouble(Ext(r) - delta);
    if (counter == 1) {
      r = RoundToDouble(Ext(r) + 0.5L * delta);  // the first step is halved
    }
    r = Clamp(r);
    Sprev = S;
  }

  // Quadrature phase: secant steps on the upper-left cell above 0.95.
  if (!accepted) {
    if (counter == 0) {
      // The initial estimate was above 0.95: start from the exact point r = 0.
      Sprev = s0;
      rold = 0;
    }
    double Qold = RoundToDouble(Ext(prow) - Sprev);
    for (;;) {
      QuadratureTrace quadratureTrace;
      const double Q = TetraQuadrature(r, h, k, &quadratureTrace);
      if (trace != nullptr) {
        trace->quadratureEvaluations++;
        trace->nodesCut += quadratureTrace.nodesCut;
        trace->estimates.push_back(r);
      }
      if (fabsl(Ext(p01) - Q) <= 1e-6L) {
        break;
      }
      ++counter;
      if (counter >= NITER) {
        faultcode = 1;
        return;
      }
      if (Q == Qold) {
        // r differs from rold here, so the secant is flat: no step.
        if (trace != nullptr) {
          trace->zeroDivisor = true;
        }
        faultcode = 1;
        return;
      }
      const double rnew =
          Clamp(RoundToDouble(((Ext(p01) - Q) * rold - (Ext(p01) - Qold) * r) / (Ext(Qold) - Q)));
      rold = r;
      r = rnew;
      Qold = Q;
      if (r == rold) {
        break;  // two steps clamped alike: r cannot move any more
      }
    }
  }

  rtetra = reflected ? -r : r;
}

void Tetra(std::uint16_t count00, std::uint16_t count01, std::uint16_t count10,
           std::uint16_t count11, double& rtetra, std::int16_t& faultcode) {
  Tetra(count00, count01, count10, count11, rtetra, faultcode, nullptr);
}

}  // namespace fenwold
