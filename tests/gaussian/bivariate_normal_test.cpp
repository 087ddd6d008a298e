// SPDX-License-Identifier: MIT
// The accurate normal functions: values against mpmath (40 digits)
// and identities (Sheppard's orthant formula, the complement in k, the
// limits r = +-1, Plackett's d Phi2 / dr = phi2, the quantile round trip).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "gaussian/bivariate_normal.hpp"
#include "gaussian/univariate_normal.hpp"

namespace {

using fenwold::gaussian::BivariateNormalCdf;
using fenwold::gaussian::BivariateNormalDensity;
using fenwold::gaussian::LowerTail;
using fenwold::gaussian::Quantile;
using fenwold::gaussian::QuantileOfCounts;

constexpr double kPi = 3.141592653589793;

std::uint64_t Bits(double x) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

double Relative(double value, double reference) {
  return std::fabs(value - reference) / std::fabs(reference);
}

// Source: mpmath ncdf and the inverse of log ncdf at 40 digits; tolerance
// 1e-15 relative (4e-16 measured).
TEST(ExactNormal, TailAndQuantileValues) {
  const struct {
    double x, phi;
  } tails[] = {{-37.5, 4.6053530095819548438e-308}, {-20.0, 2.7536241186062336951e-89},
               {-8.0, 6.2209605742717841235e-16},   {-6.5, 4.0160005838591178083e-11},
               {-3.0, 0.0013498980316300945267},    {-1.0, 0.15865525393145705141},
               {-0.1, 0.46017216272297101633},      {0.5, 0.69146246127401310364},
               {2.0, 0.9772498680518207928},        {5.0, 0.99999971334842812081}};
  for (const auto& t : tails) {
    EXPECT_LT(Relative(LowerTail(t.x), t.phi), 1e-15) << t.x;
  }
  const struct {
    double p, z;
  } quantiles[] = {{1e-300, -37.047096299361199237},
                   {1e-20, -9.2623400897984075796},
                   {5.8207660913467407e-11, -6.4439345265385642153},
                   {1e-5, -4.2648907939228246102},
                   {0.025, -1.9599639845400542118},
                   {0.3, -0.52440051270804081597},
                   {0.7, 0.52440051270804065631},
                   {0.975, 1.9599639845400538556},
                   {0.9999999, 5.1993375822906610937}};
  for (const auto& q : quantiles) {
    EXPECT_LT(Relative(Quantile(q.p), q.z), 1e-15) << q.p;
  }
  EXPECT_EQ(Quantile(0.5), 0.0);
  EXPECT_TRUE(std::isnan(Quantile(-0.1)) && std::isnan(Quantile(NAN)));
}

// Round trip over p from 1e-300 to 1/2; and exact antisymmetry from counts.
TEST(ExactNormal, QuantileRoundTripAndAntisymmetry) {
  // The tolerance is what the rounding of z itself allows: a relative
  // change of u in z changes Phi(z) by about z^2 u.
  for (int step = 0; step <= 810; ++step) {
    const double p = std::pow(10.0, -300.0 + 0.37 * step);
    const double z = Quantile(p);
    EXPECT_LT(Relative(LowerTail(z), p), 4e-16 * (1 + z * z)) << p;
  }
  for (const double first : {1.0, 17.0, 3.0e5, 4294967295.0}) {
    for (const double second : {2.0, 999.0, 4294967294.0}) {
      EXPECT_EQ(Bits(QuantileOfCounts(first, second)), Bits(-QuantileOfCounts(second, first)))
          << first << ' ' << second;
    }
  }
}

// Source: mpmath, Plackett's integral in the angle acos(t) at 30 digits
// with 200 or more pieces (two routes agreeing to 3e-15 on the deep-tail
// case); tolerance 1e-14 relative, 1e-13 for the deep tail.
TEST(BivariateNormal, ValuesAgainstHighPrecision) {
  const struct {
    double h, k, r, phi2, tolerance;
  } cases[] = {
      {0.0, 0.0, 0.5, 0.33333333333333333333, 1e-14},
      {-1.5, 0.7, 0.3, 0.06072114816951862639, 1e-14},
      {-3.0, -3.0, 0.9999, 0.001324895671419571485, 1e-14},
      {-6.5, -6.4, 0.99, 3.3204115343556751952e-11, 1e-14},
      {-6.0, -6.0, -0.5, 6.71324562378658e-35, 1e-13},
      {2.0, -5.0, -0.7, 3.4681330634107553442e-9, 1e-14},
      {4.0, 4.0, -0.999, 0.99993665751633376016, 1e-14},
      {-0.3, 1.2, -0.99999999, 0.26701890758933909028, 1e-14},
      {-5.5, 2.5, 0.999999, 1.8989562465887719384e-8, 1e-14},
      {1.0, -1.0, 1e-9, 0.13348376438995176474, 1e-14},
      {-4.0, -2.0, -1e-6, 7.2051770507183603405e-7, 1e-14},
      {6.0, 6.5, 0.2, 0.99999999897325238712, 1e-14},
  };
  for (const auto& c : cases) {
    EXPECT_LT(Relative(BivariateNormalCdf(c.h, c.k, c.r), c.phi2), c.tolerance)
        << c.h << ' ' << c.k << ' ' << c.r;
  }
}

TEST(BivariateNormal, Identities) {
  // Sheppard: Phi2(0, 0; r) = 1/4 + asin(r) / (2 pi), to the ends.
  for (const double r : {-1.0, -0.999999999, -0.7, -1e-12, 0.0, 0.3, 0.9999, 1 - 1e-15, 1.0}) {
    EXPECT_NEAR(BivariateNormalCdf(0, 0, r), 0.25 + std::asin(r) / (2 * kPi), 2e-16) << r;
  }
  for (const double h : {-6.0, -2.5, -0.4, 0.0, 1.3, 5.0}) {
    for (const double k : {-5.5, -1.0, 0.0, 0.2, 3.0}) {
      // The limits: r = 1 is Phi(min), r = -1 is max(0, Phi(h) - Phi(-k)).
      const double top = LowerTail(std::fmin(h, k));
      EXPECT_LT(Relative(BivariateNormalCdf(h, k, 1.0), top), 1e-15);
      EXPECT_NEAR(BivariateNormalCdf(h, k, 1 - 1e-13), top, 1e-6 * top + 1e-7);
      EXPECT_NEAR(BivariateNormalCdf(h, k, -1.0), std::fmax(0.0, LowerTail(h) - LowerTail(-k)),
                  4e-16);
      EXPECT_EQ(BivariateNormalCdf(h, k, 0.0), LowerTail(h) * LowerTail(k));
      for (const double r : {-0.95, -0.3, 0.1, 0.6, 0.99}) {
        // The complement in k, through both branches; the symmetry in h, k.
        EXPECT_NEAR(BivariateNormalCdf(h, k, r) + BivariateNormalCdf(h, -k, -r), LowerTail(h),
                    4e-16);
        EXPECT_EQ(BivariateNormalCdf(h, k, r), BivariateNormalCdf(k, h, r));
        // Plackett: the central difference of Phi2 in r is the density
        // (to the difference's truncation, about 2e-7 relative at r = 0.99).
        const double step = 1e-6;
        const double slope =
            (BivariateNormalCdf(h, k, r + step) - BivariateNormalCdf(h, k, r - step)) / (2 * step);
        const double density = BivariateNormalDensity(h, k, r);
        EXPECT_NEAR(slope, density, 1e-5 * density + 1e-9) << h << ' ' << k << ' ' << r;
      }
    }
  }
  EXPECT_TRUE(std::isnan(BivariateNormalCdf(0, 0, 1.5)));
  EXPECT_TRUE(std::isnan(BivariateNormalDensity(0, 0, 1.0)));
}

}  // namespace
