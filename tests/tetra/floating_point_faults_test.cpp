// Tests of ClearFloatingPointFaults and FloatingPointFault: each of the three
// flags gives its error number, division by zero (200) before invalid
// operation (207) before overflow (205), and none after clearing.
#include <gtest/gtest.h>

#include <cfenv>

#include "tetra/floating_point_faults.hpp"

namespace {

using fenwold::ClearFloatingPointFaults;
using fenwold::FloatingPointFault;

TEST(FloatingPointFaults, NoneAfterClearing) {
  std::feraiseexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
  ClearFloatingPointFaults();
  EXPECT_EQ(FloatingPointFault(), 0);
}

TEST(FloatingPointFaults, EachFlagGivesItsNumber) {
  struct Case {
    int flags;
    int number;
  };
  const Case cases[] = {
      {FE_DIVBYZERO, 200},
      {FE_INVALID, 207},
      {FE_OVERFLOW, 205},
      // Priority: division by zero, then invalid operation, then overflow.
      {FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW, 200},
      {FE_DIVBYZERO | FE_OVERFLOW, 200},
      {FE_DIVBYZERO | FE_INVALID, 200},
      {FE_INVALID | FE_OVERFLOW, 207},
  };
  for (const Case& c : cases) {
    ClearFloatingPointFaults();
    ASSERT_EQ(FloatingPointFault(), 0);
    ASSERT_EQ(std::feraiseexcept(c.flags), 0);
    EXPECT_EQ(FloatingPointFault(), c.number) << "flags " << c.flags;
    ClearFloatingPointFaults();
    EXPECT_EQ(FloatingPointFault(), 0) << "flags " << c.flags;
  }
}

// Underflow and inexact results pass without notice, and clearing leaves
// them alone.
TEST(FloatingPointFaults, UnderflowAndInexactPass) {
  ClearFloatingPointFaults();
  ASSERT_EQ(std::feraiseexcept(FE_UNDERFLOW | FE_INEXACT), 0);
  EXPECT_EQ(FloatingPointFault(), 0);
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
  EXPECT_EQ(FloatingPointFault(), 200);

  ClearFloatingPointFaults();
  volatile double invalid = zero / zero;
  (void)invalid;
  EXPECT_EQ(FloatingPointFault(), 207);

  ClearFloatingPointFaults();
  volatile double overflow = big * 10.0;
  (void)overflow;
  EXPECT_EQ(FloatingPointFault(), 205);

  ClearFloatingPointFaults();
  volatile long double quotientExtended = 1.0L / zeroExtended;
  (void)quotientExtended;
  EXPECT_EQ(FloatingPointFault(), 200);

  ClearFloatingPointFaults();
  volatile long double overflowExtended = bigExtended * 10.0L;
  (void)overflowExtended;
  EXPECT_EQ(FloatingPointFault(), 205);

  ClearFloatingPointFaults();
  EXPECT_EQ(FloatingPointFault(), 0);
}

}  // namespace
