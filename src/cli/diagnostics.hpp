// SPDX-License-Identifier: MIT
// The command line's messages on standard error: "fenwold: ..." lines and
// the progress line (the bytes shown in them are escaped by
// readers/escaped_text.hpp).
#ifndef FENWOLD_CLI_DIAGNOSTICS_HPP
#define FENWOLD_CLI_DIAGNOSTICS_HPP

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "fenwold/report.hpp"

namespace fenwold {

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

// Each message of the library's as the command line words it: "fenwold:
// warning: TEXT" for a warning, "fenwold: TEXT" for an error.
void DiagnoseMessages(const std::vector<Message>& messages);

// The one progress line of the run.
Progress& RunProgress();

// For a signal handler: erases the progress line if one is shown (write
// only, async-signal-safe).
void EraseProgressFromSignalHandler();

}  // namespace fenwold

#endif
