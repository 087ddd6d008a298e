#include "platform/standard_streams.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "platform/system.hpp"

namespace fenwold {
namespace {

bool IsOpen(int descriptor) { return ::fcntl(descriptor, F_GETFD) != -1; }

// Opens /dev/null on the lowest free descriptor, which is `descriptor`
// when the ones below it are open.
bool OpenNullOn(int descriptor) {
  const int opened = Os().Open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  if (opened == descriptor) {
    return true;
  }
  if (opened >= 0) {
    Os().Close(opened);
  }
  return false;
}

}  // namespace

bool PrepareStandardStreams() {
  // SIG_IGN for SIGPIPE cannot be refused.
  static_cast<void>(::signal(SIGPIPE, SIG_IGN));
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
