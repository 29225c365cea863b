#!/usr/bin/env bash
# Times Zmodem batches on a paced wire (11,520 bytes a second each way, as
# 115200 baud carries; bench/zmodem_pace.py between the two programs'
# standard input and output), three ways, and prints the ratios:
#   ours -> rz     zuvuve-xfer send --zmodem    to  lrzsz rz
#   sz -> ours     lrzsz sz                     to  zuvuve-xfer receive --zmodem
#   sz -> rz       lrzsz to lrzsz on the same wire
# The goal: ours within 1.1 times lrzsz's own time, both directions, at the
# real clock rate (Zmodem waits only for bytes that do not come).
#
# Usage: bench/zmodem_speed.sh [BUILD_DIR]     (default: build)
#        SIZES="65536 1048576" bench/zmodem_speed.sh   (the files of the batch)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
xfer=$(realpath "$build/zuvuve-xfer")
pace=$(realpath bench/zmodem_pace.py)
sizes=${SIZES:-"0 1 1023 1024 1025 65536 262144"}
rate=11520
for tool in sz rz python3; do
  command -v "$tool" >/dev/null || { echo "zmodem_speed: $tool is not installed" >&2; exit 2; }
done
[ -x "$xfer" ] || { echo "zmodem_speed: build $xfer first" >&2; exit 2; }

work=$(mktemp -d /tmp/zuvuve-bench-zm-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/from"
names=()
total=0
for s in $sizes; do
  head -c "$s" /dev/urandom >"$work/from/f$s.bin"
  names+=("f$s.bin")
  total=$((total + s))
done

# run NAME SENDER RECEIVER: both in their folders, the receiver's emptied
# first; the seconds, after checking every file arrived intact.
run() {
  local label=$1 sender=$2 receiver=$3
  rm -rf "$work/to"
  mkdir "$work/to"
  local t
  t=$(python3 "$pace" "$rate" "cd $work/from && exec $sender 2>$work/send.log" \
      "cd $work/to && exec $receiver 2>$work/recv.log") ||
    { echo "zmodem_speed: $label failed" >&2; tail -3 "$work/send.log" "$work/recv.log" >&2; exit 1; }
  for n in "${names[@]}"; do
    cmp -s "$work/from/$n" "$work/to/$n" || { echo "zmodem_speed: $label: $n differs" >&2; exit 1; }
  done
  echo "$t"
}

t_send=$(run "ours -> rz" "$xfer send --zmodem ${names[*]}" "rz")
t_recv=$(run "sz -> ours" "sz ${names[*]}" "$xfer receive --zmodem")
t_ref=$(run "sz -> rz" "sz ${names[*]}" "rz")
wire=$(echo "scale=2; $total / $rate" | bc)

ratio() { echo "scale=2; $1 / $t_ref" | bc; }
printf '%s bytes in %d files by Zmodem on a paced wire of %d B/s (the data alone: %s s)\n' \
  "$total" "${#names[@]}" "$rate" "$wire"
printf '  %-10s %8.2f s   %5sx lrzsz\n' "ours -> rz" "$t_send" "$(ratio "$t_send")"
printf '  %-10s %8.2f s   %5sx lrzsz\n' "sz -> ours" "$t_recv" "$(ratio "$t_recv")"
printf '  %-10s %8.2f s\n' "sz -> rz" "$t_ref"
