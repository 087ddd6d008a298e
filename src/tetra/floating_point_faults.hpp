// Verification of the floating-point status flags around one estimation.
#ifndef FENWOLD_TETRA_FLOATING_POINT_FAULTS_HPP
#define FENWOLD_TETRA_FLOATING_POINT_FAULTS_HPP

namespace fenwold {

// Clears the division-by-zero, invalid-operation and overflow flags.
void ClearFloatingPointFaults();

// The error number of the first of those flags that is raised, tested in the
// order division by zero (200), invalid operation (207), overflow (205);
// 0 when none is.
int FloatingPointFault();

}  // namespace fenwold

#endif
