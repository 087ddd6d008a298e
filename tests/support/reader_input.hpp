// SPDX-License-Identifier: MIT
// Input for the tests of the data readers: the bytes of a small file through
// a real pipe, of a larger one through an unnamed temporary file, or served
// from memory by the fake system with reads that fail once the bytes are
// used up; and what the bit planes hold afterwards, as
// text to compare.
#ifndef FENWOLD_TESTS_SUPPORT_READER_INPUT_HPP
#define FENWOLD_TESTS_SUPPORT_READER_INPUT_HPP

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/bit_planes.hpp"
#include "engine/count_pairs.hpp"
#include "engine/pair_sums.hpp"
#include "platform/system.hpp"
#include "support/fake_system.hpp"

namespace fenwold_test {

// Calls `read` with the reading end of a pipe that holds `bytes` (small
// enough for the pipe's buffer) and whose writing end is closed; returns what
// `read` returns, or a default value when no pipe can be made.
template <typename Read>
std::invoke_result_t<Read&, int> ReadThroughPipe(const std::string& bytes, Read read) {
  int ends[2];
  if (::pipe(ends) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  const bool written = ::write(ends[1], bytes.data(), bytes.size()) ==
                       static_cast<ssize_t>(bytes.size());
  ::close(ends[1]);
  EXPECT_TRUE(written);
  auto result = read(ends[0]);
  ::close(ends[0]);
  return result;
}

// Calls `read` with a descriptor of an unnamed temporary file that holds
// `bytes` (too many for a pipe's buffer), at its start; returns what `read`
// returns, or a default value when no file can be made.
template <typename Read>
std::invoke_result_t<Read&, int> ReadThroughFile(const std::string& bytes, Read read) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) {
    ADD_FAILURE() << "tmpfile failed";
    return {};
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
                       std::fflush(file) == 0 && std::fseek(file, 0, SEEK_SET) == 0;
  EXPECT_TRUE(written);
  auto result = read(fileno(file));
  EXPECT_EQ(std::fclose(file), 0);
  return result;
}

// Calls `read` with a descriptor of the fake system (in place of the real
// one meanwhile) that serves `bytes` in reads of 3 bytes, then fails with
// EIO; returns what `read` returns.  With `failAt` the reads fail from that
// byte on instead; with `sizeKnown` the file tells its size (as a regular
// file does, so that it may be read at positions).
template <typename Read>
std::invoke_result_t<Read&, int> ReadFailingAfter(const std::string& bytes, Read read,
                                                  std::size_t failAt = std::string::npos,
                                                  bool sizeKnown = false) {
  FakeSystem system;
  FakeSystem::File file;
  file.content = bytes;
  file.bytesPerRead = 3;
  file.failAfter = failAt == std::string::npos ? bytes.size() : failAt;
  file.sizeKnown = sizeKnown;
  system.files["data"] = file;
  fenwold::System* const previous = fenwold::ReplaceSystem(&system);
  const int descriptor = system.Open("data", O_RDONLY, 0);
  auto result = read(descriptor);
  static_cast<void>(system.Close(descriptor));
  fenwold::ReplaceSystem(previous);
  return result;
}

// Finishes the planes and counts them into `tables` (items, cases, each
// item's ones and scored cases, every pair's table) as the streaming
// readers give them; a test failure when they do not finish.
inline void TablesOfPlanes(fenwold::PlaneBuilder& builder, fenwold::PairTables& tables) {
  fenwold::BitPlanes planes;
  if (!builder.Finish(planes)) {
    ADD_FAILURE() << "Finish failed";
    return;
  }
  tables.items = planes.items();
  tables.cases = planes.cases();
  for (std::uint32_t k = 0; k < planes.items(); ++k) {
    tables.ones.push_back(planes.ones(k));
    tables.scored.push_back(planes.scored(k));
  }
  EXPECT_TRUE(fenwold::CountAllPairs(planes, planes.items(), 1, tables.counts));
}

// Finishes the planes and sets `columns` to "cases N:" and per item
// " ones/scored"; false, a test failure and `columns` left alone when they
// do not finish.
inline bool FinishPlanes(fenwold::PlaneBuilder& builder, fenwold::BitPlanes& planes,
                         std::string& columns) {
  if (!builder.Finish(planes)) {
    ADD_FAILURE() << "Finish failed";
    return false;
  }
  columns = "cases " + std::to_string(planes.cases()) + ":";
  for (std::uint32_t k = 0; k < planes.items(); ++k) {
    columns += " " + std::to_string(planes.ones(k)) + "/" + std::to_string(planes.scored(k));
  }
  return true;
}

// The "cases N:" and per item " ones/scored" of FinishPlanes for cases of
// '0', '1' and missing values (any other character) over `items` items; no
// item columns when there is no case.
inline std::string ExpectedColumns(const std::vector<std::string>& cases, std::size_t items) {
  std::string columns = "cases " + std::to_string(cases.size()) + ":";
  for (std::size_t k = 0; k < items && !cases.empty(); ++k) {
    std::size_t ones = 0;
    std::size_t scored = 0;
    for (const std::string& line : cases) {
      const char score = k < line.size() ? line[k] : '-';
      ones += score == '1' ? 1 : 0;
      scored += score == '0' || score == '1' ? 1 : 0;
    }
    columns += " " + std::to_string(ones) + "/" + std::to_string(scored);
  }
  return columns;
}

}  // namespace fenwold_test

#endif
