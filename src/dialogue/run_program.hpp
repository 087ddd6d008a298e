// SPDX-License-Identifier: MIT
// The program's dialogue and steps, from the first prompt to the summary,
// and the steps that end every run.
#ifndef FENWOLD_DIALOGUE_RUN_PROGRAM_HPP
#define FENWOLD_DIALOGUE_RUN_PROGRAM_HPP

#include "console/outcome.hpp"

namespace fenwold::dialogue {

// Runs the whole program once over the console.  Proceed after the summary
// line, Stopped after a stop's messages (both exit status 0), or Fatal
// with the error the caller reports.
Outcome RunProgram();

// The steps after a run, the same for every way it ended: puts the terminal
// back as the program found it, reports a Fatal outcome ("Runtime error NNN
// at PLACE.") and returns the exit status: the error number after a fatal
// error, 0 otherwise.
int FinishRun(const Outcome& outcome);

// The dialogue's entry from main: makes the standard streams safe (error
// 101, the write fault, when there is no console to write on), installs
// the break handler, runs the program and returns FinishRun's exit status.
int DialogueMain();

}  // namespace fenwold::dialogue

#endif
