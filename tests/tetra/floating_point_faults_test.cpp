// SPDX-License-Identifier: MIT
// Tests of ClearFloatingPointFaults and FloatingPointFault: each of the three
// flags is reported, division by zero before invalid operation before
// overflow, and none after clearing.
#include <gtest/gtest.h>

#include <cfenv>

#include "tetra/floating_point_faults.hpp"

namespace {

using fenwold::ClearFloatingPointFaults;
using fenwold::FloatingPointFault;
using Flag = fenwold::FloatingPointFlag;

TEST(FloatingPointFaults, NoneAfterClearing) {
  std::feraiseexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
  ClearFloatingPointFaults();
  EXPECT_EQ(FloatingPointFault(), Flag::None);
}

TEST(FloatingPointFaults, EachFlagIsReported) {
  struct Case {
    int flags;
    Flag reported;
  };
  const Case cases[] = {
      {FE_DIVBYZERO, Flag::DivisionByZero},
      {FE_INVALID, Flag::InvalidOperation},
      {FE_OVERFLOW, Flag::Overflow},
      // Priority: division by zero, then invalid operation, then overflow.
      {FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW, Flag::DivisionByZero},
      {FE_DIVBYZERO | FE_OVERFLOW, Flag::DivisionByZero},
      {FE_DIVBYZERO | FE_INVALID, Flag::DivisionByZero},
      {FE_INVALID | FE_OVERFLOW, Flag::InvalidOperation},
  };
  for (const Case& c : cases) {
    ClearFloatingPointFaults();
    ASSERT_EQ(FloatingPointFault(), Flag::None);
    ASSERT_EQ(std::feraiseexcept(c.flags), 0);
    EXPECT_EQ(FloatingPointFault(), c.reported) << "flags " << c.flags;
    ClearFloatingPointFaults();
    EXPECT_EQ(FloatingPointFault(), Flag::None) << "flags " << c.flags;
  }
}

// Underflow and inexact results pass without notice, and clearing leaves
// them alone.
TEST(FloatingPointFaults, UnderflowAndInexactPass) {
  ClearFloatingPointFaults();
  ASSERT_EQ(std::feraiseexcept(FE_UNDERFLOW | FE_INEXACT), 0);
  EXPECT_EQ(FloatingPointFault(), Flag::None);
  ClearFloatingPointFaults();
  EXPECT_NE(std::fetestexcept(FE_UNDERFLOW), 0);
  std::feclearexcept(FE_ALL_EXCEPT);
}

// Flags raised by real arithmetic, on the SSE unit and on the x87 unit.
TEST(FloatingPointFaults, ArithmeticRaisesTheFlags) {
  volatile double zero = 0.0;
  volatile double big = 1e308;
  volatile long double zeroExtended = 0.0L;
  volatile long double bigExtended = 1e4932L;

  ClearFloatingPointFaults();
  volatile double quotient = 1.0 / zero;
  (void)quotient;
  EXPECT_EQ(FloatingPointFault(), Flag::DivisionByZero);

  ClearFloatingPointFaults();
  volatile double invalid = zero / zero;
  (void)invalid;
  EXPECT_EQ(FloatingPointFault(), Flag::InvalidOperation);

  ClearFloatingPointFaults();
  volatile double overflow = big * 10.0;
  (void)overflow;
  EXPECT_EQ(FloatingPointFault(), Flag::Overflow);

  ClearFloatingPointFaults();
  volatile long double quotientExtended = 1.0L / zeroExtended;
  (void)quotientExtended;
  EXPECT_EQ(FloatingPointFault(), Flag::DivisionByZero);

  ClearFloatingPointFaults();
  volatile long double overflowExtended = bigExtended * 10.0L;
  (void)overflowExtended;
  EXPECT_EQ(FloatingPointFault(), Flag::Overflow);

  ClearFloatingPointFaults();
  EXPECT_EQ(FloatingPointFault(), Flag::None);
}

}  // namespace
