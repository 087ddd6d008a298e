// SPDX-License-Identifier: MIT
// The command-line front end: `fenwold [OPTION]... DATA`.
#ifndef FENWOLD_CLI_COMMAND_LINE_RUN_HPP
#define FENWOLD_CLI_COMMAND_LINE_RUN_HPP

#include <string>
#include <vector>

#include "cli/exit_status.hpp"

namespace fenwold {

// Runs the command line with `arguments` (argv[1..]) and returns the exit
// status: reads DATA, counts and estimates every pair on the threads asked
// for, reports warnings and pair faults on standard error and writes the
// matrix.  It never asks a question.
// The flags tell which standard descriptors were closed at the start (and
// now hold /dev/null), so that /dev/stdout or /dev/stderr naming one is
// refused.
int RunCommandLine(const std::vector<std::string>& arguments, bool standardOutputOpen = true,
                   bool standardInputOpen = true, bool standardErrorOpen = true);

// The command line's entry from main: makes the standard streams safe (a
// closed standard input or error is opened on /dev/null; a closed standard
// output too, remembered, so that writing the matrix there fails), then
// RunCommandLine.
int CommandLineMain(const std::vector<std::string>& arguments);

}  // namespace fenwold

#endif
