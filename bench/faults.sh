#!/usr/bin/env bash
# bench/faults.sh: zuvuve-xfer against lrzsz through fault-relay, a line that
# corrupts, drops, duplicates and delays bytes at a given rate. For each rate
# and direction it runs RUNS CRC transfers of a SIZE-byte file with seeds
# 1..RUNS and checks each one: a receiver that reports success must hold the
# file's content (our receiver and rx keep the last block's padding, so the
# content is compared up to the file's length and the rest must be padding);
# our receiver that reports failure must leave no file behind. A damaged
# file reported as received is counted as a violation.
#
#   bench/faults.sh [BUILD] [RUNS] [SIZE] [RATES...]
#     defaults: build 3 6000 0.001 0.01
# PROTO=ymodem runs Ymodem batches instead (zuvuve-xfer send/receive
# --ymodem against rb/sb, one file, compared byte for byte); PROTO=zmodem
# Zmodem ones (--zmodem against rz/sz).
# BLOCK=128 sends 128-byte blocks (zuvuve-xfer --xmodem, sx without -k)
# instead of 1024-byte ones (the default, 1k).
# CLOCK_RATE (default 1) runs zuvuve-xfer's DOS clock that many times faster,
# so its purges and time-outs (units of two seconds) cost less real time.
# FAST=1 runs zuvuve-xfer with --fast (its purges end after a short quiet).
# Prints one line per run and a summary per rate and direction; exit status
# 1 if any violation was seen.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$here/build}")
runs=${2:-3}
size=${3:-6000}
shift $(( $# > 3 ? 3 : $# ))
rates=("$@")
[ ${#rates[@]} -eq 0 ] && rates=(0.001 0.01)
rate_x=${CLOCK_RATE:-1}
block=${BLOCK:-1k}
if [ "$block" = 128 ]; then ours_send=--xmodem; sx_k=""; else ours_send=--xmodem-1k; sx_k=-k; fi
proto=${PROTO:-xmodem}
xfer="$build/zuvuve-xfer --clock-rate $rate_x${FAST:+ --fast}"
relay=$build/fault-relay
for tool in "$build/zuvuve-xfer" "$relay"; do
  [ -x "$tool" ] || { echo "missing $tool (build the zuvuve-xfer and fault-relay targets)"; exit 2; }
done
command -v sx >/dev/null || { echo "lrzsz is not installed"; exit 2; }

work=$(mktemp -d /tmp/zuvuve-faults.XXXXXX)
trap 'rm -rf "$work"' EXIT
head -c "$size" /dev/urandom > "$work/source.bin"

# check RECEIVED: 0 when it is the source, padded with 0x1A or NUL to a
# whole block at most.
same_content() {
  python3 - "$work/source.bin" "$1" <<'PY'
import sys
src = open(sys.argv[1], "rb").read()
got = open(sys.argv[2], "rb").read()
ok = got[:len(src)] == src and len(got) - len(src) < 1024 and set(got[len(src):]) <= {0x1A, 0}
sys.exit(0 if ok else 1)
PY
}

violations=0
for rate in "${rates[@]}"; do
  dirs="ours-to-rx sx-to-ours"; [ "$proto" = ymodem ] && dirs="ours-to-rb sb-to-ours"
  [ "$proto" = zmodem ] && dirs="ours-to-rz sz-to-ours"
  for dir in $dirs; do
    done_ok=0 failed=0 bad=0 errors=0 faults=0 seconds=0
    for seed in $(seq 1 "$runs"); do
      d=$work/$dir-$rate-$seed
      mkdir -p "$d"
      start=$(date +%s)
      if [ $dir = ours-to-rb ]; then
        line=$(cd "$d" && "$relay" --rate "$rate" --seed "$seed" \
          -- $xfer send --ymodem "$work/source.bin" 2\>xfer.log \
          -- rb --ymodem -y 2\>/dev/null)
        rc=$(sed -n 's/.*b=\([0-9-]*\).*/\1/p' <<<"$line")
      elif [ $dir = sb-to-ours ]; then
        line=$(cd "$d" && "$relay" --rate "$rate" --seed "$seed" \
          -- sb --ymodem $sx_k "$work/source.bin" 2\>/dev/null \
          -- $xfer receive --ymodem 2\>xfer.log)
        rc=$(sed -n 's/.*b=\([0-9-]*\).*/\1/p' <<<"$line")
      elif [ $dir = ours-to-rz ]; then
        line=$(cd "$d" && "$relay" --rate "$rate" --seed "$seed" \
          -- $xfer send --zmodem "$work/source.bin" 2\>xfer.log \
          -- rz 2\>/dev/null)
        rc=$(sed -n 's/.*b=\([0-9-]*\).*/\1/p' <<<"$line")
      elif [ $dir = sz-to-ours ]; then
        line=$(cd "$d" && "$relay" --rate "$rate" --seed "$seed" \
          -- sz "$work/source.bin" 2\>/dev/null \
          -- $xfer receive --zmodem 2\>xfer.log)
        rc=$(sed -n 's/.*b=\([0-9-]*\).*/\1/p' <<<"$line")
      elif [ $dir = ours-to-rx ]; then
        line=$(cd "$d" && "$relay" --rate "$rate" --seed "$seed" \
          -- $xfer send $ours_send "$work/source.bin" 2\>xfer.log \
          -- rx --xmodem -c received.bin 2\>/dev/null)
        rc=$(sed -n 's/.*b=\([0-9-]*\).*/\1/p' <<<"$line")
        errs=$(sed -n 's/.*, \([0-9]*\) errors.*/\1/p' "$d/xfer.log" | tail -1)
      else
        line=$(cd "$d" && "$relay" --rate "$rate" --seed "$seed" \
          -- sx --xmodem $sx_k "$work/source.bin" 2\>/dev/null \
          -- $xfer receive --xmodem received.bin 2\>xfer.log)
        rc=$(sed -n 's/.*b=\([0-9-]*\).*/\1/p' <<<"$line")
        errs=$(sed -n 's/.*, \([0-9]*\) errors.*/\1/p' "$d/xfer.log" | tail -1)
      fi
      seconds=$(( seconds + $(date +%s) - start ))
      f=$(sed -n 's/.*corrupted=\([0-9]*\) dropped=\([0-9]*\) duplicated=\([0-9]*\) delayed=\([0-9]*\).*/\1 \2 \3 \4/p' <<<"$line")
      nf=0; for x in $f; do nf=$((nf + x)); done
      faults=$((faults + nf))
      errors=$((errors + ${errs:-0}))
      verdict=failed
      if [ "$proto" = ymodem ] || [ "$proto" = zmodem ]; then
        errs=$(grep -o '[0-9]* errors' "$d/xfer.log" 2>/dev/null | tail -1 | cut -d' ' -f1)
        [ -f "$d/source.bin" ] && mv "$d/source.bin" "$d/received.bin"
      fi
      if [ "$rc" = 0 ] && [ "$proto" != xmodem ] && ! cmp -s "$d/received.bin" "$work/source.bin"; then
        verdict=VIOLATION-success-with-other-content; bad=$((bad + 1))
      elif [ "$rc" = 0 ]; then
        if [ -f "$d/received.bin" ] && same_content "$d/received.bin"; then verdict=ok; done_ok=$((done_ok + 1))
        else verdict=VIOLATION-success-with-other-content; bad=$((bad + 1)); fi
      else
        failed=$((failed + 1))
        # Our receiver deletes what it did not finish; rx's leftovers are its own business.
        if { [ $dir = sx-to-ours ] || [ $dir = sb-to-ours ] || [ $dir = sz-to-ours ]; } && [ -e "$d/received.bin" ]; then verdict=VIOLATION-partial-file-left; bad=$((bad + 1)); fi
      fi
      echo "$dir rate=$rate seed=$seed receiver-exit=$rc errors=${errs:-?} faults=$nf $verdict ($line)"
    done
    echo "SUMMARY $dir proto=$proto blocks=$block rate=$rate: $done_ok/$runs completed, $failed failed, $bad violations, our side's errors $(awk "BEGIN{printf \"%.1f\", $errors/$runs}") per run, faults $(awk "BEGIN{printf \"%.1f\", $faults/$runs}") per run, $(( seconds / runs )) s per run"
    violations=$((violations + bad))
  done
done
[ $violations -eq 0 ]
