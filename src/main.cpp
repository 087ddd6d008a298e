// SPDX-License-Identifier: MIT
// The program entry: picks the front end.  With arguments, the command
// line; without, the dialogue.  Each returns the exit status (the
// dialogue's is 0 for every end the program brings about and the error
// number after a fatal error).
#include <string>
#include <vector>

#include "cli/command_line_run.hpp"
#include "dialogue/run_program.hpp"

#if defined(__SANITIZE_ADDRESS__)
// Sanitized builds: the allocator returns null for a request larger than
// it can ever hold, as the C library's does, instead of ending the program;
// the command line asks for such a block to learn that a matrix does not
// fit in memory.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

int main(int argc, char** argv) {
  if (argc > 1) {
    // Any argument: the command line, which never asks a question.
    return fenwold::CommandLineMain(std::vector<std::string>(argv + 1, argv + argc));
  }
  return fenwold::dialogue::DialogueMain();
}
