// SPDX-License-Identifier: MIT
// The tetrachoric correlation coefficient of a fourfold table: declared
// with the library's installed headers.
#ifndef FENWOLD_TETRA_TETRA_HPP
#define FENWOLD_TETRA_TETRA_HPP

#include "fenwold/tetra.hpp"

#endif
