#!/usr/bin/env bash
# run.sh FUZZER SEEDS SECONDS: runs one libFuzzer target for SECONDS over a
# copy of its seed corpus (the checked-in seeds stay as they are), with a
# per-input time limit, leak checks and a memory cap. Exit status 0: no
# crash, sanitizer report, leak or slow input. A failing input is kept in
# $FUZZ_ARTIFACTS (default build/fuzz/artifacts).
set -eu
fuzzer=$(realpath "$1") seeds=$2 seconds=$3
name=$(basename "$fuzzer")
artifacts=$(realpath -m "${FUZZ_ARTIFACTS:-$(dirname "$(dirname "$fuzzer")")/artifacts}")
mkdir -p "$artifacts"
work=$(mktemp -d /tmp/zuvuve-fuzz-corpus.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$seeds"/* "$work"/ 2>/dev/null || true
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
  -print_final_stats=1 -artifact_prefix="$artifacts/$name-" "$work" 2>&1 | tail -n 25
exit "${PIPESTATUS[0]}"
