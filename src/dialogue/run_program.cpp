// SPDX-License-Identifier: MIT
// RunProgram: asks for the raw data file and the output file, reads the
// data, builds the matrix, writes it and reports what was analysed.
//
// An existing output file is truncated only when the user confirmed it; with
// no question asked it is created exclusively, so a file that appeared in
// the meantime is never destroyed unasked.  Nothing is written to any file
// before the whole matrix is computed, and the break key is held back while
// the output file is written.
//
// FinishRun: what DialogueMain does with the outcome, kept apart so that
// the tests end a run exactly as the program does.
//
// DialogueMain: the dialogue's entry from main.
#include "dialogue/run_program.hpp"

#include <unistd.h>

#include <string>

#include "console/break_key.hpp"
#include "console/console.hpp"
#include "console/fatal_error.hpp"
#include "console/text_file.hpp"
#include "dialogue/build_matrix.hpp"
#include "dialogue/case_table.hpp"
#include "dialogue/read_raw_data.hpp"
#include "dialogue/write_matrix.hpp"
#include "platform/standard_streams.hpp"
#include "platform/system.hpp"

namespace fenwold::dialogue {
namespace {

constexpr const char* kPlace = "main";

// Shows a prompt and reads a file name: its first 255 bytes, up to a NUL
// byte (where the system would cut it anyway).
Outcome AskName(const char* prompt, std::string& name) {
  if (Outcome written = ConsoleWrite(prompt, kPlace); !written.proceeds()) {
    return written;
  }
  bool ended = false;
  const Outcome read = ConsoleReadLine(name, ended, kMaximumNameLength, kPlace);
  if (const std::size_t nul = name.find('\0'); nul != std::string::npos) {
    name.resize(nul);
  }
  return read;
}

Outcome Say(const std::string& text) { return ConsoleWrite(text, kPlace); }

Outcome StopWith(const std::string& text) { return ConsoleStop(text, kPlace); }

// The steps of the routine below, which reports memory running short.
Outcome RunProgramSteps() {
  std::string name;
  if (Outcome asked = AskName("Name of raw data file = ", name); !asked.proceeds()) {
    return asked;
  }
  if (!FileExists(name)) {
    return StopWith("\ninput-file \"" + name + "\" does not exist!\n(program stopped)\n");
  }
  InputTextFile rawData;
  if (Outcome opened = rawData.Open(name, kPlace); !opened.proceeds()) {
    return opened;
  }

  if (Outcome asked = AskName("Name of output file   = ", name); !asked.proceeds()) {
    return asked;
  }
  bool overwrite = false;
  if (FileExists(name)) {
    if (Outcome asked = Say("\noutput-file \"" + name + "\" exists already. Overwrite? (Y/N) ");
        !asked.proceeds()) {
      return asked;
    }
    int key = 0;
    bool ended = false;
    if (Outcome read = ConsoleReadKey(key, ended, kPlace); !read.proceeds()) {
      return read;
    }
    if (Outcome lineEnd = Say("\n"); !lineEnd.proceeds()) {
      return lineEnd;
    }
    // Only N declines; at the end of input nobody agreed.
    if (ended || key == 'N' || key == 'n') {
      return StopWith("(program stopped)\n");
    }
    overwrite = true;
  }

  if (Outcome read = ReadRawData(rawData); !read.proceeds()) {
    return read;
  }
  if (nvar < 2) {
    return StopWith("Mininum number of variables must be two!\n(program stopped)\n");
  }
  if (Outcome built = BuildMatrix(); !built.proceeds()) {
    return built;
  }

  OutputTextFile output;
  HoldBreak();
  const Outcome written = WriteMatrix(name, overwrite, output);
  ReleaseBreak();
  if (!written.proceeds()) {
    return written;
  }
  if (Outcome summary = Say("\n" + std::to_string(ncase) + " cases with " + std::to_string(nvar) +
                            " variables analyzed.\n");
      !summary.proceeds()) {
    return summary;
  }
  return output.Close(kPlace);
}

}  // namespace

Outcome RunProgram() {
  return ReportingOutOfMemory(kPlace, [&] { return RunProgramSteps(); });
}

int FinishRun(const Outcome& outcome) {
  RestoreTerminal();
  if (outcome.kind == Outcome::Kind::Fatal) {
    ReportFatalError(outcome.errorNumber, outcome.place);
    return outcome.errorNumber;
  }
  return 0;
}

int DialogueMain() {
  if (!PrepareStandardStreams()) {
    // No console to write on: tell standard error, if anyone listens.
    static_cast<void>(WriteAll(STDERR_FILENO, FatalErrorText(kErrorWriteFault, "main")));
    return kErrorWriteFault;
  }
  InitializeConsole();
  if (!InstallBreakHandler()) {
    return FinishRun(Outcome::Fatal(kErrorAccessDenied, "main"));
  }
  return FinishRun(RunProgram());
}

}  // namespace fenwold::dialogue
