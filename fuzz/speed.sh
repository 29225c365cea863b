#!/usr/bin/env bash
# speed.sh [SECONDS] [RUNS] [FUZZBUILD]: inputs a second of the receive fuzz
# targets, as libFuzzer counts them while it fuzzes from the checked-in seeds
# with the flags run.sh uses (default 30 s, median of 3 runs, build/fuzz).
# With REPLAY=DIR set, also the rate of running every input of DIR/<target>
# five times (a fixed corpus, so two builds can be compared on the same inputs),
# libFuzzer's start-up taken off.
set -eu
seconds=${1:-30} runs=${2:-3} build=$(realpath "${3:-build/fuzz}")
here=$(dirname "$(realpath "$0")")
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

median() { sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }
ns() { date +%s%N; }

echo "# $(uptime)"
printf '%-12s %10s %10s\n' target fuzzing replay
for t in xm_receive ym_receive; do
  bin=$build/fuzz/fuzz_$t
  fuzzing=$(for i in $(seq "$runs"); do
    work=$(mktemp -d /tmp/zuvuve-fuzz-speed.XXXXXX)
    cp "$here/corpus/$t"/* "$work"/
    "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
      -print_final_stats=1 "$work" 2>&1 | awk '/stat::average_exec_per_sec/ {print $2}'
    rm -rf "$work"
  done | median)
  replay=-
  if [ -n "${REPLAY:-}" ]; then
    one=("$(realpath "$REPLAY")/$t"/*)
    files=("${one[@]}" "${one[@]}" "${one[@]}" "${one[@]}" "${one[@]}")
    replay=$(for i in $(seq "$runs"); do
      s=$(ns); "$bin" "${files[0]}" >/dev/null 2>&1; m=$(ns)
      "$bin" "${files[@]}" >/dev/null 2>&1; e=$(ns)
      echo $(( (${#files[@]} - 1) * 1000000000 / ((e - m) - (m - s)) ))
    done | median)
  fi
  printf '%-12s %10s %10s\n' "$t" "$fuzzing" "$replay"
done
