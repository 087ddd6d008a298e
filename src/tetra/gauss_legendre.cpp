// SPDX-License-Identifier: MIT
// Abscissas and weights of the 32-point Gauss-Legendre rule on [-1, 1].
//
// Source: the classical tables of the rule (as in Abramowitz and Stegun,
// Table 25.4), rounded to 10 decimal places; each stored value is the double
// nearest to the 10-decimal figure.  Ordering: the positive abscissas from
// the one nearest 1 down to the one nearest 0, with the weight of the pair
// +t, -t beside each.  To this precision the weights sum to 2 over the 32
// nodes and the rule integrates x^62 over [-1, 1] to 2/63 (see the tests).
#include "tetra/gauss_legendre.hpp"

namespace fenwold {

// The tables keep their hand layout, six values a line.
// clang-format off
const double GaussNodes[kGaussPairs] = {
    0.9972638618, 0.9856115115, 0.9647622556, 0.9349060759, 0.8963211558, 0.8493676137,
    0.7944837960, 0.7321821187, 0.6630442669, 0.5877157572, 0.5068999089, 0.4213512761,
    0.3318686023, 0.2392873623, 0.1444719616, 0.0483076657};

const double GaussWeights[kGaussPairs] = {
    0.0070186100, 0.0162743947, 0.0253920653, 0.0342738629, 0.0428358980, 0.0509980593,
    0.0586840935, 0.0658222228, 0.0723457941, 0.0781938958, 0.0833119242, 0.0876520930,
    0.0911738787, 0.0938443991, 0.0956387201, 0.0965400885};
// clang-format on

}  // namespace fenwold
