#!/usr/bin/env bash
# bench/faults-host.sh: faults of the host during an Xmodem download.
# A small Xmodem sender (below, in Python) feeds the download a few blocks,
# then the fault happens:
#   xfer-tcp-reset   zuvuve-xfer over TCP; the sender resets the connection
#   xfer-pty-close   zuvuve-xfer on a pty; the sender closes its side
#   xfer-sigterm     zuvuve-xfer over TCP; SIGTERM to zuvuve-xfer
#   xfer-sighup      the same with SIGHUP
#   term-tcp-reset   zuvuve (in tmux, COM2 on listen:PORT) downloading by
#                    its Xmodem menu command; the sender resets the connection
#                    (the download ends by its own time-outs: the DOS clock
#                    runs 8 times faster, as in the zuvuve-xfer cases)
#   term-sigterm     zuvuve downloading on a pty; SIGTERM to zuvuve
#   term-sighup      the same with SIGHUP
# Each case must end the transfer with a failure (zuvuve-xfer: exit status 1;
# signals: the program ends through its exit chain), leave no partial file,
# and the terminal must keep running after a vanished peer and leave the
# host terminal as it found it after a signal (stty settings compared).
#
#   bench/faults-host.sh [BUILD] [CASE...]      default: build, every case
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$here/build}")
shift || true
cases=("$@")
[ ${#cases[@]} -eq 0 ] && cases=(xfer-tcp-reset xfer-pty-close xfer-sigterm xfer-sighup term-tcp-reset term-sigterm term-sighup)
work=$(mktemp -d /tmp/zuvuve-hostfaults.XXXXXX)
trap 'tmux kill-session -t zhf-$$ 2>/dev/null; rm -rf "$work"' EXIT
failures=0

sender=$work/sender.py
cat > "$sender" <<'PY'
"""Xmodem CRC sender that sends BLOCKS good 128-byte blocks, half of the
next one, then does FAULT: 'reset' (TCP RST), 'close', or 'wait' (stays,
sending nothing, until killed). Line: tcp:PORT (listen), connect:PORT, or a
pty path. Prints 'ready' once the receiver's 'C' came, 'fault' when the
fault happens, and every byte the receiver sent after it ('heard ...')."""
import binascii, os, socket, struct, sys, time, select, tty
line, blocks, fault = sys.argv[1], int(sys.argv[2]), sys.argv[3]
delay = float(sys.argv[4]) if len(sys.argv) > 4 else 0.3
sock = None
if line.startswith("tcp:"):
    srv = socket.socket(); srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", int(line[4:]))); srv.listen(1)
    print("listening", flush=True)
    sock, _ = srv.accept()
elif line.startswith("connect:"):
    for _ in range(100):
        try:
            sock = socket.create_connection(("127.0.0.1", int(line[8:]))); break
        except OSError:
            time.sleep(0.1)
if sock:
    rd = lambda: sock.recv(1)
    wr = lambda b: sock.sendall(b)
    fd = sock.fileno()
else:
    fd = os.open(line, os.O_RDWR | os.O_NOCTTY); tty.setraw(fd)
    rd = lambda: os.read(fd, 1)
    wr = lambda b: os.write(fd, b)
def get(timeout):
    r, _, _ = select.select([fd], [], [], timeout)
    return rd() if r else b""
while get(60) != b"C":
    pass
print("ready", flush=True)
def frame(n):
    data = bytes((n * 7 + i) & 0xFF for i in range(128))
    crc = binascii.crc_hqx(data, 0)
    return bytes([1, n, 255 - n]) + data + bytes([crc >> 8, crc & 0xFF])
for n in range(1, blocks + 1):
    wr(frame(n))
    while True:
        b = get(10)
        if b in (b"\x06", b""): break
    time.sleep(delay)
wr(frame(blocks + 1)[:60])
print("fault", flush=True)
if fault == "reset" and sock:
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0)); sock.close()
elif fault == "close":
    os.close(fd) if not sock else sock.close()
else:
    heard = b""
    end = time.time() + 120
    while time.time() < end:
        b = get(1)
        if b == b"" and not sock:
            continue
        if b == b"" and sock:
            r, _, _ = select.select([fd], [], [], 0)
            if r: break  # connection closed
            continue
        heard += b
        print("heard", heard.hex(), flush=True)
PY

port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
verdict() {  # name ok detail
  if [ "$2" = ok ]; then echo "PASS $1: $3"; else echo "FAIL $1: $3"; failures=$((failures + 1)); fi
}
# Every wait below ends as soon as what it waits for happens; the bounds are
# far beyond what a loaded two-core machine needs (BOUND seconds, 60 unless
# told), not estimates of speed.
BOUND=${BOUND:-60}
wait_for() {  # file pattern seconds
  for _ in $(seq $(( $3 * 10 ))); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done; return 1
}
pane_hides() {  # session text seconds
  for _ in $(seq $(( $3 * 10 ))); do tmux capture-pane -p -t "$1" 2>/dev/null | grep -qF "$2" || return 0; sleep 0.1; done
  return 1
}
exists_within() {  # path seconds
  for _ in $(seq $(( $2 * 10 ))); do [ -e "$1" ] && return 0; sleep 0.1; done; return 1
}
pane_shows() {  # session text seconds
  for _ in $(seq $(( $3 * 10 ))); do tmux capture-pane -p -t "$1" 2>/dev/null | grep -qF "$2" && return 0; sleep 0.1; done
  return 1
}

# A download's data: the staged file beside NAME while it runs, NAME once
# it is whole. True when either is there.
data_left() {  # folder name
  [ -e "$1/$2" ] || compgen -G "$1/.$2.zuvuve-*" >/dev/null
}

xfer_case() {  # name line-kind signal-or-fault
  local name=$1 kind=$2 what=$3 d=$work/$1
  mkdir -p "$d"
  local p line spec fault=wait
  case $what in reset|close) fault=$what ;; esac
  if [ "$kind" = tcp ]; then
    p=$(port); line=tcp:$p; spec=tcp:127.0.0.1:$p
    python3 "$sender" "$line" 3 "$fault" > "$d/sender.log" 2>&1 &
    wait_for "$d/sender.log" listening $BOUND
  else
    line=$d/com1; spec=pty:$line
  fi
  local start=$(date +%s)
  (cd "$d" && exec "$build/zuvuve-xfer" --line "$spec" --clock-rate 8 receive --xmodem dl.bin 2> xfer.log) &
  local xpid=$!
  if [ "$kind" = pty ]; then
    exists_within "$line" $BOUND
    python3 "$sender" "$line" 3 "$fault" > "$d/sender.log" 2>&1 &
  fi
  wait_for "$d/sender.log" fault $((BOUND + 30))
  case $what in TERM|HUP) sleep 0.5; kill -s "$what" $xpid ;; esac
  local rc=0
  wait $xpid || rc=$?
  local took=$(( $(date +%s) - start ))
  sleep 0.3
  local cans=$(grep -c 'heard.*18' "$d/sender.log" 2>/dev/null)
  local why="exit $rc after ${took}s; $(tr '\r' '\n' < "$d/xfer.log" | grep -v '^$' | tail -1)"
  [ "$kind" = tcp ] && [ "$fault" = wait ] && why="$why; CAN heard by the sender: $([ "$cans" -gt 0 ] && echo yes || echo no)"
  if [ "$rc" = 1 ] && ! data_left "$d" dl.bin; then verdict "$name" ok "$why; no file left"
  else verdict "$name" bad "$why; file left: $(data_left "$d" dl.bin && echo yes || echo no)"; fi
  kill %% 2>/dev/null; wait 2>/dev/null
}

term_case() {  # name tcp|pty reset|TERM|HUP
  local name=$1 kind=$2 what=$3 d=$work/$1 s=zhf-$$
  mkdir -p "$d"
  local spec line p
  if [ "$kind" = tcp ]; then p=$(port); spec=listen:$p; line=connect:$p
  else line=$d/com2; spec=pty:$line; fi
  local fault=wait; [ "$what" = reset ] && fault=reset
  # The pane's shell records the terminal settings before and after zuvuve.
  tmux new-session -d -s "$s" -x 80 -y 25 \
    "cd '$d'; stty -a > stty.before; sh -c 'echo \$\$ > zuvuve.pid; exec \"$build/zuvuve\" --clock-rate 8 --com1 none --com2 $spec --com3 none --com4 none'; echo \$? > zuvuve.rc; stty -a > stty.after; sleep 600"
  pane_shows "$s" "F10 FOR MENU" $BOUND
  # A pty's path shows over the screen until a key; F10 and ESC close it and
  # send nothing.
  if [ "$kind" = pty ]; then
    tmux send-keys -t "$s" F10
    pane_hides "$s" "COM2 is pty" $BOUND
    pane_shows "$s" "ZUVuve" $BOUND
    tmux send-keys -t "$s" Escape
    pane_hides "$s" "ZUVuve" $BOUND
  fi
  [ "$kind" = pty ] && exists_within "$line" $BOUND
  python3 "$sender" "$line" 3 "$fault" 0.5 > "$d/sender.log" 2>&1 &
  local spid=$!
  tmux send-keys -t "$s" M-d
  pane_shows "$s" "File Download" $BOUND
  tmux send-keys -t "$s" Enter
  pane_shows "$s" "File Name to Get" $BOUND
  tmux send-keys -t "$s" "DL.BIN" Enter
  wait_for "$d/sender.log" fault $((BOUND + 30))
  local pid=$(cat "$d/zuvuve.pid")
  if ! data_left "$d" DL.BIN; then
    verdict "$name" bad "the download did not start (no DL.BIN before the fault)"
    kill $spid 2>/dev/null; tmux kill-session -t "$s" 2>/dev/null; wait 2>/dev/null; return
  fi
  if [ "$what" = reset ]; then
    # The download ends by its own time-outs (a TCP line only drops DCD).
    local gone=0
    for _ in $(seq 600); do data_left "$d" DL.BIN || { gone=1; break; }; sleep 0.5; done
    sleep 1
    local alive=no; kill -0 "$pid" 2>/dev/null && alive=yes
    local screen=$(tmux capture-pane -p -t "$s" | grep -v '^ *$' | tail -2 | tr -s ' ' | tr '\n' '|')
    if [ $gone = 1 ] && [ $alive = yes ]; then verdict "$name" ok "partial file deleted, terminal still running; screen: $screen"
    else verdict "$name" bad "file left: $([ $gone = 1 ] && echo no || echo yes), running: $alive; screen: $screen"; fi
  else
    sleep 0.5
    kill -s "$what" "$pid"
    exists_within "$d/zuvuve.rc" $BOUND
    exists_within "$d/stty.after" $BOUND
    local rc=$(cat "$d/zuvuve.rc" 2>/dev/null || echo none)
    local restored=no; cmp -s "$d/stty.before" "$d/stty.after" && restored=yes
    local left=no; data_left "$d" DL.BIN && left=yes
    local cans=$(grep -c 'heard.*18' "$d/sender.log" 2>/dev/null)
    local why="exit $rc, host terminal restored: $restored, partial file left: $left, CAN heard: $([ "$cans" -gt 0 ] && echo yes || echo no)"
    if [ "$rc" != none ] && [ $restored = yes ] && [ "$left" = no ]; then verdict "$name" ok "$why"
    else verdict "$name" bad "$why"; fi
  fi
  kill $spid 2>/dev/null
  tmux kill-session -t "$s" 2>/dev/null
  wait 2>/dev/null
}

for c in "${cases[@]}"; do
  case $c in
    xfer-tcp-reset) xfer_case $c tcp reset ;;
    xfer-pty-close) xfer_case $c pty close ;;
    xfer-sigterm) xfer_case $c tcp TERM ;;
    xfer-sighup) xfer_case $c tcp HUP ;;
    term-tcp-reset) term_case $c tcp reset ;;
    term-sigterm) term_case $c pty TERM ;;
    term-sighup) term_case $c pty HUP ;;
    *) echo "unknown case $c"; failures=$((failures + 1)) ;;
  esac
done
[ $failures -eq 0 ]
