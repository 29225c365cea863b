#pragma once
// What the tests against real peers share: finding tools, quoting for the
// shell, test contents, and files on disk.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace peerfiles {

using Bytes = std::vector<unsigned char>;

inline bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// s as one word for sh -c.
inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Bytes of every value, different for every seed.
inline Bytes Content(size_t size, unsigned seed) {
  Bytes b(size);
  unsigned x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    b[i] = static_cast<unsigned char>(x >> 16);
  }
  return b;
}

inline void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool Exists(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}

// A batch against lrzsz's sb and rb: a scratch folder holding from/ and to/,
// skipped where lrzsz or socat is missing, kept when the test failed.
template <typename Case>
class BatchFolderTest : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    for (const char* tool : {"sb", "rb", "socat"}) {
      if (!Have(tool)) GTEST_SKIP() << tool << " is not installed (lrzsz, socat)";
    }
    char dirTemplate[] = "/tmp/zuvuve-e2e-ym-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    dir_ = dirTemplate;
    ASSERT_EQ(mkdir((dir_ + "/from").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir_ + "/to").c_str(), 0755), 0);
  }
  void TearDown() override {
    if (!dir_.empty() && !this->HasFailure()) std::system(("rm -rf " + Quote(dir_)).c_str());
  }
  std::string dir_;
};

}  // namespace peerfiles
