#include "platform/backends/PtyLine.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>

#include "platform/backends/LineMode.h"

namespace pc {

namespace {

constexpr const char* PtsPrefix = "/dev/pts/";
constexpr int DrainStepMs = 5;
// Written bytes reach the slave's queue through the kernel's buffer work a
// moment later: an empty queue counts only when it is seen twice in a row.
constexpr int EmptyLooksNeeded = 2;

// readlink adds no terminating zero, so the length comes from its result. An error gives an empty
// string, which matches neither the /dev/pts/ prefix nor a slave's path.
std::string LinkTarget(const std::string& path) {
  char buf[4096];
  const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  if (n < 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// What an earlier run that could not clean up (killed outright) leaves
// behind: a symlink into /dev/pts whose pty is gone, or one of ours whose pty
// number has been given to a newer pty since. A pty's node is made when the
// pty is (its ctime), and a line makes its link after its pty: a link older
// than the pty it names was made for an earlier one. Another program's link
// to its live pty is newer than that pty, and a link not owned by us with a
// live target is never taken; anything that is not a symlink into /dev/pts
// is not ours to replace.
bool IsStaleLink(const std::string& path) {
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  const std::string target = LinkTarget(path);
  if (target.rfind(PtsPrefix, 0) != 0) return false;
  struct stat pts{};
  if (stat(target.c_str(), &pts) != 0) return errno == ENOENT;
  return st.st_uid == geteuid() && S_ISCHR(pts.st_mode) && Before(st.st_mtim, pts.st_ctim);
}

// The links of the lines that are open, in plain storage that a signal
// handler may read (RemoveLinksNow).
struct LiveLink {
  volatile sig_atomic_t Used = 0;
  char Link[PATH_MAX] = {};
  char Slave[128] = {};
};
LiveLink liveLinks[8];

LiveLink* Register(const std::string& link, const std::string& slave) {
  if (link.size() >= sizeof LiveLink::Link || slave.size() >= sizeof LiveLink::Slave) {
    return nullptr;
  }
  for (LiveLink& l : liveLinks) {
    if (l.Used) continue;
    std::memcpy(l.Link, link.c_str(), link.size() + 1);
    std::memcpy(l.Slave, slave.c_str(), slave.size() + 1);
    l.Used = 1;  // last: a handler sees whole names or none
    return &l;
  }
  return nullptr;
}

// symlink never overwrites, so the first attempt is harmless to whatever is at the path. Only a
// stale link is removed, and then creation is tried once more.
int MakeLink(const std::string& slave, const std::string& link, std::string& error) {
  if (symlink(slave.c_str(), link.c_str()) == 0) return 0;
  if (errno == EEXIST && IsStaleLink(link) && unlink(link.c_str()) == 0 &&
      symlink(slave.c_str(), link.c_str()) == 0) {
    return 0;
  }
  const int err = errno;
  error = err == EEXIST ? link + " already exists (not replaced)"
                        : "cannot make link " + link + ": " + std::strerror(err);
  return err;
}

}  // namespace

std::unique_ptr<PtyLine> PtyLine::Open(const std::string& link, std::string& error) {
  std::unique_ptr<PtyLine> line(new PtyLine);
  line->master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (line->master_ < 0) {
    error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    return nullptr;
  }
  char name[128];
  if (grantpt(line->master_) != 0 || unlockpt(line->master_) != 0 ||
      ptsname_r(line->master_, name, sizeof name) != 0) {
    error = std::string("cannot set up a pseudo-terminal: ") + std::strerror(errno);
    return nullptr;
  }
  line->slave_ = name;
  line->slaveHold_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (line->slaveHold_ < 0) {
    error = "cannot open " + line->slave_ + ": " + std::strerror(errno);
    return nullptr;
  }
  if (int err = host::MakeRaw(line->slaveHold_)) {
    error = "cannot set " + line->slave_ + " to raw mode: " + std::strerror(err);
    return nullptr;
  }
  if (!link.empty()) {
    if (MakeLink(line->slave_, link, error) != 0) return nullptr;
    line->link_ = link;
    line->linked_ = true;
    line->live_ = Register(link, line->slave_);
  }
  return line;
}

PtyLine::~PtyLine() { Shutdown(); }

bool PtyLine::Pump() {
  if (master_ < 0 || !pace_.Due()) return false;
  return stream_.Service(master_, master_).Moved;
}

bool PtyLine::Receive(RxByte& out) {
  out.Errors = 0;
  return stream_.TakeByte(out.Value);
}

bool PtyLine::Transmit(uint8_t byte) {
  // After Shutdown the byte is dropped but reported as taken.
  if (master_ < 0) return true;
  return stream_.PutByte(byte);
}

ModemInputs PtyLine::ReadModemInputs() {
  if (master_ < 0) return {};
  return ModemInputs{.Cts = true, .Dsr = true, .Ri = false, .Dcd = true};
}

void PtyLine::SetModemOutputs(bool, bool) {}

// The pty's driver forces 8 data bits and no parity whatever it is given;
// that is no refusal (a pty carries bytes, not frames), only a failing call is.
int PtyLine::ApplyLineSettings(const LineSettings& settings) {
  if (slaveHold_ < 0 || (haveSettings_ && settings == settings_)) return 0;
  const int err = host::ApplyMode(slaveHold_, host::ModeFromSettings(settings));
  // Settings are remembered only on success, so after a failure the same settings are tried again
  // instead of being skipped as already in force.
  if (err == 0) {
    settings_ = settings;
    haveSettings_ = true;
  }
  return err;
}

std::string PtyLine::Describe() const {
  return linked_ ? "pty " + slave_ + " (" + link_ + ")" : "pty " + slave_;
}

void PtyLine::AddWaits(std::vector<pollfd>& set) const {
  if (master_ < 0) return;
  // POLLOUT is asked for only while bytes wait; a master with room is writable all the time, and
  // poll would return at once in a busy loop.
  const short events = static_cast<short>(POLLIN | (stream_.OutputPending() ? POLLOUT : 0));
  set.push_back({master_, events, 0});
}

void PtyLine::Flush() {
  if (master_ >= 0) stream_.Flush(master_);
}

// Empties stream_ into the master, then watches the slave's unread count. With 5 ms steps and a
// limit of 1000 ms it makes at most 200 rounds, and any look that finds bytes left starts the
// count of empty looks again.
void PtyLine::Drain() {
  int emptyLooks = 0;
  for (int waited = 0; waited < DrainMs && emptyLooks < EmptyLooksNeeded; waited += DrainStepMs) {
    if (stream_.OutputPending() && stream_.Flush(master_).Ended) return;
    int unread = 0;
    if (ioctl(slaveHold_, FIONREAD, &unread) != 0) return;
    emptyLooks = !stream_.OutputPending() && unread == 0 ? emptyLooks + 1 : 0;
    if (emptyLooks < EmptyLooksNeeded) poll(nullptr, 0, DrainStepMs);
  }
}

void PtyLine::Shutdown() {
  if (master_ >= 0 && slaveHold_ >= 0) Drain();
  if (linked_) {
    if (LinkTarget(link_) == slave_) unlink(link_.c_str());
    linked_ = false;
  }
  if (live_) static_cast<LiveLink*>(live_)->Used = 0;
  live_ = nullptr;
  if (slaveHold_ >= 0) close(slaveHold_);
  if (master_ >= 0) close(master_);
  slaveHold_ = master_ = -1;
  stream_.Clear();
}

void PtyLine::RemoveLinksNow() {
  for (LiveLink& l : liveLinks) {
    if (!l.Used) continue;
    char target[sizeof l.Slave];
    const ssize_t n = readlink(l.Link, target, sizeof target);
    if (n > 0 && static_cast<size_t>(n) < sizeof target &&
        std::memcmp(target, l.Slave, static_cast<size_t>(n)) == 0 && l.Slave[n] == '\0') {
      unlink(l.Link);
    }
    l.Used = 0;
  }
}

}  // namespace pc
