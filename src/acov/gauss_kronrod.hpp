// SPDX-License-Identifier: MIT
// The 7-point Gauss-Legendre rule and its 15-point Kronrod extension on
// [-1, 1]: data, read by the cell integrals of rectangle.cpp.
//
// Source: QUADPACK's qk15 (Piessens, de Doncker-Kapenga, Ueberhuber and
// Kahaner, QUADPACK, Springer 1983), its 33-digit decimals as published;
// each entry is the double nearest that decimal.  The positive half of the
// symmetric rule, largest node first: the Kronrod nodes 1, 3, 5 and the
// centre 7 are the Gauss nodes, with the Gauss weights in that order.
// (The same table as the bivariate normal's in exact/, which keeps it
// inside its own file.)
#ifndef FENWOLD_ACOV_GAUSS_KRONROD_HPP
#define FENWOLD_ACOV_GAUSS_KRONROD_HPP

namespace fenwold::acov::kronrod15 {

inline constexpr double kNodes[8] = {
    0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
    0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
    0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
    0.207784955007898467600689403773245, 0.000000000000000000000000000000000};
inline constexpr double kKronrodWeights[8] = {
    0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
    0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
    0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
    0.204432940075298892414161999234649, 0.209482141084727828012999174891714};
inline constexpr double kGaussWeights[4] = {
    0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
    0.381830050505118944950369775488975, 0.417959183673469387755102040816327};

}  // namespace fenwold::acov::kronrod15

#endif
