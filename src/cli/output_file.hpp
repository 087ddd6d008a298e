// SPDX-License-Identifier: MIT
// The command line's output: where the matrix goes, checked before the data
// are read, and the write that never leaves the target partial.
//
// The kind of the target is decided once, at the check, from the file the
// name then leads to (opened without side effects by an O_PATH descriptor),
// and never looked up by name again:
// - a device is opened for writing there and then, and a FIFO is kept by
//   its O_PATH descriptor and opened for writing through it at the write
//   (that open waits for a reader, as the shell's `>` does); whatever comes
//   to stand under the name meanwhile is left alone;
// - /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N are the
//   descriptor they name, written directly whatever it is (a closed one is
//   refused at the check);
// - a regular file, or a name that does not exist, is written to an unnamed
//   temporary file in the target's folder (O_TMPFILE; a named
//   ".fenwold-XXXXXX" where the file system lacks it), flushed to disk,
//   given the old file's permission bits (a new file gets 0666 less the
//   umask) and then committed: linked under the name (without --force and
//   with no old file, so a file that appeared during the run is never
//   replaced) or renamed over it, never over something that is no longer a
//   regular file.  A symbolic link is followed, so the link stays.
// A directory, a missing or unwritable folder and the data file itself are
// refused at the check.
//
// Signals: the handlers (InstallOutputSignalHandlers) remove a named
// temporary file and end the process by the same signal; an unnamed one
// vanishes with the process whatever ends it, SIGKILL included.  The commit
// holds those signals from just before the link or rename to the end of
// the folder's flush: one that came before the commit ends the run with the
// target untouched, one that comes after it is dropped, so the exit status
// always tells whether the target was replaced.
#ifndef FENWOLD_CLI_OUTPUT_FILE_HPP
#define FENWOLD_CLI_OUTPUT_FILE_HPP

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>

namespace fenwold {

struct OutputTarget {
  enum class Kind { StandardOutput, Direct, Replace, Create };
  Kind kind = Kind::StandardOutput;
  std::string name;    // as given, for messages
  std::string path;    // the file written: the end of any chain of links
  std::string folder;  // the folder of `path`
  mode_t mode = 0;     // Replace: the permission bits to keep
  bool force = false;
  // Direct: the descriptor written; `reopen`: a FIFO's O_PATH descriptor,
  // opened for writing at the write; `owned`: opened by the check (closed
  // with the target), else a descriptor the program was given.
  int descriptor = -1;
  bool reopen = false;
  bool owned = false;

  OutputTarget() = default;
  ~OutputTarget();
  OutputTarget(OutputTarget&& other) noexcept;
  OutputTarget& operator=(OutputTarget&& other) noexcept;
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;
};

// Bits of `closedAtStart` for PrepareOutput: the standard descriptors that
// were closed when the program started (and now hold /dev/null).
constexpr unsigned kStandardOutputClosed = 1u << 1;
constexpr unsigned kStandardErrorClosed = 1u << 2;

// Decides where `name` ("-" the standard output) is written and checks it:
// an existing regular file without `force`, a directory, a missing or
// unwritable folder, a closed descriptor, or the same file as the data
// (`data`, when it is a regular file) is refused with `error` the message
// (after "fenwold: ").
bool PrepareOutput(const std::string& name, bool force, const struct stat* data,
                   OutputTarget& target, std::string& error, unsigned closedAtStart = 0);

// False, with `error`, when the prepared target is the regular file `data`
// (for a data file opened after the check that is not the one checked).
bool OutputIsNotData(const OutputTarget& target, const struct stat& data, std::string& error);

// Writes `text` to the target, as above; `error` is the message of a
// failure.
bool WriteOutput(OutputTarget& target, const std::string& text, std::string& error);

// A text given piece by piece, for one too large to be held whole: each
// call points `piece` at the next piece (valid until the next call) and
// returns true, or returns false when the text has ended.
using OutputPieces = std::function<bool(std::string_view& piece)>;
bool WriteOutput(OutputTarget& target, const OutputPieces& text, std::string& error);

// The reason of a failed write or step for a message: the errno's text, or
// for 0 (WriteAll's write that took no byte) what happened.
std::string WriteFailure(int error);

// Installs the handler that removes the temporary file and erases the
// progress line, then ends the process by the same signal, for SIGINT,
// SIGTERM, SIGHUP, SIGQUIT and the other signals that end a process
// (SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU).  A signal the
// program was started with ignored (nohup, `trap "" INT`) stays ignored.
void InstallOutputSignalHandlers();

}  // namespace fenwold

#endif
