// SPDX-License-Identifier: MIT
// The bivariate normal: each accuracy claim of bivariate_normal.hpp over its
// table of random points with 50-digit values (data/, made offline with
// mpmath), deep-tail values, and identities (Sheppard's orthant formula,
// the complement in k, the limits r = +-1, Plackett's d Phi2 / dr = phi2).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gaussian/bivariate_normal.hpp"
#include "gaussian/univariate_normal.hpp"
#include "support/reference_table.hpp"

namespace {

// data/NAME.tsv.
std::string Table(const char* name) {
  return std::string(FENWOLD_GAUSSIAN_DATA) + "/" + name + ".tsv";
}

using fenwold::gaussian::BivariateNormalCdf;
using fenwold::gaussian::BivariateNormalDensity;
using fenwold::gaussian::HalfAngleIntegral;
using fenwold::gaussian::HalfAngleIntegrand;
using fenwold::gaussian::LowerTail;
using fenwold_test::ErrorSummary;
using fenwold_test::ReadReferenceTable;
using fenwold_test::ReferenceRow;
using fenwold_test::RelativeError;

constexpr double kPi = 3.141592653589793;

double Relative(double value, double reference) {
  return std::fabs(value - reference) / std::fabs(reference);
}

// Source: data/bivariate_cdf.tsv (3000 points: h, k uniform on [-6.5, 6.5];
// r uniform on (-1, 1) for a third, 1e-8 to 0.1 from 1 and from -1 for a
// third each, on a log scale; points whose Phi2 is below 1e-300 left out;
// the conditional integral int phi(x) Phi((k - r x) / s) dx at 50 digits,
// checked against the integral over the other variable and Plackett's
// integral from r = 0).  Claims: relative error below 1e-15 (1 + |ln Phi2|),
// the rounding of the exponent; below 5e-14 where Phi2 >= 1e-20.
TEST(BivariateNormal, DistributionFunctionAgainstTheTable) {
  ErrorSummary summary("BivariateNormalCdf relative error / (1 + |log Phi2|)");
  ErrorSummary plain("BivariateNormalCdf relative error, Phi2 >= 1e-20");
  for (const ReferenceRow& row : ReadReferenceTable(Table("bivariate_cdf"))) {
    const auto h = row.points[0];
    const auto k = row.points[1];
    const auto r = row.points[2];
    const long double reference = row.fields[3];
    const long double error = RelativeError(BivariateNormalCdf(h, k, r), reference);
    summary.Add(error / (1 - std::log(reference)), row);
    if (reference >= 1e-20L) {
      plain.Add(error, row);
    }
  }
  summary.Check(1e-15);
  plain.Check(5e-14);
}

// Source: data/bivariate_density.tsv (3000 points drawn as those of
// bivariate_cdf.tsv, densities below 1e-300 left out; the formula at 50
// digits).  Claim: relative error below 1e-15 (1 + Q/2), Q/2 the exponent,
// whose rounding exp carries.
TEST(BivariateNormal, DensityAgainstTheTable) {
  ErrorSummary summary("BivariateNormalDensity relative error / (1 + Q/2)");
  for (const ReferenceRow& row : ReadReferenceTable(Table("bivariate_density"))) {
    const auto h = row.points[0];
    const auto k = row.points[1];
    const auto r = row.points[2];
    const long double reference = row.fields[3];
    const long double s2 = (1.0L - r) * (1.0L + r);
    const long double exponent =
        (static_cast<long double>(h) * h - 2.0L * r * h * k + static_cast<long double>(k) * k) /
        (2 * s2);
    summary.Add(RelativeError(BivariateNormalDensity(h, k, r), reference) / (1 + exponent), row);
  }
  summary.Check(1e-15);
}

// Source: data/half_angle_integral.tsv (1000 cases: h, k uniform on [-6.5,
// 6.5], a quarter with h = k; lo < hi uniform on [0, 1] or log-uniform on
// [1e-4, 1], a fifth with lo = 0 and a fifth with hi = 1; integrals below
// 1e-300 left out; mpmath's tanh-sinh quadrature at 50 digits on pieces
// cut by the integrand's logarithm).  Claim: relative error below 1e-15
// (1 + |ln I|) with no scale, the rounding of the exponent carried through
// exp.
TEST(BivariateNormal, HalfAngleIntegralAgainstTheTable) {
  ErrorSummary summary("HalfAngleIntegral relative error / (1 + |ln I|)");
  for (const ReferenceRow& row : ReadReferenceTable(Table("half_angle_integral"))) {
    const HalfAngleIntegrand integrand(row.points[0], row.points[1]);
    const double value = HalfAngleIntegral(integrand, row.points[2], row.points[3]);
    summary.Add(RelativeError(value, row.fields[4]) / (1 - std::log(row.fields[4])), row);
  }
  summary.Check(1e-15);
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
