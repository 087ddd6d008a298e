// SPDX-License-Identifier: MIT
// The standard-stream setup through the fake system: which closed
// descriptors get /dev/null, with what access, and what happens when that
// open fails or lands on another descriptor.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/standard_streams.hpp"
#include "support/fake_system_test.hpp"

namespace fenwold_test {
namespace {

struct StreamsCase {
  const char* label;
  std::set<int> closed;  // the standard descriptors closed at the start
  int failingOpens;      // how many opens fail first (with ENFILE)
  bool prepared;         // what PrepareStandardStreams returns
  // The opens of /dev/null, in order: the descriptor each got and "r" for
  // read-only or "w" for write-only.
  std::vector<std::string> nullOpens;
  std::set<int> closedAfter;
};

std::ostream& operator<<(std::ostream& out, const StreamsCase& c) { return out << c.label; }

class StandardStreams : public FakeSystemTest, public ::testing::WithParamInterface<StreamsCase> {};

// A closed 0 or 2 is given /dev/null (0 for reading, 2 for writing) so that
// no file opened later takes its place; a closed 1 makes the run give up.
// When /dev/null cannot be had, the descriptor stays closed and the run goes
// on; an open that lands below the wanted descriptor is closed again.
TEST_P(StandardStreams, OpenNullOnClosedDescriptors) {
  const StreamsCase& c = GetParam();
  fake.closedDescriptors = c.closed;
  int opensLeftToFail = c.failingOpens;
  fake.openError = [&opensLeftToFail](const std::string& /*path*/, int /*flags*/) {
    return opensLeftToFail-- > 0 ? ENFILE : 0;
  };

  EXPECT_EQ(fenwold::PrepareStandardStreams(), c.prepared);

  EXPECT_TRUE(fake.brokenPipeIgnored);
  std::vector<std::string> nullOpens;
  for (const FakeSystem::Opening& opening : fake.openings) {
    EXPECT_EQ(opening.path, "/dev/null");
    const bool reads = (opening.flags & O_ACCMODE) == O_RDONLY;
    const bool writes = (opening.flags & O_ACCMODE) == O_WRONLY;
    nullOpens.push_back(std::to_string(opening.descriptor) + (reads ? "r" : writes ? "w" : "?"));
  }
  EXPECT_EQ(nullOpens, c.nullOpens);
  EXPECT_EQ(fake.closedDescriptors, c.closedAfter);
  EXPECT_EQ(fake.output, "");
  EXPECT_EQ(fake.errorOutput, "");
}

INSTANTIATE_TEST_SUITE_P(
    PrepareStandardStreams, StandardStreams,
    ::testing::Values(
        StreamsCase{"AllOpen", {}, 0, true, {}, {}},
        StreamsCase{"InputClosed", {0}, 0, true, {"0r"}, {}},
        StreamsCase{"ErrorClosed", {2}, 0, true, {"2w"}, {}},
        StreamsCase{"InputAndErrorClosed", {0, 2}, 0, true, {"0r", "2w"}, {}},
        StreamsCase{"OutputClosedGivesUpAfterTheInput", {0, 1, 2}, 0, false, {"0r"}, {1, 2}},
        StreamsCase{"OutputClosedAlone", {1}, 0, false, {}, {1}},
        StreamsCase{"NullDeviceRefusedTheRunGoesOn", {0, 2}, 2, true, {}, {0, 2}},
        // The open meant for 2 gets 0, left free by the failed open for 0.
        StreamsCase{"OpenOnALowerDescriptorIsUndone", {0, 2}, 1, true, {"0w"}, {0, 2}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace fenwold_test
