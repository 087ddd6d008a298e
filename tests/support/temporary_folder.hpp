// SPDX-License-Identifier: MIT
// A fresh folder for a test, removed with everything in it at the end.
#ifndef FENWOLD_TESTS_SUPPORT_TEMPORARY_FOLDER_HPP
#define FENWOLD_TESTS_SUPPORT_TEMPORARY_FOLDER_HPP

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

namespace fenwold_test {

class TemporaryFolder {
 public:
  // The folder's name begins with `prefix` under the system's folder for
  // temporary files.
  explicit TemporaryFolder(const std::string& prefix = "fenwold-unit") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      Fail("mkdtemp");
    }
    path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::string& Path() const { return path_; }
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
  // True for anything under the name, a dangling symbolic link included.
  bool Exists(const std::string& name) const {
    struct stat status {};
    return ::lstat(PathOf(name).c_str(), &status) == 0;
  }
  void MakeFolder(const std::string& name) const {
    if (::mkdir(PathOf(name).c_str(), 0777) != 0) {
      Fail("mkdir " + PathOf(name));
    }
  }

 private:
  [[noreturn]] static void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
  }

  std::string path_;
};

}  // namespace fenwold_test

#endif
