// SPDX-License-Identifier: MIT
// The example sessions of README.md and of the manual page (doc/fenwold.1)
// are what the built program prints.  Each document's transcripts run in
// its order in one scratch folder, so that a file an example makes serves
// the examples after it:
//
// - a transcript is a code block (README: indented by four blanks; manual:
//   .EX to .EE, its escapes undone) with lines that start with "$ "; each
//   such command runs through /bin/sh with the built program first on PATH,
//   standard input from /dev/null, its standard output and error together,
//   and must print the lines up to the next command or the block's end;
// - a line of just "..." (a note may follow it) stands for any number of
//   lines, and "..." within a line for any text; line ends are compared
//   without CR, and without blanks at the ends of lines;
// - `$ fenwold` or `$ build/fenwold` alone is a dialogue at a terminal: the
//   names after its prompts are typed, and "y" when it asks to overwrite;
// - a block after prose that says "NAME then holds" is the contents of the
//   file NAME at that point;
// - a command with the comment "# NAME exists" runs with a file NAME there
//   (an empty one, removed again afterwards, when there was none);
// - the README's folder is a copy of the repository's examples/ (its
//   commands run from the repository's top); the manual's starts empty and
//   gets examples/ from the command that copies the installed examples,
//   which names the repository's folder here instead.  Both have easy.dat,
//   made as the README says it is made, and the files the manual's
//   examples assume (survey.dat, survey.csv, unix.dat), made here.
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/program_runner.hpp"

namespace fenwold_e2e {
namespace {

struct Command {
  int line = 0;  // in the document, from 1
  std::string text;
  std::vector<std::string> output;
};

struct Block {
  int line = 0;
  std::string prose;  // the text between the previous block and this one
  std::vector<std::string> lines;
  std::vector<Command> commands;  // empty: no transcript
};

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The text a line of the manual shows (the escapes its examples use).
std::string ManualText(const std::string& line) {
  std::string text = line;
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{{"\\-", "-"},
                                                                                 {"\\(aq", "'"},
                                                                                 {"\\(lq", "\""},
                                                                                 {"\\(rq", "\""},
                                                                                 {"\\(+-", "+-"},
                                                                                 {"\\ ", " "},
                                                                                 {"\\&", ""},
                                                                                 {"\\e", "\\"}}) {
    text = ReplaceAll(text, from, to);
  }
  return text;
}

void FindCommands(Block& block) {
  for (size_t i = 0; i < block.lines.size(); ++i) {
    const std::string& line = block.lines[i];
    if (line.rfind("$ ", 0) == 0) {
      block.commands.push_back({block.line + static_cast<int>(i), line.substr(2), {}});
    } else if (!block.commands.empty()) {
      block.commands.back().output.push_back(line);
    }
  }
}

// README.md's code blocks: runs of lines indented by four blanks (blank
// lines inside them included).
std::vector<Block> ReadmeBlocks(const std::string& path) {
  const auto lines = SplitLines(ReadWhole(path));
  std::vector<Block> blocks;
  std::string prose;
  for (size_t i = 0; i < lines.size();) {
    if (lines[i].rfind("    ", 0) != 0) {
      prose += lines[i] + " ";
      ++i;
      continue;
    }
    Block block;
    block.line = static_cast<int>(i) + 1;
    block.prose = prose;
    prose.clear();
    while (i < lines.size() && (lines[i].rfind("    ", 0) == 0 || lines[i].empty())) {
      block.lines.push_back(lines[i].empty() ? "" : lines[i].substr(4));
      ++i;
    }
    while (!block.lines.empty() && block.lines.back().empty()) block.lines.pop_back();
    FindCommands(block);
    blocks.push_back(block);
  }
  return blocks;
}

// The manual's examples: .EX to .EE; the prose between them with its
// font requests' words kept.
std::vector<Block> ManualBlocks(const std::string& path) {
  const auto lines = SplitLines(ReadWhole(path));
  std::vector<Block> blocks;
  std::string prose;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != ".EX") {
      static const std::regex kFont(R"(^\.(B|I|BR|RB|IR|RI) )");
      if (std::regex_search(lines[i], kFont)) {
        prose += ManualText(std::regex_replace(lines[i], kFont, "")) + " ";
      } else if (lines[i].rfind('.', 0) != 0) {
        prose += ManualText(lines[i]) + " ";
      }
      continue;
    }
    Block block;
    block.line = static_cast<int>(i) + 2;
    block.prose = prose;
    prose.clear();
    for (++i; i < lines.size() && lines[i] != ".EE"; ++i) {
      block.lines.push_back(ManualText(lines[i]));
    }
    FindCommands(block);
    blocks.push_back(block);
  }
  return blocks;
}

// Without CR before line ends, blanks at the ends of lines and empty lines
// at the end.
std::vector<std::string> Normalised(const std::vector<std::string>& lines) {
  std::vector<std::string> result;
  for (std::string line : lines) {
    line = ReplaceAll(line, "\r", "");
    while (!line.empty() && line.back() == ' ') line.pop_back();
    result.push_back(line);
  }
  while (!result.empty() && result.back().empty()) result.pop_back();
  return result;
}

bool IsLinesWildcard(const std::string& line) {
  static const std::regex kLines(R"(^\.\.\.(\s.*)?$)");
  return std::regex_match(line, kLines);
}

// One shown line against one printed line: "..." (exactly three dots)
// within it stands for any text.
bool LineMatches(const std::string& shown, const std::string& printed) {
  static const std::regex kDots(R"((^|[^.])\.\.\.($|[^.]))");
  if (!std::regex_search(shown, kDots)) return shown == printed;
  std::string pattern;
  for (size_t i = 0; i < shown.size(); ++i) {
    const bool dots = shown.compare(i, 3, "...") == 0 && (i == 0 || shown[i - 1] != '.') &&
                      (i + 3 == shown.size() || shown[i + 3] != '.');
    if (dots) {
      pattern += ".*";
      i += 2;
    } else {
      if (std::string("\\^$.|?*+()[]{}").find(shown[i]) != std::string::npos) pattern += '\\';
      pattern += shown[i];
    }
  }
  return std::regex_match(printed, std::regex(pattern));
}

bool LinesMatch(const std::vector<std::string>& shown, size_t s,
                const std::vector<std::string>& printed, size_t p) {
  if (s == shown.size()) return p == printed.size();
  if (IsLinesWildcard(shown[s])) {
    for (size_t skip = p; skip <= printed.size(); ++skip) {
      if (LinesMatch(shown, s + 1, printed, skip)) return true;
    }
    return false;
  }
  return p < printed.size() && LineMatches(shown[s], printed[p]) &&
         LinesMatch(shown, s + 1, printed, p + 1);
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

std::string Quoted(const std::string& text) { return "'" + ReplaceAll(text, "'", "'\\''") + "'"; }

// Runs `command` through /bin/sh in `folder`; its standard output and error.
std::string RunShell(const std::string& folder, const std::string& command) {
  const std::string programFolder = std::filesystem::path(ProgramPath()).parent_path().string();
  const std::string line = "cd " + Quoted(folder) + " && PATH=" + Quoted(programFolder) +
                           ":\"$PATH\" exec /bin/sh -c " + Quoted(command) + " </dev/null 2>&1";
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) FailSystemCall("popen");
  std::string output;
  char buffer[4096];
  size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
  static_cast<void>(::pclose(pipe));
  return output;
}

void MakeWithGenerator(const std::string& folder, const std::string& arguments) {
  const std::string output = RunShell(folder, Quoted(FENWOLD_GENERATOR) + " " + arguments);
  ASSERT_EQ(output, "") << "generate_raw_data " << arguments;
}

// The README's own words for how easy.dat is made.
std::string EasyDataArguments() {
  static const std::regex kMadeWith(R"(made with `generate_raw_data ([^`]*easy\.dat[^`]*)`)");
  std::smatch found;
  const std::string readme = ReplaceAll(ReadWhole(FENWOLD_README), "\n", " ");
  if (!std::regex_search(readme, found, kMadeWith)) return "";
  return found[1];
}

bool IsDialogue(const Command& command) {
  return command.text == "fenwold" || command.text == "build/fenwold";
}

// The dialogue at a terminal, answered as the transcript shows.
void CheckDialogue(const std::string& folder, const Command& command) {
  const std::string inputPrompt = "Name of raw data file = ";
  const std::string outputPrompt = "Name of output file   = ";
  std::string dataName;
  std::string outputName;
  bool asks = false;
  for (const auto& line : command.output) {
    if (line.rfind(inputPrompt, 0) == 0) dataName = line.substr(inputPrompt.size());
    if (line.rfind(outputPrompt, 0) == 0) outputName = line.substr(outputPrompt.size());
    if (line.find("Overwrite? (Y/N)") != std::string::npos) asks = true;
  }
  Conversation talk(Channel::Terminal, folder);
  ASSERT_TRUE(talk.WaitFor(inputPrompt)) << Visible(talk.Transcript());
  talk.Send(dataName + "\r");
  ASSERT_TRUE(talk.WaitFor(outputPrompt)) << Visible(talk.Transcript());
  talk.Send(outputName + "\r");
  if (asks) {
    ASSERT_TRUE(talk.WaitFor("(Y/N) ")) << Visible(talk.Transcript());
    talk.Pause(Milliseconds{200});
    talk.Send("y");
  }
  const ExitInfo end = talk.WaitForExit();
  EXPECT_TRUE(ExitedWith(end, 0));
  const auto printed = Normalised(SplitLines(talk.Transcript()));
  const auto shown = Normalised(command.output);
  EXPECT_TRUE(LinesMatch(shown, 0, printed, 0)) << "the dialogue shows:\n"
                                                << Joined(printed) << "the document shows:\n"
                                                << Joined(shown);
}

void CheckCommand(const std::string& folder, const Command& command) {
  static const std::regex kExists(R"(#\s*(\S+) exists\s*$)");
  std::smatch exists;
  std::string madeFile;
  if (std::regex_search(command.text, exists, kExists) &&
      !std::filesystem::exists(folder + "/" + exists[1].str())) {
    madeFile = folder + "/" + exists[1].str();
    std::ofstream{madeFile};
  }
  const auto printed = Normalised(SplitLines(RunShell(folder, command.text)));
  const auto shown = Normalised(command.output);
  EXPECT_TRUE(LinesMatch(shown, 0, printed, 0)) << "the command prints:\n"
                                                << Joined(printed) << "the document shows:\n"
                                                << Joined(shown);
  if (!madeFile.empty()) std::filesystem::remove(madeFile);
}

// Runs every transcript of `blocks` in order in `folder`, and checks every
// block that shows a file's contents; the number of commands run.
int CheckDocument(const std::string& document, const std::vector<Block>& blocks,
                  const std::string& folder) {
  static const std::regex kHolds(R"(`?([A-Za-z0-9_.-]+)`?\s+then holds)");
  int commands = 0;
  for (const auto& block : blocks) {
    if (block.commands.empty()) {
      std::smatch holds;
      if (!std::regex_search(block.prose, holds, kHolds)) continue;
      SCOPED_TRACE(document + ":" + std::to_string(block.line) + ": the contents of " +
                   holds[1].str());
      const std::string path = folder + "/" + holds[1].str();
      if (!std::filesystem::exists(path)) {
        ADD_FAILURE() << "no file " << holds[1].str();
        continue;
      }
      const auto contents = Normalised(SplitLines(ReadWhole(path)));
      const auto shown = Normalised(block.lines);
      EXPECT_TRUE(LinesMatch(shown, 0, contents, 0)) << "the file holds:\n"
                                                     << Joined(contents) << "the document shows:\n"
                                                     << Joined(shown);
      continue;
    }
    for (auto command : block.commands) {
      SCOPED_TRACE(document + ":" + std::to_string(command.line) + ": $ " + command.text);
      ++commands;
      if (IsDialogue(command)) {
        CheckDialogue(folder, command);
      } else {
        command.text = ReplaceAll(command.text, "/usr/share/doc/fenwold/examples",
                                  Quoted(std::string(FENWOLD_EXAMPLES)));
        CheckCommand(folder, command);
      }
    }
  }
  return commands;
}

void PrepareCommonFiles(const std::string& folder) {
  const std::string easy = EasyDataArguments();
  ASSERT_NE(easy, "") << "README.md no longer says how easy.dat is made";
  MakeWithGenerator(folder, easy);
}

TEST(DocumentedExamples, ReadmeShowsWhatTheCommandsPrint) {
  TempDir dir;
  dir.MakeFolder("examples");
  for (const char* name : {"small.dat", "tenitems.dat", "tenitems.svg", "likert.csv"}) {
    std::filesystem::copy_file(ExamplesFolder() + "/" + name, dir.PathOf("examples/") + name);
  }
  PrepareCommonFiles(dir.Path());
  const int commands = CheckDocument("README.md", ReadmeBlocks(FENWOLD_README), dir.Path());
  EXPECT_GE(commands, 20) << "README.md's transcripts were not found";
}

TEST(DocumentedExamples, ManualShowsWhatTheCommandsPrint) {
  TempDir dir;
  PrepareCommonFiles(dir.Path());
  // The files the manual's examples assume are there: digits with CR LF
  // line ends, a CSV table with NA, digits with LF line ends.
  MakeWithGenerator(dir.Path(), "300 12 4 survey.dat");
  MakeWithGenerator(dir.Path(), "300 12 4 survey.csv --format=csv --missing=0.05 --missing-as=NA");
  MakeWithGenerator(dir.Path(), "300 12 4 unix.dat --line-end=lf");
  const int commands = CheckDocument("doc/fenwold.1", ManualBlocks(FENWOLD_MANUAL), dir.Path());
  EXPECT_GE(commands, 10) << "the manual's transcripts were not found";
}

}  // namespace
}  // namespace fenwold_e2e
