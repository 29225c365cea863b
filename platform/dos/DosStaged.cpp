// Staged writes: a new file beside its target, renamed over it when whole.
//
// rename(2) replaces the target in one step, so a reader of the name sees
// either the old content or the whole new one, never a part; until then the
// target, and whatever links to it, stay exactly as they were. The staged
// file is hidden (its name starts with '.'), so directory searches for
// uploads never take it up.
// A staged write to a name that was free (CommitStagedNew) takes the name
// only while it is still free: renameat2 with RENAME_NOREPLACE, or, on a
// filesystem that refuses that flag, a hard link (which never replaces)
// and the staged name unlinked (one without hard links too gets the name
// looked at just before a plain rename). An entry that appeared at the name
// while the file was written is kept.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "platform/dos/DosFileCalls.h"
#include "platform/dos/DosFiles.h"

namespace {

using namespace pc;
using namespace pc::filecalls;

constexpr int MaxLinkHops = 40;                 // as the kernel allows
constexpr size_t StagedBaseMost = 200;          // room for the mark within a name
constexpr char StagedMark[] = ".zuvuve-XXXXXX";  // mkostemp fills the Xs
constexpr mode_t PermissionBits = 07777;

std::string DirOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The entry a name stands for: symlinks followed to the end of their chain,
// relative ones from the folder of the link. False, with the code set, for
// a link that cannot be read or a chain that does not end.
bool FollowLinks(std::string path, std::string& end) {
  for (int hop = 0; hop <= MaxLinkHops; ++hop) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      end = path;
      return true;
    }
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) {
      FailErrno(DosPathNotFound);
      return false;
    }
    const std::string to(target, static_cast<size_t>(n));
    path = to[0] == '/' ? to : DirOf(path) + "/" + to;
  }
  Fail(DosPathNotFound);
  return false;
}

// The permission bits the new content gets: the target's own, or those of
// a new file.
bool PermissionsFor(const std::string& target, mode_t& mode) {
  struct stat st {};
  if (stat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      Fail(OpenErrorCode(errno, target));
      return false;
    }
    const mode_t mask = umask(0);
    umask(mask);
    mode = NewFilePermissions & ~mask;
    return true;
  }
  if (S_ISDIR(st.st_mode) || IsReadOnly(st)) {
    Fail(DosAccessDenied);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    Fail(DosFileNotFound);
    return false;
  }
  mode = st.st_mode & PermissionBits;
  return true;
}

void Unstage(FileRec& f) {
  f.StagedPath.clear();
  f.StagedTarget.clear();
}

void Stage(FileRec& f, uint16_t recSize) {
  CloseIfOpen(f);
  Unstage(f);
  if (!ValidRecSize(recSize)) return;
  std::string target;
  mode_t mode = 0;
  if (!FollowLinks(HostPath(f.Name), target) || !PermissionsFor(target, mode)) return;
  std::string staged = DirOf(target) + "/." + BaseOf(target).substr(0, StagedBaseMost) + StagedMark;
  const int fd = mkostemp(staged.data(), O_CLOEXEC);
  if (fd < 0) {
    Fail(OpenErrorCode(errno, staged));
    return;
  }
  if (fchmod(fd, mode) != 0) {
    FailErrno(DosAccessDenied);
    close(fd);
    unlink(staged.c_str());
    return;
  }
  Opened(f, fd, FileModeReadWrite, recSize);
  f.StagedPath = staged;
  f.StagedTarget = target;
}

// Puts the staged file in place; false, with the code set, when it is not.
bool Replace(const FileRec& f) {
  if (rename(f.StagedPath.c_str(), f.StagedTarget.c_str()) == 0) return true;
  FailErrno(DiskWriteError);
  return false;
}

bool TakeFreeName(const FileRec& f) {
  const char* from = f.StagedPath.c_str();
  const char* to = f.StagedTarget.c_str();
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS) {
    if (link(from, to) == 0) {
      unlink(from);
      return true;
    }
    // A filesystem without hard links either: the name looked at once
    // more, then a plain rename, as close as it lets us come.
    struct stat st {};
    const bool noLinks = errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP;
    if (noLinks && lstat(to, &st) != 0 && errno == ENOENT && rename(from, to) == 0) return true;
  }
  if (errno == EEXIST) {
    Fail(DosFileExists);
  } else {
    FailErrno(DiskWriteError);
  }
  return false;
}

void Commit(FileRec& f, bool (*putInPlace)(const FileRec&)) {
  if (f.StagedPath.empty()) {
    Fail(DosInvalidFunction);
    return;
  }
  bool written = true;
  if (f.State == FileState::Open) {
    written = close(f.Handle) == 0 || errno == EINTR;
    if (!written) FailErrno(DiskWriteError);
    f.Handle = -1;
    f.State = FileState::Closed;
  }
  if (written) written = putInPlace(f);
  if (!written) unlink(f.StagedPath.c_str());
  Unstage(f);
}

}  // namespace

namespace pc::filecalls {

bool EraseStaged(FileRec& f) {
  if (f.StagedPath.empty()) return false;
  if (unlink(f.StagedPath.c_str()) != 0) Fail(OpenErrorCode(errno, f.StagedPath));
  Unstage(f);
  return true;
}

}  // namespace pc::filecalls

void RewriteStaged(FileRec& f, uint16_t recSize) {
  if (Begin()) Stage(f, recSize);
  Check();
}

void CommitStaged(FileRec& f) {
  if (Begin()) Commit(f, Replace);
  Check();
}

void CommitStagedNew(FileRec& f) {
  if (Begin()) Commit(f, TakeFreeName);
  Check();
}
