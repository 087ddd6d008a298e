// SPDX-License-Identifier: MIT
// NearestCorrelation: SmoothCorrelationMatrix's Nearest with its method,
// tolerance and iteration cap as parameters (the public call uses Newton,
// kSmoothingTolerance and kNewtonIterations).  The methods, the stopping
// rule and the faults are described at the top of nearest_correlation.cpp.
#ifndef FENWOLD_SMOOTHING_NEAREST_CORRELATION_HPP
#define FENWOLD_SMOOTHING_NEAREST_CORRELATION_HPP

#include <cstddef>
#include <cstdint>

#include "fenwold/tetrachoric.hpp"

namespace fenwold {

// The largest absolute element error of the smoothed matrix against the
// nearest matrix that the public call guarantees.
constexpr double kSmoothingTolerance = 1e-9;
// The Newton iterations after which the public call gives up with
// NotConverged, and the alternating projections' cap.
constexpr unsigned kNewtonIterations = 200;
constexpr unsigned kSmoothingIterations = 2000;
// The steps Anderson acceleration keeps.
constexpr unsigned kSmoothingHistory = 5;

enum class NearestCorrelationMethod : std::uint8_t {
  Newton,       // the semismooth Newton method on the dual (the public call)
  Projections,  // Higham's alternating projections, with Anderson acceleration
};

struct NearestCorrelationOptions {
  double minimumEigenvalue = 1e-6;
  // The bound on max |smoothed - nearest| to reach (> 0).
  double tolerance = kSmoothingTolerance;
  unsigned maxIterations = kNewtonIterations;
  // Projections: the steps of Anderson acceleration kept (0: Higham's plain
  // iteration).
  unsigned history = kSmoothingHistory;
  NearestCorrelationMethod method = NearestCorrelationMethod::Newton;
  PollHook poll;
};

Status NearestCorrelation(const double* matrix, std::size_t items, double* smoothed,
                          SmoothingReport& report,
                          const NearestCorrelationOptions& options) noexcept;

}  // namespace fenwold

#endif
