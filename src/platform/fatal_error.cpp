#include "platform/fatal_error.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/console.hpp"
#include "platform/system.hpp"

namespace fenwold {
namespace {

bool WriteAll(int descriptor, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t count = Os().Write(descriptor, text.data() + done, text.size() - done);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(count);
  }
  return true;
}

}  // namespace

std::string FatalErrorText(int errorNumber, const char* place) {
  char text[64];
  // The places are short names: the text always fits.
  static_cast<void>(
      std::snprintf(text, sizeof text, "Runtime error %03d at %s.\n", errorNumber, place));
  return text;
}

void ReportFatalError(int errorNumber, const char* place) {
  const std::string report = FatalErrorText(errorNumber, place);
  if (!ConsoleOutputFailed() &&
      ConsoleWrite(ConsoleAtLineStart() ? report : "\n" + report, "").proceeds()) {
    return;
  }
  // Standard output is gone: standard error is the last place to tell.
  static_cast<void>(WriteAll(STDERR_FILENO, report));
}

}  // namespace fenwold
