// SPDX-License-Identifier: MIT
// The program entry.  With arguments, the command line; without, the
// dialogue: makes the standard streams safe, installs the break handler,
// runs the program and turns its outcome into the exit status (0 for every
// end the program brings about, the error number after a fatal error).
#include <unistd.h>

#include <string>
#include <vector>

#include "driver/command_line_run.hpp"
#include "driver/run_program.hpp"
#include "platform/break_key.hpp"
#include "platform/console.hpp"
#include "platform/fatal_error.hpp"
#include "platform/outcome.hpp"
#include "platform/standard_streams.hpp"
#include "platform/system.hpp"

int main(int argc, char** argv) {
  if (argc > 1) {
    // Any argument: the command line, which never asks a question.
    return fenwold::CommandLineMain(std::vector<std::string>(argv + 1, argv + argc));
  }
  if (!fenwold::PrepareStandardStreams()) {
    // No console to write on: tell standard error, if anyone listens.
    static_cast<void>(fenwold::WriteAll(
        STDERR_FILENO, fenwold::FatalErrorText(fenwold::kErrorWriteFault, "main")));
    return fenwold::kErrorWriteFault;
  }
  fenwold::InitializeConsole();
  if (!fenwold::InstallBreakHandler()) {
    return fenwold::FinishRun(fenwold::Outcome::Fatal(fenwold::kErrorAccessDenied, "main"));
  }
  return fenwold::FinishRun(fenwold::RunProgram());
}
