// SPDX-License-Identifier: MIT
// Verification of the floating-point status flags around one estimation.
#ifndef FENWOLD_TETRA_FLOATING_POINT_FAULTS_HPP
#define FENWOLD_TETRA_FLOATING_POINT_FAULTS_HPP

namespace fenwold {

// The floating-point faults an estimation can raise, in the order they are
// tested.
enum class FloatingPointFlag { None, DivisionByZero, InvalidOperation, Overflow };

// Clears the division-by-zero, invalid-operation and overflow flags.
void ClearFloatingPointFaults();

// The first of those flags that is raised, tested in the order division by
// zero, invalid operation, overflow; None when none is.
FloatingPointFlag FloatingPointFault();

}  // namespace fenwold

#endif
