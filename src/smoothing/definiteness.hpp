// SPDX-License-Identifier: MIT
// CheckDefiniteness with its way chosen, for the tests that compare the
// two ways; the method, accuracy and faults are described at the top of
// definiteness.cpp.
#ifndef FENWOLD_SMOOTHING_DEFINITENESS_HPP
#define FENWOLD_SMOOTHING_DEFINITENESS_HPP

#include <cstddef>
#include <cstdint>

#include "fenwold/tetrachoric.hpp"

namespace fenwold {

enum class DefinitenessWay : std::uint8_t {
  BySize,         // Cholesky first from kFactorFirstItems items on (the public call)
  Eigenvalues,    // every eigenvalue, whatever the size
  CholeskyFirst,  // Cholesky first, whatever the size
};

// From this many items on the public call factors first.
constexpr std::size_t kFactorFirstItems = 128;

Status CheckDefinitenessBy(const double* matrix, std::size_t items, DefinitenessReport& report,
                           const PollHook& poll, DefinitenessWay way) noexcept;

}  // namespace fenwold

#endif
