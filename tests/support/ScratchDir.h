#pragma once
// A powered-on machine, fresh file services, and an empty scratch directory
// that is the current directory for the length of one test.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dos/DosFiles.h"
#include "tests/support/MachineFixture.h"

namespace testsupport {

// An empty scratch directory that is the current directory from Enter to
// Leave, and the host-side file helpers of the tests that use one.
class ScratchDir {
 public:
  // Makes the directory (named after prefix) and goes into it.
  void Enter(const char* prefix = "zuvuve-files") {
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    home_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  // Back to where it was, the directory removed with all it holds.
  void Leave() {
    if (dir_.empty()) return;
    std::filesystem::current_path(home_);
    // Whatever a test made read-only must be writable again to be removed.
    chmod(dir_.c_str(), 0755);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
      if (entry.is_directory() && !entry.is_symlink()) chmod(entry.path().c_str(), 0755);
    }
    std::filesystem::remove_all(dir_);
    dir_.clear();
  }
  const std::filesystem::path& Path() const { return dir_; }

  static void WriteHostFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  static std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path dir_;
  std::filesystem::path home_;
};

class ScratchDirTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    pc::FilesReset();
    scratch_.Enter();
  }

  void TearDown() override {
    scratch_.Leave();
    pc::FilesReset();
  }

  static void WriteHostFile(const std::string& path, const std::string& bytes) {
    ScratchDir::WriteHostFile(path, bytes);
  }
  static std::string ReadHostFile(const std::string& path) { return ScratchDir::ReadHostFile(path); }
  static bool RunningAsRoot() { return geteuid() == 0; }

  const std::filesystem::path& Dir() const { return scratch_.Path(); }

 private:
  ScratchDir scratch_;
};

}  // namespace testsupport
