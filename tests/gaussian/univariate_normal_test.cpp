// SPDX-License-Identifier: MIT
// The accurate normal functions: each accuracy claim of
// univariate_normal.hpp over its table of random points with 50-digit
// values (data/, made offline with mpmath), a few published values, and
// identities (the quantile's round trip, its antisymmetry from counts).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "gaussian/univariate_normal.hpp"
#include "support/reference_table.hpp"

namespace {

// data/NAME.tsv.
std::string Table(const char* name) {
  return std::string(FENWOLD_GAUSSIAN_DATA) + "/" + name + ".tsv";
}

using fenwold::gaussian::Density;
using fenwold::gaussian::LowerTail;
using fenwold::gaussian::Quantile;
using fenwold::gaussian::QuantileDifference;
using fenwold::gaussian::QuantileOfCounts;
using fenwold::gaussian::TailDifference;
using fenwold_test::ErrorSummary;
using fenwold_test::ReadReferenceTable;
using fenwold_test::ReferenceRow;
using fenwold_test::RelativeError;

std::uint64_t Bits(double x) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

double Relative(double value, double reference) {
  return std::fabs(value - reference) / std::fabs(reference);
}

// Source: data/lower_tail.tsv (3000 points, 2000 uniform on [-37.5, 8] and
// 1000 on [-5, 5]; mpmath ncdf at 50 digits).  Claim: relative error below
// 4e-16 from -37.5 to 8.
TEST(UnivariateNormal, LowerTailAgainstTheTable) {
  ErrorSummary summary("LowerTail relative error, x in [-37.5, 8]");
  for (const ReferenceRow& row : ReadReferenceTable(Table("lower_tail"))) {
    const auto x = row.points[0];
    summary.Add(RelativeError(LowerTail(x), row.fields[1]), row);
  }
  summary.Check(4e-16);
}

// Source: data/tail_difference.tsv (3000 pairs: opposite signs; the same
// side anywhere; the same side and close, |x - y| from 1e-12 to 1 of
// |x| + 1; mpmath at 50 digits).  Claims: relative error below 3e-16 when x
// and y lie on opposite sides of 0; error below 8e-16 of the larger of the
// two tails when they lie on the same side (relative error below 1.6e-15
// when one tail is at least twice the other).
TEST(UnivariateNormal, TailDifferenceAgainstTheTable) {
  ErrorSummary opposite("TailDifference relative error, opposite signs");
  ErrorSummary sameSide("TailDifference error / larger tail, same side");
  ErrorSummary apart("TailDifference relative error, same side, tails apart by 2 or more");
  for (const ReferenceRow& row : ReadReferenceTable(Table("tail_difference"))) {
    const auto x = row.points[0];
    const auto y = row.points[1];
    const long double reference = row.fields[2];
    const double value = TailDifference(x, y);
    if ((x < 0) != (y < 0)) {
      opposite.Add(RelativeError(value, reference), row);
      continue;
    }
    // The two tails on their side of 0 (upper tails for x, y >= 0).
    const long double first = x < 0 ? LowerTail(x) : LowerTail(-x);
    const long double second = x < 0 ? LowerTail(y) : LowerTail(-y);
    const long double larger = std::fmax(first, second);
    sameSide.Add(std::fabs(value - reference) / larger, row);
    if (larger >= 2 * std::fmin(first, second)) {
      apart.Add(RelativeError(value, reference), row);
    }
  }
  opposite.Check(3e-16);
  sameSide.Check(8e-16);
  apart.Check(1.6e-15);
}

// Source: data/quantile.tsv (3000 points, 2000 log-uniform on [1e-300,
// 1/2], 500 uniform on (0, 1), 500 at 1/2 -+ 10^-16 to 10^-1 on a log
// scale; Newton's method on mpmath ncdf to 45 digits).  Claim: relative
// error below 4e-16 for p from 1e-300 to 1 (near 1/2 too, where z is near
// 0: a residual Phi(z) - p taken as a difference of two numbers near 1/2
// gave 2e-8 at 1/2 - 1e-10).
TEST(UnivariateNormal, QuantileAgainstTheTable) {
  ErrorSummary summary("Quantile relative error, p in [1e-300, 1)");
  for (const ReferenceRow& row : ReadReferenceTable(Table("quantile"))) {
    const auto p = row.points[0];
    summary.Add(RelativeError(Quantile(p), row.fields[1]), row);
  }
  summary.Check(4e-16);
}

// Source: data/quantile_difference.tsv (1500 pairs: p log-uniform on
// [1e-300, 1/2] for two thirds and uniform on (0, 1) for a third, q = p (1
// + delta) with |delta| from 1e-15 to 1e-1 on a log scale, so that p - q is
// exact; Phi^-1(p) - Phi^-1(q) at 50 digits).  The function is given the
// quantiles as Quantile gives them and p - q.  Claims: where they are close
// (|d| < 1e-3), relative error below 5e-16 (1 + m^2), m the midpoint (the
// difference of the two quantiles themselves was off by up to 6.3 times
// itself here); where they are apart, the plain difference, within 4e-16
// (|first| + |second|).
TEST(UnivariateNormal, QuantileDifferenceAgainstTheTable) {
  ErrorSummary close("QuantileDifference relative error / (1 + m^2), |d| < 1e-3");
  ErrorSummary apart("QuantileDifference error / (|first| + |second|), |d| >= 1e-3");
  for (const ReferenceRow& row : ReadReferenceTable(Table("quantile_difference"))) {
    const double first = Quantile(row.points[0]);
    const double second = Quantile(row.points[1]);
    const double d = QuantileDifference(first, second, row.points[0] - row.points[1]);
    const long double reference = row.fields[2];
    if (std::fabs(first - second) < 1e-3) {
      const double m = 0.5 * (first + second);
      close.Add(RelativeError(d, reference) / (1 + m * m), row);
    } else {
      apart.Add((d - reference) / (std::fabs(first) + std::fabs(second)), row);
    }
  }
  close.Check(5e-16);
  apart.Check(4e-16);
}

// Source: data/density.tsv (3000 points, 2000 uniform on [-38.5, 38.5] and
// 1000 on [-5, 5]; mpmath npdf at 50 digits; subnormal densities left
// out).  Claim: relative error below 2.5e-16 (1 + x^2 / 2), the rounding of
// x^2 / 2 carried through exp.
TEST(UnivariateNormal, DensityAgainstTheTable) {
  ErrorSummary summary("Density relative error / (1 + x^2/2)");
  for (const ReferenceRow& row : ReadReferenceTable(Table("density"))) {
    const auto x = row.points[0];
    if (row.fields[1] < std::numeric_limits<double>::min()) {
      continue;  // a subnormal density
    }
    summary.Add(RelativeError(Density(x), row.fields[1]) / (1 + 0.5L * x * x), row);
  }
  summary.Check(2.5e-16);
}

// Published values.  Source: mpmath ncdf and the inverse of log ncdf at 40
// digits; tolerance 1e-15 relative.
TEST(UnivariateNormal, TailAndQuantileValues) {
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

// The edges each function's contract names.
TEST(UnivariateNormal, Edges) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(LowerTail(-kInf), 0.0);
  EXPECT_EQ(LowerTail(kInf), 1.0);
  EXPECT_TRUE(std::isnan(LowerTail(NAN)));
  EXPECT_EQ(Quantile(0.0), -kInf);
  EXPECT_EQ(Quantile(1.0), kInf);
  EXPECT_TRUE(std::isnan(Quantile(1.5)));
  EXPECT_TRUE(std::isnan(TailDifference(NAN, 0.0)));
  EXPECT_EQ(Density(40.0), 0.0);
  EXPECT_TRUE(std::isnan(QuantileOfCounts(0, 0)) && std::isnan(QuantileOfCounts(-1, 2)));
  EXPECT_EQ(QuantileOfCounts(0, 5), -kInf);
  EXPECT_EQ(QuantileOfCounts(5, 0), kInf);
}

// Round trip over p from 1e-300 to 1/2; and exact antisymmetry from counts.
TEST(UnivariateNormal, QuantileRoundTripAndAntisymmetry) {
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

}  // namespace
