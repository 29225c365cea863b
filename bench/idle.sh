#!/usr/bin/env bash
# Idle figures of the host platform (a benchmark, not a test):
#  1. the terminal loop's polling on a pty, idle for 10 s: CPU share of one
#     core and voluntary context switches per second (from /proc/PID), with
#     targets < 0.5 % and <= 1 wake per second;
#  2. a byte written to the pty's slave reaching the driver's ring: median
#     (target <= 2 ms);
#  3. a ComTimedGet wait of 10 clock units on a silent pty: wakes per clock
#     step (target: a few).
# Usage: bench/idle.sh [BUILD-DIR]   (default: build)
# SECONDS_IDLE (10) and CLOCK_RATE (1: a 20 s wait) shorten the runs.
set -eu
cd "$(dirname "$0")/.."
BUILD=${1:-build}
BIN=$BUILD/bench/idle_loop
SECONDS_IDLE=${SECONDS_IDLE:-10}
PORTS=(--com2 none --com3 none --com4 none)
[ -x "$BIN" ] || { echo "build $BIN first (cmake --build $BUILD)"; exit 1; }

ticks=$(getconf CLK_TCK)
field() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

echo "== idle terminal loop on a pty, ${SECONDS_IDLE} s"
out=$(mktemp)
"$BIN" idle --com1 pty "${PORTS[@]}" </dev/null >"$out" 2>/dev/null &
pid=$!
sleep 1  # start-up is not idling
v0=$(field $pid voluntary_ctxt_switches); c0=$(cpu_ticks $pid)
sleep "$SECONDS_IDLE"
v1=$(field $pid voluntary_ctxt_switches); c1=$(cpu_ticks $pid)
kill -TERM $pid; wait $pid || true
sed 's/^/  own count: /' "$out"; rm -f "$out"
awk -v v=$((v1 - v0)) -v c=$((c1 - c0)) -v t="$ticks" -v s="$SECONDS_IDLE" 'BEGIN {
  printf "  /proc: %d voluntary switches (%.2f per second), cpu %.3f%% of a core\n",
         v, v / s, 100 * c / t / s }'

echo "== pty byte to driver ring"
"$BIN" latency --com1 pty "${PORTS[@]}" </dev/null 2>/dev/null | sed 's/^/  /'

RATE=${CLOCK_RATE:-1}
echo "== ComTimedGet of 10 units on a silent pty (DOS clock at ${RATE}x)"
"$BIN" timedget "$RATE" --com1 pty "${PORTS[@]}" </dev/null 2>/dev/null | sed 's/^/  /'
