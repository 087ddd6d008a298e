// SPDX-License-Identifier: MIT
// The command-line mode on a raw data file, whole processes timed from
// outside, each run paired with `cat` of the same file (the floor): the run,
// then cat, then the run again, and so on, so that the ratio of each pair is
// taken while the machine runs at one speed.  For each row it prints the
// program's least and median wall time, cat's median, the median of the
// ratios of the pairs and the program's largest peak resident memory
// (wait4's ru_maxrss).  One warm-up pair before each row is not counted.
//
//   command_line_run [OPTION]... PROGRAM DATA
//
//   --runs=N        pairs per row (default 5);
//   --jobs=LIST     a row `-j J -o /dev/null` for each J of the
//                   comma-separated LIST; `default` is a row without -j
//                   (default: `default`);
//   --to-file       a row `-o FILE`, FILE a new regular file (written
//                   through a temporary file, flushed and renamed);
//   --pipe=J        a row `cat DATA | PROGRAM -j J -o /dev/null -` (through
//                   /bin/sh; its peak memory is the larger of the two);
//   --input=FORMAT  every run of the command line with `--input=FORMAT`;
//   --ordinal       every run of the command line with `--ordinal`;
//   --dialogue      a row for the dialogue, its two names answered through
//                   a pipe;
//   --phases=FEW    the phases estimated from outside, for each J of the
//                   list: reading from a file of the same bytes as DATA whose
//                   lines keep two items (the rest blanks, made beside DATA
//                   once), estimation and writing from FEW (the items of DATA
//                   for only a few cases) less its share of reading, and
//                   storing and counting as what remains (reading so
//                   measured leaves out the storing of the items it drops).
//                   command_line_phases times the phases inside one process.
//
// Scratch files go to a new folder beside DATA, removed at the end.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Sample {
  double seconds = 0;
  long peakKilobytes = 0;
  int status = -1;
};

[[noreturn]] void Fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

// Runs `argv` with `input` on its standard input, standard output into
// `outputPath` and standard error into `errorPath`.  The time runs from
// just before the fork to the return of wait4.
Sample Run(const std::vector<std::string>& arguments, const std::string& input,
           const std::string& outputPath, const std::string& errorPath) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) Fail("pipe");
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) Fail("fork");
  if (child == 0) {
    const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int error = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (output < 0 || error < 0 || dup2(pipeEnds[0], 0) < 0 || dup2(output, 1) < 0 ||
        dup2(error, 2) < 0) {
      _exit(126);
    }
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    close(output);
    close(error);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipeEnds[0]);
  if (!input.empty() &&
      write(pipeEnds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    Fail("write");
  }
  close(pipeEnds[1]);
  int status = 0;
  rusage usage{};
  pid_t reaped = 0;
  do {
    reaped = wait4(child, &status, 0, &usage);
  } while (reaped < 0 && errno == EINTR);
  if (reaped != child) Fail("wait4");
  Sample sample;
  sample.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sample.peakKilobytes = usage.ru_maxrss;
  sample.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return sample;
}

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

long long FileSize(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// One row of the table: the command, what it is fed and the file cat reads.
struct Row {
  std::string label;
  std::vector<std::string> arguments;
  std::string input;         // standard input (the dialogue's answers)
  std::string removeBefore;  // a file that must not exist at the start
  std::string floorData;     // the file cat reads
  std::string mustContain;   // in the standard output of a good run
  double least = 0;
  double median = 0;
  double floorMedian = 0;
  double ratio = 0;
  long peakKilobytes = 0;
};

struct Scratch {
  std::string folder;
  std::string console;
  std::string errors;
};

void Measure(Row& row, int runs, const Scratch& scratch) {
  std::vector<double> times;
  std::vector<double> floors;
  std::vector<double> ratios;
  const std::vector<std::string> cat = {"/bin/cat", row.floorData};
  for (int run = 0; run <= runs; ++run) {  // run 0 warms up
    if (!row.removeBefore.empty()) static_cast<void>(std::remove(row.removeBefore.c_str()));
    const Sample sample = Run(row.arguments, row.input, scratch.console, scratch.errors);
    if (sample.status != 0 ||
        (!row.mustContain.empty() &&
         ReadAll(scratch.console).find(row.mustContain) == std::string::npos)) {
      static_cast<void>(std::fprintf(
          stderr, "%s: the run failed (status %d):\n%s%s\n", row.label.c_str(), sample.status,
          ReadAll(scratch.console).c_str(), ReadAll(scratch.errors).c_str()));
      std::exit(1);
    }
    const Sample floor = Run(cat, "", "/dev/null", scratch.errors);
    if (floor.status != 0) {
      static_cast<void>(std::fprintf(stderr, "cat %s failed\n", row.floorData.c_str()));
      std::exit(1);
    }
    if (run == 0) continue;
    times.push_back(sample.seconds);
    floors.push_back(floor.seconds);
    ratios.push_back(sample.seconds / floor.seconds);
    row.peakKilobytes = std::max(row.peakKilobytes, sample.peakKilobytes);
  }
  row.least = *std::min_element(times.begin(), times.end());
  row.median = Median(times);
  row.floorMedian = Median(floors);
  row.ratio = Median(ratios);
  if (!row.removeBefore.empty()) static_cast<void>(std::remove(row.removeBefore.c_str()));
}

void PrintHeader() {
  std::printf("%-34s %11s %11s %11s %8s %9s\n", "", "least ms", "median ms", "cat ms", "ratio",
              "peak MiB");
}

void PrintRow(const Row& row) {
  std::printf("%-34s %11.2f %11.2f %11.2f %8.2f %9.1f\n", row.label.c_str(), row.least * 1e3,
              row.median * 1e3, row.floorMedian * 1e3, row.ratio,
              static_cast<double>(row.peakKilobytes) / 1024.0);
  static_cast<void>(std::fflush(stdout));
}

// Writes beside `data` (once) the file of the same bytes whose lines keep
// only their first two items, the other items and their blanks turned into
// blanks, which trail the line.  Returns its name.
std::string TwoItemFile(const std::string& data) {
  std::string path = data + ".two-items";
  if (FileSize(path) == FileSize(data)) return path;
  std::FILE* in = std::fopen(data.c_str(), "rb");
  std::FILE* out = std::fopen((path + ".partial").c_str(), "wb");
  if (in == nullptr || out == nullptr) Fail(path.c_str());
  std::vector<char> block(std::size_t{1} << 22);
  int kept = 0;  // digits kept on this line
  std::size_t got = 0;
  while ((got = std::fread(block.data(), 1, block.size(), in)) > 0) {
    for (std::size_t k = 0; k < got; ++k) {
      char& byte = block[k];
      if (byte == '\r' || byte == '\n') {
        kept = 0;
      } else if (kept >= 2) {
        byte = ' ';
      } else if (byte != ' ') {
        ++kept;
      }
    }
    if (std::fwrite(block.data(), 1, got, out) != got) Fail(path.c_str());
  }
  if (std::ferror(in) != 0 || std::fclose(out) != 0) Fail(path.c_str());
  static_cast<void>(std::fclose(in));
  if (std::rename((path + ".partial").c_str(), path.c_str()) != 0) Fail(path.c_str());
  return path;
}

int Usage(const char* program) {
  static_cast<void>(std::fprintf(
      stderr,
      "usage: %s [--runs=N] [--jobs=LIST] [--to-file] [--pipe=J] [--input=FORMAT] [--ordinal]\n"
      "          [--dialogue] [--phases=FEW] PROGRAM DATA\n",
      program));
  return 2;
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::vector<std::string> jobs;
  bool toFile = false;
  bool dialogue = false;
  std::string pipeJobs;
  std::string input;
  bool ordinal = false;
  std::string few;
  std::vector<std::string> operands;
  for (int k = 1; k < argc; ++k) {
    const std::string argument = argv[k];
    if (StartsWith(argument, "--runs=")) {
      char* end = nullptr;
      const long value = std::strtol(argument.c_str() + 7, &end, 10);
      if (*end != '\0' || value < 1 || value > 1000) return Usage(argv[0]);
      runs = static_cast<int>(value);
    } else if (StartsWith(argument, "--jobs=")) {
      std::stringstream list(argument.substr(7));
      std::string item;
      while (std::getline(list, item, ',')) {
        if (item != "default" &&
            (item.empty() || item.find_first_not_of("0123456789") != std::string::npos)) {
          return Usage(argv[0]);
        }
        jobs.push_back(item);
      }
    } else if (argument == "--to-file") {
      toFile = true;
    } else if (StartsWith(argument, "--pipe=")) {
      pipeJobs = argument.substr(7);
      if (pipeJobs.empty() || pipeJobs.find_first_not_of("0123456789") != std::string::npos) {
        return Usage(argv[0]);
      }
    } else if (StartsWith(argument, "--input=")) {
      input = argument;
    } else if (argument == "--ordinal") {
      ordinal = true;
    } else if (argument == "--dialogue") {
      dialogue = true;
    } else if (StartsWith(argument, "--phases=")) {
      few = argument.substr(9);
    } else if (StartsWith(argument, "--")) {
      return Usage(argv[0]);
    } else {
      operands.push_back(argument);
    }
  }
  if (operands.size() != 2) return Usage(argv[0]);
  if (jobs.empty()) jobs.emplace_back("default");
  const std::string& program = operands[0];
  const std::string& data = operands[1];
  const long long dataBytes = FileSize(data);
  if (dataBytes <= 0) {
    static_cast<void>(std::fprintf(stderr, "%s: no such file, or empty\n", data.c_str()));
    return 1;
  }

  const std::size_t slash = data.find_last_of('/');
  std::string folderTemplate = (slash == std::string::npos ? std::string(".")
                                                           : data.substr(0, slash)) +
                               "/command-line-run-XXXXXX";
  if (mkdtemp(folderTemplate.data()) == nullptr) Fail("mkdtemp");
  Scratch scratch{folderTemplate, folderTemplate + "/console.txt", folderTemplate + "/errors.txt"};
  const std::string matrix = scratch.folder + "/matrix.txt";

  std::printf("%s: %lld bytes, %d pairs with cat per row\n", data.c_str(), dataBytes, runs);
  PrintHeader();
  const auto commandLine = [&](const std::string& job, const std::string& file,
                               const std::string& output) {
    Row row;
    row.arguments = {program, "-q"};
    if (!input.empty()) row.arguments.push_back(input);
    if (ordinal) row.arguments.emplace_back("--ordinal");
    if (job != "default") row.arguments.insert(row.arguments.end(), {"-j", job});
    row.arguments.insert(row.arguments.end(), {"-o", output, file});
    row.floorData = file;
    if (output != "/dev/null") row.removeBefore = output;
    return row;
  };

  if (dialogue) {
    Row row;
    row.label = "dialogue";
    row.arguments = {program};
    row.input = data + "\n" + matrix + "\n";
    row.removeBefore = matrix;
    row.floorData = data;
    row.mustContain = " variables analyzed.";
    Measure(row, runs, scratch);
    PrintRow(row);
  }
  std::vector<double> whole;
  for (const std::string& job : jobs) {
    Row row = commandLine(job, data, "/dev/null");
    row.label = (job == "default" ? std::string("command line") : "command line -j " + job) +
                " -o /dev/null";
    Measure(row, runs, scratch);
    PrintRow(row);
    whole.push_back(row.median);
  }
  if (!pipeJobs.empty()) {
    Row row;
    row.label = "cat DATA | command line -j " + pipeJobs + " -";
    row.arguments = {"/bin/sh", "-c",
                     "cat \"$1\" | \"$0\" -q " + input + (ordinal ? " --ordinal" : "") + " -j " +
                         pipeJobs + " -o /dev/null -",
                     program, data};
    row.floorData = data;
    Measure(row, runs, scratch);
    PrintRow(row);
  }
  if (toFile) {
    Row row = commandLine("default", data, matrix);
    row.label = "command line -o FILE";
    Measure(row, runs, scratch);
    PrintRow(row);
  }

  if (!few.empty()) {
    const long long fewBytes = FileSize(few);
    if (fewBytes <= 0) {
      static_cast<void>(std::fprintf(stderr, "%s: no such file, or empty\n", few.c_str()));
      return 1;
    }
    Row reading = commandLine("1", TwoItemFile(data), "/dev/null");
    reading.label = "two items, same bytes, -j 1";
    Measure(reading, runs, scratch);
    PrintRow(reading);
    std::vector<double> estimation;
    for (const std::string& job : jobs) {
      Row row = commandLine(job, few, "/dev/null");
      row.label = "few cases" + (job == "default" ? std::string() : ", -j " + job);
      Measure(row, runs, scratch);
      PrintRow(row);
      // Less its share of reading, by its bytes.
      estimation.push_back(row.median - reading.median * static_cast<double>(fewBytes) /
                                            static_cast<double>(dataBytes));
    }
    std::printf("\nphases from outside (medians, ms; few cases: %s)\n", few.c_str());
    std::printf("%-10s %11s %11s %17s %13s\n", "jobs", "whole", "reading", "storing+counting",
                "estimation");
    for (std::size_t k = 0; k < jobs.size(); ++k) {
      std::printf("%-10s %11.1f %11.1f %17.1f %13.1f\n", jobs[k].c_str(), whole[k] * 1e3,
                  reading.median * 1e3, (whole[k] - reading.median - estimation[k]) * 1e3,
                  estimation[k] * 1e3);
    }
    std::printf(
        "(reading: the two-item file, process start included; estimation: with writing;\n"
        " storing+counting: the rest, the storing of the items the two-item file leaves\n"
        " out included)\n");
  }

  static_cast<void>(std::remove(scratch.console.c_str()));
  static_cast<void>(std::remove(scratch.errors.c_str()));
  static_cast<void>(std::remove(matrix.c_str()));
  if (rmdir(scratch.folder.c_str()) != 0) Fail(scratch.folder.c_str());
  return 0;
}
