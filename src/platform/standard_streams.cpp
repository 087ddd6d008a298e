// SPDX-License-Identifier: MIT
// PrepareStandardStreams: SIGPIPE ignored, and /dev/null on a closed
// descriptor 0 or 2, all through the System.
#include "platform/standard_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "platform/system.hpp"

namespace fenwold {
namespace {

bool IsOpen(int descriptor) { return Os().DescriptorFlags(descriptor) != -1; }

// Opens /dev/null on the lowest free descriptor, which is `descriptor`
// when the ones below it are open; an open that lands anywhere else is
// closed again.
bool OpenNullOn(int descriptor) {
  const int opened = OpenRetrying("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  if (opened == descriptor) {
    return true;
  }
  if (opened >= 0) {
    // Nothing else holds the descriptor: a failed close leaves it free too.
    static_cast<void>(Os().Close(opened));
  }
  return false;
}

}  // namespace

bool PrepareStandardStreams() {
  // SIG_IGN for SIGPIPE cannot be refused.
  static_cast<void>(Os().IgnoreBrokenPipe());
  // A descriptor left closed when /dev/null cannot be opened reads as end
  // of input (0) or drops what is written (2): the run goes on.
  if (!IsOpen(STDIN_FILENO)) {
    static_cast<void>(OpenNullOn(STDIN_FILENO));
  }
  if (!IsOpen(STDOUT_FILENO)) {
    return false;
  }
  if (!IsOpen(STDERR_FILENO)) {
    static_cast<void>(OpenNullOn(STDERR_FILENO));
  }
  return true;
}

}  // namespace fenwold
