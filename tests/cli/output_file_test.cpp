// SPDX-License-Identifier: MIT
// PrepareOutput and WriteOutput on real temporary folders: where the matrix
// goes, what is refused before any data are read, and the write by a
// temporary file and a rename that never leaves the target partial.  Failed
// writes, mode changes, flushes and renames come from a replacement System;
// after each the old file must be whole and no temporary file left.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "cli/output_file.hpp"
#include "platform/system.hpp"

namespace fenwold_test {
namespace {

using fenwold::OutputTarget;
using Names = std::vector<std::string>;

const std::string kOld = "the old file\n";
const std::string kNew = " 1.0000000 \r\n 0.5000000  1.0000000 \r\n";

// A fresh folder, removed with everything in it at the end.
class Folder {
 public:
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fenwold-output-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    }
    path_ = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  void Write(const std::string& name, const std::string& bytes, mode_t mode = 0644) const {
    {
      std::ofstream file(*this / name, std::ios::binary | std::ios::trunc);
      file << bytes;
      EXPECT_TRUE(file.good()) << name;
    }
    EXPECT_EQ(::chmod((*this / name).c_str(), mode), 0);
  }
  std::string Read(const std::string& name) const {
    std::ifstream file(*this / name, std::ios::binary);
    EXPECT_TRUE(file.good()) << "cannot read " << name;
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  mode_t Mode(const std::string& name) const {
    struct stat status {};
    EXPECT_EQ(::stat((*this / name).c_str(), &status), 0) << name;
    return status.st_mode & 07777;
  }
  std::string LinkTarget(const std::string& name) const {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(*this / name, error);
    return error ? "(not a link)" : target.string();
  }
  void Link(const std::string& target, const std::string& name) const {
    EXPECT_EQ(::symlink(target.c_str(), (*this / name).c_str()), 0) << name;
  }
  void MakeFolder(const std::string& name) const {
    EXPECT_EQ(::mkdir((*this / name).c_str(), 0777), 0) << name;
  }
  // Every name in the folder (a temporary file included), sorted.
  Names Entries(const std::string& sub = "") const {
    Names names;
    for (const auto& entry :
         std::filesystem::directory_iterator(sub.empty() ? path_ : *this / sub)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

class UmaskSet {
 public:
  explicit UmaskSet(mode_t mask) : previous_(::umask(mask)) {}
  ~UmaskSet() { ::umask(previous_); }
  UmaskSet(const UmaskSet&) = delete;
  UmaskSet& operator=(const UmaskSet&) = delete;

 private:
  mode_t previous_;
};

bool Prepare(const std::string& name, bool force, OutputTarget& target, std::string& error,
             const struct stat* data = nullptr) {
  return fenwold::PrepareOutput(name, force, data, target, error);
}

// Prepares and writes `text`; the error of either step in `error`.
bool PrepareAndWrite(const std::string& name, bool force, std::string& error,
                     const std::string& text = kNew) {
  OutputTarget target;
  return Prepare(name, force, target, error) && fenwold::WriteOutput(target, text, error);
}

TEST(OutputFileTest, ANewFileHasTheModeTheUmaskLeavesAndNoTemporaryStays) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}, mode_t{027}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    const UmaskSet umaskSet(mask);
    Folder folder;
    OutputTarget target;
    std::string error;
    ASSERT_TRUE(Prepare(folder / "out.txt", false, target, error)) << error;
    EXPECT_EQ(target.kind, OutputTarget::Kind::Create);
    ASSERT_TRUE(fenwold::WriteOutput(target, kNew, error)) << error;
    EXPECT_EQ(folder.Read("out.txt"), kNew);
    EXPECT_EQ(folder.Mode("out.txt"), 0666 & ~mask);
    EXPECT_EQ(folder.Entries(), Names{"out.txt"});
  }
}

TEST(OutputFileTest, AReplacedFileKeepsItsPermissionBits) {
  const UmaskSet umaskSet(022);
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0604}, mode_t{0755}}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    Folder folder;
    folder.Write("out.txt", kOld, mode);
    OutputTarget target;
    std::string error;
    ASSERT_TRUE(Prepare(folder / "out.txt", true, target, error)) << error;
    EXPECT_EQ(target.kind, OutputTarget::Kind::Replace);
    ASSERT_TRUE(fenwold::WriteOutput(target, kNew, error)) << error;
    EXPECT_EQ(folder.Read("out.txt"), kNew);
    EXPECT_EQ(folder.Mode("out.txt"), mode);
    EXPECT_EQ(folder.Entries(), Names{"out.txt"});
  }
}

TEST(OutputFileTest, AnExistingFileWithoutForceIsRefusedAndUntouched) {
  Folder folder;
  folder.Write("out.txt", kOld);
  folder.Link("out.txt", "link.txt");
  for (const char* name : {"out.txt", "link.txt"}) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_FALSE(PrepareAndWrite(folder / name, false, error));
    EXPECT_EQ(error, folder / name + ": file exists (use --force to replace it)");
    EXPECT_EQ(folder.Read("out.txt"), kOld);
  }
  EXPECT_EQ(folder.Entries(), (Names{"link.txt", "out.txt"}));
}

TEST(OutputFileTest, SymbolicLinksAreFollowedAndStay) {
  Folder folder;
  folder.MakeFolder("sub");
  folder.Write("target.txt", kOld, 0600);
  folder.Link("target.txt", "link.txt");
  folder.Link("link.txt", "chain.txt");
  folder.Link("absent.txt", "dangling.txt");
  folder.Link("inside.txt", "sub/relative.txt");  // relative to the link's folder
  folder.Link("../sub/far.txt", "sub/up.txt");
  std::string error;

  ASSERT_TRUE(PrepareAndWrite(folder / "link.txt", true, error)) << error;
  EXPECT_EQ(folder.Read("target.txt"), kNew);
  EXPECT_EQ(folder.Mode("target.txt"), 0600u);
  EXPECT_EQ(folder.LinkTarget("link.txt"), "target.txt");

  ASSERT_TRUE(PrepareAndWrite(folder / "chain.txt", true, error, kOld)) << error;
  EXPECT_EQ(folder.Read("target.txt"), kOld);
  EXPECT_EQ(folder.LinkTarget("chain.txt"), "link.txt");
  EXPECT_EQ(folder.LinkTarget("link.txt"), "target.txt");

  // A dangling link needs no --force: its target is created.
  ASSERT_TRUE(PrepareAndWrite(folder / "dangling.txt", false, error)) << error;
  EXPECT_EQ(folder.Read("absent.txt"), kNew);
  EXPECT_EQ(folder.LinkTarget("dangling.txt"), "absent.txt");

  ASSERT_TRUE(PrepareAndWrite(folder / "sub/relative.txt", false, error)) << error;
  ASSERT_TRUE(PrepareAndWrite(folder / "sub/up.txt", false, error)) << error;
  EXPECT_EQ(folder.Read("sub/inside.txt"), kNew);
  EXPECT_EQ(folder.Read("sub/far.txt"), kNew);
  EXPECT_EQ(folder.Entries(),
            (Names{"absent.txt", "chain.txt", "dangling.txt", "link.txt", "sub", "target.txt"}));
  EXPECT_EQ(folder.Entries("sub"), (Names{"far.txt", "inside.txt", "relative.txt", "up.txt"}));
}

TEST(OutputFileTest, FoldersAndMissingFoldersAreRefused) {
  Folder folder;
  folder.MakeFolder("sub");
  folder.Link("sub", "to-sub");
  folder.Write("file.txt", kOld);
  folder.Link("none/out.txt", "into-nothing");
  struct Case {
    std::string name;
    int error;
  };
  const Case cases[] = {
      {folder / "sub", EISDIR},
      {folder / "to-sub", EISDIR},
      {folder / "none/out.txt", ENOENT},
      {folder / "into-nothing", ENOENT},
      {folder / "file.txt/out.txt", ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool force : {false, true}) {
      OutputTarget target;
      std::string error;
      EXPECT_FALSE(Prepare(c.name, force, target, error));
      EXPECT_EQ(error, c.name + ": " + std::strerror(c.error));
    }
  }
  EXPECT_EQ(folder.Read("file.txt"), kOld);
  EXPECT_EQ(folder.Entries(), (Names{"file.txt", "into-nothing", "sub", "to-sub"}));
  EXPECT_TRUE(folder.Entries("sub").empty());
}

// Standard output as the data file, for the check of "-".
class StandardOutputIs final : public fenwold::System {
 public:
  explicit StandardOutputIs(std::string path) : path_(std::move(path)) {}
  int FileStatus(int descriptor, struct stat* status) override {
    if (descriptor == STDOUT_FILENO) {
      return ::stat(path_.c_str(), status);
    }
    return System::FileStatus(descriptor, status);
  }

 private:
  std::string path_;
};

TEST(OutputFileTest, TheDataFileItselfIsRefusedEvenWithForce) {
  Folder folder;
  folder.Write("data.dat", kOld);
  folder.Write("other.dat", kOld);
  folder.Link("data.dat", "link.dat");
  ASSERT_EQ(::link((folder / "data.dat").c_str(), (folder / "hard.dat").c_str()), 0);
  struct stat data {};
  ASSERT_EQ(::stat((folder / "data.dat").c_str(), &data), 0);
  for (const char* name : {"data.dat", "link.dat", "hard.dat"}) {
    SCOPED_TRACE(name);
    OutputTarget target;
    std::string error;
    EXPECT_FALSE(Prepare(folder / name, true, target, error, &data));
    EXPECT_EQ(error, folder / name + ": output is the same file as the data");
  }
  OutputTarget target;
  std::string error;
  EXPECT_TRUE(Prepare(folder / "other.dat", true, target, error, &data)) << error;

  StandardOutputIs system(folder / "data.dat");
  fenwold::System* const previous = fenwold::ReplaceSystem(&system);
  const bool prepared = Prepare("-", true, target, error, &data);
  fenwold::ReplaceSystem(previous);
  EXPECT_FALSE(prepared);
  EXPECT_EQ(error, "standard output: output is the same file as the data");
  EXPECT_EQ(folder.Read("data.dat"), kOld);
}

TEST(OutputFileTest, AFifoIsWrittenDirectlyWithoutForce) {
  Folder folder;
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
  const int reader = ::open((folder / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  OutputTarget target;
  std::string error;
  ASSERT_TRUE(Prepare(folder / "pipe", false, target, error)) << error;
  EXPECT_EQ(target.kind, OutputTarget::Kind::Direct);
  ASSERT_TRUE(fenwold::WriteOutput(target, kNew, error)) << error;
  std::string received(kNew.size() + 1, '\0');
  const ssize_t count = ::read(reader, received.data(), received.size());
  ::close(reader);
  EXPECT_EQ(received.substr(0, count > 0 ? static_cast<std::size_t>(count) : 0), kNew);
  struct stat status {};
  ASSERT_EQ(::lstat((folder / "pipe").c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_EQ(folder.Entries(), Names{"pipe"});
}

// A FIFO at the check that is a regular file by the write (the name
// replaced in between): the matrix goes to the FIFO held since the check,
// and the regular file is never written in place, with --force or without.
TEST(OutputFileTest, AFifoReplacedByARegularFileAfterTheCheckStaysTheTarget) {
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "--force" : "no --force");
    Folder folder;
    ASSERT_EQ(::mkfifo((folder / "out").c_str(), 0600), 0);
    const int reader = ::open((folder / "out").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    OutputTarget target;
    std::string error;
    ASSERT_TRUE(Prepare(folder / "out", force, target, error)) << error;
    folder.Write("new", kOld);
    ASSERT_EQ(::rename((folder / "new").c_str(), (folder / "out").c_str()), 0);
    EXPECT_TRUE(fenwold::WriteOutput(target, kNew, error)) << error;
    std::string received(kNew.size() + 1, '\0');
    const ssize_t count = ::read(reader, received.data(), received.size());
    ::close(reader);
    EXPECT_EQ(received.substr(0, count > 0 ? static_cast<std::size_t>(count) : 0), kNew);
    EXPECT_EQ(folder.Read("out"), kOld);
    EXPECT_EQ(folder.Entries(), Names{"out"});
  }
}

// With --force, what stands under the name at the commit is replaced only
// when it is a regular file: a FIFO (or any other non-regular file) that
// took the place of the old file, or appeared where there was none, stays.
TEST(OutputFileTest, NothingIsRenamedOverAFifoThatAppearedDuringTheRun) {
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "replacing" : "new");
    Folder folder;
    if (existed) {
      folder.Write("out", kOld);
    }
    OutputTarget target;
    std::string error;
    ASSERT_TRUE(Prepare(folder / "out", true, target, error)) << error;
    static_cast<void>(::unlink((folder / "out").c_str()));
    ASSERT_EQ(::mkfifo((folder / "out").c_str(), 0600), 0);
    EXPECT_FALSE(fenwold::WriteOutput(target, kNew, error));
    EXPECT_EQ(error, folder / "out" + ": no longer a regular file (not replaced)");
    struct stat status {};
    ASSERT_EQ(::lstat((folder / "out").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_EQ(folder.Entries(), Names{"out"});
  }
}

// Names that stand for a descriptor are that descriptor: a pipe is written
// directly, an unlinked file's /proc/self/fd path writes the file behind
// it (no new file named "... (deleted)"), a closed descriptor is refused
// at the check, and so is a standard descriptor that was closed at start.
TEST(OutputFileTest, DescriptorNamesAreTheirDescriptor) {
  Folder folder;
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  for (const std::string prefix : {"/proc/self/fd/", "/dev/fd/"}) {
    SCOPED_TRACE(prefix);
    OutputTarget target;
    std::string error;
    ASSERT_TRUE(Prepare(prefix + std::to_string(ends[1]), false, target, error)) << error;
    EXPECT_EQ(target.kind, OutputTarget::Kind::Direct);
    ASSERT_TRUE(fenwold::WriteOutput(target, kNew, error)) << error;
    std::string received(kNew.size(), '\0');
    EXPECT_EQ(::read(ends[0], received.data(), received.size()), static_cast<ssize_t>(kNew.size()));
    EXPECT_EQ(received, kNew);
    EXPECT_NE(::fcntl(ends[1], F_GETFD), -1) << "the given descriptor stays open";
  }
  ::close(ends[0]);
  ::close(ends[1]);

  const int gone = ::open((folder / "gone.txt").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(gone, 0);
  ASSERT_EQ(::unlink((folder / "gone.txt").c_str()), 0);
  OutputTarget target;
  std::string error;
  ASSERT_TRUE(Prepare("/proc/self/fd/" + std::to_string(gone), false, target, error)) << error;
  ASSERT_TRUE(fenwold::WriteOutput(target, kNew, error)) << error;
  EXPECT_EQ(::lseek(gone, 0, SEEK_CUR), static_cast<off_t>(kNew.size()));
  ::close(gone);
  EXPECT_TRUE(folder.Entries().empty());

  // A descriptor that is closed now (the pipe's), and standard output and
  // error as closed at the start.
  struct Case {
    std::string name;
    unsigned closedAtStart;
  };
  const Case refused[] = {
      {"/proc/self/fd/" + std::to_string(ends[1]), 0},
      {"/dev/stdout", fenwold::kStandardOutputClosed},
      {"/dev/stderr", fenwold::kStandardErrorClosed},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    OutputTarget refusedTarget;
    EXPECT_FALSE(
        fenwold::PrepareOutput(c.name, false, nullptr, refusedTarget, error, c.closedAtStart));
    EXPECT_EQ(error, c.name + ": " + std::strerror(EBADF));
  }
}

// Makes one step of the write to the temporary file fail.
class FailingStep final : public fenwold::System {
 public:
  enum class Step { Write, ChangeMode, SyncFile, Rename };
  explicit FailingStep(Step step) : step_(step) {}

  ssize_t Write(int descriptor, const void* buffer, std::size_t size) override {
    if (step_ == Step::Write && descriptor > STDERR_FILENO) {
      // Part of the text goes out first.
      if (!wrote_ && size > 4) {
        wrote_ = true;
        return System::Write(descriptor, buffer, 4);
      }
      errno = ENOSPC;
      return -1;
    }
    return System::Write(descriptor, buffer, size);
  }
  int ChangeMode(int descriptor, mode_t mode) override {
    if (step_ == Step::ChangeMode) {
      errno = EPERM;
      return -1;
    }
    return System::ChangeMode(descriptor, mode);
  }
  int SyncFile(int descriptor) override {
    if (step_ == Step::SyncFile) {
      errno = EIO;
      return -1;
    }
    return System::SyncFile(descriptor);
  }
  // The commit: the rename, and the link that is a new file's commit (and
  // comes before the rename of an old one's).
  int LinkDescriptor(int descriptor, const char* to) override {
    if (step_ == Step::Rename) {
      errno = EXDEV;
      return -1;
    }
    return System::LinkDescriptor(descriptor, to);
  }
  int Rename(const char* from, const char* to, bool replace) override {
    if (step_ == Step::Rename) {
      errno = EXDEV;
      return -1;
    }
    return System::Rename(from, to, replace);
  }

 private:
  Step step_;
  bool wrote_ = false;
};

TEST(OutputFileTest, AFailedStepLeavesTheOldFileWholeAndNoTemporary) {
  using Step = FailingStep::Step;
  struct Case {
    Step step;
    int error;
    bool replace;  // an old file is there (else the file is new)
  };
  const Case cases[] = {
      {Step::Write, ENOSPC, false}, {Step::Write, ENOSPC, true}, {Step::ChangeMode, EPERM, true},
      {Step::SyncFile, EIO, false}, {Step::SyncFile, EIO, true}, {Step::Rename, EXDEV, false},
      {Step::Rename, EXDEV, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(std::strerror(c.error)) + (c.replace ? ", replacing" : ", new"));
    Folder folder;
    if (c.replace) {
      folder.Write("out.txt", kOld, 0640);
    }
    const Names before = folder.Entries();
    OutputTarget target;
    std::string error;
    ASSERT_TRUE(Prepare(folder / "out.txt", true, target, error)) << error;
    FailingStep system(c.step);
    fenwold::System* const previous = fenwold::ReplaceSystem(&system);
    const bool written = fenwold::WriteOutput(target, kNew, error);
    fenwold::ReplaceSystem(previous);
    EXPECT_FALSE(written);
    EXPECT_EQ(error, folder / "out.txt" + ": " + std::strerror(c.error));
    EXPECT_EQ(folder.Entries(), before);
    if (c.replace) {
      EXPECT_EQ(folder.Read("out.txt"), kOld);
      EXPECT_EQ(folder.Mode("out.txt"), 0640u);
    }
  }
}

TEST(OutputFileTest, AFileThatAppearsDuringTheRunIsReplacedOnlyWithForce) {
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "--force" : "no --force");
    Folder folder;
    OutputTarget target;
    std::string error;
    ASSERT_TRUE(Prepare(folder / "out.txt", force, target, error)) << error;
    EXPECT_EQ(target.kind, OutputTarget::Kind::Create);
    folder.Write("out.txt", kOld);  // appears while the matrix is computed
    const bool written = fenwold::WriteOutput(target, kNew, error);
    EXPECT_EQ(written, force) << error;
    EXPECT_EQ(folder.Read("out.txt"), force ? kNew : kOld);
    if (!force) {
      EXPECT_EQ(error, folder / "out.txt" + ": file exists (use --force to replace it)");
    }
    EXPECT_EQ(folder.Entries(), Names{"out.txt"});
  }
}

// Sends the process a signal from inside one step of the write: the flush
// of the temporary file (before the commit) or the commit's link or rename
// (inside it).  `named` refuses O_TMPFILE, for the named temporary file.
class SignalAtStep final : public fenwold::System {
 public:
  enum class Step { Flush, Commit };
  SignalAtStep(Step step, int signalNumber, bool named)
      : step_(step), signal_(signalNumber), named_(named) {}

  int Open(const char* path, int flags, mode_t mode) override {
    if (named_ && (flags & O_TMPFILE) == O_TMPFILE) {
      errno = EOPNOTSUPP;
      return -1;
    }
    return System::Open(path, flags, mode);
  }
  int SyncFile(int descriptor) override {
    Send(Step::Flush);
    return System::SyncFile(descriptor);
  }
  int LinkDescriptor(int descriptor, const char* to) override {
    Send(Step::Commit);
    return System::LinkDescriptor(descriptor, to);
  }
  int Rename(const char* from, const char* to, bool replace) override {
    Send(Step::Commit);
    return System::Rename(from, to, replace);
  }

 private:
  void Send(Step at) {
    if (at == step_ && !sent_) {
      sent_ = true;
      static_cast<void>(::kill(::getpid(), signal_));
    }
  }
  Step step_;
  int signal_;
  bool named_;
  bool sent_ = false;
};

// The commit window, made exact by the hooks above: a signal before the
// commit ends the process by that signal with the old file whole and no
// temporary file (not even after SIGKILL, with the unnamed file); one that
// lands inside the commit is dropped, the run succeeds and the file is the
// new one.  Each case runs in a child (a death test) with the program's
// handlers installed.
TEST(OutputFileDeathTest, ASignalEndsTheRunOnlyWhenItCameBeforeTheCommit) {
  using Step = SignalAtStep::Step;
  struct Case {
    Step step;
    int signalNumber;
    bool named;
    bool existing;
  };
  const Case cases[] = {
      {Step::Flush, SIGTERM, false, true},  {Step::Flush, SIGINT, true, true},
      {Step::Flush, SIGQUIT, true, false},  {Step::Flush, SIGHUP, false, false},
      {Step::Flush, SIGUSR1, true, true},   {Step::Flush, SIGKILL, false, true},
      {Step::Commit, SIGTERM, false, true}, {Step::Commit, SIGTERM, false, false},
      {Step::Commit, SIGINT, true, true},   {Step::Commit, SIGQUIT, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.step == Step::Flush ? "before the commit, " : "in the commit, ") +
                 ::strsignal(c.signalNumber) + (c.named ? ", named" : ", unnamed") +
                 (c.existing ? ", replacing" : ", new"));
    Folder folder;
    if (c.existing) {
      folder.Write("out.txt", kOld);
    }
    const auto run = [&] {
      fenwold::InstallOutputSignalHandlers();
      OutputTarget target;
      std::string error;
      if (!Prepare(folder / "out.txt", c.existing, target, error)) {
        std::_Exit(2);
      }
      SignalAtStep system(c.step, c.signalNumber, c.named);
      fenwold::ReplaceSystem(&system);
      const bool written = fenwold::WriteOutput(target, kNew, error);
      fenwold::ReplaceSystem(nullptr);
      std::_Exit(written ? 0 : 1);
    };
    if (c.step == Step::Flush) {
      EXPECT_EXIT(run(), ::testing::KilledBySignal(c.signalNumber), "");
      EXPECT_EQ(folder.Entries(), c.existing ? Names{"out.txt"} : Names{});
      if (c.existing) {
        EXPECT_EQ(folder.Read("out.txt"), kOld);
      }
    } else {
      EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
      EXPECT_EQ(folder.Entries(), Names{"out.txt"});
      EXPECT_EQ(folder.Read("out.txt"), kNew);
    }
  }
}

// Writes that take no byte (write returns 0), and the user running the
// program and the owner of the files as a test sets them.
class OddSystem final : public fenwold::System {
 public:
  bool writesTakeNothing = false;
  uid_t user = 0;
  uid_t owner = 0;  // of every file PathStatus and FileStatus describe
  ssize_t Write(int descriptor, const void* buffer, std::size_t size) override {
    if (writesTakeNothing && descriptor > STDERR_FILENO) {
      return 0;
    }
    return System::Write(descriptor, buffer, size);
  }
  uid_t EffectiveUser() override { return user; }
  int PathStatus(const char* path, struct stat* status, bool followLinks) override {
    const int result = System::PathStatus(path, status, followLinks);
    status->st_uid = owner;
    return result;
  }
  int FileStatus(int descriptor, struct stat* status) override {
    const int result = System::FileStatus(descriptor, status);
    status->st_uid = owner;
    return result;
  }
};

// A write that takes no byte says so (not "Success"), and the old file
// stays whole.
TEST(OutputFileTest, AWriteThatTakesNoByteSaysSo) {
  Folder folder;
  folder.Write("out.txt", kOld);
  OutputTarget target;
  std::string error;
  ASSERT_TRUE(Prepare(folder / "out.txt", true, target, error)) << error;
  OddSystem system;
  system.writesTakeNothing = true;
  fenwold::System* const previous = fenwold::ReplaceSystem(&system);
  const bool written = fenwold::WriteOutput(target, kNew, error);
  fenwold::ReplaceSystem(previous);
  EXPECT_FALSE(written);
  EXPECT_EQ(error,
            folder / "out.txt" + ": a write took no byte (the device is full or at its end)");
  EXPECT_EQ(folder.Read("out.txt"), kOld);
  EXPECT_EQ(folder.Entries(), Names{"out.txt"});
}

// In a sticky folder a file of another user (in a folder of another user)
// cannot be replaced by rename: refused at the check, before any data are
// read; its owner, the folder's owner and root may.
TEST(OutputFileTest, AnotherUsersFileInAStickyFolderIsRefusedAtTheCheck) {
  Folder folder;
  folder.MakeFolder("shared");
  ASSERT_EQ(::chmod((folder / "shared").c_str(), 01777), 0);
  folder.Write("shared/out.txt", kOld);
  struct Case {
    uid_t user;
    bool refused;
  };
  for (const Case& c : {Case{1000, true}, Case{2000, false}, Case{0, false}}) {
    SCOPED_TRACE(c.user);
    OddSystem system;
    system.user = c.user;
    system.owner = 2000;  // the file's and the folder's
    fenwold::System* const previous = fenwold::ReplaceSystem(&system);
    OutputTarget target;
    std::string error;
    const bool prepared = Prepare(folder / "shared/out.txt", true, target, error);
    fenwold::ReplaceSystem(previous);
    EXPECT_EQ(prepared, !c.refused) << error;
    if (c.refused) {
      EXPECT_EQ(error, folder / "shared/out.txt" + ": " + std::strerror(EPERM) +
                           " (the folder is sticky and the file is another user's: it cannot be "
                           "replaced)");
    }
  }
  EXPECT_EQ(folder.Read("shared/out.txt"), kOld);
}

// Ends the process by SIGKILL right after a link of the commit: the unnamed
// file linked straight to the target (a new file), or under a temporary
// name before the rename onto an old one.
class KillAfterLink final : public fenwold::System {
 public:
  int LinkDescriptor(int descriptor, const char* to) override {
    const int linked = System::LinkDescriptor(descriptor, to);
    if (linked == 0) {
      static_cast<void>(::kill(::getpid(), SIGKILL));
    }
    return linked;
  }
};

// Nothing a killed run leaves stays: a new file is linked straight to its
// name (no temporary name is ever made), and the temporary file a run
// killed between its link and the rename leaves (complete, next to the old
// file) is removed by the next run that writes in the folder, which leaves
// alone a temporary file a living run holds, an empty one, and other names.
TEST(OutputFileDeathTest, AKillInTheCommitLeavesNoTemporaryFileBehindForLong) {
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "replacing" : "new, with --force");
    Folder folder;
    if (existing) {
      folder.Write("out.txt", kOld);
    }
    EXPECT_EXIT(
        {
          OutputTarget target;
          std::string error;
          if (!Prepare(folder / "out.txt", true, target, error)) {
            std::_Exit(2);
          }
          KillAfterLink system;
          fenwold::ReplaceSystem(&system);
          static_cast<void>(fenwold::WriteOutput(target, kNew, error));
          std::_Exit(1);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    Names left = folder.Entries();
    if (!existing) {
      EXPECT_EQ(left, Names{"out.txt"});
      EXPECT_EQ(folder.Read("out.txt"), kNew);
      continue;
    }
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].compare(0, 9, ".fenwold-"), 0) << left[0];
    EXPECT_EQ(folder.Read(left[0]), kNew);
    EXPECT_EQ(folder.Read("out.txt"), kOld);

    folder.Write(".fenwold-held01", kNew);
    folder.Write(".fenwold-empty1", "");
    folder.Write(".fenwold-toolong", kNew);
    const int held = ::open((folder / ".fenwold-held01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::string error;
    EXPECT_TRUE(PrepareAndWrite(folder / "out.txt", true, error)) << error;
    EXPECT_EQ(folder.Entries(),
              (Names{".fenwold-empty1", ".fenwold-held01", ".fenwold-toolong", "out.txt"}));
    EXPECT_EQ(folder.Read("out.txt"), kNew);
    ::close(held);
  }
}

}  // namespace
}  // namespace fenwold_test
