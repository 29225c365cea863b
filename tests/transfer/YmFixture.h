#pragma once
// The machine for the Ymodem batch tests: the Xmodem test machine (COM1 on
// a scripted peer, virtual clock) with an empty scratch directory as the
// current directory, and recorders for the file-name and report hooks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos/DosFiles.h"
#include "platform/dos/Heap.h"
#include "tests/support/ScratchDir.h"
#include "tests/transfer/XmFixture.h"
#include "transfer/Ymodem.h"

namespace ymtest {

using testsupport::Bytes;
using xmtest::Port;

inline std::vector<std::string>& HookedNames() {
  static std::vector<std::string> names;
  return names;
}
inline void RecordName(uint16_t, std::string name) { HookedNames().push_back(std::move(name)); }

inline std::vector<YmFileReport>& Reports() {
  static std::vector<YmFileReport> reports;
  return reports;
}
inline void RecordReport(uint16_t, const YmFileReport& r) { Reports().push_back(r); }

class YmTest : public xmtest::XmTest {
 protected:
  void SetUp() override {
    XmTest::SetUp();
    pc::FilesReset();
    scratch_.Enter("zuvuve-ymodem");
    HookedNames().clear();
    Reports().clear();
    XferSetFileNameHook(Port, RecordName);
    YmSetReportHook(Port, RecordReport);
    heapBefore_ = pc::HeapBytesInUse();
  }
  void TearDown() override {
    EXPECT_EQ(pc::HeapBytesInUse(), heapBefore_) << "the transfer buffer was not released";
    YmSetReportHook(Port, nullptr);
    XmTest::TearDown();
    scratch_.Leave();
    pc::FilesReset();
  }

  // Every file written here is dated FileTime, so that a header a sender
  // builds for it is known to the byte.
  static constexpr int64_t FileTime = 1'700'000'000;  // octal 14524770400
  static void WriteHostFile(const std::string& path, const std::string& bytes) {
    testsupport::ScratchDir::WriteHostFile(path, bytes);
    const timespec times[2] = {{FileTime, 0}, {FileTime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }
  static std::string ReadHostFile(const std::string& path) {
    return testsupport::ScratchDir::ReadHostFile(path);
  }
  // The names in the scratch directory, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(scratch_.Path())) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Leaves only `free` bytes of heap as the largest block.
  void SqueezeHeap(uint32_t free) {
    const uint32_t take = MaxAvail() - free;
    squeeze_ = GetMem(take);
    squeezeSize_ = take;
    heapBefore_ = pc::HeapBytesInUse();
  }
  void ReleaseSqueeze() {
    if (squeeze_ == nullptr) return;
    FreeMem(squeeze_, squeezeSize_);
    squeeze_ = nullptr;
    heapBefore_ = pc::HeapBytesInUse();
  }

 private:
  testsupport::ScratchDir scratch_;
  uint32_t heapBefore_ = 0;
  void* squeeze_ = nullptr;
  uint32_t squeezeSize_ = 0;
};

}  // namespace ymtest
