// SPDX-License-Identifier: MIT
// The command line's messages on standard error: "fenwold: ..." lines, the
// escaped form of bytes shown in them, and the progress line.
#ifndef FENWOLD_DRIVER_DIAGNOSTICS_HPP
#define FENWOLD_DRIVER_DIAGNOSTICS_HPP

#include <chrono>
#include <cstdint>
#include <string>

namespace fenwold {

// A byte as shown in a message, in single quotes: printable ASCII as itself,
// '\t', '\r', '\n', '\\', '\'' and '\xHH' for every other byte.
std::string Escaped(int byte);

// A text with every byte escaped as above (without the quotes).
std::string EscapedText(const std::string& text);

// Writes "fenwold: TEXT" and a line end to standard error (erasing the
// progress line first).  A failed write is ignored: there is nowhere left
// to tell.
void Diagnose(const std::string& text);

// The progress line: shown only when standard error is a terminal, not with
// -q, and only once a run has lasted about half a second; redrawn in place
// at most ten times a second and erased by Finish (and before any message).
class Progress {
 public:
  void Enable(bool enabled);
  // A new phase ("reading", "counting", "estimating") with its total (0 when
  // unknown).
  void Phase(const char* name, std::uint64_t total);
  void Update(std::uint64_t done);
  void Finish();

 private:
  friend void Diagnose(const std::string& text);
  void Erase();

  bool enabled_ = false;
  bool shown_ = false;
  const char* phase_ = "";
  std::uint64_t total_ = 0;
  std::chrono::steady_clock::time_point start_{};
  std::chrono::steady_clock::time_point lastDrawn_{};
};

// The one progress line of the run.
Progress& RunProgress();

// For a signal handler: erases the progress line if one is shown (write
// only, async-signal-safe).
void EraseProgressFromSignalHandler();

}  // namespace fenwold

#endif
