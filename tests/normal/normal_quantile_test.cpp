// SPDX-License-Identifier: MIT
// Tests of NormalQuantile: the clamps, the sign of the centre, the
// borders of the central region, published quantiles and an independent
// round trip through Phi computed with long double erfcl.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "normal/as241_coefficients.hpp"
#include "normal/independent_normal.hpp"
#include "normal/normal.hpp"

namespace {

using fenwold::NormalQuantile;
using fenwold_test::Bits;
using fenwold_test::Density;
using fenwold_test::Phi;

constexpr double kInf = std::numeric_limits<double>::infinity();

// A transcription of the method's central and tail steps, rounding to
// double where normal_quantile.cpp rounds, used only to tell which formula
// the core took at the border of the central region (the two formulas give
// different last bits there).
// The coefficients are the core's own table (normal/as241_coefficients.hpp):
// what is checked here is the choice of formula, not the table.
using L = long double;
using fenwold::as241::kCentralDenominator;
using fenwold::as241::kCentralNumerator;
using fenwold::as241::kFarDenominator;
using fenwold::as241::kFarNumerator;
using fenwold::as241::kIntermediateDenominator;
using fenwold::as241::kIntermediateNumerator;

void Horner(const double (&n)[8], const double (&d)[8], double r, double& num, double& den) {
  num = n[7];
  den = d[7];
  for (int k = 6; k >= 0; --k) {
    num = static_cast<double>(L{r} * num + n[k]);
    den = static_cast<double>(L{r} * den + d[k]);
  }
}

double ReferenceCentral(double p) {
  const double q = static_cast<double>(L{p} - 0.5L);
  const double r = static_cast<double>(0.180625L - L{q} * q);
  double num = 0;
  double den = 0;
  Horner(kCentralNumerator, kCentralDenominator, r, num, den);
  return static_cast<double>((L{q} * num) / den);
}

double ReferenceTail(double p) {
  const double q = static_cast<double>(L{p} - 0.5L);
  double r = q < 0 ? p : static_cast<double>(1.0L - p);
  r = static_cast<double>(sqrtl(-logl(L{r})));
  double num = 0;
  double den = 0;
  if (L{r} <= 5.0L) {
    r = static_cast<double>(L{r} - 1.6L);
    Horner(kIntermediateNumerator, kIntermediateDenominator, r, num, den);
  } else {
    r = static_cast<double>(L{r} - 5.0L);
    Horner(kFarNumerator, kFarDenominator, r, num, den);
  }
  const double v = static_cast<double>(L{num} / den);
  return q < 0 ? -v : v;
}

TEST(NormalQuantile, LowerClampGivesOneValue) {
  const double expected = NormalQuantile(1e-15);
  for (const double p : {1e-16, 0.0, -0.0, -3.0, -kInf, 1e-300, 5e-324}) {
    EXPECT_EQ(Bits(NormalQuantile(p)), Bits(expected)) << "p = " << p;
  }
  // The quantile of 1e-15 (independently: -7.9413453261709967809...).
  EXPECT_NEAR(expected, -7.941345326170996780966743572297218480093L, 2e-15);
  // Just above the clamp bound the argument is used as it is (one ulp above
  // it changes the quantile by less than an ulp; 1e-15 * (1 + 1e-6) does).
  EXPECT_GT(NormalQuantile(1.000001e-15), expected);
}

TEST(NormalQuantile, UpperClampGivesOneValueLargerInMagnitude) {
  const double expected = NormalQuantile(0.999999999999999);
  for (const double p : {std::nextafter(1.0, 0.0), 1.0, 2.0, kInf, 1e300}) {
    EXPECT_EQ(Bits(NormalQuantile(p)), Bits(expected)) << "p = " << p;
  }
  // 0.999999999999999 as a double is 1 - 9 * 2^-53.
  EXPECT_EQ(0.999999999999999, 1.0 - 9.0 * std::ldexp(1.0, -53));
  // Quantile of the tail 9 * 2^-53 (independently: 7.9414444874159788106...).
  EXPECT_NEAR(expected, 7.941444487415978810604206583162766979528L, 2e-15);
  // Not mirror images: the upper clamp is a smaller tail than 1e-15.
  EXPECT_GT(std::fabs(expected), std::fabs(NormalQuantile(1e-15)));
  EXPECT_GT(expected, 0.0);
  // Just below the clamped range the argument is used as it is.
  EXPECT_LT(NormalQuantile(std::nextafter(0.999999999999999, 0.0)), expected);
}

TEST(NormalQuantile, HalfGivesPositiveZero) {
  const double z = NormalQuantile(0.5);
  EXPECT_EQ(z, 0.0);
  EXPECT_FALSE(std::signbit(z));
  EXPECT_EQ(Bits(z), 0u);
}

TEST(NormalQuantile, NanGivesNan) {
  EXPECT_TRUE(std::isnan(NormalQuantile(std::numeric_limits<double>::quiet_NaN())));
}

TEST(NormalQuantile, BorderOfTheCentralRegion) {
  const double lower = 0.075;  // the double nearest 0.5 - 0.425
  const double upper = 0.925;  // the double nearest 0.5 + 0.425
  ASSERT_LT(L{lower}, 0.075L);
  ASSERT_GT(L{upper}, 0.925L);
  // The rounded q: -(double nearest 0.425) inside, one ulp above it outside.
  EXPECT_EQ(static_cast<double>(L{lower} - 0.5L), -0.425);
  EXPECT_EQ(static_cast<double>(L{upper} - 0.5L), std::nextafter(0.425, 1.0));
  // The two formulas differ in their last bits at both points ...
  ASSERT_NE(ReferenceCentral(lower), ReferenceTail(lower));
  ASSERT_NE(ReferenceCentral(upper), ReferenceTail(upper));
  // ... and the core takes the central one below, the tail one above.
  EXPECT_EQ(Bits(NormalQuantile(lower)), Bits(ReferenceCentral(lower)));
  EXPECT_EQ(Bits(NormalQuantile(upper)), Bits(ReferenceTail(upper)));
  // The next double outward from the lower border is in the tail.
  const double beyond = std::nextafter(lower, 0.0);
  EXPECT_EQ(Bits(NormalQuantile(beyond)), Bits(ReferenceTail(beyond)));
  // Opposite signs, magnitudes agreeing to 12 significant digits.
  const double zl = NormalQuantile(lower);
  const double zu = NormalQuantile(upper);
  EXPECT_LT(zl, 0.0);
  EXPECT_GT(zu, 0.0);
  EXPECT_LE(std::fabs(zu + zl), 5e-13 * zu);
  // Independently, the quantile of 0.925 is 1.43953147093845....
  EXPECT_NEAR(zu, 1.439531470938456L, 1e-14);
}

TEST(NormalQuantile, SymmetricPairAgreesToTwelveDigits) {
  const double zu = NormalQuantile(0.975);
  const double zl = NormalQuantile(0.025);
  EXPECT_GT(zu, 0.0);
  EXPECT_LT(zl, 0.0);
  EXPECT_LE(std::fabs(zu + zl), 5e-13 * zu);
}

// Published quantiles, checked against values computed independently to 40
// digits (inverse error function in multiple precision).  Tolerance: relative
// 1e-15 (about 4.5 units of 2^-52); the measured errors are at most 2.3 ulps.
TEST(NormalQuantile, PublishedQuantiles) {
  struct Case {
    double p;
    long double z;
  };
  const Case cases[] = {
      {0.975, 1.959963984540054235524594430520551527956L},
      {0.025, -1.959963984540054235524594430520551527956L},
      {0.9, 1.281551565544600466965103329448742818620L},
      {0.1, -1.281551565544600466965103329448742818620L},
      {1e-10, -6.361340902404056204695375828265217557721L},
      // The true value (a figure of -7.034483825446... seen quoted is wrong).
      {1e-12, -7.034483825301131929809515068988565298317L},
      {1e-15, -7.941345326170996780966743572297218480093L},
  };
  for (const Case& c : cases) {
    const double z = NormalQuantile(c.p);
    EXPECT_LE(fabsl(z - c.z), 1e-15L * fabsl(c.z)) << "p = " << c.p << " z = " << z;
  }
  // Which formula: 0.9 central, 0.975 and 1e-10 intermediate, 1e-12 far tail.
  EXPECT_EQ(Bits(NormalQuantile(0.9)), Bits(ReferenceCentral(0.9)));
  EXPECT_EQ(Bits(NormalQuantile(0.975)), Bits(ReferenceTail(0.975)));
  EXPECT_EQ(Bits(NormalQuantile(1e-10)), Bits(ReferenceTail(1e-10)));
  EXPECT_LE(static_cast<double>(sqrtl(-logl(1e-10L))), 5.0);
  EXPECT_GT(static_cast<double>(sqrtl(-logl(1e-12L))), 5.0);
  EXPECT_EQ(Bits(NormalQuantile(1e-12)), Bits(ReferenceTail(1e-12)));
}

// The rounding points of normal_quantile.cpp (each assignment rounds to
// double once), pinned over a seeded sweep: the core agrees bit for bit
// with the transcription of the method's steps.
TEST(NormalQuantile, RoundsWhereTheTranscriptionRounds) {
  std::mt19937_64 generator(4101);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int checked = 0;
  for (int i = 0; i < 50000; ++i) {
    double p = unit(generator);
    if (i % 2 == 1) {
      p = std::ldexp(p, -static_cast<int>(generator() % 50));
    }
    if (i % 4 == 3) {
      p = static_cast<double>(1.0L - p);
    }
    if (p <= 1e-15 || 1.0L - p <= 1e-15L) {
      continue;
    }
    const double q = static_cast<double>(L{p} - 0.5L);
    const double expected = fabsl(L{q}) <= 0.425L ? ReferenceCentral(p) : ReferenceTail(p);
    ASSERT_EQ(Bits(NormalQuantile(p)), Bits(expected)) << "p = " << p;
    ++checked;
  }
  EXPECT_GT(checked, 45000);
}

// Round trip through an independent Phi (0.5 erfcl(-z/sqrt 2) in long
// double).  In the central region Phi(z) gives p back to 2e-15 relative
// (measured: 1.1e-15).  In the tails the tail probability t = min(p, 1-p) is
// given back to 1e-15 (1 + z^2) relative, i.e. z itself to about 1e-15
// relative, since d ln t / d ln |z| is about z^2 there (measured: at most
// 2.6e-14 relative to t for z near -6.3, which is 4.5 ulps of z).  The
// equivalent error in z is checked as well: at most 6 ulps (measured 4.5).
TEST(NormalQuantile, RoundTripThroughIndependentPhi) {
  std::mt19937_64 generator(20250101);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  long double worstCentral = 0;
  long double worstTailScaled = 0;
  double worstUlps = 0;
  int count = 0;
  auto check = [&](double p) {
    if (!(p > 1e-15) || 1.0L - p <= 1e-15L) {
      return;
    }
    ++count;
    const double z = NormalQuantile(p);
    const bool lower = p < 0.5;
    const long double tail = lower ? L{p} : 1.0L - p;  // exact
    const long double phiTail = lower ? Phi(z) : Phi(-L{z});
    const double q = static_cast<double>(L{p} - 0.5L);
    if (fabsl(L{q}) <= 0.425L) {
      const long double rel = fabsl(Phi(z) / p - 1.0L);
      worstCentral = std::max(worstCentral, rel);
      EXPECT_LE(rel, 2e-15L) << "p = " << p;
    } else {
      const long double scaled = fabsl(phiTail / tail - 1.0L) / (1.0L + L{z} * z);
      worstTailScaled = std::max(worstTailScaled, scaled);
      EXPECT_LE(scaled, 1e-15L) << "p = " << p << " z = " << z;
    }
    const long double dz = fabsl(phiTail - tail) / Density(z);
    const double ulp = std::nextafter(std::fabs(z), kInf) - std::fabs(z);
    const double ulps = static_cast<double>(dz / ulp);
    worstUlps = std::max(worstUlps, ulps);
    EXPECT_LE(ulps, 6.0) << "p = " << p << " z = " << z;
  };
  // A uniform sweep, a logarithmic sweep of the lower tail down to the clamp
  // and the mirror image of the latter for the upper tail.
  for (int i = 1; i < 20000; ++i) {
    check(i / 20000.0);
  }
  for (int i = 0; i < 40000; ++i) {
    const double tail = std::pow(10.0, -15.0 * unit(generator)) * 0.5;
    check(tail);
    check(static_cast<double>(1.0L - tail));
  }
  check(std::nextafter(1e-15, 1.0));
  check(std::nextafter(0.999999999999999, 0.0));
  EXPECT_GT(count, 90000);
  RecordProperty("worst_central_relative", fenwold_test::Sci(worstCentral));
  RecordProperty("worst_tail_scaled", fenwold_test::Sci(worstTailScaled));
  RecordProperty("worst_ulps_of_z", fenwold_test::Sci(worstUlps));
}

TEST(NormalQuantile, MonotoneOverASweep) {
  double previous = NormalQuantile(1e-15);
  for (int i = 1; i <= 100000; ++i) {
    const double p = 1e-15 + (1.0 - 2e-15) * i / 100000.0;
    const double z = NormalQuantile(p);
    ASSERT_GE(z, previous) << "p = " << p;
    previous = z;
  }
}

}  // namespace
