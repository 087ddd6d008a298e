// SPDX-License-Identifier: MIT
// How a command-line run ends when something fails: data that cannot be
// opened (3), pairs that cannot be estimated (1, no output), pairs with one
// empty cell (warnings, 0), standard output closed, broken or full, a full
// file system, SIGINT and SIGTERM in mid-run; and the progress line, shown
// only on a terminal.  An existing output file always keeps its old bytes
// and no temporary file is left beside it.
#include <signal.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/command_line_fixtures.hpp"
#include "e2e/command_line_runner.hpp"
#include "e2e/program_runner.hpp"
#include "e2e/raw_data_fixtures.hpp"

namespace fenwold_e2e {
namespace {

const std::string kOldContents = "old contents\n";
constexpr Milliseconds kQuickTimeout{10000};

// ---------------------------------------------------------------------------
// Data that cannot be opened or read.

struct UnreadableCase {
  const char* label;
  std::vector<std::string> args;
  StandardInput inputKind;
  std::string errors;
};
void PrintTo(const UnreadableCase& value, std::ostream* out) { *out << value.label; }

class UnreadableData : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableData, EndsWithStatus3) {
  TempDir dir;
  dir.MakeFolder("folder");
  Invocation how;
  how.inputKind = GetParam().inputKind;
  how.inputFile = dir.PathOf("folder");
  RunResult run = SpawnCommandLine(dir.Path(), GetParam().args, "", how, kQuickTimeout);
  EXPECT_TRUE(ExitedWith(run.end, 3));
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(ErrorsMatch(run.err, GetParam().errors));
  EXPECT_TRUE(FolderHolds(dir.Path(), {"folder"}));
}

INSTANTIATE_TEST_SUITE_P(
    Data, UnreadableData,
    ::testing::Values(UnreadableCase{"Missing",
                                     {"missing.dat"},
                                     StandardInput::Bytes,
                                     "fenwold: missing\\.dat: No such file or directory\n"},
                      UnreadableCase{"MissingWithAnOutputFile",
                                     {"-o", "out.txt", "missing.dat"},
                                     StandardInput::Bytes,
                                     "fenwold: missing\\.dat: No such file or directory\n"},
                      UnreadableCase{"Folder",
                                     {"folder"},
                                     StandardInput::Bytes,
                                     "fenwold: folder: Is a directory\n"},
                      UnreadableCase{"StandardInputIsAFolder",
                                     {"-"},
                                     StandardInput::File,
                                     "fenwold: (-|standard input): Is a directory\n"},
                      UnreadableCase{"StandardInputClosed",
                                     {"-"},
                                     StandardInput::Closed,
                                     "fenwold: (-|standard input): [^\n]+\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------
// Pairs that cannot be estimated: status 1 and the existing output file
// untouched.

struct PairFaultCase {
  std::string label;
  std::vector<std::string> options;
  std::string data;
  std::string errors;  // pattern
};
void PrintTo(const PairFaultCase& value, std::ostream* out) { *out << value.label; }

class PairFault : public ::testing::TestWithParam<PairFaultCase> {};

TEST_P(PairFault, EndsWithStatus1AndWritesNothing) {
  TempDir dir;
  dir.WriteFile("in.dat", GetParam().data);
  dir.WriteFile("out.txt", kOldContents);
  std::vector<std::string> args = GetParam().options;
  for (const char* arg : {"-f", "-o", "out.txt", "in.dat"}) args.push_back(arg);
  RunResult run = SpawnCommandLine(dir.Path(), args, "", Invocation(), kQuickTimeout);
  EXPECT_TRUE(ExitedWith(run.end, 1));
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(ErrorsMatch(run.err, GetParam().errors));
  EXPECT_EQ(dir.ReadFile("out.txt"), kOldContents);
  EXPECT_TRUE(FolderHolds(dir.Path(), {"in.dat", "out.txt"}));
}

// The end of the last line of a run that fails for pairs with no
// coefficient: the formats that would write them.
const std::string kNaHint = "; --format=csv or --format=pairs writes such pairs as NA\n";

// The closed-form cases of four items with one item replaced.
std::vector<std::string> WithItem(size_t item, const std::string& column) {
  std::vector<std::string> cases = LayoutCases(4);
  for (size_t i = 0; i < cases.size(); ++i) cases[i][item - 1] = column[i % column.size()];
  return cases;
}

std::vector<PairFaultCase> PairFaultCases() {
  std::vector<std::string> constantOne = WithItem(3, "1");
  constantOne[0][2] = '9';
  constantOne[1][2] = '5';
  std::vector<std::string> twoConstant = WithItem(2, "0");
  for (auto& line : twoConstant) line[3] = '1';

  // Items 1 and 2: item 2 is 1 wherever item 1 is scored (00=0, 10=0),
  // though neither item is constant.
  std::vector<std::string> marginal;
  auto add = [&](const char* line, int count) {
    for (int i = 0; i < count; ++i) marginal.push_back(line);
  };
  add("010", 3);
  add("011", 2);
  add("110", 2);
  add("111", 3);
  add("900", 3);
  add("901", 3);

  // Items 1-6 scored only in the first 32 cases, 7-12 only in the last 32:
  // 36 pairs across the groups have empty tables; only the first 20 are
  // named, in pair order.
  std::vector<std::string> groups;
  for (const auto& line : LayoutCases(6)) groups.push_back(line + "999999");
  for (const auto& line : LayoutCases(6)) groups.push_back("999999" + line);
  std::string groupLines;
  int named = 0;
  for (int first = 1; first <= 6; ++first) {
    for (int second = 7; second <= 12 && named < 20; ++second, ++named) {
      groupLines += "fenwold: item" + std::to_string(first) + " and item" + std::to_string(second) +
                    ": zero marginal \\(00=0 01=0 10=0 11=0\\)\n";
    }
  }
  return {
      {"ConstantItemIsNamedOnce",
       {},
       DigitsText(constantOne),
       "fenwold: warning: in\\.dat: values 2-9 left out as missing in 1 item: item3 has 2\n"
       "fenwold: item3 is 1 in all 30 scored cases\nfenwold: 3 pairs cannot be estimated" +
           kNaHint},
      {"ConstantItemOfATableByItsName",
       {"--input=csv"},
       TableText(WithItem(2, "0"), ',', "", {"a", "b", "c", "d"}),
       "fenwold: b is 0 in all 32 scored cases\nfenwold: 3 pairs cannot be estimated" + kNaHint},
      {"ItemWithoutScoredCase",
       {},
       DigitsText(WithItem(2, "92")),
       "fenwold: warning: in\\.dat: values 2-9 left out as missing in 1 item: item2 has \\d+\n"
       "fenwold: item2 has no scored case\nfenwold: 3 pairs cannot be estimated" +
           kNaHint},
      {"TwoConstantItems",
       {"-q"},
       DigitsText(twoConstant),
       "fenwold: item2 is 0 in all 32 scored cases\nfenwold: item4 is 1 in all 32 scored cases\n"
       "fenwold: 5 pairs cannot be estimated" +
           kNaHint},
      {"ZeroMarginalOfAPair",
       {},
       DigitsText(marginal),
       "fenwold: warning: in\\.dat: values 2-9 left out as missing in 1 item: item1 has 6\n"
       "fenwold: item1 and item2: zero marginal \\(00=0 01=5 10=0 11=5\\)\n"
       "fenwold: 1 pairs? cannot be estimated" +
           kNaHint},
      {"FirstTwentyPairsThenTheTotal",
       {"-j", "3"},
       DigitsText(groups),
       "fenwold: warning: in\\.dat: values 2-9 left out as missing in 12 items; the first, "
       "item1, has 32\n" +
           groupLines + "fenwold: 36 pairs cannot be estimated" + kNaHint},
  };
}

INSTANTIATE_TEST_SUITE_P(Tables, PairFault, ::testing::ValuesIn(PairFaultCases()),
                         [](const auto& info) { return info.param.label; });

// ---------------------------------------------------------------------------
// Pairs with one empty cell: the coefficient +-1, a warning each for the
// first ten, then their number.

std::string EmptyCellWarning(size_t first, size_t second, const FourfoldTable& t) {
  bool diagonal = t.count00 == 0 || t.count11 == 0;
  return "fenwold: warning: item" + std::to_string(first) + " and item" + std::to_string(second) +
         ": one empty cell \\(00=" + std::to_string(t.count00) +
         " 01=" + std::to_string(t.count01) + " 10=" + std::to_string(t.count10) +
         " 11=" + std::to_string(t.count11) + "\\), coefficient " + (diagonal ? "-1" : "\\+?1") +
         "\n";
}

int EmptyCells(const FourfoldTable& t) {
  int empty = 0;
  for (long count : {t.count00, t.count01, t.count10, t.count11}) {
    if (count == 0) ++empty;
  }
  return empty;
}

// The warning a matrix with a pair at a limit usually brings.
const std::string kNotPositiveDefinite =
    "fenwold: warning: the matrix is not positive definite \\(smallest eigenvalue -[0-9.e-]+, "
    "[0-9]+ negative\\); see --smooth and --correct\n";

TEST(OneEmptyCell, WarnsWithTheTableAndKeepsTheCoefficient) {
  TempDir dir;
  dir.WriteFile("in.dat", DigitsText(ZeroCellCases()));
  RunResult run = SpawnCommandLine(dir.Path(), {"in.dat"});
  EXPECT_TRUE(ExitedWith(run.end, 0));
  EXPECT_EQ(Visible(run.out), Visible(kZeroCellMatrix));
  EXPECT_TRUE(ErrorsMatch(run.err, EmptyCellWarning(1, 2, {0, 11, 4, 7}) +
                                       EmptyCellWarning(2, 3, {4, 0, 7, 11}) +
                                       kNotPositiveDefinite));
  RunResult quiet = SpawnCommandLine(dir.Path(), {"--quiet", "in.dat"});
  EXPECT_TRUE(ExitedWith(quiet.end, 0));
  EXPECT_EQ(Visible(quiet.out), Visible(kZeroCellMatrix));
  EXPECT_EQ(quiet.err, "");
  EXPECT_TRUE(FolderHolds(dir.Path(), {"in.dat"}));
}

// Seeded cases of rare and common items: more than ten pairs with one empty
// cell and none with an empty row or column.
std::vector<std::string> ManyEmptyCellCases(size_t items) {
  for (unsigned seed = 1;; ++seed) {
    std::mt19937 random(seed);
    std::vector<int> percent(items);
    for (auto& p : percent) p = std::vector<int>{8, 50, 92}[random() % 3];
    std::vector<std::string> cases(40);
    for (auto& line : cases) {
      for (size_t j = 0; j < items; ++j) {
        line += static_cast<int>(random() % 100) < percent[j] ? '1' : '0';
      }
    }
    int oneEmpty = 0;
    bool marginalZero = false;
    for (size_t a = 1; a <= items; ++a) {
      for (size_t b = a + 1; b <= items; ++b) {
        FourfoldTable t = Tabulate(cases, a, b);
        if (EmptyCells(t) == 1) ++oneEmpty;
        marginalZero = marginalZero || t.count00 + t.count01 == 0 || t.count10 + t.count11 == 0 ||
                       t.count00 + t.count10 == 0 || t.count01 + t.count11 == 0;
      }
    }
    if (oneEmpty > 10 && !marginalZero) return cases;
  }
}

TEST(OneEmptyCell, FirstTenWarningsThenTheirNumber) {
  const size_t items = 8;
  const std::vector<std::string> cases = ManyEmptyCellCases(items);
  std::string expected;
  int count = 0;
  std::vector<std::pair<size_t, size_t>> warned;
  for (size_t a = 1; a <= items; ++a) {
    for (size_t b = a + 1; b <= items; ++b) {
      FourfoldTable t = Tabulate(cases, a, b);
      if (EmptyCells(t) != 1) continue;
      if (++count <= 10) expected += EmptyCellWarning(a, b, t);
      warned.emplace_back(a, b);
    }
  }
  expected += "fenwold: warning: " + std::to_string(count) + " pairs with one empty cell in all\n";
  expected += kNotPositiveDefinite;
  TempDir dir;
  dir.WriteFile("in.dat", DigitsText(cases));
  RunResult run = SpawnCommandLine(dir.Path(), {"--format=csv", "in.dat"});
  EXPECT_TRUE(ExitedWith(run.end, 0));
  EXPECT_TRUE(ErrorsMatch(run.err, expected));
  const auto records = ReadCsvRecords(run.out);
  ASSERT_EQ(records.size(), items + 1) << Visible(run.out);
  for (const auto& [a, b] : warned) {
    FourfoldTable t = Tabulate(cases, a, b);
    const std::string value = t.count00 == 0 || t.count11 == 0 ? "-1.0000000" : "1.0000000";
    ASSERT_EQ(records[a].size(), items + 1);
    EXPECT_EQ(records[a][b], value) << "items " << a << " and " << b;
  }
}

// ---------------------------------------------------------------------------
// Standard output that cannot be written.

TEST(UnwritableStandardOutput, EndsWithStatus3AndAMessage) {
  ASSERT_TRUE(IsDevice("/dev/full", 1, 7));
  for (StandardOutput kind :
       {StandardOutput::Closed, StandardOutput::BrokenPipe, StandardOutput::FullDevice}) {
    SCOPED_TRACE(static_cast<int>(kind));
    TempDir dir;
    dir.WriteFile("in.dat", DigitsText(LayoutCases(4)));
    Invocation how;
    how.outputKind = kind;
    RunResult run = SpawnCommandLine(dir.Path(), {"in.dat"}, "", how, kQuickTimeout);
    EXPECT_TRUE(ExitedWith(run.end, 3));
    EXPECT_TRUE(ErrorsMatch(run.err, "fenwold: standard output: [^\n]+\n"));
    EXPECT_TRUE(FolderHolds(dir.Path(), {"in.dat"}));
  }
  EXPECT_TRUE(IsDevice("/dev/full", 1, 7));
}

// The reader goes away after the first bytes of a matrix far larger than a
// pipe holds.
TEST(UnwritableStandardOutput, ReaderGoingAwayInMidMatrix) {
  TempDir dir;
  dir.WriteFile("in.dat", DigitsText(LayoutCases(300)));
  RunningProgram program(dir.Path(), {"in.dat"});
  ASSERT_TRUE(program.ReadFirstBytes(kQuickTimeout));
  program.CloseOutput();
  RunResult run = program.Finish(kQuickTimeout);
  EXPECT_TRUE(ExitedWith(run.end, 3));
  EXPECT_TRUE(ErrorsMatch(run.err, "fenwold: standard output: [^\n]+\n"));
}

TEST(FullDeviceAsOutput, EndsWithStatus3AndStaysTheDevice) {
  ASSERT_TRUE(IsDevice("/dev/full", 1, 7));
  const std::vector<std::string> before = FolderEntries("/dev");
  TempDir dir;
  dir.WriteFile("in.dat", DigitsText(LayoutCases(4)));
  RunResult run = SpawnCommandLine(dir.Path(), {"-o", "/dev/full", "in.dat"}, "", Invocation(),
                                   kQuickTimeout);
  EXPECT_TRUE(ExitedWith(run.end, 3));
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(ErrorsMatch(run.err, "fenwold: /dev/full: No space left on device\n"));
  EXPECT_TRUE(IsDevice("/dev/full", 1, 7));
  EXPECT_EQ(FolderEntries("/dev"), before) << "something was made or removed in /dev";
}

// A file system of 8 KiB cannot hold the matrix of 60 items (20 KB).
TEST(FullFileSystem, EndsWithStatus3AndLeavesTheOldFile) {
  for (bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "replacing a file" : "a new file");
    TempDir dir;
    const std::vector<std::string> cases = LayoutCases(60);
    dir.WriteFile("in.dat", DigitsText(cases));
    TinyFileSystem small(dir.PathOf("small"), "size=8k,mode=0755");
    if (!small.Problem().empty()) GTEST_SKIP() << small.Problem();
    struct statvfs space;
    ASSERT_EQ(statvfs(dir.PathOf("small").c_str(), &space), 0);
    ASSERT_LT(static_cast<unsigned long long>(space.f_bavail) * space.f_frsize,
              ExpectedMatrixText(cases, 60).size());
    if (existing) dir.WriteFile("small/out.txt", kOldContents);
    RunResult run = SpawnCommandLine(dir.Path(), {"-f", "-o", "small/out.txt", "in.dat"}, "",
                                     Invocation(), kQuickTimeout);
    EXPECT_TRUE(ExitedWith(run.end, 3));
    EXPECT_TRUE(ErrorsMatch(run.err, "fenwold: small/out\\.txt: No space left on device\n"));
    if (existing) {
      EXPECT_EQ(dir.ReadFile("small/out.txt"), kOldContents);
      EXPECT_TRUE(FolderHolds(dir.PathOf("small"), {"out.txt"}));
    } else {
      EXPECT_TRUE(FolderHolds(dir.PathOf("small"), {}));
    }
  }
}

// ---------------------------------------------------------------------------
// SIGINT and SIGTERM while the data still arrive.

struct SignalCase {
  const char* label;
  int signalNumber;
  bool existing;  // out.txt exists, replaced with --force
};
void PrintTo(const SignalCase& value, std::ostream* out) { *out << value.label; }

class Interrupted : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Interrupted, DiesByTheSignalAndLeavesTheOutputAlone) {
  const auto& param = GetParam();
  TempDir dir;
  if (param.existing) dir.WriteFile("out.txt", kOldContents);
  const std::string data = DigitsText(LatentCases(7, 4000, 20, 0.0));
  RunningProgram program(dir.Path(), {"-f", "-o", "out.txt", "-"});
  program.Send(data.substr(0, data.size() / 2));
  program.Pause(Milliseconds(300));
  program.Send(data.substr(data.size() / 2, 1000));
  program.Pause(Milliseconds(100));
  program.Signal(param.signalNumber);
  RunResult run = program.Finish(kQuickTimeout, false);
  EXPECT_FALSE(run.end.timedOut);
  EXPECT_FALSE(run.end.exited) << Describe(run.end) << " " << Visible(run.err);
  EXPECT_EQ(run.end.signal, param.signalNumber);
  EXPECT_EQ(run.out, "");
  if (param.existing) {
    EXPECT_EQ(dir.ReadFile("out.txt"), kOldContents);
    EXPECT_TRUE(FolderHolds(dir.Path(), {"out.txt"}));
  } else {
    EXPECT_TRUE(FolderHolds(dir.Path(), {}));
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted,
                         ::testing::Values(SignalCase{"InterruptNewFile", SIGINT, false},
                                           SignalCase{"InterruptExistingFile", SIGINT, true},
                                           SignalCase{"TerminateNewFile", SIGTERM, false},
                                           SignalCase{"TerminateExistingFile", SIGTERM, true},
                                           SignalCase{"QuitExistingFile", SIGQUIT, true},
                                           SignalCase{"HangUpNewFile", SIGHUP, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// A signal the program was started with ignored (nohup, `trap "" INT` in a
// calling script) stays ignored: the run goes on and writes the matrix.
TEST(InheritedIgnore, KeepsTheSignalIgnored) {
  const std::string data = DigitsText(LatentCases(7, 4000, 20, 0.0));
  for (int signalNumber : {SIGHUP, SIGINT, SIGTERM}) {
    SCOPED_TRACE(::strsignal(signalNumber));
    TempDir dir;
    Invocation how;
    how.ignoredSignals = {signalNumber};
    RunningProgram program(dir.Path(), {"-q", "-o", "out.txt", "-"}, how);
    program.Send(data.substr(0, data.size() / 2));
    program.Pause(Milliseconds(100));
    program.Signal(signalNumber);
    program.Send(data.substr(data.size() / 2));
    RunResult run = program.Finish(kQuickTimeout);
    EXPECT_TRUE(ExitedWith(run.end, 0)) << Visible(run.err);
    EXPECT_EQ(MatrixLayoutProblem(dir.ReadFile("out.txt"), 20), "");
    EXPECT_TRUE(FolderHolds(dir.Path(), {"out.txt"}));
  }
}

// Past the file size limit (ulimit -f) the write fails with EFBIG rather
// than SIGXFSZ killing the run: status 3, a message, no file left.
TEST(FileSizeLimit, IsAWriteErrorAndLeavesNoFile) {
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "replacing" : "new");
    TempDir dir;
    dir.WriteFile("in.dat", DigitsText(LayoutCases(20)));
    if (existing) dir.WriteFile("out.txt", kOldContents);
    Invocation how;
    how.fileSizeLimit = 512;
    RunResult run = SpawnCommandLine(dir.Path(), {"-f", "-o", "out.txt", "in.dat"}, "", how,
                                     kQuickTimeout);
    EXPECT_TRUE(ExitedWith(run.end, 3));
    EXPECT_TRUE(ErrorsMatch(run.err, "fenwold: out\\.txt: File too large\n"));
    if (existing) {
      EXPECT_EQ(dir.ReadFile("out.txt"), kOldContents);
      EXPECT_TRUE(FolderHolds(dir.Path(), {"in.dat", "out.txt"}));
    } else {
      EXPECT_TRUE(FolderHolds(dir.Path(), {"in.dat"}));
    }
  }
}

// ---------------------------------------------------------------------------
// The progress line: on a terminal only, during a run of about a second
// (845,250 pairs on one thread), and never with -q.  The matrix of these
// 1300 items is not positive definite; the one warning line that says so
// is taken out of standard error before it is looked at.

const std::string& LongRunData() {
  static const std::string data = DigitsText(LatentCases(11, 6000, 1300, 0.0));
  return data;
}

struct ProgressRun {
  RunResult result;
  double seconds = 0;
};

ProgressRun RunLong(bool errorOnTerminal, bool quiet, unsigned short columns = 80) {
  TempDir dir;
  dir.WriteFile("in.dat", LongRunData());
  std::vector<std::string> args = {"-j", "1", "-o", "out.txt", "in.dat"};
  if (quiet) args.insert(args.begin(), "-q");
  Invocation how;
  how.errorOnTerminal = errorOnTerminal;
  how.terminalColumns = columns;
  auto start = Clock::now();
  ProgressRun run;
  run.result = SpawnCommandLine(dir.Path(), args, "", how);
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_TRUE(ExitedWith(run.result.end, 0)) << Visible(run.result.err.substr(0, 500));
  EXPECT_TRUE(FolderHolds(dir.Path(), {"in.dat", "out.txt"}));
  const std::regex warning(
      "fenwold: warning: the matrix is not positive definite \\([^\r\n]*negative\\); see "
      "--smooth( and --correct)?\r?\n");
  run.result.err = std::regex_replace(run.result.err, warning, "");
  return run;
}

// A signal half a second into the computation of the long run (its data
// are read in a small part of that).
TEST(InterruptedComputation, LeavesTheOldFile) {
  for (int signalNumber : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signalNumber);
    TempDir dir;
    dir.WriteFile("in.dat", LongRunData());
    dir.WriteFile("out.txt", kOldContents);
    RunningProgram program(dir.Path(), {"-q", "-j", "1", "-f", "-o", "out.txt", "in.dat"});
    program.Pause(Milliseconds(500));
    program.Signal(signalNumber);
    RunResult run = program.Finish(kQuickTimeout);
    if (run.end.exited && run.end.status == 0) GTEST_SKIP() << "the run ended before the signal";
    EXPECT_FALSE(run.end.exited) << Describe(run.end) << " " << Visible(run.err);
    EXPECT_EQ(run.end.signal, signalNumber);
    EXPECT_EQ(dir.ReadFile("out.txt"), kOldContents);
    EXPECT_TRUE(FolderHolds(dir.Path(), {"in.dat", "out.txt"}));
  }
}

TEST(ProgressLine, NeverOnAPipeNorWithQuiet) {
  ProgressRun onPipe = RunLong(false, false);
  EXPECT_EQ(Visible(onPipe.result.err), "");
  ProgressRun quiet = RunLong(true, true);
  EXPECT_EQ(Visible(quiet.result.err), "");
}

TEST(ProgressLine, OnATerminalIsRedrawnAndErased) {
  ProgressRun run = RunLong(true, false);
  const std::string& shown = run.result.err;
  size_t percent = shown.rfind('%');
  if (percent == std::string::npos && run.seconds < 1.0) {
    GTEST_SKIP() << "the run took only " << run.seconds << " s";
  }
  ASSERT_NE(percent, std::string::npos) << Visible(shown.substr(0, 500));
  EXPECT_EQ(shown.find('\n'), std::string::npos) << "the progress line is one line";
  EXPECT_EQ(shown.find("fenwold:"), std::string::npos) << Visible(shown.substr(0, 500));
  const std::regex erased("[\\s\\S]*(\r *\r|\r?\x1b\\[[02]?K\r?)");
  EXPECT_TRUE(std::regex_match(shown.substr(percent), erased))
      << "not erased at the end: " << Visible(shown.substr(percent, 200));
}

// Smoothing's progress line: the iterations ("smoothing 3"), on a terminal,
// during about 1.7 s of smoothing 700 items of 120 cases (far from
// positive definite), erased before the warning that says what smoothing
// did.
TEST(ProgressLine, ShowsTheSmoothingsIterations) {
  TempDir dir;
  dir.WriteFile("in.dat", DigitsText(LatentCases(5, 120, 700, 0.0)));
  Invocation how;
  how.errorOnTerminal = true;
  how.terminalColumns = 80;
  const auto start = Clock::now();
  const RunResult run = SpawnCommandLine(
      dir.Path(), {"--smooth", "-j", "1", "-o", "out.txt", "in.dat"}, "", how);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ASSERT_TRUE(ExitedWith(run.end, 0)) << Visible(run.err.substr(0, 500));
  const std::string& shown = run.err;
  const size_t drawn = shown.rfind("\rsmoothing ");
  if (drawn == std::string::npos && seconds < 1.5) {
    GTEST_SKIP() << "the run took only " << seconds << " s";
  }
  ASSERT_NE(drawn, std::string::npos) << Visible(shown.substr(0, 500));
  EXPECT_TRUE(std::regex_search(shown, std::regex("\rsmoothing [0-9]+\x1b\\[K")))
      << Visible(shown.substr(drawn, 100));
  const size_t warning = shown.find("fenwold: warning: smoothed: largest change ");
  ASSERT_NE(warning, std::string::npos) << Visible(shown.substr(drawn, 200));
  EXPECT_GT(warning, drawn);
  EXPECT_EQ(shown.substr(warning - 4, 4), "\r\x1b[K") << "not erased before the warning";
}

// On a terminal narrower than the line, each drawing is cut to one column
// less than the width, so it never wraps (a wrapped line would stay behind
// at every redraw).
TEST(ProgressLine, IsCutToTheTerminalWidth) {
  constexpr size_t kColumns = 16;
  ProgressRun run = RunLong(true, false, kColumns);
  const std::string& shown = run.result.err;
  if (shown.find('%') == std::string::npos && run.seconds < 1.0) {
    GTEST_SKIP() << "the run took only " << run.seconds << " s";
  }
  ASSERT_NE(shown.find('\r'), std::string::npos) << Visible(shown.substr(0, 500));
  const std::regex erase("\x1b\\[[0-9]*K");
  size_t drawn = 0;
  for (size_t start = 0; start < shown.size();) {
    size_t end = shown.find('\r', start + 1);
    if (end == std::string::npos) end = shown.size();
    const std::string text = std::regex_replace(shown.substr(start, end - start), erase, "");
    const std::string visible = text.substr(text.empty() || text[0] != '\r' ? 0 : 1);
    EXPECT_LT(visible.size(), kColumns) << Visible(visible);
    drawn += visible.empty() ? 0 : 1;
    start = end;
  }
  EXPECT_GT(drawn, 0u);
}

}  // namespace
}  // namespace fenwold_e2e
