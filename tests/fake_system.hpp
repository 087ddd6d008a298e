// A replacement for the operating system layer, for in-process tests of the
// console, the files, the heap and the whole dialogue.
//
// Standard input is a queue of chunks: each read returns at most one chunk
// (a terminal in line mode delivers one line per read), and an empty chunk
// reads as 0 bytes once (the end of input, or Ctrl-D at a terminal).
// Standard output and standard error are captured.  Files named in `files`
// exist only here; every other path goes to the real system, so a test can
// use real temporary files and still make their writes or closes fail.
#ifndef FENWOLD_TESTS_FAKE_SYSTEM_HPP
#define FENWOLD_TESTS_FAKE_SYSTEM_HPP

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "matrix/case_table.hpp"
#include "matrix/build_matrix.hpp"
#include "platform/console.hpp"
#include "platform/heap.hpp"
#include "platform/system.hpp"

namespace fenwold_test {

constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

// The byte the fake heap fills every new block with, so that a byte the
// program never wrote can be told from one it wrote.
constexpr unsigned char kFreshHeapByte = 0xA5;

class FakeSystem : public fenwold::System {
 public:
  struct File {
    std::string content;
    std::size_t bytesPerRead = kUnlimited;
    std::size_t failAfter = kUnlimited;  // bytes served before reads fail
    int readError = EIO;
    bool closeFails = false;
  };

  // Standard input.
  std::deque<std::string> input;
  bool inputFailsAtEnd = false;  // once the chunks are used up, reads fail
  int inputError = EIO;
  bool terminal = false;
  termios originalSettings = TypicalTerminalSettings();
  std::vector<termios> settingsSet;  // every SetTerminalSettings call, in order

  // Standard output and standard error.
  std::string output;
  std::string errorOutput;
  std::size_t outputLimit = kUnlimited;  // bytes accepted before writes fail
  int outputError = ENOSPC;
  std::size_t bytesPerWrite = kUnlimited;

  // Files.
  std::map<std::string, File> files;
  std::function<int(const std::string& path, int flags)> openError;  // errno or 0
  std::size_t fileWriteLimit = kUnlimited;  // bytes accepted by real files before writes fail
  int fileWriteError = ENOSPC;
  bool realClosesFail = false;  // the real close is done, then reported failed
  int opens = 0;
  int closes = 0;

  // Heap.
  std::function<bool(std::size_t size)> refuseAllocation;
  std::vector<std::size_t> allocations;
  std::size_t largestFreeBlock = std::size_t{1} << 30;
  std::size_t probesBeforeShortage = kUnlimited;
  std::size_t largestFreeBlockWhenShort = 0;
  std::vector<std::size_t> probes;

  static termios TypicalTerminalSettings() {
    termios settings{};
    settings.c_iflag = ICRNL | IXON;
    settings.c_oflag = OPOST | ONLCR;
    settings.c_cflag = CS8 | CREAD;
    settings.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | IEXTEN;
    settings.c_cc[VMIN] = 4;
    settings.c_cc[VTIME] = 3;
    settings.c_cc[VINTR] = 3;
    return settings;
  }

  ssize_t Read(int descriptor, void* buffer, std::size_t size) override {
    if (descriptor == STDIN_FILENO) {
      return ReadInput(buffer, size);
    }
    const auto open = openFiles_.find(descriptor);
    if (open == openFiles_.end()) {
      return System::Read(descriptor, buffer, size);
    }
    OpenFile& file = open->second;
    const File& source = files.at(file.path);
    if (file.position >= source.failAfter) {
      errno = source.readError;
      return -1;
    }
    std::size_t count = std::min({size, source.bytesPerRead, source.content.size() - file.position,
                                  source.failAfter - file.position});
    std::memcpy(buffer, source.content.data() + file.position, count);
    file.position += count;
    return static_cast<ssize_t>(count);
  }

  ssize_t Write(int descriptor, const void* buffer, std::size_t size) override {
    if (descriptor == STDOUT_FILENO) {
      if (output.size() >= outputLimit) {
        errno = outputError;
        return -1;
      }
      const std::size_t count = std::min({size, bytesPerWrite, outputLimit - output.size()});
      output.append(static_cast<const char*>(buffer), count);
      return static_cast<ssize_t>(count);
    }
    if (descriptor == STDERR_FILENO) {
      errorOutput.append(static_cast<const char*>(buffer), size);
      return static_cast<ssize_t>(size);
    }
    if (fileBytesWritten_ >= fileWriteLimit) {
      errno = fileWriteError;
      return -1;
    }
    const std::size_t count = std::min(size, fileWriteLimit - fileBytesWritten_);
    const ssize_t written = System::Write(descriptor, buffer, count);
    if (written > 0) {
      fileBytesWritten_ += static_cast<std::size_t>(written);
    }
    return written;
  }

  int Open(const char* path, int flags, mode_t mode) override {
    if (openError) {
      if (const int error = openError(path, flags); error != 0) {
        errno = error;
        return -1;
      }
    }
    if (files.count(path) != 0) {
      const int descriptor = nextDescriptor_++;
      openFiles_[descriptor] = OpenFile{path, 0};
      ++opens;
      return descriptor;
    }
    const int descriptor = System::Open(path, flags, mode);
    if (descriptor >= 0) {
      ++opens;
    }
    return descriptor;
  }

  int Close(int descriptor) override {
    ++closes;
    const auto open = openFiles_.find(descriptor);
    if (open != openFiles_.end()) {
      const bool fails = files.at(open->second.path).closeFails;
      openFiles_.erase(open);
      if (fails) {
        errno = EIO;
        return -1;
      }
      return 0;
    }
    const int result = System::Close(descriptor);
    if (realClosesFail) {
      errno = EIO;
      return -1;
    }
    return result;
  }

  int FileStatus(int descriptor, struct stat* status) override {
    if (openFiles_.count(descriptor) != 0) {
      *status = {};
      status->st_mode = S_IFREG | 0644;
      return 0;
    }
    return System::FileStatus(descriptor, status);
  }

  bool IsTerminal(int descriptor) override { return descriptor == STDIN_FILENO && terminal; }

  int GetTerminalSettings(int descriptor, termios* settings) override {
    if (descriptor != STDIN_FILENO || !terminal) {
      errno = ENOTTY;
      return -1;
    }
    *settings = originalSettings;
    return 0;
  }

  int SetTerminalSettings(int descriptor, const termios* settings) override {
    if (descriptor != STDIN_FILENO || !terminal) {
      errno = ENOTTY;
      return -1;
    }
    settingsSet.push_back(*settings);
    return 0;
  }

  int WaitForInput(int descriptor, int /*timeoutMilliseconds*/) override {
    return descriptor == STDIN_FILENO && !input.empty() ? 1 : 0;
  }

  void* Allocate(std::size_t size) override {
    allocations.push_back(size);
    if (refuseAllocation && refuseAllocation(size)) {
      errno = ENOMEM;
      return nullptr;
    }
    void* block = System::Allocate(size);
    if (block != nullptr) {
      std::memset(block, kFreshHeapByte, size);
    }
    return block;
  }

  bool FreeBlockExceeds(std::size_t bytes) override {
    probes.push_back(bytes);
    const std::size_t largest = probes.size() <= probesBeforeShortage ? largestFreeBlock
                                                                      : largestFreeBlockWhenShort;
    return largest > bytes;
  }

 private:
  struct OpenFile {
    std::string path;
    std::size_t position = 0;
  };

  ssize_t ReadInput(void* buffer, std::size_t size) {
    if (input.empty()) {
      if (inputFailsAtEnd) {
        errno = inputError;
        return -1;
      }
      return 0;
    }
    std::string& chunk = input.front();
    const std::size_t count = std::min(size, chunk.size());
    std::memcpy(buffer, chunk.data(), count);
    chunk.erase(0, count);
    if (chunk.empty()) {
      input.pop_front();
    }
    return static_cast<ssize_t>(count);
  }

  std::map<int, OpenFile> openFiles_;
  int nextDescriptor_ = 1000;
  std::size_t fileBytesWritten_ = 0;
};

// Puts a fresh FakeSystem in place for each test (standard input a pipe
// unless the test says otherwise and calls StartConsole again) and the real
// system back afterwards.
class FakeSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fenwold::ReplaceSystem(&fake);
    StartConsole();
  }
  void TearDown() override {
    fenwold::ReplaceSystem(nullptr);
    fenwold::InitializeConsole();
  }
  // Call after changing fake.terminal or fake.originalSettings.
  static void StartConsole() { fenwold::InitializeConsole(); }

  FakeSystem fake;
};

// A fresh folder, removed with its contents at the end.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fenwold-unit-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  std::string PathOf(const std::string& name) const { return path_ + "/" + name; }

  void WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream file(PathOf(name), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
      throw std::runtime_error("cannot write " + PathOf(name));
    }
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream file(PathOf(name), std::ios::binary);
    if (!file) {
      throw std::runtime_error("cannot read " + PathOf(name));
    }
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  bool Exists(const std::string& name) const {
    struct stat status {};
    return ::lstat(PathOf(name).c_str(), &status) == 0;
  }

 private:
  std::string path_;
};

// Releases the case records, so that the next ReadRawData allocates them.
inline void ReleaseCaseTable() {
  if (fenwold::CaseTable != nullptr) {
    fenwold::ReleaseBlock(fenwold::CaseTable);
    fenwold::CaseTable = nullptr;
  }
}

// Releases every matrix row, so that the next BuildMatrix allocates them.
inline void ReleaseMatrixRows() {
  for (auto& row : fenwold::CorrelationMatrix) {
    if (row != nullptr) {
      fenwold::ReleaseBlock(row);
      row = nullptr;
    }
  }
}

// A FakeSystemTest whose matrix rows are allocated afresh in every test.
class MatrixRowsTest : public FakeSystemTest {
 protected:
  void SetUp() override {
    FakeSystemTest::SetUp();
    ReleaseMatrixRows();
  }
  void TearDown() override {
    ReleaseMatrixRows();
    FakeSystemTest::TearDown();
  }
};

// Puts cases straight into the CaseTable: one string per case, one
// character per item ('0' to '9' the value, '-' a byte no item was read
// into).  nvar becomes the number of items of the last case.
inline void SetCases(const std::vector<std::string>& cases) {
  if (!fenwold::AllocateCaseTable()) {
    throw std::runtime_error("no memory for the case records");
  }
  for (std::size_t k = 0; k < cases.size(); ++k) {
    fenwold::CaseRecord& record = fenwold::CaseTable[k];
    std::memset(record.item, fenwold::kMissingValue, sizeof record.item);
    for (std::size_t i = 0; i < cases[k].size(); ++i) {
      const char item = cases[k][i];
      record.item[i] = item == '-' ? fenwold::kMissingValue : static_cast<std::uint8_t>(item - '0');
    }
  }
  fenwold::ncase = static_cast<std::uint16_t>(cases.size());
  fenwold::nvar = static_cast<std::uint16_t>(cases.empty() ? 0 : cases.back().size());
}

// Cases of two items (first and second digit) making the fourfold table
// (count00, count01, count10, count11).
inline std::vector<std::string> CasesOfTable(int count00, int count01, int count10, int count11) {
  std::vector<std::string> cases;
  cases.insert(cases.end(), static_cast<std::size_t>(count00), "00");
  cases.insert(cases.end(), static_cast<std::size_t>(count01), "01");
  cases.insert(cases.end(), static_cast<std::size_t>(count10), "10");
  cases.insert(cases.end(), static_cast<std::size_t>(count11), "11");
  return cases;
}

inline std::string Bytes(const fenwold::SixByteReal& value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < 6; ++i) {
    if (i > 0) {
      text += ' ';
    }
    text += kDigits[value.bytes[i] >> 4];
    text += kDigits[value.bytes[i] & 15];
  }
  return text;
}

}  // namespace fenwold_test

#endif
