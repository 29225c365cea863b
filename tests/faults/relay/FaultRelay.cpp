// fault-relay: runs two programs that talk over their standard input and
// output (sx/rx/sb/rb, zuvuve-xfer with its stdio line) and carries their
// bytes between them through a damaging line: each byte, in either
// direction, meets a fault with probability RATE, the four kinds equally
// likely: corrupted (XOR with a random non-zero value), dropped, sent twice,
// or held back up to MAXDELAY ms (what follows it waits too).
//
//   fault-relay [--rate R] [--seed N] [--max-delay MS] -- CMD_A ... -- CMD_B ...
//
// Each command runs through /bin/sh -c with its words joined by spaces. The
// relay ends when both programs have ended, and prints one line to stdout:
//   a=EXIT b=EXIT carried=N corrupted=N dropped=N duplicated=N delayed=N
// (EXIT is the exit status, or 128+signal). Exit status 0, or 2 on bad usage.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1'000'000;
}

struct Held {
  uint8_t Value;
  int64_t DueMs;
};

struct Counts {
  uint64_t Carried = 0, Corrupted = 0, Dropped = 0, Duplicated = 0, Delayed = 0;
};

// One direction: bytes read from `from`, damaged, written to `to` when due.
struct Direction {
  int From = -1;
  int To = -1;
  std::deque<Held> Queue;
  bool InputEnded = false;
};

struct Child {
  pid_t Pid = -1;
  int In = -1;   // what we write: the child's standard input
  int Out = -1;  // what we read: the child's standard output
  int Status = -1;
};

Child Spawn(const std::string& command) {
  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
    perror("fault-relay: pipe");
    std::exit(2);
  }
  Child c;
  c.Pid = fork();
  if (c.Pid == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    close(toChild[0]);
    close(toChild[1]);
    close(fromChild[0]);
    close(fromChild[1]);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  c.In = toChild[1];
  c.Out = fromChild[0];
  fcntl(c.In, F_SETFL, O_NONBLOCK);
  fcntl(c.Out, F_SETFL, O_NONBLOCK);
  return c;
}

int ExitOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

class Relay {
 public:
  Relay(uint64_t seed, double rate, int maxDelayMs) : random_(seed), rate_(rate), maxDelay_(maxDelayMs) {}

  void Carry(Direction& d, uint8_t byte) {
    ++counts_.Carried;
    const int64_t now = NowMs();
    const int64_t notBefore = d.Queue.empty() ? now : std::max(now, d.Queue.back().DueMs);
    if (std::uniform_real_distribution<double>(0, 1)(random_) >= rate_) {
      d.Queue.push_back({byte, notBefore});
      return;
    }
    switch (std::uniform_int_distribution<int>(0, 3)(random_)) {
      case 0:
        ++counts_.Corrupted;
        d.Queue.push_back(
            {static_cast<uint8_t>(byte ^ std::uniform_int_distribution<int>(1, 255)(random_)), notBefore});
        break;
      case 1:
        ++counts_.Dropped;
        break;
      case 2:
        ++counts_.Duplicated;
        d.Queue.push_back({byte, notBefore});
        d.Queue.push_back({byte, notBefore});
        break;
      default:
        ++counts_.Delayed;
        d.Queue.push_back({byte, notBefore + std::uniform_int_distribution<int>(1, maxDelay_)(random_)});
        break;
    }
  }
  const Counts& Totals() const { return counts_; }

 private:
  std::mt19937_64 random_;
  double rate_;
  int maxDelay_;
  Counts counts_;
};

// Writes what is due; false when the reader has gone.
bool Flush(Direction& d) {
  if (d.To < 0) {
    // Nobody reads this way any more: what comes is dropped, so that no
    // byte stays due and the wait below never becomes a busy loop.
    d.Queue.clear();
    return true;
  }
  const int64_t now = NowMs();
  while (!d.Queue.empty() && d.Queue.front().DueMs <= now && d.To >= 0) {
    uint8_t buf[4096];
    size_t n = 0;
    for (const Held& h : d.Queue) {
      if (h.DueMs > now || n == sizeof buf) break;
      buf[n++] = h.Value;
    }
    const ssize_t w = write(d.To, buf, n);
    if (w < 0) {
      if (errno == EAGAIN || errno == EINTR) return true;
      return false;
    }
    for (ssize_t i = 0; i < w; ++i) d.Queue.pop_front();
    if (static_cast<size_t>(w) < n) return true;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  double rate = 0.001;
  uint64_t seed = 1;
  int maxDelay = 500;
  std::vector<std::string> commands;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const std::string a = argv[i];
    if (a == "--rate" && i + 1 < argc) {
      rate = std::atof(argv[++i]);
    } else if (a == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--max-delay" && i + 1 < argc) {
      maxDelay = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "fault-relay: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  while (i < argc && std::strcmp(argv[i], "--") == 0) {
    std::string command;
    for (++i; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
      if (!command.empty()) command += ' ';
      command += argv[i];
    }
    commands.push_back(command);
  }
  if (commands.size() != 2 || commands[0].empty() || commands[1].empty()) {
    std::fprintf(stderr, "usage: fault-relay [--rate R] [--seed N] [--max-delay MS] -- CMD_A -- CMD_B\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  Child a = Spawn(commands[0]);
  Child b = Spawn(commands[1]);
  Relay relay(seed, rate, maxDelay);
  Direction dirs[2];
  dirs[0].From = a.Out;
  dirs[0].To = b.In;
  dirs[1].From = b.Out;
  dirs[1].To = a.In;

  int running = 2;
  while (running > 0) {
    pollfd fds[2];
    int n = 0;
    for (Direction& d : dirs) {
      if (!d.InputEnded) fds[n++] = pollfd{d.From, POLLIN, 0};
    }
    int64_t wait = 50;
    for (Direction& d : dirs) {
      if (!d.Queue.empty()) wait = std::min<int64_t>(wait, std::max<int64_t>(0, d.Queue.front().DueMs - NowMs()));
    }
    poll(fds, static_cast<nfds_t>(n), static_cast<int>(wait));
    for (Direction& d : dirs) {
      if (d.InputEnded) continue;
      uint8_t buf[4096];
      const ssize_t r = read(d.From, buf, sizeof buf);
      if (r > 0) {
        for (ssize_t k = 0; k < r; ++k) relay.Carry(d, buf[k]);
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        d.InputEnded = true;
      }
    }
    for (Direction& d : dirs) {
      if (!Flush(d)) {
        d.Queue.clear();
        d.To = -1;
      }
    }
    for (Child* c : {&a, &b}) {
      if (c->Status >= 0) continue;
      int status = 0;
      if (waitpid(c->Pid, &status, WNOHANG) == c->Pid) {
        c->Status = ExitOf(status);
        --running;
        // A program that has ended reads nothing more.
        for (Direction& d : dirs) {
          if (d.To == c->In) {
            d.Queue.clear();
            d.To = -1;
          }
        }
        close(c->In);
      }
    }
  }
  const Counts& t = relay.Totals();
  std::printf("a=%d b=%d carried=%llu corrupted=%llu dropped=%llu duplicated=%llu delayed=%llu\n", a.Status,
              b.Status, static_cast<unsigned long long>(t.Carried), static_cast<unsigned long long>(t.Corrupted),
              static_cast<unsigned long long>(t.Dropped), static_cast<unsigned long long>(t.Duplicated),
              static_cast<unsigned long long>(t.Delayed));
  return 0;
}
