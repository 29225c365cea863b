/*
 * Presents a new pseudo-terminal as a serial line. Open builds the pair, makes the slave raw and
 * may link to it; from then on Pump and Flush move bytes between stream_ and the master, while
 * Receive and Transmit touch only the buffers in stream_. Line settings go to the slave through
 * slaveHold_. Shutdown drains, removes the link and closes both ends, and may run again from the
 * destructor without harm because it resets what it has released.
 */
#include "platform/backends/PtyLine.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A dangling symlink into /dev/pts: what an earlier run that could not clean
// up leaves behind. Anything else at the path is not ours to replace.
bool IsStaleLink(const std::string& path) {
  // lstat looks at the link itself; stat would follow it and fail on just the dangling links
  // sought here.
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  const std::string target = LinkTarget(path);
  if (target.rfind(PtsPrefix, 0) != 0) return false;
  return access(target.c_str(), F_OK) != 0;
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
  // Each early return below destroys line, and the destructor closes whichever descriptors are
  // open by then. linked_ is set only after MakeLink succeeds, so a failed Open does not remove a
  // link it did not make.
  std::unique_ptr<PtyLine> line(new PtyLine);
  line->master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (line->master_ < 0) {
    error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    return nullptr;
  }
  char name[128];
  // The slave cannot be opened until unlockpt has run, so these steps come before slaveHold_ is
  // opened.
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
    // Done before the master is closed: a closed pty's number can be given to a new pty, and the
    // link could then name another program's slave.
    if (LinkTarget(link_) == slave_) unlink(link_.c_str());
    linked_ = false;
  }
  if (slaveHold_ >= 0) close(slaveHold_);
  if (master_ >= 0) close(master_);
  slaveHold_ = master_ = -1;
  stream_.Clear();
}

}  // namespace pc
