#!/usr/bin/env bash
# Fails when a subsystem includes a header of a subsystem above it.
# Direction: terminal -> transfer -> serial -> platform.
set -u
cd "$(dirname "$0")/.."
status=0
check() {  # folder, then the folders it must not include
  local dir=$1; shift
  for above in "$@"; do
    hits=$(grep -rnE "#include \"$above/" "$dir" --include='*.h' --include='*.cpp' 2>/dev/null)
    if [ -n "$hits" ]; then
      echo "$dir must not include $above/:"; echo "$hits"; status=1
    fi
  done
}
check platform serial transfer terminal xfer tests
check serial transfer terminal xfer tests
check transfer terminal xfer tests
check terminal xfer tests
[ $status -eq 0 ] && echo "layering: ok"
exit $status
