// SPDX-License-Identifier: MIT
// Standard normal quantile and distribution function: declared with the
// library's installed headers.
#ifndef FENWOLD_NORMAL_NORMAL_HPP
#define FENWOLD_NORMAL_NORMAL_HPP

#include "fenwold/normal.hpp"

#endif
