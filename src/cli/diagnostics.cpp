// SPDX-License-Identifier: MIT
#include "cli/diagnostics.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "platform/system.hpp"

namespace fenwold {
namespace {

// Whether a progress line stands on the terminal, for the signal handler.
volatile std::sig_atomic_t progressShown = 0;

// A failed write is ignored: standard error is gone, nothing more can be
// told.
void WriteError(const std::string& text) { static_cast<void>(WriteAll(STDERR_FILENO, text)); }

}  // namespace

void Diagnose(const std::string& text) {
  RunProgress().Erase();
  WriteError("fenwold: " + text + "\n");
}

Progress& RunProgress() {
  static Progress progress;
  return progress;
}

void Progress::Enable(bool enabled) {
  enabled_ = enabled;
  start_ = std::chrono::steady_clock::now();
}

void Progress::Phase(const char* name, std::uint64_t total) {
  phase_ = name;
  total_ = total;
  Update(0);
}

void Progress::Update(std::uint64_t done) {
  if (!enabled_) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < std::chrono::milliseconds(500) ||
      (shown_ && now - lastDrawn_ < std::chrono::milliseconds(100))) {
    return;
  }
  lastDrawn_ = now;
  char text[96];
  if (total_ > 0) {
    const unsigned percent = static_cast<unsigned>(done >= total_ ? 100 : done * 100 / total_);
    static_cast<void>(std::snprintf(text, sizeof text, "%s %llu/%llu (%u%%)", phase_,
                                    static_cast<unsigned long long>(done),
                                    static_cast<unsigned long long>(total_), percent));
  } else {
    static_cast<void>(
        std::snprintf(text, sizeof text, "%s %llu", phase_, static_cast<unsigned long long>(done)));
  }
  // Cut to one column less than the terminal is wide: a line that filled
  // or passed the width would wrap, and every redraw leave a line behind.
  std::string line(text);
  const int columns = Os().TerminalColumns(STDERR_FILENO);
  if (columns > 0 && line.size() >= static_cast<std::size_t>(columns)) {
    line.resize(static_cast<std::size_t>(columns - 1));
  }
  WriteError("\r" + line + "\033[K");
  shown_ = true;
  progressShown = 1;
}

void Progress::Erase() {
  if (shown_) {
    WriteError("\r\033[K");
    shown_ = false;
    progressShown = 0;
  }
}

void Progress::Finish() {
  Erase();
  enabled_ = false;
}

void EraseProgressFromSignalHandler() {
  if (progressShown != 0) {
    static const char kErase[] = "\r\033[K";
    // Nothing can be done about a failed write here; the result is taken
    // only so that fortified builds do not warn about ignoring it.
    const ssize_t written = ::write(STDERR_FILENO, kErase, sizeof kErase - 1);
    static_cast<void>(written);
  }
}

void DiagnoseMessages(const std::vector<Message>& messages) {
  for (const Message& message : messages) {
    Diagnose(message.kind == MessageKind::Warning ? "warning: " + message.text : message.text);
  }
}

}  // namespace fenwold
