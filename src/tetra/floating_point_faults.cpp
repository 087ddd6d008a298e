// SPDX-License-Identifier: MIT
// ClearFloatingPointFaults and FloatingPointFault: the caller of Tetra clears
// the flags before each estimation and tests them after it, so that a fault
// the arithmetic raised (and that would otherwise pass silently as an
// infinity or NaN) reaches the caller, which turns it into its error number.
// The flags tested are those of both the SSE and the x87 unit (glibc's
// fetestexcept reads both).  Underflow and inexact results pass without
// notice.
#include "tetra/floating_point_faults.hpp"

#include <cfenv>

namespace fenwold {

void ClearFloatingPointFaults() { std::feclearexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW); }

FloatingPointFlag FloatingPointFault() {
  const int raised = std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
  if ((raised & FE_DIVBYZERO) != 0) {
    return FloatingPointFlag::DivisionByZero;
  }
  if ((raised & FE_INVALID) != 0) {
    return FloatingPointFlag::InvalidOperation;
  }
  if ((raised & FE_OVERFLOW) != 0) {
    return FloatingPointFlag::Overflow;
  }
  return FloatingPointFlag::None;
}

}  // namespace fenwold
