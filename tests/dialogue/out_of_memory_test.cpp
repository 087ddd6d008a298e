// SPDX-License-Identifier: MIT
// Memory running short at any allocation of a whole dialogue: the run ends
// with the documented out-of-memory report "Runtime error 203 at PLACE."
// and exit status 203, never with an abort, and no output file is left;
// or, where the allocation was one the run can do without (a thread more
// for the estimation), the run ends exactly as it does with enough memory.
//
// The program's own allocations from operator new are counted, and the
// n-th is made to fail, for every n until a run completes without reaching
// one.  The run uses the real System with its standard streams on a pipe
// and a file, so every allocation counted is the program's.  (The blocks of
// the case records and matrix rows come through the System seam; their
// failures have tests of their own.)
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <regex>
#include <set>
#include <string>

#include "console/console.hpp"
#include "dialogue/matrix_rows_test.hpp"
#include "dialogue/run_program.hpp"
#include "support/cases.hpp"
#include "support/fake_console_test.hpp"
#include "support/temporary_folder.hpp"

namespace {

// While armed, the allocation that brings `countdown` to 0 fails.
bool armed = false;
long countdown = 0;

void* Allocate(std::size_t size) {
  if (armed && --countdown == 0) {
    throw std::bad_alloc();
  }
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t /*size*/) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t /*size*/) noexcept { std::free(block); }

namespace {

struct RunEnd {
  bool failureReached = false;
  int status = 0;
  std::string console;
};

// One dialogue with standard input on a pipe holding the two names and
// standard output on a file, the n-th allocation failing.
RunEnd RunWithFailingAllocation(const fenwold_test::TemporaryFolder& folder, long n) {
  const std::string answers = folder.PathOf("in.dat") + "\n" + folder.PathOf("out.txt") + "\n";
  int input[2];
  EXPECT_EQ(pipe(input), 0);
  EXPECT_EQ(write(input[1], answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
  close(input[1]);
  const int console = open(folder.PathOf("console.txt").c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int savedInput = dup(STDIN_FILENO);
  const int savedOutput = dup(STDOUT_FILENO);
  dup2(input[0], STDIN_FILENO);
  dup2(console, STDOUT_FILENO);
  close(input[0]);
  close(console);

  fenwold::InitializeConsole();
  RunEnd end;
  countdown = n;
  armed = true;
  end.status = fenwold::dialogue::FinishRun(fenwold::dialogue::RunProgram());
  armed = false;
  end.failureReached = countdown <= 0;

  dup2(savedInput, STDIN_FILENO);
  dup2(savedOutput, STDOUT_FILENO);
  close(savedInput);
  close(savedOutput);
  end.console = folder.ReadFile("console.txt");
  return end;
}

// Runs the dialogue on `data` with each allocation failing in turn; returns
// the places reported.  The last run gets through and ends with `status`.
std::set<std::string> PlacesOfEveryFailure(const std::string& data, int status) {
  fenwold_test::TemporaryFolder folder;
  folder.WriteFile("in.dat", data);
  const std::regex report("[\\s\\S]*Runtime error 203 at (\\w+)\\.\n$");
  std::set<std::string> places;
  // What the run shows when no allocation fails.
  fenwold_test::ReleaseCaseTable();
  fenwold_test::ReleaseMatrixRows();
  const std::string complete = RunWithFailingAllocation(folder, 0).console;
  for (long n = 1;; ++n) {
    if (n > 100000) {
      ADD_FAILURE() << "the runs never got through";
      break;
    }
    fenwold_test::ReleaseCaseTable();
    fenwold_test::ReleaseMatrixRows();
    static_cast<void>(std::remove(folder.PathOf("out.txt").c_str()));
    const RunEnd end = RunWithFailingAllocation(folder, n);
    if (!end.failureReached) {
      EXPECT_EQ(end.status, status) << end.console;
      EXPECT_EQ(end.console, complete);
      EXPECT_GT(n, 3);
      break;
    }
    std::smatch match;
    if (end.status == status && end.console == complete) {
      continue;  // an allocation the run can do without (another thread)
    }
    if (!std::regex_match(end.console, match, report)) {
      ADD_FAILURE() << "allocation " << n << ": " << end.console;
      continue;
    }
    EXPECT_EQ(end.status, 203) << "allocation " << n;
    // The output file exists only when the matrix was written whole before
    // the failure (in the summary, at main).
    if (folder.Exists("out.txt")) {
      EXPECT_EQ(match[1], "main") << "allocation " << n;
      EXPECT_EQ(folder.ReadFile("out.txt").size(), 5u * 6 / 2 * 11 + 5 * 2) << "allocation " << n;
    }
    places.insert(match[1]);
  }
  return places;
}

TEST(OutOfMemory, EveryAllocationOfADialogueEndsInTheReport) {
  // Five items, so that every routine of a whole run allocates.
  const std::set<std::string> places = PlacesOfEveryFailure(
      "10110\r\n01101\r\n11010\r\n00111\r\n10011\r\n01110\r\n11101\r\n", 0);
  for (const char* place : {"main", "BuildMatrix", "PairCorrelation", "WriteMatrix"}) {
    EXPECT_EQ(places.count(place), 1u) << place;
  }
}

TEST(OutOfMemory, EveryAllocationOfAReaderStopEndsInTheReport) {
  // The reader allocates for its stop's messages.
  const std::set<std::string> places = PlacesOfEveryFailure("10110\r\n01x01\r\n", 0);
  EXPECT_EQ(places.count("ReadRawData"), 1u);
}

}  // namespace
