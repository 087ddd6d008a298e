// SPDX-License-Identifier: MIT
// NormalCdf: the lower-tail probability Phi(x) of the standard normal
// distribution.
//
// Method: the upper-tail area P beyond z = |x| is, for z < 7.071, Hart et al.'s
// rational approximation 5666 (Computer Approximations, 1968) times
// exp(-z^2/2); for 7.071 <= z <= 37 the density divided by a five-level
// continued fraction; beyond 37 it is taken as zero.  The result is P for
// x < 0 and 1 - P otherwise, so positive arguments are accurate in absolute
// terms only, and every x from about 8.29 upward gives exactly 1.
//
// Accuracy, against an independent extended-precision erfc (see the tests):
// the absolute error is below 2.1e-16 everywhere; the relative error of the
// lower tail grows from 4e-16 for |x| < 1 to 2e-14 at |x| = 3, 5e-11 at 5
// and 3e-9 just below the split at 7.071, is 9e-9 just beyond it (the
// continued fraction) and falls to 2e-11 from |x| = 20 on.
//
// Every assignment below rounds an extended-precision expression to double
// once.
//
// Faults: none.  The infinities take the cut-off; a NaN returns NaN.
#include <cmath>

#include "normal/extended.hpp"
#include "normal/normal.hpp"

namespace fenwold {
namespace {

// Hart 5666: numerator coefficients of z^0 .. z^6 and denominator
// coefficients of z^0 .. z^7.  kDenominator[0] is exactly 2 * kNumerator[0],
// so the tail at z = 0 is exactly one half.
constexpr double kNumerator[7] = {220.2068679123761,  221.2135961699311, 112.0792914978709,
                                  33.912866078383,    6.37396220353165,  0.7003830644436881,
                                  0.03526249659989109};
constexpr double kDenominator[8] = {440.4137358247522, 793.8265125199484,  637.3336333788311,
                                    296.5642487796737, 86.78073220294608,  16.06417757920695,
                                    1.755667163182642, 0.08838834764831845};

}  // namespace

double NormalCdf(double x) {
  if (std::isnan(x)) {
    return x;
  }
  const double z = std::fabs(x);
  if (z > 37) {
    // Beyond the cut-off the tail is taken as zero.
    return x > 0 ? 1.0 : 0.0;
  }
  const double e = RoundToDouble(expl(-0.5L * z * z));

  double tail = 0;
  if (Ext(z) < 7.071L) {
    // Rational function, numerator and denominator by Horner's rule.
    double num = RoundToDouble(Ext(kNumerator[6]) * z + kNumerator[5]);
    for (int power = 4; power >= 0; --power) {
      num = RoundToDouble(Ext(num) * z + kNumerator[power]);
    }
    double den = RoundToDouble(Ext(kDenominator[7]) * z + kDenominator[6]);
    for (int power = 5; power >= 0; --power) {
      den = RoundToDouble(Ext(den) * z + kDenominator[power]);
    }
    tail = RoundToDouble((Ext(e) * num) / den);
  } else {
    // Far tail: density over z + 1/(z + 2/(z + 3/(z + 4/(z + 0.65)))).
    const double density = RoundToDouble(Ext(e) / sqrtl(kTwoPi));
    double t = RoundToDouble(Ext(z) + 0.65L);
    t = RoundToDouble(Ext(z) + 4.0L / t);
    t = RoundToDouble(Ext(z) + 3.0L / t);
    t = RoundToDouble(Ext(z) + 2.0L / t);
    t = RoundToDouble(Ext(z) + 1.0L / t);
    tail = RoundToDouble(Ext(density) / t);
  }
  // Negative zero takes the upper branch, as +0 does.
  return x < 0 ? tail : RoundToDouble(1.0L - tail);
}

}  // namespace fenwold
