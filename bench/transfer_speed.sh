#!/usr/bin/env bash
# Transfer times and CPU on a paced wire: zuvuve-xfer with and without
# --fast, and lrzsz, each transfer on the same kind of wire in the same run.
#
# The wire (bench/paced_wire.py) joins two ends and carries RATE bytes a
# second each way without losing any, as a serial line at that speed does
# (11520 for 115200 baud, 1920 for 19200). lrzsz gets its end through socat
# (pipes to lrzsz, socat on a pty), as in the interoperability tests.
# zuvuve-xfer gets the other end as LINE says:
#   pty     its own pty (--line pty:LINK), which the wire opens
#   tcp     a TCP connection to the wire (--line tcp:127.0.0.1:PORT)
#   device  a pty slave of the wire opened as a serial device, at the
#           wire's speed (--line PATH,BAUD): a device line whose modem lines
#           cannot be waited for
#
# For each rate and size it prints one line per transfer: seconds, the CPU
# zuvuve-xfer used (user + system, as a share of one core over the
# transfer), and the time over lrzsz's for the same bytes on the same wire
# (sx -k to rx for Xmodem-1K and Ymodem, sx to rx for 128-byte Xmodem).
# Every received file is compared with the sent one.
#
#   bench/transfer_speed.sh [BUILD_DIR]      (default: build)
#   RATES="11520 1920"  SIZES="64 1024" (KiB)  LINE=pty|tcp|device
#   SLOW=1      also without --fast (each 64 KiB takes minutes, 1 MiB an hour)
#   LRZSZ_YMODEM=1  also lrzsz's own sb -k to rb (it stalls on a paced wire)
#   RUNS=N      each transfer N times; the median is printed (default 1)
#   TICK=MS     the wire hands bytes on at most every MS ms (default 1; 5 is
#               how a USB adapter's packets come at 115200)
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$here/build}")
xfer=$build/zuvuve-xfer
wire_py=$here/bench/paced_wire.py
rates=${RATES:-11520 1920}
sizes=${SIZES:-64 1024}
line=${LINE:-pty}
runs=${RUNS:-1}
for tool in sx rx sb rb socat python3 bc; do
  command -v "$tool" >/dev/null || { echo "transfer_speed: $tool is not installed" >&2; exit 2; }
done
[ -x "$xfer" ] || { echo "transfer_speed: build $xfer first" >&2; exit 2; }
command -v perf >/dev/null || [ -x /usr/bin/time ] ||
  { echo "transfer_speed: neither perf nor /usr/bin/time is installed" >&2; exit 2; }

work=$(mktemp -d /tmp/zuvuve-speed-XXXXXX)
wire=
cleanup() {
  [ -n "$wire" ] && kill "$wire" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
port=$((20000 + $$ % 20000))

now() { date +%s.%N; }
wait_path() { for _ in $(seq 1000); do [ -e "$1" ] && return 0; sleep 0.01; done; return 1; }

# The wire for one transfer: lrzsz's end is $work/l; ours as $line says.
# Sets ours_spec; for a pty line the wire opens ours once it is there.
start_wire() {
  local rate=$1 ours_end
  rm -f "$work/l" "$work/z" "$work/d"
  case $line in
    pty) ours_spec=pty:$work/z; ours_end=open:$work/z ;;
    tcp) port=$((port + 1)); ours_spec=tcp:127.0.0.1:$port; ours_end=listen:$port ;;
    device) ours_spec=$work/d,$((rate * 10)); ours_end=pty:$work/d ;;  # at the wire's speed
  esac
  python3 "$wire_py" --tick "${TICK:-1}" "$rate" pty:"$work/l" "$ours_end" >/dev/null 2>&1 &
  wire=$!
  wait_path "$work/l"
  [ "$line" = device ] && wait_path "$work/d"
  [ "$line" = tcp ] && sleep 0.2
  return 0
}
stop_wire() {
  kill "$wire" 2>/dev/null
  wait "$wire" 2>/dev/null
  wire=
}
lrzsz() { socat OPEN:"$work/l",rawer,echo=0,noctty EXEC:"$1" 2>/dev/null; }

# The CPU zuvuve-xfer used: perf's task clock (to the microsecond) where
# perf runs, else /usr/bin/time's user + system time (to 10 ms).
if perf stat -x, -e task-clock -o /dev/null true >/dev/null 2>&1; then
  timed() { local out=$1; shift; perf stat -x, -e task-clock -o "$out" -- "$@"; }
  cpu_of() { awk -F, '$3 == "task-clock" {print $1 / 1000}' "$1"; }
else
  timed() { local out=$1; shift; /usr/bin/time -f '%e %U %S' -o "$out" "$@"; }
  cpu_of() { awk '{print $2 + $3}' "$1"; }
fi

# One transfer; prints "SECONDS CPU_SECONDS" or "fail".
#   run_ours send|receive FAST PROTO_ARGS LRZSZ_CMD
run_ours() {
  local way=$1 fast=$2 args=$3 peer=$4 t0 t1 rc
  local dir=$work/case
  rm -rf "$dir"; mkdir -p "$dir/in" "$dir/out"
  cp "$work/data.bin" "$dir/in/data.bin"
  start_wire "$rate"
  if [ "$way" = send ]; then
    (cd "$dir/in" && timed "$dir/time" "$xfer" $fast --line "$ours_spec" \
       send $args data.bin 2>"$dir/ours.log") &
    local ours=$!
    # The receiver starts once our sender's first purge is over.
    if [ -n "$fast" ]; then sleep 0.3; else sleep 2.2; fi
    t0=$(now)
    (cd "$dir/out" && lrzsz "$peer")
    wait "$ours"; rc=$?
  else
    (cd "$dir/in" && lrzsz "$peer") &
    local them=$!
    sleep 0.3
    t0=$(now)
    (cd "$dir/out" && timed "$dir/time" "$xfer" $fast --line "$ours_spec" \
       receive $args 2>"$dir/ours.log")
    rc=$?
    wait "$them"
  fi
  t1=$(now)
  stop_wire
  if [ "$rc" != 0 ] || ! cmp -s "$work/data.bin" <(head -c "$bytes" "$dir/out/data.bin" 2>/dev/null); then
    echo fail
    return
  fi
  echo "$(echo "$t1 - $t0" | bc) $(cpu_of "$dir/time")"
}

# lrzsz to lrzsz through the same wire: both ends through socat.
run_lrzsz() {
  local sender=$1 receiver=$2 t0 t1
  local dir=$work/case
  rm -rf "$dir"; mkdir -p "$dir/in" "$dir/out"
  cp "$work/data.bin" "$dir/in/data.bin"
  rm -f "$work/l" "$work/m"
  python3 "$wire_py" --tick "${TICK:-1}" "$rate" pty:"$work/l" pty:"$work/m" >/dev/null 2>&1 &
  wire=$!
  wait_path "$work/l"; wait_path "$work/m"
  (cd "$dir/in" && socat OPEN:"$work/m",rawer,echo=0,noctty EXEC:"$sender" 2>/dev/null) &
  local them=$!
  sleep 0.3
  t0=$(now)
  (cd "$dir/out" && lrzsz "$receiver")
  wait "$them"
  t1=$(now)
  stop_wire
  if ! cmp -s "$work/data.bin" <(head -c "$bytes" "$dir/out/data.bin" 2>/dev/null); then
    echo fail
    return
  fi
  echo "$(echo "$t1 - $t0" | bc) -"
}

# The median of RUNS runs of a command printing "SECONDS CPU".
median() {
  local results=()
  for _ in $(seq "$runs"); do results+=("$("$@")"); done
  printf '%s\n' "${results[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

report() {
  local name=$1 result=$2 ref=$3 secs cpu share ratio
  if [ "$result" = fail ]; then
    printf '  %-34s %s\n' "$name" "FAILED"
    return
  fi
  secs=${result% *}
  cpu=${result#* }
  if [ "$cpu" = - ]; then share=-; else share=$(echo "scale=2; 100 * $cpu / $secs" | bc)%; fi
  ratio=-
  [ -n "$ref" ] && [ "$ref" != fail ] && ratio=$(echo "scale=2; $secs / ${ref% *}" | bc)x
  printf '  %-34s %8.2f s   cpu %7s   %6s\n' "$name" "$secs" "$share" "$ratio"
}

modes=("--fast")
[ "${SLOW:-0}" = 1 ] && modes+=("")
for rate in $rates; do
  for size in $sizes; do
    bytes=$((size * 1024))
    head -c "$bytes" /dev/urandom >"$work/data.bin"
    printf '%s KiB at %s bytes/s each way (in pieces every %s ms), zuvuve-xfer on a %s line\n' \
      "$size" "$rate" "${TICK:-1}" "$line"
    ref1k=$(median run_lrzsz "sx --xmodem -k data.bin" "rx --xmodem -c data.bin")
    ref128=$(median run_lrzsz "sx --xmodem data.bin" "rx --xmodem -c data.bin")
    report "lrzsz sx -k -> rx" "$ref1k" ""
    report "lrzsz sx -> rx" "$ref128" ""
    if [ "${LRZSZ_YMODEM:-0}" = 1 ]; then
      report "lrzsz sb -k -> rb" "$(median run_lrzsz "sb --ymodem -k data.bin" "rb --ymodem -y")" "$ref1k"
    fi
    for fast in "${modes[@]}"; do
      tag=${fast:-default}
      report "ours $tag xmodem-1k -> rx" "$(median run_ours send "$fast" --xmodem-1k "rx --xmodem -c data.bin")" "$ref1k"
      report "sx -k -> ours $tag" "$(median run_ours receive "$fast" "--xmodem data.bin" "sx --xmodem -k data.bin")" "$ref1k"
      report "ours $tag xmodem -> rx" "$(median run_ours send "$fast" --xmodem "rx --xmodem -c data.bin")" "$ref128"
      report "sx -> ours $tag" "$(median run_ours receive "$fast" "--xmodem data.bin" "sx --xmodem data.bin")" "$ref128"
      report "ours $tag ymodem -> rb" "$(median run_ours send "$fast" --ymodem "rb --ymodem -y")" "$ref1k"
      report "sb -k -> ours $tag ymodem" "$(median run_ours receive "$fast" --ymodem "sb --ymodem -k data.bin")" "$ref1k"
    done
  done
done
