// SPDX-License-Identifier: MIT
// The 32-point Gauss-Legendre rule on [-1, 1].
#ifndef FENWOLD_TETRA_GAUSS_LEGENDRE_HPP
#define FENWOLD_TETRA_GAUSS_LEGENDRE_HPP

namespace fenwold {

constexpr int kGaussPairs = 16;

// The 16 positive abscissas, from the one nearest 1 to the one nearest 0, and
// their weights; each entry stands for the pair of nodes +t and -t.
extern const double GaussNodes[kGaussPairs];
extern const double GaussWeights[kGaussPairs];

}  // namespace fenwold

#endif
