// SPDX-License-Identifier: MIT
// The gtest fixtures over the fake system: FakeSystemTest, and
// MatrixRowsTest for tests that build the matrix.
#ifndef FENWOLD_TESTS_SUPPORT_FAKE_SYSTEM_TEST_HPP
#define FENWOLD_TESTS_SUPPORT_FAKE_SYSTEM_TEST_HPP

#include <gtest/gtest.h>

#include "matrix/build_matrix.hpp"
#include "platform/console.hpp"
#include "platform/heap.hpp"
#include "platform/system.hpp"
#include "support/fake_system.hpp"

namespace fenwold_test {

// Puts a fresh FakeSystem in place for each test (standard input a pipe
// unless the test says otherwise and calls StartConsole again) and the real
// system back afterwards.
class FakeSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fenwold::ReplaceSystem(&fake);
    StartConsole();
  }
  void TearDown() override {
    fenwold::ReplaceSystem(nullptr);
    fenwold::InitializeConsole();
  }
  // Call after changing fake.terminal or fake.originalSettings.
  static void StartConsole() { fenwold::InitializeConsole(); }

  FakeSystem fake;
};

// Releases every matrix row, so that the next BuildMatrix allocates them.
inline void ReleaseMatrixRows() {
  for (auto& row : fenwold::CorrelationMatrix) {
    if (row != nullptr) {
      fenwold::ReleaseBlock(row);
      row = nullptr;
    }
  }
}

// A FakeSystemTest whose matrix rows are allocated afresh in every test.
class MatrixRowsTest : public FakeSystemTest {
 protected:
  void SetUp() override {
    FakeSystemTest::SetUp();
    ReleaseMatrixRows();
  }
  void TearDown() override {
    ReleaseMatrixRows();
    FakeSystemTest::TearDown();
  }
};

}  // namespace fenwold_test

#endif
