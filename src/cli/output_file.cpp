// SPDX-License-Identifier: MIT
#include "cli/output_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "cli/diagnostics.hpp"
#include "platform/system.hpp"
#include "readers/escaped_text.hpp"

namespace fenwold {
namespace {

// The signals that end the process and get the cleanup handler.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

// The named temporary file of the write in progress, for the signal
// handler: a fixed buffer, so that the handler needs nothing but unlink.
char temporaryPath[PATH_MAX + 1];
volatile sig_atomic_t temporaryExists = 0;

extern "C" void RemoveTemporaryAndDie(int signalNumber) {
  // Only async-signal-safe calls here: unlink, write, signal and raise.
  if (temporaryExists != 0) {
    static_cast<void>(::unlink(temporaryPath));
  }
  EraseProgressFromSignalHandler();
  static_cast<void>(::signal(signalNumber, SIG_DFL));
  static_cast<void>(::raise(signalNumber));
}

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signalNumber : kEndingSignals) {
    sigaddset(&set, signalNumber);
  }
  return set;
}

// Holds the ending signals off for its lifetime (while the temporary
// file's name is set or cleared, and around the commit).
class SignalsHeld {
 public:
  SignalsHeld() {
    const sigset_t held = EndingSignals();
    static_cast<void>(::sigprocmask(SIG_BLOCK, &held, &previous_));
  }
  ~SignalsHeld() { static_cast<void>(::sigprocmask(SIG_SETMASK, &previous_, nullptr)); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

  // An ending signal arrived and waits: it came before the commit.
  static bool SignalWaiting() {
    sigset_t waiting;
    sigemptyset(&waiting);
    static_cast<void>(::sigpending(&waiting));
    return std::any_of(
        std::begin(kEndingSignals), std::end(kEndingSignals),
        [&waiting](int signalNumber) { return sigismember(&waiting, signalNumber) == 1; });
  }
  // Drops the ending signals that arrived while held: they came after the
  // commit, whose outcome stands.
  static void DropWaiting() {
    const sigset_t held = EndingSignals();
    const timespec now{0, 0};
    while (::sigtimedwait(&held, nullptr, &now) > 0) {
    }
  }

 private:
  sigset_t previous_;
};

std::string Reason(int error) { return WriteFailure(error); }

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  if (slash == 0) {
    return "/";
  }
  return path.substr(0, slash);
}

// Follows a chain of symbolic links from `path` to the name it ends at,
// which may not exist (a dangling link is followed as the shell follows
// it).  False with errno ELOOP after too many links.
bool FollowLinks(std::string& path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat status {};
    if (Os().PathStatus(path.c_str(), &status, false) != 0 || !S_ISLNK(status.st_mode)) {
      return true;
    }
    char target[PATH_MAX + 1];
    const ssize_t length = Os().ReadLink(path.c_str(), target, PATH_MAX);
    if (length < 0) {
      return true;  // let the open or stat report the problem
    }
    std::string next(target, static_cast<std::size_t>(length));
    if (next.empty() || next[0] != '/') {
      next.insert(0, FolderOf(path) + "/");
    }
    path = next;
  }
  errno = ELOOP;
  return false;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string DescriptorPath(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

// The descriptor a name stands for: /dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N; -1 for any other name.
int NamedDescriptor(const std::string& name) {
  if (name == "/dev/stdout") {
    return STDOUT_FILENO;
  }
  if (name == "/dev/stderr") {
    return STDERR_FILENO;
  }
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::string start = prefix;
    if (name.compare(0, start.size(), start) != 0) {
      continue;
    }
    const std::string digits = name.substr(start.size());
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      return -1;
    }
    return std::stoi(digits);
  }
  return -1;
}

// Opens the file `descriptor` (an O_PATH descriptor) stands for, for
// writing, through /proc/self/fd; where /proc is missing, by `path`, and
// then only when it still leads to the same file.
int OpenForWriting(int descriptor, const std::string& path) {
  const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
  const int opened = OpenRetrying(DescriptorPath(descriptor).c_str(), flags, 0);
  if (opened >= 0 || errno != ENOENT) {
    return opened;
  }
  const int byName = OpenRetrying(path.c_str(), flags, 0);
  if (byName < 0) {
    return -1;
  }
  struct stat held {};
  struct stat now {};
  if (Os().FileStatus(descriptor, &held) != 0 || Os().FileStatus(byName, &now) != 0 ||
      !SameFile(held, now)) {
    static_cast<void>(Os().Close(byName));
    errno = ESTALE;
    return -1;
  }
  return byName;
}

// Holds the temporary file open as `descriptor` with an exclusive lock, so
// that a later run's cleanup (RemoveLeftTemporaries) knows it is being
// written.  Where the file system has no locks, the file is not held, and
// no cleanup can remove it either.
void HoldAsWritten(int descriptor) { static_cast<void>(Os().LockFile(descriptor, LOCK_EX)); }

// Creates a new named temporary file in `folder`: ".fenwold-XXXXXX" with
// six random characters, mode 0666 less the umask; or, with `unnamed`
// open, links it under such a name.  The handler knows the name from
// before it exists until ForgetTemporary.
int CreateTemporary(const std::string& folder, std::string& path, int unnamed = -1) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device entropy;
  std::mt19937 draw(entropy());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = folder + "/.fenwold-";
    for (int k = 0; k < 6; ++k) {
      candidate.push_back(kLetters[draw() % (sizeof kLetters - 1)]);
    }
    if (candidate.size() > PATH_MAX) {
      errno = ENAMETOOLONG;
      return -1;
    }
    int descriptor = -1;
    {
      const SignalsHeld held;
      if (unnamed >= 0) {
        descriptor = Os().LinkDescriptor(unnamed, candidate.c_str()) == 0 ? unnamed : -1;
      } else {
        descriptor = OpenRetrying(candidate.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
          HoldAsWritten(descriptor);
        }
      }
      if (descriptor >= 0) {
        std::memcpy(temporaryPath, candidate.c_str(), candidate.size() + 1);
        temporaryExists = 1;
      }
    }
    if (descriptor >= 0) {
      path = candidate;
      return descriptor;
    }
    if (errno != EEXIST) {
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

void ForgetTemporary(bool remove) {
  const SignalsHeld held;
  if (remove && temporaryExists != 0) {
    static_cast<void>(Os().Unlink(temporaryPath));
  }
  temporaryExists = 0;
}

// An unnamed file in `folder` (O_TMPFILE), or -1 with errno where the file
// system or the kernel lacks it, or /proc is missing (its link needs it).
int CreateUnnamed(const std::string& folder) {
  if (Os().Access("/proc/self/fd", X_OK) != 0) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const int descriptor = OpenRetrying(folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
  if (descriptor >= 0) {
    HoldAsWritten(descriptor);
  }
  return descriptor;
}

// Whether `name` is that of a temporary file of this program:
// ".fenwold-" and six letters or digits.
bool IsTemporaryName(const std::string& name) {
  static const std::string kStart = ".fenwold-";
  return name.size() == kStart.size() + 6 && name.compare(0, kStart.size(), kStart) == 0 &&
         std::all_of(
             name.begin() + static_cast<std::ptrdiff_t>(kStart.size()), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
             });
}

// Removes the temporary files a run left in `folder` when it was killed
// (SIGKILL, a crash, a power cut) between the link of its file under a
// temporary name and the rename onto the target: a non-empty regular file
// of such a name, with one link, that no living run holds.  A run holds its
// file with an exclusive lock (flock) from its creation to its rename or
// removal, and the lock goes with the process, so a file that can be
// locked is nobody's.  (An empty one may be a named file just created and
// not yet locked: it stays.)  Anything that cannot be opened, locked or
// removed stays too: the cleanup is for the run's own sake, never a fault.
void RemoveLeftTemporaries(const std::string& folder) {
  std::vector<std::string> names;
  if (Os().FolderEntries(folder.c_str(), names) != 0) {
    return;
  }
  for (const std::string& name : names) {
    if (!IsTemporaryName(name)) {
      continue;
    }
    std::string path = folder;
    path += '/';
    path += name;
    const int descriptor = OpenRetrying(
        path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (descriptor < 0) {
      continue;
    }
    struct stat held {};
    struct stat named {};
    if (Os().FileStatus(descriptor, &held) == 0 && S_ISREG(held.st_mode) && held.st_nlink == 1 &&
        held.st_size > 0 && Os().LockFile(descriptor, LOCK_EX | LOCK_NB) == 0 &&
        Os().PathStatus(path.c_str(), &named, false) == 0 && SameFile(held, named)) {
      static_cast<void>(Os().Unlink(path.c_str()));
    }
    static_cast<void>(Os().Close(descriptor));
  }
}

// The pieces written in turn; false, errno set, at a write that fails.
bool WritePieces(int descriptor, const OutputPieces& next) {
  for (;;) {
    std::string_view piece;
    if (!next(piece)) {
      return true;
    }
    if (!WriteAll(descriptor, piece)) {
      return false;
    }
  }
}

bool WriteDirect(OutputTarget& target, const OutputPieces& text, std::string& error) {
  // `closing`: the descriptor this write closes (its result checked); the
  // program's own descriptors (/dev/stdout and the like) stay open.
  int descriptor = target.descriptor;
  int closing = -1;
  if (target.reopen) {
    descriptor = OpenForWriting(target.descriptor, target.path);
    if (descriptor < 0) {
      error = target.name + ": " + Reason(errno);
      return false;
    }
    closing = descriptor;
  } else if (target.owned) {
    target.owned = false;
    closing = descriptor;
  }
  const bool written = WritePieces(descriptor, text);
  const int writeError = errno;
  if (closing >= 0 && Os().Close(closing) != 0 && written) {
    error = target.name + ": " + Reason(errno);
    return false;
  }
  if (!written) {
    error = target.name + ": " + Reason(writeError);
    return false;
  }
  return true;
}

// The commit, with the ending signals held: the file (`descriptor`, named
// `temporary` or, when that is empty, unnamed) takes the target's name.
// Returns 0, or the errno of the failure (EEXIST: a file that must not be
// replaced is there), or kNotRegularNow.
constexpr int kNotRegularNow = -1;  // what stands under the name is no regular file

int Commit(const OutputTarget& target, int descriptor, const std::string& temporary) {
  const bool replace = target.force || target.kind == OutputTarget::Kind::Replace;
  if (temporary.empty() && target.kind == OutputTarget::Kind::Create) {
    // linkat never replaces: the commit is the link, and the unnamed file
    // never has a name of its own to leave behind.  With --force a file
    // that appeared meanwhile is replaced by the rename below.
    if (Os().LinkDescriptor(descriptor, target.path.c_str()) == 0) {
      return 0;
    }
    if (errno != EEXIST || !replace) {
      return errno;
    }
  }
  std::string named = temporary;
  if (named.empty() && CreateTemporary(target.folder, named, descriptor) < 0) {
    return errno;
  }
  if (replace) {
    // Nothing is renamed over a device, a FIFO, a folder or a link that
    // came to stand under the name during the run.
    struct stat now {};
    if (Os().PathStatus(target.path.c_str(), &now, false) == 0 && !S_ISREG(now.st_mode)) {
      return kNotRegularNow;
    }
  }
  if (Os().Rename(named.c_str(), target.path.c_str(), replace) != 0) {
    return errno;
  }
  temporaryExists = 0;
  return 0;
}

bool WriteByRename(const OutputTarget& target, const OutputPieces& text, std::string& error) {
  RemoveLeftTemporaries(target.folder);
  std::string temporary;  // empty: the file is unnamed
  int descriptor = CreateUnnamed(target.folder);
  if (descriptor < 0) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS) {
      error = target.name + ": " + Reason(errno);
      return false;
    }
    descriptor = CreateTemporary(target.folder, temporary);
    if (descriptor < 0) {
      error = target.name + ": " + Reason(errno);
      return false;
    }
  }
  bool open = true;
  const auto fail = [&](int code) {
    error = target.name + (code == EEXIST           ? ": file exists (use --force to replace it)"
                           : code == kNotRegularNow ? ": no longer a regular file (not replaced)"
                                                    : ": " + Reason(code));
    if (open) {
      static_cast<void>(Os().Close(descriptor));
    }
    ForgetTemporary(true);
    return false;
  };
  if (!WritePieces(descriptor, text)) {
    return fail(errno);
  }
  if (target.kind == OutputTarget::Kind::Replace && Os().ChangeMode(descriptor, target.mode) != 0) {
    return fail(errno);
  }
  if (Os().SyncFile(descriptor) != 0) {
    return fail(errno);
  }
  // (The file stays open, and so held, until it is in place: it is flushed,
  // so its close can lose nothing.)
  const SignalsHeld held;
  if (SignalsHeld::SignalWaiting()) {
    // Came before the commit: the handler ends the run once the signals
    // are let through, with the target untouched.
    return fail(EINTR);
  }
  if (const int code = Commit(target, descriptor, temporary); code != 0) {
    return fail(code);
  }
  if (open) {
    // The file is in place and flushed: a failed close loses nothing.
    static_cast<void>(Os().Close(descriptor));
  }
  // The new name is on disk once the folder is.
  const int folder = OpenRetrying(target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (folder >= 0) {
    static_cast<void>(Os().SyncFile(folder));
    static_cast<void>(Os().Close(folder));
  }
  SignalsHeld::DropWaiting();
  return true;
}

// Step of PrepareOutput for a name that stands for a descriptor.
bool PrepareDescriptor(int descriptor, const struct stat* data, OutputTarget& target,
                       std::string& error, unsigned closedAtStart) {
  const bool closedStandard = descriptor <= STDERR_FILENO &&
                              (closedAtStart & (1u << static_cast<unsigned>(descriptor))) != 0;
  struct stat status {};
  if (closedStandard || Os().DescriptorFlags(descriptor) == -1) {
    error = target.name + ": " + Reason(EBADF);
    return false;
  }
  if (Os().FileStatus(descriptor, &status) != 0) {
    error = target.name + ": " + Reason(errno);
    return false;
  }
  if (S_ISDIR(status.st_mode)) {
    error = target.name + ": " + Reason(EISDIR);
    return false;
  }
  if (data != nullptr && S_ISREG(status.st_mode) && SameFile(status, *data)) {
    error = target.name + ": output is the same file as the data";
    return false;
  }
  target.kind = OutputTarget::Kind::Direct;
  target.descriptor = descriptor;
  return true;
}

}  // namespace

std::string WriteFailure(int error) {
  return error == 0 ? "a write took no byte (the device is full or at its end)"
                    : std::strerror(error);
}

OutputTarget::~OutputTarget() {
  if (owned && descriptor >= 0) {
    static_cast<void>(Os().Close(descriptor));
  }
}

OutputTarget::OutputTarget(OutputTarget&& other) noexcept
    : kind(other.kind),
      name(std::move(other.name)),
      path(std::move(other.path)),
      folder(std::move(other.folder)),
      mode(other.mode),
      force(other.force),
      descriptor(other.descriptor),
      reopen(other.reopen),
      owned(other.owned) {
  other.owned = false;
}

OutputTarget& OutputTarget::operator=(OutputTarget&& other) noexcept {
  if (this != &other) {
    if (owned && descriptor >= 0) {
      static_cast<void>(Os().Close(descriptor));
    }
    kind = other.kind;
    name = std::move(other.name);
    path = std::move(other.path);
    folder = std::move(other.folder);
    mode = other.mode;
    force = other.force;
    descriptor = other.descriptor;
    reopen = other.reopen;
    owned = other.owned;
    other.owned = false;
  }
  return *this;
}

bool PrepareOutput(const std::string& name, bool force, const struct stat* data,
                   OutputTarget& target, std::string& error, unsigned closedAtStart) {
  target = OutputTarget{};
  target.name = EscapedName(name);
  target.force = force;
  if (name == "-") {
    struct stat status {};
    if (Os().FileStatus(STDOUT_FILENO, &status) != 0) {
      error = "standard output: " + Reason(errno);
      return false;
    }
    if (data != nullptr && S_ISREG(status.st_mode) && SameFile(status, *data)) {
      error = "standard output: output is the same file as the data";
      return false;
    }
    target.kind = OutputTarget::Kind::StandardOutput;
    return true;
  }
  if (const int named = NamedDescriptor(name); named >= 0) {
    return PrepareDescriptor(named, data, target, error, closedAtStart);
  }
  target.path = name;
  if (!FollowLinks(target.path)) {
    error = target.name + ": " + Reason(errno);
    return false;
  }
  target.folder = FolderOf(target.path);
  // What the name leads to now, held open without reading, writing or
  // waiting: the kind is decided from the file itself.
  const int held = OpenRetrying(target.path.c_str(), O_PATH | O_CLOEXEC, 0);
  struct stat status {};
  if (held >= 0) {
    if (Os().FileStatus(held, &status) != 0) {
      error = target.name + ": " + Reason(errno);
      static_cast<void>(Os().Close(held));
      return false;
    }
    if (S_ISDIR(status.st_mode)) {
      static_cast<void>(Os().Close(held));
      error = target.name + ": " + Reason(EISDIR);
      return false;
    }
    if (!S_ISREG(status.st_mode)) {
      target.kind = OutputTarget::Kind::Direct;
      target.owned = true;
      if (S_ISFIFO(status.st_mode)) {
        // Opened for writing at the write, which waits for a reader.
        target.descriptor = held;
        target.reopen = true;
        return true;
      }
      target.descriptor = OpenForWriting(held, target.path);
      const int code = errno;
      static_cast<void>(Os().Close(held));
      if (target.descriptor < 0) {
        error = target.name + ": " + Reason(code);
        return false;
      }
      return true;
    }
    static_cast<void>(Os().Close(held));
    if (data != nullptr && SameFile(status, *data)) {
      error = target.name + ": output is the same file as the data";
      return false;
    }
    if (!force) {
      error = target.name + ": file exists (use --force to replace it)";
      return false;
    }
    target.kind = OutputTarget::Kind::Replace;
    target.mode = status.st_mode & 07777;
  } else if (errno == ENOENT) {
    target.kind = OutputTarget::Kind::Create;
  } else {
    error = target.name + ": " + Reason(errno);
    return false;
  }
  // The temporary file is made in the folder: it must be there and writable.
  struct stat folder {};
  if (Os().PathStatus(target.folder.c_str(), &folder, true) != 0) {
    error = target.name + ": " + Reason(errno);
    return false;
  }
  if (!S_ISDIR(folder.st_mode)) {
    error = target.name + ": " + Reason(ENOTDIR);
    return false;
  }
  if (Os().Access(target.folder.c_str(), W_OK | X_OK) != 0) {
    error = target.name + ": " + Reason(errno);
    return false;
  }
  // In a sticky folder (/tmp) only the file's owner, the folder's or root
  // may replace a file: the rename would fail after the whole computation.
  if (target.kind == OutputTarget::Kind::Replace && (folder.st_mode & S_ISVTX) != 0) {
    const uid_t user = Os().EffectiveUser();
    if (user != 0 && user != status.st_uid && user != folder.st_uid) {
      error = target.name + ": " + Reason(EPERM) +
              " (the folder is sticky and the file is another user's: it cannot be replaced)";
      return false;
    }
  }
  return true;
}

bool OutputIsNotData(const OutputTarget& target, const struct stat& data, std::string& error) {
  struct stat status {};
  bool same = false;
  switch (target.kind) {
    case OutputTarget::Kind::StandardOutput:
      same = Os().FileStatus(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode) &&
             SameFile(status, data);
      break;
    case OutputTarget::Kind::Direct:
      same = !target.reopen && Os().FileStatus(target.descriptor, &status) == 0 &&
             S_ISREG(status.st_mode) && SameFile(status, data);
      break;
    case OutputTarget::Kind::Replace:
    case OutputTarget::Kind::Create:
      same = Os().PathStatus(target.path.c_str(), &status, true) == 0 && SameFile(status, data);
      break;
  }
  if (same) {
    error = (target.kind == OutputTarget::Kind::StandardOutput ? std::string("standard output")
                                                               : target.name) +
            ": output is the same file as the data";
  }
  return !same;
}

bool WriteOutput(OutputTarget& target, const std::string& text, std::string& error) {
  bool given = false;
  return WriteOutput(
      target,
      [&text, &given](std::string_view& piece) {
        if (given) {
          return false;
        }
        given = true;
        piece = text;
        return true;
      },
      error);
}

bool WriteOutput(OutputTarget& target, const OutputPieces& text, std::string& error) {
  switch (target.kind) {
    case OutputTarget::Kind::StandardOutput:
      if (!WritePieces(STDOUT_FILENO, text)) {
        error = "standard output: " + Reason(errno);
        return false;
      }
      return true;
    case OutputTarget::Kind::Direct:
      return WriteDirect(target, text, error);
    case OutputTarget::Kind::Replace:
    case OutputTarget::Kind::Create:
      return WriteByRename(target, text, error);
  }
  return false;
}

void InstallOutputSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = RemoveTemporaryAndDie;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (const int signalNumber : kEndingSignals) {
    struct sigaction inherited {};
    if (::sigaction(signalNumber, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) {
      continue;  // started ignored (nohup, a script's trap): it stays so
    }
    static_cast<void>(::sigaction(signalNumber, &action, nullptr));
  }
}

}  // namespace fenwold
