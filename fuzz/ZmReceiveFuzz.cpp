// ZmReceiveFiles fed arbitrary bytes on the line, in a scratch directory
// (on /dev/shm where there is one).
// The first input byte chooses which of a few files exist beforehand (so
// the '$' names are taken too); the rest is the "sender's" replies to the
// receiver's prompts (fuzz/FuzzMachine.h). After the batch:
// - the scratch directory's parent holds nothing but the scratch directory
//   (no file created outside it), and the scratch directory holds plain
//   files only;
// - the files there are exactly those that existed before, unchanged, and
//   those the batch reports as received, each of the size reported;
// - no staged file is left behind (they are hidden files of the scratch
//   directory, so the plain-files check covers them with the rest).
// The sender's ZFIN may end a batch in the middle of a file, so a true
// result says nothing about the files; each is checked on its own.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <span>
#include <string>

#include "fuzz/FuzzMachine.h"
#include "transfer/Channel.h"
#include "transfer/Zmodem.h"

namespace {

using fuzzsupport::Fail;

constexpr const char* ExistingNames[] = {"A.TXT", "$.TXT", "README.TXT", "one.bin", "$$$"};
constexpr const char* ExistingContent = "kept";

std::string& ParentDir() {
  static std::string dir;
  return dir;
}

std::map<std::string, YmFileReport>& Received() {
  static std::map<std::string, YmFileReport> files;
  return files;
}
void RecordReport(uint16_t, const YmFileReport& r) {
  if (fuzzsupport::Verbose()) {
    std::fprintf(stderr, "file %s size %lld result %d cause %d\n", r.Name.c_str(), static_cast<long long>(r.Moved),
                 static_cast<int>(r.Result), static_cast<int>(r.Cause));
  }
  if (r.Result == YmFileResult::Received) {
    Received()[r.Name] = r;
  } else if (r.Result == YmFileResult::Failed) {
    Received().erase(r.Name);
  }
}

// A directory listed after every input: opened once, read again from its
// start each time (an opendir takes a fresh 32 KB buffer from the allocator).
struct Listing {
  DIR* Dir = nullptr;
};

Listing Open(const std::string& dir) {
  Listing l{opendir(dir.c_str())};
  if (l.Dir == nullptr) Fail("cannot list a directory");
  return l;
}

// The entries of a directory, with their stat, "." and ".." left out.
std::map<std::string, struct stat> Entries(const Listing& l) {
  std::map<std::string, struct stat> out;
  rewinddir(l.Dir);
  while (const dirent* e = readdir(l.Dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (fstatat(dirfd(l.Dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) Fail("cannot stat an entry");
    out[name] = st;
  }
  return out;
}

Listing& ParentListing() {
  static Listing l;
  return l;
}

Listing& WorkListing() {
  static Listing l;
  return l;
}

void WriteAll(const std::string& path, const std::string& content) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()) || close(fd) != 0) {
    Fail("cannot write an existing file");
  }
}

// What a file holds, up to a little more than limit bytes.
std::string ReadSome(const std::string& path, size_t limit) {
  std::string out(limit + 1, '\0');
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) Fail("cannot read an existing file");
  const ssize_t n = read(fd, out.data(), out.size());
  close(fd);
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // In memory where the host has a tmpfs: the files are real all the same.
  struct stat shm {};
  const bool inMemory = stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && access("/dev/shm", W_OK) == 0;
  std::string pattern = std::string(inMemory ? "/dev/shm" : "/tmp") + "/zuvuve-fuzz-zmodem-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) Fail("no scratch directory");
  ParentDir() = pattern;
  const std::string work = ParentDir() + "/work";
  if (mkdir(work.c_str(), 0700) != 0 || chdir(work.c_str()) != 0) Fail("no scratch directory");
  ParentListing() = Open(ParentDir());
  WorkListing() = Open(work);
  std::atexit([] {
    std::string cmd = "rm -rf '" + ParentDir() + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", ParentDir().c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Every input leaves the scratch directory empty behind it.
  const std::string work = ParentDir() + "/work";
  std::map<std::string, bool> before;
  for (size_t i = 0; i < std::size(ExistingNames); ++i) {
    if ((data[0] >> i) & 1) {
      WriteAll(work + "/" + ExistingNames[i], ExistingContent);
      before[ExistingNames[i]] = true;
    }
  }
  Received().clear();

  bool ok = false;
  {
    fuzzsupport::FuzzMachine machine(std::span<const uint8_t>(data + 1, size - 1));
    ZmSetReportHook(fuzzsupport::Port, RecordReport);
    ok = ZmReceiveFiles(fuzzsupport::Port);
    if (fuzzsupport::Verbose()) std::fprintf(stderr, "batch result %d\n", ok);
    ZmSetReportHook(fuzzsupport::Port, nullptr);
    // A batch is any number of files, each bounded by its input; the user
    // gives up on the last wait.
    machine.Finish(fuzzsupport::UserGivesUpMs + fuzzsupport::AfterGivingUpMs);
  }

  const auto outside = Entries(ParentListing());
  if (outside.size() != 1 || outside.count("work") != 1) Fail("an entry was made outside the scratch directory");
  const auto after = Entries(WorkListing());
  for (const auto& [name, st] : after) {
    if (!S_ISREG(st.st_mode)) Fail("not a plain file in the scratch directory");
    if (before.count(name)) {
      if (ReadSome(work + "/" + name, std::strlen(ExistingContent)) != ExistingContent) {
        Fail("an existing file was changed");
      }
      continue;
    }
    const auto got = Received().find(name);
    if (got == Received().end()) Fail("a file is left that was not received complete");
    if (got->second.Moved != st.st_size) Fail("a received file has another size than reported", st.st_size);
  }
  for (const auto& [name, r] : Received()) {
    if (before.count(name) || after.count(name) == 0) Fail("a reported file is missing");
  }
  for (const auto& [name, st] : after) unlink((work + "/" + name).c_str());
  // Given back by the input that took them: libFuzzer runs an input that
  // leaves more blocks allocated than it freed a second time, looking for a
  // leak.
  Received().clear();
  return 0;
}
