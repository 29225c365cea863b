#!/usr/bin/env bash
# bench/soak.sh: a long run of the terminal under traffic. zuvuve runs in a
# tmux session with COM2 (the default active port) on a pseudo-terminal; host mode is switched on
# through the Options menu; a driver then writes numbered lines into the
# line as fast as it takes them and reads the echo back, while the main menu
# is opened and closed by scripted keys every few seconds. The lines go in at
# the speed of the fastest line setting the terminal offers, 19200 bit/s
# (1920 bytes a second; RATE changes it, 0 for as fast as the line takes
# them: the emulated line has no bit rate, so the terminal loop then falls
# behind and the receive ring drops bytes all the time). It reports:
# - bytes sent and echoed, and the gaps in the echo: bytes may only go
#   missing while a menu is open (the terminal loop then takes nothing and
#   the driver's receive ring drops what does not fit), so at most one loss
#   episode (gaps close together: at the end of one, drops and stores
#   alternate) per menu opening, and never a changed or reordered byte;
# - the process's resident memory (VmRSS) and data size (VmData) from /proc
#   over the run: after the first minute they must not grow.
#
#   bench/soak.sh [SECONDS] [BUILD]      defaults: 3600 build
# MENU_EVERY (seconds between menu openings, default 5), MENU_OPEN (seconds
# a menu stays open, default 2: longer than the 2048-byte ring lasts).
set -eu
seconds=${1:-3600}
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${2:-$here/build}")
exe=$build/zuvuve
[ -x "$exe" ] || { echo "missing $exe"; exit 2; }
menu_every=${MENU_EVERY:-5}
menu_open=${MENU_OPEN:-2}
rate=${RATE:-1920}
work=$(mktemp -d /tmp/zuvuve-soak.XXXXXX)
session=zuvuve-soak-$$
link=$work/com2
cleanup() {
  tmux kill-session -t "$session" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

tmux new-session -d -s "$session" -x 80 -y 25 \
  "cd '$work' && exec '$exe' --com1 none --com2 pty:$link --com3 none --com4 none"
shows() { tmux capture-pane -p -t "$session" | grep -q "$1"; }
for _ in $(seq 600); do shows "F10 FOR MENU" && break; sleep 0.1; done
shows "F10 FOR MENU" || { echo "zuvuve did not start"; exit 1; }
# The pty's path shows over the screen until a key, which goes no further.
tmux send-keys -t "$session" Space
for _ in $(seq 600); do shows "^COM2 is pty" || break; sleep 0.1; done
pid=$(tmux list-panes -t "$session" -F '#{pane_pid}')

# Host mode on: Options (Alt-O), third pick, Enter, then ESC out.
tmux send-keys -t "$session" M-o; sleep 0.5
tmux send-keys -t "$session" Down Down Enter; sleep 0.5
if ! tmux capture-pane -p -t "$session" | grep -q "Host Mode - ON"; then
  echo "host mode did not switch on:"; tmux capture-pane -p -t "$session"; exit 1
fi
tmux send-keys -t "$session" Escape; sleep 0.3
tmux send-keys -t "$session" Escape; sleep 0.5

python3 - "$link" "$seconds" "$pid" "$session" "$menu_every" "$menu_open" "$rate" <<'PY'
import os, sys, time, select, termios, tty, subprocess, re

link, seconds, pid, session = sys.argv[1], float(sys.argv[2]), sys.argv[3], sys.argv[4]
menu_every, menu_open = float(sys.argv[5]), float(sys.argv[6])
rate = float(sys.argv[7])
fd = os.open(link, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
tty.setraw(fd)

LINE = 40
def line(n):
    return (b"L%09d ABCDEFGHIJKLMNOPQRSTUVWXYZ0\r\n" % n)[:LINE]
assert len(line(0)) == LINE

def mem():
    out = {}
    with open("/proc/%s/status" % pid) as f:
        for l in f:
            k, _, v = l.partition(":")
            if k in ("VmRSS", "VmData"):
                out[k] = int(v.split()[0])
    return out

sent = bytearray()
next_line = 0
received = 0
pending = b""          # echoed bytes not yet judged
expect = 0             # position in the sent stream the echo has reached
gaps = 0
lost = 0
bad = 0
menus = 0
start = time.time()
next_menu = start + menu_every
menu_close = None
samples = []
next_sample = start
stop_sending = start + seconds

pending = bytearray()
strays = {}         # echoed bytes that were never sent, by value
stray_context = []  # the first few: echo around it, sent stream around the expected byte
WINDOW = 2 * LINE   # two whole lines hold a line number: unique in the stream
REACH = 16384       # how far ahead of the expected byte a gap may end
EPISODE = 8192      # gaps closer than this belong to one loss episode
episodes = [0]
last_gap = [-(1 << 40)]

def judge(data, final=False):
    """Matches echoed bytes against the sent stream: each byte must be the
    next one sent, or the first after a gap (a run of sent bytes that never
    came back). After a mismatch the next WINDOW echoed bytes locate the
    place in the sent stream."""
    global expect, gaps, lost, bad
    pending.extend(data)
    i = 0
    while i < len(pending):
        if expect < len(sent) and sent[expect] == pending[i]:
            expect += 1
            i += 1
            continue
        if len(pending) - i < WINDOW and not final:
            break
        # The shortest run of echoed bytes that sits somewhere ahead in the
        # sent stream, within reach of a ring's worth of drops: while the
        # ring is full, drops and stores alternate, so the bytes after a gap
        # may be only a few.
        j = -1
        # While the ring is full, drops and stores may alternate, at the
        # start of an episode as at its end, so the runs between drops may
        # be a byte or two: the echo must be a subsequence of what was sent,
        # placed greedily; a byte that cannot be placed ahead is a stray.
        in_episode = forgotten + expect - last_gap[0] <= EPISODE
        for size in (WINDOW, LINE, 16, 8, 4, 2, 1):
            window = bytes(pending[i:i + size])
            if len(window) < size:
                continue
            j = sent.find(window, expect + 1, expect + REACH + size)
            if j >= 0:
                break
        if j < 0:
            bad += 1
            strays[pending[i]] = strays.get(pending[i], 0) + 1
            if len(stray_context) < 3:
                stray_context.append((bytes(pending[max(0, i - 30):i + 50]), bytes(sent[max(0, expect - 30):expect + 90]),
                                      in_episode))
            i += 1
            continue
        gaps += 1
        if forgotten + expect - last_gap[0] > EPISODE:
            episodes[0] += 1
        last_gap[0] = forgotten + j
        lost += j - expect
        expect = j
    del pending[:i]

forgotten = 0
def len_sent_total():
    return forgotten + len(sent)
while True:
    now = time.time()
    if now >= next_sample:
        m = mem(); m["t"] = now - start; samples.append(m)
        next_sample = now + 10
    if menu_close is None and now >= next_menu and now < stop_sending:
        subprocess.run(["tmux", "send-keys", "-t", session, "F10"])
        menus += 1
        menu_close = now + menu_open
    if menu_close is not None and now >= menu_close:
        subprocess.run(["tmux", "send-keys", "-t", session, "Escape"])
        menu_close = None
        next_menu = now + menu_every
    sending = now < stop_sending
    if not sending and menu_close is None and expect >= len(sent) and not pending:
        break
    if not sending and now > stop_sending + 30:
        break
    allowed = sending and (rate <= 0 or len_sent_total() < rate * (now - start))
    r, w, _ = select.select([fd], [fd] if allowed else [], [], 0.01)
    if w:
        chunk = b"".join(line(next_line + k) for k in range(25 if rate <= 0 else 1))
        try:
            n = os.write(fd, chunk)
        except BlockingIOError:
            n = 0
        sent += chunk[:n]
        # Keep whole lines counted even when a write was cut.
        lines = len(chunk) // LINE
        next_line += lines if n == len(chunk) else 0
        if n != len(chunk) and n > 0:
            # The rest of the cut chunk goes next, so the stream stays in order.
            rest = chunk[n:]
            while rest:
                select.select([], [fd], [], 1)
                try:
                    k = os.write(fd, rest)
                except BlockingIOError:
                    k = 0
                sent += rest[:k]; rest = rest[k:]
            next_line += lines
    if r:
        try:
            data = os.read(fd, 65536)
        except BlockingIOError:
            data = b""
        received += len(data)
        # Echo may only come from what was sent, in order.
        judge(data)
    # Keep memory bounded: forget the judged part of the sent stream.
    if expect > 1 << 20:
        forgotten += expect; del sent[:expect]; expect = 0

judge(b"", final=True)
elapsed = time.time() - start
lost += len(sent) - expect
total_sent = received + lost
print("rate limit %s bytes/s" % (rate if rate > 0 else "none"))
print("ran %.0f s: sent %d bytes (%.0f bytes/s), echoed %d, lost %d in %d gaps (%d episodes), %d bytes not in the sent stream; %d menu openings"
      % (elapsed, total_sent, total_sent / elapsed, received, lost, gaps, episodes[0], bad, menus))
first = next((s for s in samples if s["t"] >= 60), samples[0])
last = samples[-1]
peak = max(s["VmRSS"] for s in samples if s["t"] >= first["t"])
if strays:
    print("bytes not in the sent stream, by value: " + ", ".join("0x%02X x%d" % kv for kv in sorted(strays.items())))
for echo, expected, ep in stray_context:
    print("stray in echo %r; sent stream there %r; in an episode: %s" % (echo, expected, ep))
print("memory: VmRSS %d kB at %.0f s, %d kB at the end, peak %d kB after it; VmData %d kB -> %d kB"
      % (first["VmRSS"], first["t"], last["VmRSS"], peak, first["VmData"], last["VmData"]))
ok = received > 0 and bad == 0 and episodes[0] <= menus and last["VmData"] <= first["VmData"] and last["VmRSS"] <= first["VmRSS"] + 256
print("PASS" if ok else "FAIL")
sys.exit(0 if ok else 1)
PY
