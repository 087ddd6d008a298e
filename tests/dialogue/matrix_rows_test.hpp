// SPDX-License-Identifier: MIT
// The gtest fixture of the tests that build the dialogue's matrix:
// MatrixRowsTest.
#ifndef FENWOLD_TESTS_DIALOGUE_MATRIX_ROWS_TEST_HPP
#define FENWOLD_TESTS_DIALOGUE_MATRIX_ROWS_TEST_HPP

#include "dialogue/build_matrix.hpp"
#include "platform/heap.hpp"
#include "support/fake_console_test.hpp"

namespace fenwold_test {

// Releases every matrix row, so that the next BuildMatrix allocates them.
inline void ReleaseMatrixRows() {
  for (auto& row : fenwold::dialogue::CorrelationMatrix) {
    if (row != nullptr) {
      fenwold::ReleaseBlock(row);
      row = nullptr;
    }
  }
}

// A FakeConsoleTest whose matrix rows are allocated afresh in every test.
class MatrixRowsTest : public FakeConsoleTest {
 protected:
  void SetUp() override {
    FakeConsoleTest::SetUp();
    ReleaseMatrixRows();
  }
  void TearDown() override {
    ReleaseMatrixRows();
    FakeConsoleTest::TearDown();
  }
};

}  // namespace fenwold_test

#endif
