#!/usr/bin/env bash
# Display throughput (a benchmark, not a test): a flood of text written into
# a pty while a terminal program shows it in an 80x25 tmux pane; zuvuve
# against picocom, which sits on one end of a socat pty pair.
#
# Each run measures the wall time from the first byte written to the moment
# the flood's last line, a unique end marker, is visible in the pane (polled
# with capture-pane every POLL_MS), and the CPU time the program itself used
# (utime + stime from /proc/PID/stat). The figure reported per program is the
# median of RUNS runs; the ratio is zuvuve's time over picocom's (goal: <= 0.8).
#
# With ANSI=1 (the default) zuvuve also shows an ANSI-coloured flood (the
# same lines, each with SGR colour sequences, as `ls --color` writes them)
# with --ansi, against the plain flood and against the same coloured bytes
# without --ansi (shown as glyphs); goal: --ansi at most 1.2 times the
# plain flood's time.
#
# Then the same two programs sit idle in their panes for IDLE_S seconds
# (after a second to settle): CPU share of a core and voluntary context
# switches (wake-ups) per second, from /proc/PID/stat and /proc/PID/status.
#
# Usage: bench/display.sh [BUILD-DIR]     (default: build, a release build is
#        what counts: make build)
# Environment: MB (10) megabytes of flood, RUNS (3), POLL_MS (20), IDLE_S (10,
# 0 skips the idle figures), ANSI (1; 0 skips the coloured flood).
set -eu
cd "$(dirname "$0")/.."
BUILD=${1:-build}
ZUVUVE=$(realpath "$BUILD/zuvuve")
MB=${MB:-10}
RUNS=${RUNS:-3}
IDLE_S=${IDLE_S:-10}
ANSI=${ANSI:-1}
POLL_MS=${POLL_MS:-20}
export LANG=C.UTF-8
unset LC_ALL

for tool in tmux socat picocom; do
  command -v $tool >/dev/null || { echo "display.sh needs $tool"; exit 1; }
done
[ -x "$ZUVUVE" ] || { echo "build $ZUVUVE first (make build)"; exit 1; }

DIR=$(mktemp -d "${TMPDIR:-/tmp}/zuvuve-display.XXXXXX")
SOCKET=$DIR/tmux-0  # a server per run, its socket in DIR: a fresh one never meets the last one ending
RUN_COUNT=0
HELPERS=()
tmx() { tmux -S "$SOCKET" -f /dev/null "$@"; }
cleanup() {
  local pid
  for pid in "${HELPERS[@]}"; do kill "$pid" 2>/dev/null || true; done
  tmx kill-server 2>/dev/null || true
  rm -rf "$DIR"
}
trap cleanup EXIT

# The flood: lines of 78 printable characters and CR LF, all different (so
# no frame can skip a line by luck), ending with a line of its own.
MARKER="END-OF-FLOOD-$$-$RANDOM"
# With colour=1 each line is coloured: its number bold blue, its text in
# one of seven colours, and a reset, as `ls --color` writes it.
make_flood() {
  awk -v bytes=$((MB * 1024 * 1024)) -v marker="$MARKER" -v colour="$1" 'BEGIN {
  abc = "abcdefghijklmnopqrstuvwxyz0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ.,;:-+*/=()[]{}<>!?"
  abc = abc abc
  for (n = 0; total + 80 <= bytes - 80; n++) {
    if (colour) line = sprintf("\033[01;34m%08d\033[0m \033[%dm%s\033[0m", n, 31 + n % 7, substr(abc, n % 80 + 1, 69))
    else line = sprintf("%08d %s", n, substr(abc, n % 80 + 1, 69))
    printf "%s\r\n", line
    total += 80
  }
  printf "%s\r\n", marker
}'
}
make_flood 0 >"$DIR/flood"
tail -n 23 "$DIR/flood" | tr -d '\r' | sed 's/ *$//' >"$DIR/flood.text"
if ((ANSI)); then
  make_flood 1 >"$DIR/flood-ansi"
  tail -n 23 "$DIR/flood-ansi" | tr -d '\r' | sed 's/\x1b\[[0-9;]*m//g; s/ *$//' >"$DIR/flood-ansi.text"
fi
SIZE=$(stat -c %s "$DIR/flood")

now_ms() { date +%s%3N; }
cpu_s() {  # utime + stime of a live process, in seconds
  awk -v t="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / t }' "/proc/$1/stat"
}

# wait_screen TEXT: until TEXT shows in the pane; false after 600 s.
wait_screen() {
  local deadline=$((SECONDS + 600)) pause
  pause=$(awk -v ms="$POLL_MS" 'BEGIN { printf "%.3f", ms / 1000 }')
  until tmx capture-pane -p -t bench 2>/dev/null | grep -qF -- "$1"; do
    ((SECONDS < deadline)) || return 1
    sleep "$pause"
  done
}

# start_pane COMMAND...: COMMAND in a fresh 80x25 pane in DIR; PANE_PID is
# its pid (the command is exec'd by the pane's shell).
start_pane() {
  tmx kill-server 2>/dev/null || true
  RUN_COUNT=$((RUN_COUNT + 1))
  SOCKET=$DIR/tmux-$RUN_COUNT
  printf -v cmd '%q ' "$@"
  tmx new-session -d -s bench -x 80 -y 25 -c "$DIR" "exec $cmd 2>$DIR/stderr"
  tmx set-option -g status off >/dev/null
  PANE_PID=$(tmx display -p -t bench '#{pane_pid}')
}

# flood_into PATH [FLOOD]: writes FLOOD (default the plain one) into PATH;
# RESULT holds "<ms to the marker on screen> <cpu s of PANE_PID> <intact?>".
flood_into() {
  local t0 t1 cpu flood=${2:-$DIR/flood}
  t0=$(now_ms)
  cat "$flood" >"$1" &
  local writer=$!
  HELPERS+=($writer)
  wait_screen "$MARKER" || { echo "the end marker never showed"; exit 1; }
  t1=$(now_ms)
  cpu=$(cpu_s "$PANE_PID")
  wait "$writer" || true
  # The flood's last lines must be on screen as sent (a lost byte near the
  # end would show): the last 23 text rows above any status line.
  local shown expected
  shown=$(tmx capture-pane -p -t bench | grep -v "F10 FOR MENU" | sed '/^$/d' | tail -n 23)
  expected=$(cat "$flood.text")
  if [ "$shown" = "$expected" ]; then shown=intact; else shown=DIFFERENT; fi
  RESULT="$((t1 - t0)) $cpu $shown"
}

# zuvuve shows its pty's path over the screen until a key (which goes no
# further) closes it.
close_notes() {
  tmx send-keys -t bench Space
  local i
  for i in $(seq 500); do
    tmx capture-pane -p -t bench | grep -q "^COM2 is pty" || return 0
    sleep 0.02
  done
  echo "the start notes did not close"; exit 1
}

# run_zuvuve [FLOOD [OPTION...]]
run_zuvuve() {
  local flood=${1:-$DIR/flood}
  shift || true
  rm -f "$DIR/ZUVUVE.CFG" "$DIR/LINK"
  start_pane "$ZUVUVE" --com1 none --com3 none --com4 none --com2 "pty:$DIR/LINK" "$@"
  wait_screen "F10 FOR MENU" || { echo "zuvuve did not start"; cat "$DIR/stderr"; exit 1; }
  close_notes
  stty -F "$DIR/LINK" raw -echo
  flood_into "$DIR/LINK" "$flood"
}

run_picocom() {
  rm -f "$DIR/A" "$DIR/B"
  socat pty,raw,echo=0,link="$DIR/A" pty,raw,echo=0,link="$DIR/B" &
  local relay=$!
  HELPERS+=($relay)
  local i
  for i in $(seq 100); do [ -e "$DIR/A" ] && [ -e "$DIR/B" ] && break; sleep 0.02; done
  start_pane picocom -b 115200 "$DIR/B"
  wait_screen "Terminal ready" || { echo "picocom did not start"; cat "$DIR/stderr"; exit 1; }
  flood_into "$DIR/A"
  kill "$relay"
}

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

echo "== display of $MB MB ($SIZE bytes, $((SIZE / 80)) lines) in an 80x25 tmux pane, $RUNS runs"
declare -A ms cpu
for prog in zuvuve picocom; do
  times=() cpus=()
  for run in $(seq "$RUNS"); do
    run_$prog
    read -r t c shown <<<"$RESULT"
    echo "  $prog run $run: $t ms, program cpu $c s, last lines on screen: $shown"
    times+=("$t") cpus+=("$c")
  done
  ms[$prog]=$(printf '%s\n' "${times[@]}" | median)
  cpu[$prog]=$(printf '%s\n' "${cpus[@]}" | median)
done
awk -v z="${ms[zuvuve]}" -v p="${ms[picocom]}" -v zc="${cpu[zuvuve]}" -v pc="${cpu[picocom]}" \
    -v size="$SIZE" 'BEGIN {
  printf "  zuvuve:  %6.2f s  (%5.2f MB/s), program cpu %s s\n", z / 1000, size / z / 1048.576, zc
  printf "  picocom: %6.2f s  (%5.2f MB/s), program cpu %s s\n", p / 1000, size / p / 1048.576, pc
  printf "  ratio zuvuve/picocom: %.2f (goal <= 0.8)\n", z / p }'

if ((ANSI)); then
  ASIZE=$(stat -c %s "$DIR/flood-ansi")
  echo "== the same lines coloured ($ASIZE bytes), zuvuve with and without --ansi, and plain, $RUNS runs"
  # The three take turns, so a change in the machine's load meets them all.
  declare -A ams acpu atimes acpus
  for run in $(seq "$RUNS"); do
    for variant in plain ansi glyphs; do
      case $variant in
        plain) run_zuvuve "$DIR/flood" ;;
        ansi) run_zuvuve "$DIR/flood-ansi" --ansi ;;
        glyphs) run_zuvuve "$DIR/flood-ansi" ;;
      esac
      read -r t c shown <<<"$RESULT"
      echo "  $variant run $run: $t ms, program cpu $c s, last lines on screen: $shown"
      atimes[$variant]+="$t " acpus[$variant]+="$c "
    done
  done
  for variant in plain ansi glyphs; do
    ams[$variant]=$(printf '%s\n' ${atimes[$variant]} | median)
    acpu[$variant]=$(printf '%s\n' ${acpus[$variant]} | median)
  done
  awk -v a="${ams[ansi]}" -v g="${ams[glyphs]}" -v p="${ams[plain]}" \
      -v ac="${acpu[ansi]}" -v gc="${acpu[glyphs]}" -v pc="${acpu[plain]}" 'BEGIN {
    printf "  --ansi, coloured flood:    %6.2f s, program cpu %s s\n", a / 1000, ac
    printf "  no --ansi, coloured flood: %6.2f s, program cpu %s s (sequences shown as glyphs)\n", g / 1000, gc
    printf "  no --ansi, plain flood:    %6.2f s, program cpu %s s\n", p / 1000, pc
    printf "  ratio --ansi coloured / plain without --ansi: %.2f (goal <= 1.2), program cpu %.2f\n", a / p, ac / pc
    printf "  ratio --ansi / no --ansi, same coloured bytes: %.2f, program cpu %.2f\n", a / g, ac / gc }'
fi

# idle_figures NAME: PANE_PID idle for IDLE_S seconds.
idle_figures() {
  local v0 v1 c0 c1
  sleep 1
  v0=$(awk '$1 == "voluntary_ctxt_switches:" { print $2 }' "/proc/$PANE_PID/status")
  c0=$(awk '{ print $14 + $15 }' "/proc/$PANE_PID/stat")
  sleep "$IDLE_S"
  v1=$(awk '$1 == "voluntary_ctxt_switches:" { print $2 }' "/proc/$PANE_PID/status")
  c1=$(awk '{ print $14 + $15 }' "/proc/$PANE_PID/stat")
  awk -v n="$1" -v v=$((v1 - v0)) -v c=$((c1 - c0)) -v t="$(getconf CLK_TCK)" -v s="$IDLE_S" 'BEGIN {
    printf "  %-8s %5d wake-ups (%.2f per second), cpu %.3f%% of a core\n", n ":", v, v / s, 100 * c / t / s }'
}

if ((IDLE_S > 0)); then
  echo "== idle in an 80x25 tmux pane, ${IDLE_S} s"
  rm -f "$DIR/ZUVUVE.CFG" "$DIR/LINK"
  start_pane "$ZUVUVE" --com1 none --com3 none --com4 none --com2 "pty:$DIR/LINK"
  wait_screen "F10 FOR MENU" || { echo "zuvuve did not start"; exit 1; }
  close_notes
  idle_figures zuvuve
  rm -f "$DIR/A" "$DIR/B"
  socat pty,raw,echo=0,link="$DIR/A" pty,raw,echo=0,link="$DIR/B" &
  HELPERS+=($!)
  for i in $(seq 100); do [ -e "$DIR/B" ] && break; sleep 0.02; done
  start_pane picocom -b 115200 "$DIR/B"
  wait_screen "Terminal ready" || { echo "picocom did not start"; exit 1; }
  idle_figures picocom
fi
