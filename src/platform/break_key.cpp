// The SIGINT handler.  It uses only async-signal-safe calls: write,
// tcgetattr, tcsetattr and _exit.  Where the terminal echoes control
// characters it has shown "^C" already, and only the line end is written.
#include "platform/break_key.hpp"

#include <signal.h>
#include <unistd.h>

#include "platform/console.hpp"

namespace fenwold {
namespace {

void OnBreak(int /*signalNumber*/) {
  static const char kMarkAndLineEnd[] = "^C\n";
  const char* text = kMarkAndLineEnd;
  if (TerminalEchoesControlCharacters()) {
    text += 2;
  }
  std::size_t length = 0;
  while (text[length] != '\0') {
    ++length;
  }
  // Nothing more can be done if the console is gone.
  const ssize_t written = ::write(STDOUT_FILENO, text, length);
  static_cast<void>(written);
  RestoreTerminalFromSignalHandler();
  ::_exit(kBreakExitStatus);
}

sigset_t BreakSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

bool InstallBreakHandler() {
  struct sigaction action {};
  action.sa_handler = OnBreak;
  sigfillset(&action.sa_mask);
  action.sa_flags = 0;
  return ::sigaction(SIGINT, &action, nullptr) == 0;
}

// sigprocmask fails only for an invalid request, which these are not.
void HoldBreak() {
  const sigset_t set = BreakSet();
  static_cast<void>(::sigprocmask(SIG_BLOCK, &set, nullptr));
}

void ReleaseBreak() {
  const sigset_t set = BreakSet();
  static_cast<void>(::sigprocmask(SIG_UNBLOCK, &set, nullptr));
}

}  // namespace fenwold
