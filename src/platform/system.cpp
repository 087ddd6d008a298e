// SPDX-License-Identifier: MIT
// The real System: direct POSIX calls; and the write and open loops that
// every caller shares.
#include "platform/system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

#include <cerrno>
#include <cstdlib>

namespace fenwold {

ssize_t System::Read(int descriptor, void* buffer, std::size_t size) {
  return ::read(descriptor, buffer, size);
}

ssize_t System::ReadAt(int descriptor, void* buffer, std::size_t size, off_t offset) {
  return ::pread(descriptor, buffer, size, offset);
}

off_t System::Position(int descriptor) { return ::lseek(descriptor, 0, SEEK_CUR); }

ssize_t System::Write(int descriptor, const void* buffer, std::size_t size) {
  return ::write(descriptor, buffer, size);
}

int System::Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int System::Close(int descriptor) { return ::close(descriptor); }

int System::FileStatus(int descriptor, struct stat* status) { return ::fstat(descriptor, status); }

int System::DescriptorFlags(int descriptor) { return ::fcntl(descriptor, F_GETFD); }

bool System::IgnoreBrokenPipe() {
  const bool pipe = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  return ::signal(SIGXFSZ, SIG_IGN) != SIG_ERR && pipe;
}

bool System::IsTerminal(int descriptor) { return ::isatty(descriptor) == 1; }

int System::GetTerminalSettings(int descriptor, termios* settings) {
  return ::tcgetattr(descriptor, settings);
}

int System::SetTerminalSettings(int descriptor, const termios* settings) {
  return ::tcsetattr(descriptor, TCSANOW, settings);
}

int System::TerminalColumns(int descriptor) {
  winsize size{};
  return ::ioctl(descriptor, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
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

int System::PathStatus(const char* path, struct stat* status, bool followLinks) {
  return followLinks ? ::stat(path, status) : ::lstat(path, status);
}

ssize_t System::ReadLink(const char* path, char* buffer, std::size_t size) {
  return ::readlink(path, buffer, size);
}

int System::Access(const char* path, int mode) { return ::access(path, mode); }

int System::SyncFile(int descriptor) { return ::fsync(descriptor); }

int System::ChangeMode(int descriptor, mode_t mode) { return ::fchmod(descriptor, mode); }

int System::Rename(const char* from, const char* to, bool replace) {
  if (replace) {
    return ::rename(from, to);
  }
#if defined(SYS_renameat2) && defined(RENAME_NOREPLACE)
  if (::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return -1;
  }
#endif
  // A file system without the no-replace rename: a hard link cannot
  // replace either.
  if (::link(from, to) != 0) {
    return -1;
  }
  return ::unlink(from);
}

int System::Unlink(const char* path) { return ::unlink(path); }

int System::LinkDescriptor(int descriptor, const char* to) {
  char from[40];
  static_cast<void>(std::snprintf(from, sizeof from, "/proc/self/fd/%d", descriptor));
  return ::linkat(AT_FDCWD, from, AT_FDCWD, to, AT_SYMLINK_FOLLOW);
}

uid_t System::EffectiveUser() { return ::geteuid(); }

int System::LockFile(int descriptor, int operation) { return ::flock(descriptor, operation); }

int System::FolderEntries(const char* path, std::vector<std::string>& names) {
  names.clear();
  DIR* folder = ::opendir(path);
  if (folder == nullptr) {
    return -1;
  }
  errno = 0;
  while (const dirent* entry = ::readdir(folder)) {
    names.emplace_back(entry->d_name);
    errno = 0;
  }
  const int error = errno;
  if (::closedir(folder) != 0 || error != 0) {
    errno = error != 0 ? error : errno;
    return -1;
  }
  return 0;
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

bool WriteAll(int descriptor, std::string_view text, std::size_t& written) {
  written = 0;
  while (written < text.size()) {
    const ssize_t count = Os().Write(descriptor, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count == 0) {
      errno = 0;  // no error: the write took nothing
      return false;
    }
    if (count < 0) {
      return false;
    }
    written += static_cast<std::size_t>(count);
  }
  return true;
}

bool WriteAll(int descriptor, std::string_view text) {
  std::size_t written = 0;
  return WriteAll(descriptor, text, written);
}

int OpenRetrying(const char* path, int flags, mode_t mode) {
  for (;;) {
    const int descriptor = Os().Open(path, flags, mode);
    if (descriptor >= 0 || errno != EINTR) {
      return descriptor;
    }
  }
}

}  // namespace fenwold
