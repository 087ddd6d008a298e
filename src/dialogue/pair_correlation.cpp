// SPDX-License-Identifier: MIT
// PairCorrelation: one pair's estimate turned into the console report of
// Tetra's fault code and the stored coefficient.
//
// The floating-point flags are cleared before and tested after each
// estimation; a raised flag is fatal at Tetra (200, 207, 205 in that order).
// Fault codes 1 and 2 stop the run after their report; code 3 warns, waits
// for Enter (at the end of input the run goes on at once) and keeps the
// coefficient.  Then one dot is written.
#include "dialogue/pair_correlation.hpp"

#include <cstdio>
#include <string>

#include "console/console.hpp"
#include "tetra/floating_point_faults.hpp"
#include "tetra/tetra.hpp"

namespace fenwold::dialogue {
namespace {

constexpr const char* kPlace = "PairCorrelation";

// The reports of the fatal fault codes 1 and 2, after their header.
constexpr const char* kNoConvergence =
    "\n     Routine did not converge. Try increasing the maximum number\n"
    "     of iterations (NITER) in procedure 'Tetra'.\n"
    "Program terminated.\n";
constexpr const char* kZeroMarginal =
    "\n     A negative frequency occured, or a row or column marginal is 0.\n"
    "Program terminated.\n";

// "R[variable 9, variable10]: ": each number right-aligned in two places.
std::string ReportHeader(std::uint16_t a, std::uint16_t b) {
  char header[48];
  // At most 34 bytes: the text always fits.
  static_cast<void>(std::snprintf(header, sizeof header,
                                  "\nR[variable%2u, variable%2u]: ", unsigned{a}, unsigned{b}));
  return header;
}

// The error number of a raised floating-point flag.
int FloatingPointErrorNumber(FloatingPointFlag flag) {
  switch (flag) {
    case FloatingPointFlag::DivisionByZero:
      return kErrorDivisionByZero;
    case FloatingPointFlag::InvalidOperation:
      return kErrorInvalidOperation;
    case FloatingPointFlag::Overflow:
      return kErrorOverflow;
    case FloatingPointFlag::None:
      break;
  }
  return 0;
}

// The steps of the routine below, which reports memory running short.
Outcome PairCorrelationSteps(std::uint16_t a, std::uint16_t b, const EstimatedPair& estimate,
                             SixByteReal& result) {
  const double rtetra = estimate.rtetra;
  const std::int16_t faultcode = estimate.faultcode;
  if (estimate.floatingPointFault()) {
    return Outcome::Fatal(FloatingPointErrorNumber(estimate.flag), "Tetra");
  }

  switch (faultcode) {
    case kTetraNoConvergence:
      return ConsoleStop(ReportHeader(a, b) + kNoConvergence, kPlace);
    case kTetraZeroMarginal:
      return ConsoleStop(ReportHeader(a, b) + kZeroMarginal, kPlace);
    case kTetraOneEmptyCell: {
      const Outcome written = ConsoleWrite(
          ReportHeader(a, b) +
              "WARNING: One cell count is zero, rtetra = " + (rtetra > 0 ? "+1!" : "-1!"),
          kPlace);
      if (!written.proceeds()) {
        return written;
      }
      std::string discarded;
      bool ended = false;
      const Outcome waited = ConsoleReadLine(discarded, ended, 0, kPlace);
      if (!waited.proceeds()) {
        return waited;
      }
      break;
    }
    default:
      break;
  }

  if (!ToSixByteReal(rtetra, result)) {
    return Outcome::Fatal(kErrorOverflow, kPlace);
  }
  return ConsoleWrite(".", kPlace);
}

}  // namespace

Outcome PairCorrelation(std::uint16_t a, std::uint16_t b, const EstimatedPair& estimate,
                        SixByteReal& result) {
  return ReportingOutOfMemory(kPlace, [&] { return PairCorrelationSteps(a, b, estimate, result); });
}

}  // namespace fenwold::dialogue
