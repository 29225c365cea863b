#!/usr/bin/env python3
"""A live line's cost and latency, zuvuve beside picocom (a benchmark, not a test).

Each program runs in its own 80x25 pseudo-terminal that this script reads
all the time (as a terminal emulator would). zuvuve has COM2 on a pty of its
own (pty:LINK) and the bytes are written into LINK; picocom sits on one end
of a socat pty pair and the bytes go into the other end.

Figures, each the median of RUNS runs:
- start-up: from the program's start to its first screen ("F10 FOR MENU",
  "Terminal ready") in the output;
- traffic at a line's pace for SECONDS s per row: the program's CPU share of
  one core (/proc/PID/schedstat) and its voluntary context switches
  (wake-ups) per second (/proc/PID/status), then idle the same way;
- latency: single bytes at random spacings, from the write into the line to
  the byte in the program's terminal output (median and p99);
- a flood: frames per second, counted as bursts of output more than
  FRAME_GAP_MS apart.

Usage: bench/live.py [BUILD-DIR]   (default: build, a release build)
Environment: SECONDS (5), RUNS (3), SAMPLES (150 bytes per latency row).
"""
import fcntl
import os
import pty
import random
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
ZUVUVE = os.path.realpath(os.path.join(BUILD, "zuvuve"))
SECONDS = float(os.environ.get("SECONDS", "5"))
RUNS = int(os.environ.get("RUNS", "3"))
SAMPLES = int(os.environ.get("SAMPLES", "150"))
FRAME_GAP_MS = 3.0

# (label, bytes per second, chunk interval in ms)
TRAFFIC = [
    ("1920 B/s (19200 baud) in chunks every 10 ms", 1920, 10),
    ("1920 B/s in chunks every 1 ms (a UART's pace)", 1920, 1),
    ("11520 B/s (115200 baud), chunks every 10 ms", 11520, 10),
    ("1920 B/s in chunks every 50 ms", 1920, 50),
]
# (label, spacing range in ms)
SPACINGS = [("2-5 ms apart", 2, 5), ("20-40 ms apart", 20, 40), ("60-100 ms apart", 60, 100)]
# Bytes for the latency rows: none of them occurs in the control sequences
# a terminal program sends (those use digits, ';', '[', and a few letters).
PROBES = b"wxyz"

TEXT = b"".join(b"%05d the quick brown fox jumps over the lazy dog 0123456789 ....\r\n" % n
                for n in range(2000))


def cpu_ns(pid):
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0])


def wakeups(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    return 0


class Program:
    """A program in an 80x25 pty whose output is read and kept."""

    def __init__(self, argv, ready, cwd):
        self.ready = ready
        self.out = bytearray()
        self.chunks = []  # (time, size) of every read
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(cwd)
            os.environ["TERM"] = "xterm-256color"
            os.environ["LANG"] = "C.UTF-8"
            os.environ.pop("LC_ALL", None)
            os.execvp(argv[0], argv)
        self.t0 = time.monotonic()
        self.pid, self.fd = pid, fd
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.set_blocking(fd, False)

    def pump(self, until):
        """Reads output until the monotonic time until."""
        while True:
            left = until - time.monotonic()
            if left <= 0:
                return
            r, _, _ = select.select([self.fd], [], [], left)
            if r:
                self.read_some()

    def read_some(self):
        try:
            data = os.read(self.fd, 65536)
        except (BlockingIOError, OSError):
            return b""
        self.out += data
        self.chunks.append((time.monotonic(), len(data)))
        return data

    def wait_for(self, text, limit=10.0):
        """Seconds from now until text shows in new output; None after limit."""
        start = len(self.out)
        t = time.monotonic()
        deadline = t + limit
        while True:
            if self.out.find(text, max(0, start - len(text))) >= 0:
                return time.monotonic() - t
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            r, _, _ = select.select([self.fd], [], [], left)
            if r:
                self.read_some()

    def start(self):
        """Seconds from the start to the first screen."""
        deadline = self.t0 + 10
        while self.out.find(self.ready) < 0:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError(f"no first screen: {bytes(self.out[-200:])!r}")
            r, _, _ = select.select([self.fd], [], [], left)
            if r:
                self.read_some()
        return time.monotonic() - self.t0

    def stop(self):
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        end = time.monotonic() + 3
        while time.monotonic() < end:
            self.pump(time.monotonic() + 0.05)
            done, _ = os.waitpid(self.pid, os.WNOHANG)
            if done:
                break
        else:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.fd)


def open_feed(path):
    for _ in range(500):
        if os.path.exists(path):
            break
        time.sleep(0.01)
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    attrs = termios.tcgetattr(fd)
    attrs[3] &= ~termios.ECHO
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    return fd


class Setup:
    """One program with its line: .prog, .feed (fd to write the line's bytes)."""

    def __init__(self, name, work):
        self.name = name
        self.helpers = []
        if name == "zuvuve":
            link = os.path.join(work, "LINK")
            for f in ("LINK", "ZUVUVE.CFG"):
                if os.path.lexists(os.path.join(work, f)):
                    os.unlink(os.path.join(work, f))
            self.prog = Program([ZUVUVE, "--com1", "none", "--com2", "pty:" + link, "--com3", "none",
                                 "--com4", "none"], b"F10 FOR MENU", work)
        else:
            a, b = os.path.join(work, "A"), os.path.join(work, "B")
            for f in (a, b):
                if os.path.lexists(f):
                    os.unlink(f)
            relay = subprocess.Popen(["socat", f"pty,raw,echo=0,link={a}", f"pty,raw,echo=0,link={b}"])
            self.helpers.append(relay)
            for _ in range(500):
                if os.path.exists(a) and os.path.exists(b):
                    break
                time.sleep(0.01)
            self.prog = Program(["picocom", "-b", "115200", b], b"Terminal ready", work)
            link = a
        self.startup = self.prog.start()
        if name == "zuvuve":
            # zuvuve shows its pty's path over the rows above the status row
            # until a key, which goes no further, closes it: those rows are
            # where the line's text shows.
            self.prog.pump(time.monotonic() + 0.2)
            os.write(self.prog.fd, b" ")
        self.feed = open_feed(link)
        self.prog.pump(time.monotonic() + 0.5)  # start-up is not the traffic

    def close(self):
        self.prog.stop()
        os.close(self.feed)
        for h in self.helpers:
            h.terminate()
            h.wait()


def traffic(setup, rate, interval_ms, seconds):
    """CPU share (%) and wake-ups per second while the line carries rate B/s."""
    prog, pid = setup.prog, setup.prog.pid
    chunk = max(1, round(rate * interval_ms / 1000))
    c0, w0, t0 = cpu_ns(pid), wakeups(pid), time.monotonic()
    at, n = 0, 0
    while True:
        due = t0 + n * interval_ms / 1000
        if due >= t0 + seconds:
            break
        prog.pump(due)
        n += 1
        if rate == 0:
            continue
        part = TEXT[at:at + chunk]
        if len(part) < chunk:
            at = 0
            part = TEXT[:chunk]
        os.write(setup.feed, part)
        at += chunk
    prog.pump(t0 + seconds)
    c1, w1, t1 = cpu_ns(pid), wakeups(pid), time.monotonic()
    return 100 * (c1 - c0) / ((t1 - t0) * 1e9), (w1 - w0) / (t1 - t0)


def latency(setup, lo_ms, hi_ms, samples):
    """Milliseconds from a byte's write to its arrival in the output."""
    prog = setup.prog
    os.write(setup.feed, b"\r\n\r\n")
    prog.pump(time.monotonic() + 0.2)
    got = []
    for i in range(samples):
        if i % 60 == 59:  # a fresh line now and then, well before the edge
            os.write(setup.feed, b"\r\n")
            prog.pump(time.monotonic() + 0.1)
        prog.pump(time.monotonic() + random.uniform(lo_ms, hi_ms) / 1000)
        probe = PROBES[i % len(PROBES):i % len(PROBES) + 1]
        start = len(prog.out)
        t = time.monotonic()
        os.write(setup.feed, probe)
        deadline = t + 2
        while prog.out.find(probe, start) < 0 and time.monotonic() < deadline:
            r, _, _ = select.select([prog.fd], [], [], deadline - time.monotonic())
            if r:
                prog.read_some()
        got.append((time.monotonic() - t) * 1000)
    got.sort()
    return statistics.median(got), got[min(len(got) - 1, int(0.99 * len(got)))]


def flood_frames(setup, total=4 * 1024 * 1024):
    """Frames a second while a flood is shown: bursts of output FRAME_GAP_MS apart."""
    prog = setup.prog
    prog.chunks.clear()
    os.set_blocking(setup.feed, False)
    data = (TEXT * (total // len(TEXT) + 1))[:total]
    at = 0
    t0 = time.monotonic()
    while at < len(data):
        try:
            at += os.write(setup.feed, data[at:at + 4096])
        except BlockingIOError:
            r, w, _ = select.select([prog.fd], [setup.feed], [], 1)
            if r:
                prog.read_some()
    prog.pump(time.monotonic() + 0.3)
    os.set_blocking(setup.feed, True)
    times = [t for t, _ in prog.chunks if t >= t0]
    if len(times) < 2:
        return 0.0
    bursts = 1 + sum(1 for a, b in zip(times, times[1:]) if (b - a) * 1000 > FRAME_GAP_MS)
    # The flood's span: up to the last read while the writer still had bytes.
    span = times[-1] - t0
    return bursts / span if span > 0 else 0.0


def main():
    for tool in ("socat", "picocom"):
        if not shutil.which(tool):
            sys.exit(f"live.py needs {tool}")
    if not os.access(ZUVUVE, os.X_OK):
        sys.exit(f"build {ZUVUVE} first (make build)")
    work = tempfile.mkdtemp(prefix="zuvuve-live.")
    names = ["zuvuve", "picocom"]
    results = {n: {} for n in names}
    try:
        for run in range(RUNS):
            for name in names:
                s = Setup(name, work)
                r = results[name]
                r.setdefault("startup", []).append(s.startup * 1000)
                for label, rate, interval in TRAFFIC:
                    r.setdefault(label, []).append(traffic(s, rate, interval, SECONDS))
                s.prog.pump(time.monotonic() + 0.5)
                r.setdefault("idle", []).append(traffic(s, 0, 1000, SECONDS))
                for label, lo, hi in SPACINGS:
                    r.setdefault(label, []).append(latency(s, lo, hi, SAMPLES))
                if name == "zuvuve":
                    r.setdefault("flood", []).append(flood_frames(s))
                s.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)

    def med(name, key, i=None):
        vals = results[name][key]
        return statistics.median(v if i is None else v[i] for v in vals)

    print(f"== a live line, zuvuve beside picocom ({RUNS} runs, {SECONDS:g} s a row, medians)")
    print(f"| traffic into the line | zuvuve cpu | picocom cpu | ratio | zuvuve wake-ups/s | picocom wake-ups/s |")
    print("|---|---|---|---|---|---|")
    for label, _, _ in TRAFFIC + [("idle", 0, 0)]:
        zc, pc_ = med("zuvuve", label, 0), med("picocom", label, 0)
        zw, pw = med("zuvuve", label, 1), med("picocom", label, 1)
        ratio = f"{zc / pc_:.1f}" if pc_ > 0.005 else "-"
        print(f"| {label} | {zc:.2f}% | {pc_:.2f}% | {ratio} | {zw:.1f} | {pw:.1f} |")
    print()
    print("| a byte to the screen | zuvuve median / p99 | picocom median / p99 |")
    print("|---|---|---|")
    for label, _, _ in SPACINGS:
        print(f"| {label} | {med('zuvuve', label, 0):.2f} / {med('zuvuve', label, 1):.2f} ms "
              f"| {med('picocom', label, 0):.2f} / {med('picocom', label, 1):.2f} ms |")
    print()
    print(f"start-up to the first screen: zuvuve {med('zuvuve', 'startup'):.1f} ms, "
          f"picocom {med('picocom', 'startup'):.1f} ms")
    print(f"zuvuve's frames a second during a flood: {med('zuvuve', 'flood'):.0f}")


if __name__ == "__main__":
    main()
