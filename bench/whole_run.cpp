// SPDX-License-Identifier: MIT
// The whole program on a large raw data file, answering its two prompts
// through a pipe, beside the same file merely read by `cat` (the floor).
// Reports the best wall time of several runs of each, their ratio, and the
// program's peak resident memory.
//
//   whole_run PROGRAM DATAFILE [RUNS]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct RunResult {
  double seconds = 0;
  long peakKilobytes = 0;
  int status = -1;
};

// Runs `argv` with `input` on its standard input and its standard output in
// `outputPath`.
RunResult Run(const char* const* argv, const std::string& input, const std::string& outputPath) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (child == 0) {
    const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (output < 0 || dup2(pipeEnds[0], 0) < 0 || dup2(output, 1) < 0) {
      _exit(126);
    }
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    close(output);
    execv(argv[0], const_cast<char* const*>(argv));
    _exit(127);
  }
  close(pipeEnds[0]);
  if (!input.empty() &&
      write(pipeEnds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    std::perror("write");
  }
  close(pipeEnds[1]);
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) {
    std::perror("wait4");
    std::exit(1);
  }
  RunResult result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.peakKilobytes = usage.ru_maxrss;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    static_cast<void>(std::fprintf(stderr, "usage: %s PROGRAM DATAFILE [RUNS]\n", argv[0]));
    return 2;
  }
  const std::string program = argv[1];
  const std::string data = argv[2];
  int runs = 5;
  if (argc > 3) {
    char* end = nullptr;
    const long parsed = std::strtol(argv[3], &end, 10);
    if (end == argv[3] || *end != '\0' || parsed < 1 || parsed > 1000) {
      static_cast<void>(std::fprintf(stderr, "RUNS: a count from 1 to 1000\n"));
      return 2;
    }
    runs = static_cast<int>(parsed);
  }
  char folderTemplate[] = "/tmp/fenwold-bench-XXXXXX";
  if (mkdtemp(folderTemplate) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string folder = folderTemplate;
  const std::string matrix = folder + "/matrix.txt";
  const std::string console = folder + "/console.txt";

  double bestProgram = 1e9;
  double bestFloor = 1e9;
  long peak = 0;
  const std::string answers = data + "\n" + matrix + "\n";
  for (int run = 0; run < runs; ++run) {
    static_cast<void>(std::remove(matrix.c_str()));  // no overwrite question
    const char* const programArgv[] = {program.c_str(), nullptr};
    const RunResult result = Run(programArgv, answers, console);
    const std::string shown = ReadAll(console);
    if (result.status != 0 || shown.find(" variables analyzed.\n") == std::string::npos) {
      static_cast<void>(
          std::fprintf(stderr, "the program did not reach its summary line (status %d):\n%s\n",
                       result.status, shown.c_str()));
      return 1;
    }
    bestProgram = std::min(bestProgram, result.seconds);
    peak = std::max(peak, result.peakKilobytes);

    const char* const catArgv[] = {"/bin/cat", data.c_str(), nullptr};
    const RunResult floor = Run(catArgv, "", "/dev/null");
    bestFloor = std::min(bestFloor, floor.seconds);
  }
  static_cast<void>(std::remove(matrix.c_str()));
  static_cast<void>(std::remove(console.c_str()));
  rmdir(folder.c_str());

  std::printf("whole run:   %8.3f ms (best of %d)\n", bestProgram * 1e3, runs);
  std::printf("cat floor:   %8.3f ms\n", bestFloor * 1e3);
  std::printf("ratio:       %8.1f (goal: at most 12)\n", bestProgram / bestFloor);
  std::printf("peak memory: %8.1f MB (goal: under 8)\n", static_cast<double>(peak) / 1024.0);
  return 0;
}
