/*
 * Prepares a scratch directory for a fuzzed file receiver, runs one batch in it and compares the
 * files on disk with the receiver's reports. MakeBatchScratch must come first, since it sets the
 * path and the two directory listings the checks share. Each input then goes through
 * PlaceExistingFiles, RunBatch, CheckBatchFiles and EmptyScratch, while RecordBatchReport fills
 * the report map during the run. A mismatch ends in Fail, which aborts the process.
 */
#include "fuzz/BatchScratch.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzMachine.h"

namespace fuzzsupport {

namespace {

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

struct Listing {
  DIR* Dir = nullptr;
};

Listing Open(const std::string& dir) {
  Listing l{opendir(dir.c_str())};
  if (l.Dir == nullptr) Fail("cannot list a directory");
  return l;
}

// The entries of a directory, with their stat, "." and ".." left out.
Entries List(const Listing& l) {
  Entries out;
  // The last listing left the stream at its end, so without this a second one would find nothing.
  rewinddir(l.Dir);
  while (const dirent* e = readdir(l.Dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // A symbolic link is described as itself, not as its target, so the plain-file check in
    // CheckBatchFiles catches it.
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
  // The extra byte shows growth: for "kept" the limit is 4 and up to 5 bytes are read, so "keptX"
  // compares unequal.
  std::string out(limit + 1, '\0');
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) Fail("cannot read an existing file");
  const ssize_t n = read(fd, out.data(), out.size());
  close(fd);
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

std::string WorkDir() { return ParentDir() + "/work"; }

}  // namespace

void MakeBatchScratch(const char* tag) {
  struct stat shm {};
  const bool inMemory = stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && access("/dev/shm", W_OK) == 0;
  std::string pattern = std::string(inMemory ? "/dev/shm" : "/tmp") + "/zuvuve-fuzz-" + tag + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) Fail("no scratch directory");
  ParentDir() = pattern;
  const std::string work = WorkDir();
  // Working one level down makes stray files visible: one created as "../X" lands in the parent,
  // where only work may stand.
  if (mkdir(work.c_str(), 0700) != 0 || chdir(work.c_str()) != 0) Fail("no scratch directory");
  ParentListing() = Open(ParentDir());
  WorkListing() = Open(work);
  // ParentDir's string was constructed before this registration, so it is destroyed only after the
  // handler has used it.
  std::atexit([] {
    std::string cmd = "rm -rf '" + ParentDir() + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", ParentDir().c_str());
  });
}

std::map<std::string, bool> PlaceExistingFiles(uint8_t choice) {
  const std::string work = WorkDir();
  std::map<std::string, bool> before;
  for (size_t i = 0; i < std::size(ExistingNames); ++i) {
    // Bit i selects name i: choice 5 (binary 101) places A.TXT and README.TXT. Bits 5 to 7 select
    // nothing.
    if ((choice >> i) & 1) {
      WriteAll(work + "/" + ExistingNames[i], ExistingContent);
      before[ExistingNames[i]] = true;
    }
  }
  Received().clear();
  return before;
}

void RecordBatchReport(uint16_t, const YmFileReport& r) {
  if (Verbose()) {
    std::fprintf(stderr, "file %s size %lld result %d cause %d\n", r.Name.c_str(), static_cast<long long>(r.Moved),
                 static_cast<int>(r.Result), static_cast<int>(r.Cause));
  }
  // A failure after a success under the same name removes the entry; other results leave the map
  // as it was.
  if (r.Result == YmFileResult::Received) {
    Received()[r.Name] = r;
  } else if (r.Result == YmFileResult::Failed) {
    Received().erase(r.Name);
  }
}

bool RunBatch(std::span<const uint8_t> replies, const BatchReceiver& receiver, YmReportHook hook) {
  FuzzMachine machine(replies);
  receiver.SetReportHook(Port, hook);
  const bool ok = receiver.ReceiveFiles(Port);
  if (Verbose()) std::fprintf(stderr, "batch result %d\n", ok);
  receiver.SetReportHook(Port, nullptr);
  // Fails the input if the line stayed dry longer than this sum, or if heap blocks or descriptors
  // are left over.
  machine.Finish(UserGivesUpMs + AfterGivingUpMs);
  return ok;
}

Entries CheckBatchFiles(const std::map<std::string, bool>& before) {
  const std::string work = WorkDir();
  const Entries outside = List(ParentListing());
  if (outside.size() != 1 || outside.count("work") != 1) Fail("an entry was made outside the scratch directory");
  Entries after = List(WorkListing());
  for (const auto& [name, st] : after) {
    if (!S_ISREG(st.st_mode)) Fail("not a plain file in the scratch directory");
    if (before.count(name)) {
      if (ReadSome(work + "/" + name, std::strlen(ExistingContent)) != ExistingContent) {
        Fail("an existing file was changed");
      }
      continue;
    }
    const auto got = Received().find(name);
    // A partial file from a failed transfer is caught here, as its name is not in the report map.
    if (got == Received().end()) Fail("a file is left that was not received complete");
    if (got->second.Moved != st.st_size) Fail("a received file has another size than reported", st.st_size);
  }
  // Now the other way round: a reported name must be on disk and must not be one placed
  // beforehand.
  for (const auto& [name, r] : Received()) {
    if (before.count(name) || after.count(name) == 0) Fail("a reported file is missing");
  }
  return after;
}

// The entries include the files placed beforehand, so the next choice starts without them.
void EmptyScratch(const Entries& after) {
  const std::string work = WorkDir();
  for (const auto& [name, st] : after) unlink((work + "/" + name).c_str());
  Received().clear();
}

}  // namespace fuzzsupport
