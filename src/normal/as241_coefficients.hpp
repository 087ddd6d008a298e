// SPDX-License-Identifier: MIT
// The coefficients of the normal quantile PPND16: data, read by both
// quantiles of the program (normal/normal_quantile.cpp, the dialogue's, and
// gaussian/univariate_normal.cpp, the accurate one).
//
// Source: M. J. Wichura, "Algorithm AS 241: The percentage points of the
// normal distribution", Applied Statistics 37 (1988), 477-484, routine
// PPND16, coefficients A0-A7, B1-B7 (central region |p - 1/2| <= 0.425,
// polynomial variable 0.180625 - (p - 1/2)^2), C0-C7, D1-D7 (intermediate
// tail, r = sqrt(-log min(p, 1 - p)) <= 5, variable r - 1.6) and E0-E7,
// F1-F7 (far tail, variable r - 5), as published to 20 significant digits;
// each entry is the double nearest that decimal.  Entry k multiplies the
// k-th power of the variable; entry 0 of each denominator is its constant
// term 1, which the paper leaves implicit.  The published relative accuracy
// of the ratios is about 1e-16.
//
// The doubles are part of the dialogue's results, bit for bit: a change of
// any digit here changes them.  (The borders of the regions and the shifts
// of the variables are each quantile's own: the dialogue's are long double
// constants.)
#ifndef FENWOLD_NORMAL_AS241_COEFFICIENTS_HPP
#define FENWOLD_NORMAL_AS241_COEFFICIENTS_HPP

namespace fenwold::as241 {

// The tables keep their hand layout, three or four values a line.
// clang-format off
inline constexpr double kCentralNumerator[8] = {
    3.3871328727963666080e0, 1.3314166789178437745e+2, 1.9715909503065514427e+3,
    1.3731693765509461125e+4, 4.5921953931549871457e+4, 6.7265770927008700853e+4,
    3.3430575583588128105e+4, 2.5090809287301226727e+3};
inline constexpr double kCentralDenominator[8] = {
    1.0, 4.2313330701600911252e+1, 6.8718700749205790830e+2, 5.3941960214247511077e+3,
    2.1213794301586595867e+4, 3.9307895800092710610e+4, 2.8729085735721942674e+4,
    5.2264952788528545610e+3};
inline constexpr double kIntermediateNumerator[8] = {
    1.42343711074968357734e0, 4.63033784615654529590e0, 5.76949722146069140550e0,
    3.64784832476320460504e0, 1.27045825245236838258e0, 2.41780725177450611770e-1,
    2.27238449892691845833e-2, 7.74545014278341407640e-4};
inline constexpr double kIntermediateDenominator[8] = {
    1.0, 2.05319162663775882187e0, 1.67638483018380384940e0, 6.89767334985100004550e-1,
    1.48103976427480074590e-1, 1.51986665636164571966e-2, 5.47593808499534494600e-4,
    1.05075007164441684324e-9};
inline constexpr double kFarNumerator[8] = {
    6.65790464350110377720e0, 5.46378491116411436990e0, 1.78482653991729133580e0,
    2.96560571828504891230e-1, 2.65321895265761230930e-2, 1.24266094738807843860e-3,
    2.71155556874348757815e-5, 2.01033439929228813265e-7};
inline constexpr double kFarDenominator[8] = {
    1.0, 5.99832206555887937690e-1, 1.36929880922735805310e-1, 1.48753612908506148525e-2,
    7.86869131145613259100e-4, 1.84631831751005468180e-5, 1.42151175831644588870e-7,
    2.04426310338993978564e-15};
// clang-format on

}  // namespace fenwold::as241

#endif
