#!/usr/bin/env bash
# Times one Xmodem-1K transfer of a 256 kB file over a pseudo-terminal at the
# real clock rate, three ways, and prints the ratios:
#   ours -> rx     zuvuve-xfer send --xmodem-1k   to  lrzsz rx --xmodem -c
#   sx -> ours     lrzsz sx --xmodem -k           to  zuvuve-xfer receive --xmodem
#   sx -> rx       lrzsz to lrzsz on the same kind of pty
# lrzsz gets its line through socat (pipes to lrzsz, socat on the pty), as in
# the interoperability tests: lrzsz flushes its tty queues after each answer,
# which on a pty slave can throw bytes away. zuvuve-xfer holds the pty
# master itself (--line pty:LINK).
#
# Our sender purges its input until the clock's next two-second step before
# every block, so it moves about one block per step; the figures show what
# that costs against lrzsz.
#
# Usage: bench/xmodem_speed.sh [BUILD_DIR]   (default: build)
#        SIZE_KB=64 bench/xmodem_speed.sh     (a smaller file, for a quick look)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
xfer=$(realpath "$build/zuvuve-xfer")
size_kb=${SIZE_KB:-256}
for tool in sx rx socat; do
  command -v "$tool" >/dev/null || { echo "xmodem_speed: $tool is not installed" >&2; exit 2; }
done
[ -x "$xfer" ] || { echo "xmodem_speed: build $xfer first" >&2; exit 2; }

work=$(mktemp -d /tmp/zuvuve-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c $((size_kb * 1024)) /dev/urandom >in.bin

now() { date +%s.%N; }
wait_link() { for _ in $(seq 500); do [ -e "$1" ] && return 0; sleep 0.01; done; return 1; }
# The received file must be the sent one (256 kB is a whole number of 1K
# blocks, so there is no filling).
check() { cmp -s in.bin "$1" || { echo "xmodem_speed: $2: the file differs" >&2; exit 1; }; }

# ours -> rx. rx sends its first 'C' at once and the next only 14 s later;
# our sender's first purge lasts up to 2 s, so rx starts 2.2 s after it. The
# time counts from rx's start.
rm -f link out.bin
"$xfer" --line pty:"$work/link" send --xmodem-1k in.bin 2>ours-send.log &
ours=$!
wait_link link
sleep 2.2
t0=$(now)
socat OPEN:"$work/link",rawer,echo=0,noctty EXEC:'rx --xmodem -c out.bin' 2>/dev/null
wait "$ours"
t_send=$(echo "$(now) - $t0" | bc)
check out.bin "ours -> rx"

# sx -> ours. sx waits for our 'C'; the time counts from our start.
rm -f link out.bin
t0=$(now)
"$xfer" --line pty:"$work/link" receive --xmodem out.bin 2>ours-recv.log &
ours=$!
wait_link link
socat OPEN:"$work/link",rawer,echo=0,noctty EXEC:'sx --xmodem -k in.bin' 2>/dev/null
wait "$ours"
t_recv=$(echo "$(now) - $t0" | bc)
check out.bin "sx -> ours"

# sx -> rx: socat holds the pty master for sx and the slave for rx.
rm -f link out.bin
t0=$(now)
socat PTY,link="$work/link",rawer,echo=0 EXEC:'sx --xmodem -k in.bin' 2>/dev/null &
master=$!
wait_link link
socat OPEN:"$work/link",rawer,echo=0,noctty EXEC:'rx --xmodem -c out.bin' 2>/dev/null
wait "$master"
t_ref=$(echo "$(now) - $t0" | bc)
check out.bin "sx -> rx"

rate() { echo "scale=1; $size_kb * 1024 / $1" | bc; }
ratio() { echo "scale=1; $1 / $t_ref" | bc; }
printf '%s kB by Xmodem-1K over a pty, real clock rate\n' "$size_kb"
printf '  %-10s %9.2f s %10s B/s   %6sx lrzsz\n' "ours -> rx" "$t_send" "$(rate "$t_send")" "$(ratio "$t_send")"
printf '  %-10s %9.2f s %10s B/s   %6sx lrzsz\n' "sx -> ours" "$t_recv" "$(rate "$t_recv")" "$(ratio "$t_recv")"
printf '  %-10s %9.2f s %10s B/s\n' "sx -> rx" "$t_ref" "$(rate "$t_ref")"
