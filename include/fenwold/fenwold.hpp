// SPDX-License-Identifier: MIT
// The Fenwold library: the standard normal functions, the tetrachoric
// coefficient of one fourfold table, and the matrix of a table of scores;
// the exact method per pair, with standard errors, thresholds and statuses;
// the report of the pairs and the check or smoothing of the matrix;
// polychoric correlations of ordinal items.
#ifndef FENWOLD_PUBLIC_FENWOLD_HPP
#define FENWOLD_PUBLIC_FENWOLD_HPP

#include "fenwold/acov.hpp"
#include "fenwold/matrix.hpp"
#include "fenwold/normal.hpp"
#include "fenwold/polychoric.hpp"
#include "fenwold/report.hpp"
#include "fenwold/tetra.hpp"
#include "fenwold/tetrachoric.hpp"

#endif
