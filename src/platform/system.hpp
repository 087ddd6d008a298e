// SPDX-License-Identifier: MIT
// The thin layer between the program and the operating system.
//
// Every system call the program makes (reading, at a position too, writing,
// opening, closing, file and descriptor status, ignoring SIGPIPE and
// SIGXFSZ, terminal control, waiting for input, allocation and the
// free-block probe) goes through the current System, so that a test can put
// a replacement in its place and drive every error path on a healthy
// machine.  Results and errno follow the POSIX calls they stand for.
//
// What bypasses it, and why:
// - the dialogue's signal handlers (console/break_key.cpp: SIGINT, the stop
//   and continue of SIGTSTP, SIGTERM, SIGHUP and SIGQUIT) and the console
//   routines they call (RestoreTerminalFromSignalHandler,
//   SuspendTerminalFromSignalHandler, ResumeTerminalFromSignalHandler,
//   TerminalEchoesControlCharacters): they write the break mark, read and
//   set the terminal's settings, re-raise the signal and end the process
//   with direct write, tcgetattr, tcsetattr, signal, sigprocmask,
//   sigaction, raise and _exit;
// - the command line's signal handler (cli/output_file.cpp: SIGINT, SIGTERM,
//   SIGHUP, SIGQUIT and the other signals that end a process, its
//   kEndingSignals) and what it calls: the unlink of the temporary file, the
//   erasure of the progress line (EraseProgressFromSignalHandler in
//   cli/diagnostics.cpp, a direct write), then signal and raise.
//   A handler may use only async-signal-safe calls, and a replacement
//   System (which records into strings and vectors) is not one;
// - installing the handlers, holding them back and taking the signals that
//   waited (sigaction, sigprocmask in console/break_key.cpp and
//   cli/output_file.cpp; sigpending and sigtimedwait around the output
//   file's commit): they fail only for a signal number or request the
//   program never passes, so there is no error path to drive;
// - the pipe's larger buffer (fcntl F_SETPIPE_SZ in cli/read_step.cpp,
//   for data read from a pipe): its result is not used, a refusal leaves
//   the pipe as it was, so there is no error path either;
// - the processor count (sched_getaffinity in engine/parallel_runs.cpp),
//   whose failure falls back on the hardware's count, and the threads of
//   the engine and of the block feeds (stream/block_feed.cpp, std::thread), whose refusal
//   leaves the work to fewer threads.
#ifndef FENWOLD_PLATFORM_SYSTEM_HPP
#define FENWOLD_PLATFORM_SYSTEM_HPP

#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fenwold {

class System {
 public:
  virtual ~System() = default;

  virtual ssize_t Read(int descriptor, void* buffer, std::size_t size);
  // pread: `size` bytes from `offset`, the descriptor's position untouched;
  // safe to call from several threads at once.
  virtual ssize_t ReadAt(int descriptor, void* buffer, std::size_t size, off_t offset);
  // lseek(descriptor, 0, SEEK_CUR): the position, or -1 (ESPIPE for a pipe).
  virtual off_t Position(int descriptor);
  virtual ssize_t Write(int descriptor, const void* buffer, std::size_t size);
  virtual int Open(const char* path, int flags, mode_t mode);
  virtual int Close(int descriptor);
  virtual int FileStatus(int descriptor, struct stat* status);
  // The descriptor flags (fcntl F_GETFD): -1 with EBADF when it is closed.
  virtual int DescriptorFlags(int descriptor);
  // Sets SIGPIPE and SIGXFSZ to be ignored, so that a write to a closed pipe
  // fails with EPIPE and one past the file size limit (ulimit -f) with
  // EFBIG; false when the system refuses.
  virtual bool IgnoreBrokenPipe();

  virtual bool IsTerminal(int descriptor);
  virtual int GetTerminalSettings(int descriptor, termios* settings);
  virtual int SetTerminalSettings(int descriptor, const termios* settings);
  // The columns of the terminal `descriptor` is (TIOCGWINSZ); 0 when it is
  // no terminal or does not say.
  virtual int TerminalColumns(int descriptor);
  // Waits up to timeoutMilliseconds for input: 1 ready, 0 timed out, -1 failed.
  virtual int WaitForInput(int descriptor, int timeoutMilliseconds);

  // The paths of the command line's output file.
  // stat (followLinks) or lstat.
  virtual int PathStatus(const char* path, struct stat* status, bool followLinks);
  virtual ssize_t ReadLink(const char* path, char* buffer, std::size_t size);
  virtual int Access(const char* path, int mode);
  virtual int SyncFile(int descriptor);
  virtual int ChangeMode(int descriptor, mode_t mode);
  // rename; with `replace` false the rename fails with EEXIST when `to`
  // exists (renameat2 RENAME_NOREPLACE, or link and unlink where the file
  // system lacks it).
  virtual int Rename(const char* from, const char* to, bool replace);
  virtual int Unlink(const char* path);
  // Gives the open file `descriptor` (an unnamed O_TMPFILE file) the name
  // `to`: linkat through /proc/self/fd; fails with EEXIST when `to` exists.
  virtual int LinkDescriptor(int descriptor, const char* to);
  // geteuid (which cannot fail).
  virtual uid_t EffectiveUser();
  // flock(descriptor, operation): LOCK_EX, LOCK_UN, with LOCK_NB.
  virtual int LockFile(int descriptor, int operation);
  // The names in the folder `path` (readdir, "." and ".." among them); -1
  // with errno when it cannot be read.
  virtual int FolderEntries(const char* path, std::vector<std::string>& names);

  virtual void* Allocate(std::size_t size);
  virtual void Release(void* block);
  // True when a block of more than `bytes` bytes can be allocated now.
  virtual bool FreeBlockExceeds(std::size_t bytes);
};

// The System in use: the real one unless a test has put another in place.
System& Os();

// Puts `replacement` in place (nullptr restores the real one); returns the
// one it replaced.
System* ReplaceSystem(System* replacement);

// Writes all of `text` to `descriptor` through Os(): an interrupted write is
// tried again and a short one continued.  Returns false when a write fails
// or writes nothing (errno as the write left it; 0 for a write that took no
// byte); `written` then counts the bytes that did go out.
bool WriteAll(int descriptor, std::string_view text, std::size_t& written);
bool WriteAll(int descriptor, std::string_view text);

// Opens `path` through Os(), trying again while the open is interrupted (an
// open of a FIFO waits for its writer, and a signal may end the wait).
int OpenRetrying(const char* path, int flags, mode_t mode);

}  // namespace fenwold

#endif
