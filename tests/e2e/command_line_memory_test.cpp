// SPDX-License-Identifier: MIT
// Memory running short in the command line: under an address-space limit
// that the start fits in but the sums of the pairs do not, the run ends with
// exit status 3 and its report, never with an abort, and writes no output
// file.  The report is the one of a matrix too large for the memory, given
// at the first line of that many items: the sums are the matrix's.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "e2e/command_line_runner.hpp"
#include "e2e/program_runner.hpp"

namespace fenwold_e2e {
namespace {

TEST(CommandLineMemory, ShortAddressSpaceEndsWithTheReport) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs far more address space than the limit";
#endif
  TempDir dir;
  // 2000 cases of 3000 items: 4.5 million pairs, 72 MB of pair sums (the
  // cases themselves are counted as they stream past and need no memory),
  // against a limit of 48 MB (the program maps about 30 at its start, most
  // of it OpenBLAS's kernels for every processor, few of them touched).
  constexpr int kCases = 2000;
  constexpr int kItems = 3000;
  constexpr rlim_t kLimit = rlim_t{48} << 20;
  std::string line;
  for (int i = 0; i < kItems; ++i) line += (i * 7 % 3 == 0) ? '1' : '0';
  line += '\n';

  int input[2];
  int errors[2];
  ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
  detail::IgnoreBrokenPipes();
  const std::string output = dir.PathOf("out.txt");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(input[0], 0);
    dup2(errors[1], 2);
    const struct rlimit limit = {kLimit, kLimit};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
    execl(ProgramPath(), ProgramPath(), "-q", "-j", "1", "-o", output.c_str(), "-",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(input[0]);
  close(errors[1]);
  std::thread feeder([&] {
    for (int k = 0; k < kCases; ++k) {
      if (write(input[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
    }
    close(input[1]);
  });
  std::string shown;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(errors[0], buffer, sizeof buffer)) > 0) {
    shown.append(buffer, static_cast<std::size_t>(got));
  }
  close(errors[0]);
  int status = 0;
  waitpid(child, &status, 0);
  feeder.join();

  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << shown;
  EXPECT_EQ(WEXITSTATUS(status), 3) << shown;
  EXPECT_EQ(shown, "fenwold: too many items: 3000 items need 0.5 GiB for the matrix\n");
  EXPECT_FALSE(dir.Exists("out.txt"));
}

// Runs the program on `arguments` under an address-space limit of `limit`
// bytes, standard input empty; its exit (status, or -signal) and standard
// error.
std::pair<int, std::string> RunLimited(const std::vector<std::string>& arguments, rlim_t limit) {
  int errors[2];
  if (pipe2(errors, O_CLOEXEC) != 0) return {-1, "pipe2 failed"};
  std::vector<std::string> argv = {ProgramPath()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (std::string& argument : argv) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) return {-1, "fork failed"};
  if (child == 0) {
    dup2(errors[1], 2);
    const int none = open("/dev/null", O_RDONLY);
    if (none >= 0) dup2(none, 0);
    const struct rlimit bound = {limit, limit};
    if (setrlimit(RLIMIT_AS, &bound) != 0) _exit(125);
    alarm(120);  // a hang ends as SIGALRM, not as the suite's timeout
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  close(errors[1]);
  std::string shown;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(errors[0], buffer, sizeof buffer)) > 0) {
    shown.append(buffer, static_cast<std::size_t>(got));
  }
  close(errors[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status), shown};
}

// Data whose first line never ends, or ends after gigabytes, are refused at
// their first invalid byte, under a limit of memory far below their size:
// a sparse file of 5 GiB (NUL bytes) and /dev/zero, in every input format,
// on one thread and on eight (where a regular file is read at positions).
TEST(CommandLineMemory, ALineWithoutAnEndIsRefusedAtItsFirstInvalidByte) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs far more address space than the limit";
#endif
  TempDir dir;
  const std::string sparse = dir.PathOf("sparse.dat");
  {
    const int file = open(sparse.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(ftruncate(file, off_t{5} << 30), 0);
    close(file);
  }
  ASSERT_TRUE(IsDevice("/dev/zero", 1, 5));
  constexpr rlim_t kLimit = rlim_t{1} << 30;
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::string digits = ":1: item 1: invalid value '\\x00'\n";
  const Case cases[] = {
      {{"-j", "1", sparse}, sparse + digits},
      {{"-j", "8", sparse}, sparse + digits},
      {{"-j", "1", "/dev/zero"}, "/dev/zero" + digits},
      {{"-j", "8", "/dev/zero"}, "/dev/zero" + digits},
      {{"--input=csv", "/dev/zero"}, "/dev/zero:1: column 1: an item name holds a NUL byte\n"},
      {{"--input=tables", "/dev/zero"},
       "/dev/zero:1: a line longer than 65536 bytes (no fourfold table is)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back() + " " + c.arguments.front());
    std::vector<std::string> arguments = {"-q", "-o", dir.PathOf("out.txt")};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto [status, shown] = RunLimited(arguments, kLimit);
    EXPECT_EQ(status, 1) << shown;
    EXPECT_EQ(shown, "fenwold: " + c.message);
    EXPECT_FALSE(dir.Exists("out.txt"));
  }
  EXPECT_TRUE(IsDevice("/dev/zero", 1, 5));
}

// The asymptotic covariance under address-space limits: it multiplies on
// threads through OpenBLAS, which maps a large buffer for each thread that
// calls it and, when it cannot, tries again for ever (the run hung at
// limits from 120 MB to 1 GB).  Each limited run ends: with the bytes of
// the run without a limit, or with the out-of-memory report, status 3 and
// no file.
TEST(CommandLineMemory, AcovUnderAnAddressLimitEndsWithTheResultOrTheReport) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs far more address space than the limit";
#endif
  TempDir dir;
  // 3000 cases of 30 items of 5 categories, from a hash of case and item.
  std::string text;
  for (int i = 0; i < 30; ++i) text += (i > 0 ? ",i" : "i") + std::to_string(i);
  text += '\n';
  for (unsigned k = 0; k < 3000; ++k) {
    const unsigned common = (k * 2654435761u) >> 29;  // 0-7, shared by the items
    for (unsigned i = 0; i < 30; ++i) {
      const unsigned own = ((k * 31 + i) * 2246822519u) >> 29;
      text += (i > 0 ? "," : "") + std::to_string(1 + (common + own) * 5 / 16);
    }
    text += '\n';
  }
  const std::string data = dir.PathOf("items.csv");
  dir.WriteFile("items.csv", text);
  const std::vector<std::string> acov = {"--ordinal", "--thresholds=item", "--format=acov", "-q"};
  std::vector<std::string> free = acov;
  free.insert(free.end(), {"-o", dir.PathOf("free.csv"), data});
  ASSERT_EQ(RunLimited(free, RLIM_INFINITY).first, 0);
  const std::string expected = dir.ReadFile("free.csv");

  int finished = 0;
  for (const rlim_t megabytes : {rlim_t{200}, rlim_t{400}, rlim_t{1000}, rlim_t{2000}}) {
    for (const char* jobs : {"1", "8"}) {
      SCOPED_TRACE(std::to_string(megabytes) + " MB, -j " + jobs);
      std::vector<std::string> arguments = acov;
      arguments.insert(arguments.end(), {"-j", jobs, "-o", dir.PathOf("out.csv"), data});
      const auto [status, shown] = RunLimited(arguments, megabytes << 20);
      if (status == 0) {
        ++finished;
        EXPECT_EQ(dir.ReadFile("out.csv"), expected);
        ASSERT_EQ(std::remove(dir.PathOf("out.csv").c_str()), 0);
      } else {
        EXPECT_EQ(status, 3) << shown;
        EXPECT_EQ(shown, "fenwold: out of memory\n");
        EXPECT_FALSE(dir.Exists("out.csv"));
      }
    }
  }
  EXPECT_GE(finished, 2);  // 2 GB holds both
}

}  // namespace
}  // namespace fenwold_e2e
