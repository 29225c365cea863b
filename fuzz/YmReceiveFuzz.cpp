// YmReceiveFiles fed arbitrary bytes on the line, in a scratch directory
// (on /dev/shm where there is one).
// The first input byte chooses which of a few files exist beforehand (so
// the '$' names are taken too); the rest is the "sender's" replies to the
// receiver's prompts (fuzz/FuzzMachine.h). After the batch:
// - the scratch directory's parent holds nothing but the scratch directory
//   (no file created outside it), and the scratch directory holds plain
//   files only;
// - the files there are exactly those that existed before, unchanged, and
//   those the batch reports as received, each of the size reported;
// - the result is true only if the batch was not cut short: no file's
//   reception ended before its EOT. A file whose data ends short of its
//   announced size fails after its EOT, and the batch goes on.
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <span>
#include <string>

#include "fuzz/FuzzMachine.h"
#include "transfer/Channel.h"
#include "transfer/Ymodem.h"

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
// A file's reception ended before its EOT (the report names the block
// operation's result that ended it), which ends the batch.
bool& SawCutShort() {
  static bool cut = false;
  return cut;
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
  if (r.Exchange != XferOk) SawCutShort() = true;
}

// The entries of a directory, with their stat, "." and ".." left out.
std::map<std::string, struct stat> Entries(const std::string& dir) {
  std::map<std::string, struct stat> out;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) Fail("cannot list a directory");
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (lstat((dir + "/" + name).c_str(), &st) != 0) Fail("cannot stat an entry");
    out[name] = st;
  }
  closedir(d);
  return out;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // In memory where the host has a tmpfs: the files are real all the same.
  struct stat shm {};
  const bool inMemory = stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && access("/dev/shm", W_OK) == 0;
  std::string pattern = std::string(inMemory ? "/dev/shm" : "/tmp") + "/zuvuve-fuzz-ymodem-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) Fail("no scratch directory");
  ParentDir() = pattern;
  const std::string work = ParentDir() + "/work";
  if (mkdir(work.c_str(), 0700) != 0 || chdir(work.c_str()) != 0) Fail("no scratch directory");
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
      std::ofstream(work + "/" + ExistingNames[i], std::ios::binary) << ExistingContent;
      before[ExistingNames[i]] = true;
    }
  }
  Received().clear();
  SawCutShort() = false;

  bool ok = false;
  {
    fuzzsupport::FuzzMachine machine(std::span<const uint8_t>(data + 1, size - 1));
    YmSetReportHook(fuzzsupport::Port, RecordReport);
    ok = YmReceiveFiles(fuzzsupport::Port);
    if (fuzzsupport::Verbose()) std::fprintf(stderr, "batch result %d\n", ok);
    YmSetReportHook(fuzzsupport::Port, nullptr);
    // A batch is any number of files, each bounded by its input; the user
    // gives up on the last wait.
    machine.Finish(fuzzsupport::UserGivesUpMs + fuzzsupport::AfterGivingUpMs);
  }

  const auto outside = Entries(ParentDir());
  if (outside.size() != 1 || outside.count("work") != 1) Fail("an entry was made outside the scratch directory");
  const auto after = Entries(work);
  for (const auto& [name, st] : after) {
    if (!S_ISREG(st.st_mode)) Fail("not a plain file in the scratch directory");
    if (before.count(name)) {
      if (ReadAll(work + "/" + name) != ExistingContent) Fail("an existing file was changed");
      continue;
    }
    const auto got = Received().find(name);
    if (got == Received().end()) Fail("a file is left that was not received complete");
    if (got->second.Moved != st.st_size) Fail("a received file has another size than reported", st.st_size);
  }
  for (const auto& [name, r] : Received()) {
    if (before.count(name) || after.count(name) == 0) Fail("a reported file is missing");
  }
  if (ok && SawCutShort()) Fail("true after a file whose reception ended before its EOT");
  for (const auto& [name, st] : after) unlink((work + "/" + name).c_str());
  return 0;
}
