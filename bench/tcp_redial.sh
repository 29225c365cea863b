#!/usr/bin/env bash
# A tcp: line whose server goes away and comes back (a benchmark, not a
# test). zuvuve runs in an 80x25 tmux pane with COM2 on tcp: to a loopback
# socat server, the other ports on none.
#  1. The server is stopped; after a second to settle, zuvuve's voluntary
#     context switches (wake-ups) over GONE_S seconds, from /proc/PID/status,
#     and its CPU share (goal: no more wake-ups than redials, one a second).
#  2. The server is started again: the time until the pane shows DCD on row
#     25 (polled with capture-pane every POLL_MS); at most a redial pace plus
#     a frame is expected. RUNS times, each figure reported; run k starts the
#     server (k - 0.5) / RUNS of a second later than the one before, so the
#     runs meet the redials at different points of their second.
# Usage: bench/tcp_redial.sh [BUILD-DIR]   (default: build, a release build)
# Environment: GONE_S (10), RUNS (3), POLL_MS (5).
set -eu
cd "$(dirname "$0")/.."
BUILD=${1:-build}
ZUVUVE=$(realpath "$BUILD/zuvuve")
GONE_S=${GONE_S:-10}
RUNS=${RUNS:-3}
POLL_MS=${POLL_MS:-5}
export LANG=C.UTF-8
unset LC_ALL

for tool in tmux socat python3; do
  command -v $tool >/dev/null || { echo "tcp_redial.sh needs $tool"; exit 1; }
done
[ -x "$ZUVUVE" ] || { echo "build $ZUVUVE first"; exit 1; }

DIR=$(mktemp -d "${TMPDIR:-/tmp}/zuvuve-redial.XXXXXX")
SOCKET=$DIR/tmux
SERVER=""
tmx() { tmux -S "$SOCKET" -f /dev/null "$@"; }
cleanup() {
  [ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null
  tmx kill-server 2>/dev/null
  rm -rf "$DIR"
}
trap cleanup EXIT

PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
server_start() {
  socat -u "TCP-LISTEN:$PORT,bind=127.0.0.1,reuseaddr" /dev/null &
  SERVER=$!
  until ss -Hltn "sport = :$PORT" | grep -q LISTEN; do sleep 0.01; done
}
server_stop() {
  kill "$SERVER"
  wait "$SERVER" 2>/dev/null || true
  SERVER=""
}
indicators() { tmx capture-pane -p -t b | sed -n 25p | cut -c1-16; }
now_ms() { date +%s%3N; }
field() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
wait_for_dcd() {
  local want=$1 deadline=$(( $(now_ms) + 20000 ))
  while :; do
    case "$(indicators)" in *DCD*) [ "$want" = on ] && return 0 ;; *) [ "$want" = off ] && return 0 ;; esac
    [ "$(now_ms)" -lt "$deadline" ] || { echo "DCD never went $want"; exit 1; }
    sleep "$(awk -v m="$POLL_MS" 'BEGIN { print m / 1000 }')"
  done
}

server_start
cd "$DIR"
tmx new-session -d -s b -x 80 -y 25 \
  "echo \$\$ >pid; exec $ZUVUVE --com1 none --com2 tcp:127.0.0.1:$PORT --com3 none --com4 none 2>err"
until [ -s pid ]; do sleep 0.01; done
PID=$(cat pid)
wait_for_dcd on

ticks=$(getconf CLK_TCK)
for run in $(seq "$RUNS"); do
  server_stop
  wait_for_dcd off
  sleep 1
  v0=$(field "$PID" voluntary_ctxt_switches); c0=$(cpu_ticks "$PID")
  sleep "$GONE_S"
  v1=$(field "$PID" voluntary_ctxt_switches); c1=$(cpu_ticks "$PID")
  sleep "$(awk -v k="$run" -v n="$RUNS" 'BEGIN { print (k - 0.5) / n }')"
  t0=$(now_ms)
  server_start
  wait_for_dcd on
  t1=$(now_ms)
  awk -v v=$((v1 - v0)) -v c=$((c1 - c0)) -v t="$ticks" -v s="$GONE_S" -v d=$((t1 - t0)) -v r="$run" 'BEGIN {
    printf "run %d: server gone %d s: %d wake-ups (%.2f a second), cpu %.3f%% of a core; back: DCD shown after %d ms\n",
           r, s, v, v / s, 100 * c / t / s, d }'
done
