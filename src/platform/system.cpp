// The real System: direct POSIX calls.
#include "platform/system.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace fenwold {

ssize_t System::Read(int descriptor, void* buffer, std::size_t size) {
  return ::read(descriptor, buffer, size);
}

ssize_t System::Write(int descriptor, const void* buffer, std::size_t size) {
  return ::write(descriptor, buffer, size);
}

int System::Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int System::Close(int descriptor) { return ::close(descriptor); }

int System::FileStatus(int descriptor, struct stat* status) { return ::fstat(descriptor, status); }

bool System::IsTerminal(int descriptor) { return ::isatty(descriptor) == 1; }

int System::GetTerminalSettings(int descriptor, termios* settings) {
  return ::tcgetattr(descriptor, settings);
}

int System::SetTerminalSettings(int descriptor, const termios* settings) {
  return ::tcsetattr(descriptor, TCSANOW, settings);
}

int System::WaitForInput(int descriptor, int timeoutMilliseconds) {
  pollfd request{descriptor, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&request, 1, timeoutMilliseconds);
    if (ready >= 0 || errno != EINTR) {
      return ready > 0 ? 1 : ready;
    }
  }
}

void* System::Allocate(std::size_t size) { return std::malloc(size); }

void System::Release(void* block) { std::free(block); }

bool System::FreeBlockExceeds(std::size_t bytes) {
  // The volatile store keeps the compiler from eliding the allocation.
  void* volatile block = std::malloc(bytes + 1);
  const bool succeeded = block != nullptr;
  std::free(block);
  return succeeded;
}

namespace {
System realSystem;
System* currentSystem = &realSystem;
}  // namespace

System& Os() { return *currentSystem; }

System* ReplaceSystem(System* replacement) {
  System* previous = currentSystem;
  currentSystem = replacement != nullptr ? replacement : &realSystem;
  return previous;
}

}  // namespace fenwold
