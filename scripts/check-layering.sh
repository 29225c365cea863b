#!/usr/bin/env bash
# The include rules of the tree, checked: every quoted #include in every .h
# and .cpp file of the tree (in a git work tree, every one git tracks) must
# name a header its folder may use. The build cannot see
# a header-only use of a layer above (it compiles and links), so this check
# is what holds the layering.
#
#   check-layering.sh [ROOT]     checks the tree at ROOT (default: this one)
#   check-layering.sh --self-test
#                                checks a scratch copy of this tree, then
#                                plants one forbidden include at a time in it
#                                and fails unless every one is caught
#
# How a rule reads: a file belongs to the longest folder below that holds it;
# the folder's entry lists, as extended regular expressions, the include
# paths that may follow `#include "`. A file in a folder without an entry
# fails, so a new folder needs its rule before it builds. An include without
# a folder must name a file beside the including one; `..` is never allowed.
set -u

# Building blocks of the rules.
ROOT_PC='platform/[^/]+$'           # the emulated PC itself
ALL_PC='platform/'                  # the whole platform with its sub-layers
SERIAL='serial/[^/]+$'              # the driver's public headers
TRANSFER='transfer/[^/]+$'          # the engine's public headers
SUPPORT='tests/support/[^/]+$'      # platform-level test support
SUPPORT_SERIAL='tests/support/serial/'
SUPPORT_TRANSFER='tests/support/transfer/'
SUPPORT_TERMINAL='tests/support/terminal/'

declare -A MAY
rule() {
  local folder=$1
  shift
  MAY[$folder]="$*"
}

# The platform: the root depends on nothing; dos, console and backends on
# the root only; ui on the root, dos and console; host on all of them.
rule platform/           "$ROOT_PC"
rule platform/dos/       "$ROOT_PC" platform/dos/
rule platform/console/   "$ROOT_PC" platform/console/
rule platform/backends/  "$ROOT_PC" platform/backends/
rule platform/ui/        "$ROOT_PC" platform/dos/ platform/console/ platform/ui/
rule platform/host/      "$ROOT_PC" platform/dos/ platform/console/ platform/backends/ \
                         platform/ui/ platform/host/
# The program: terminal -> transfer -> serial -> platform. serial/private
# and transfer/private belong to their folder (and its tests) alone.
rule serial/             "$ALL_PC" serial/
rule transfer/           "$ALL_PC" "$SERIAL" transfer/
rule terminal/           "$ALL_PC" "$SERIAL" "$TRANSFER" terminal/
# The headless tool stands beside the terminal, on the same layers.
rule xfer/               "$ALL_PC" "$SERIAL" "$TRANSFER" xfer/
# The fuzz targets feed the engine's own parsers (the Ymodem header reader
# is private to transfer), so they stand as transfer's tests do.
rule fuzz/               "$ALL_PC" "$SERIAL" transfer/ fuzz/
rule bench/              "$ALL_PC" "$SERIAL" "$SUPPORT" bench/
# Test support: one part per layer, each on the one below, none private.
rule tests/support/            "$ALL_PC" "$SUPPORT"
rule tests/support/serial/     "$ALL_PC" "$SERIAL" "$SUPPORT" "$SUPPORT_SERIAL"
rule tests/support/transfer/   "$ALL_PC" "$SERIAL" "$TRANSFER" "$SUPPORT" "$SUPPORT_SERIAL" \
                               "$SUPPORT_TRANSFER"
rule tests/support/terminal/   "$ALL_PC" "$SERIAL" "$TRANSFER" terminal/ "$SUPPORT" \
                               "$SUPPORT_SERIAL" "$SUPPORT_TRANSFER" "$SUPPORT_TERMINAL"
# Tests: a layer's tests use that layer (its private headers too), the
# layers below, and the support of their layer. The backend tests drive
# their lines with the real driver, through its public header.
rule tests/platform/     "$ALL_PC" "$SERIAL" "$SUPPORT" tests/platform/
rule tests/serial/       "$ALL_PC" serial/ "$SUPPORT" "$SUPPORT_SERIAL" tests/serial/
rule tests/transfer/     "$ALL_PC" "$SERIAL" transfer/ "$SUPPORT" "$SUPPORT_SERIAL" \
                         "$SUPPORT_TRANSFER" tests/transfer/
rule tests/terminal/     "$ALL_PC" "$SERIAL" "$TRANSFER" terminal/ "$SUPPORT" "$SUPPORT_SERIAL" \
                         "$SUPPORT_TRANSFER" "$SUPPORT_TERMINAL" tests/terminal/
# Our sender against our receiver over a damaging line: transfer's tests.
rule tests/faults/       "$ALL_PC" "$SERIAL" transfer/ "$SUPPORT" "$SUPPORT_SERIAL" tests/faults/
# The tool and the terminal as programs, against real peers: no project code.
rule tests/xfer/         tests/xfer/
rule tests/tui/          tests/tui/

# Longest folder first, so a file finds its own rule before its parent's.
mapfile -t FOLDERS < <(for f in "${!MAY[@]}"; do echo "${#f} $f"; done | sort -rn | cut -d' ' -f2)

# The .h and .cpp files of the tree in the current folder, one path a line:
# in a git work tree the files git tracks (so a build folder of any name,
# with CMake's probe sources, is no part of the tree), else every such file
# outside .git and build*.
source_files() {
  if [ "$(git rev-parse --show-prefix 2>/dev/null)" = "" ] &&
     git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z -- '*.h' '*.cpp' | while IFS= read -r -d '' f; do
      [ -f "$f" ] && printf '%s\n' "$f"
    done | sort
  else
    find . \( -path './build*' -o -path ./.git \) -prune -o \
         \( -name '*.h' -o -name '*.cpp' \) -type f -print | sed 's|^\./||' | sort
  fi
}

check_tree() {  # root
  local root=$1 status=0 file line inc folder re ok
  local -a allowed
  cd "$root" || return 2
  # Every source file outside the build folders, with or without includes.
  while IFS= read -r file; do
    folder=""
    for f in "${FOLDERS[@]}"; do
      if [[ $file == "$f"* ]]; then
        folder=$f
        break
      fi
    done
    if [ -z "$folder" ]; then
      echo "$file: no layering rule for its folder"
      status=1
    fi
  done < <(source_files)

  while IFS= read -r hit; do
    file=${hit%%:*}
    hit=${hit#*:}
    line=${hit%%:*}
    inc=${hit#*:}
    inc=${inc#*\"}
    inc=${inc%\"*}
    folder=""
    for f in "${FOLDERS[@]}"; do
      if [[ $file == "$f"* ]]; then
        folder=$f
        break
      fi
    done
    [ -z "$folder" ] && continue  # reported above
    if [[ $inc == *..* ]]; then
      echo "$file:$line: #include \"$inc\": no upward paths"
      status=1
      continue
    fi
    if [[ $inc != */* ]]; then
      if [ ! -f "$(dirname "$file")/$inc" ]; then
        echo "$file:$line: #include \"$inc\": not a file beside it"
        status=1
      fi
      continue
    fi
    ok=0
    read -ra allowed <<<"${MAY[$folder]}"
    for re in "${allowed[@]}"; do
      if [[ $inc =~ ^$re ]]; then
        ok=1
        break
      fi
    done
    if [ $ok -eq 0 ]; then
      echo "$file:$line: #include \"$inc\": $folder may include only: ${MAY[$folder]}"
      status=1
    fi
  done < <(source_files | tr '\n' '\0' |
           xargs -0 -r grep -nHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' /dev/null)
  return $status
}

# Forbidden includes the self-test plants, one at a time: folder, include.
PLANTED=(
  "platform/ platform/dos/Heap.h"
  "platform/ serial/Com.h"
  "platform/dos/ platform/console/Screen.h"
  "platform/console/ platform/ui/UiKit.h"
  "platform/backends/ platform/host/Idle.h"
  "platform/backends/ platform/dos/DosClock.h"
  "platform/ui/ platform/host/HostTerminal.h"
  "platform/ui/ platform/backends/TestWire.h"
  "platform/host/ serial/Com.h"
  "platform/host/ terminal/Menus.h"
  "serial/ transfer/Xmodem.h"
  "transfer/ serial/private/PortBlock.h"
  "transfer/ terminal/Terminal.h"
  "terminal/ transfer/private/XmInternal.h"
  "terminal/ serial/private/ComService.h"
  "terminal/ xfer/XferOptions.h"
  "terminal/ tests/support/MachineFixture.h"
  "xfer/ terminal/Terminal.h"
  "xfer/ serial/private/PortBlock.h"
  "fuzz/ serial/private/PortBlock.h"
  "fuzz/ terminal/Terminal.h"
  "fuzz/ tests/support/MachineFixture.h"
  "bench/ terminal/Terminal.h"
  "bench/ serial/private/PortBlock.h"
  "tests/support/ serial/Com.h"
  "tests/support/ tests/support/serial/DriverFixture.h"
  "tests/support/serial/ serial/private/PortBlock.h"
  "tests/support/serial/ transfer/Xmodem.h"
  "tests/support/transfer/ transfer/private/ChannelTable.h"
  "tests/support/transfer/ terminal/Terminal.h"
  "tests/platform/ terminal/Terminal.h"
  "tests/platform/ serial/private/PortBlock.h"
  "tests/platform/ tests/support/serial/DriverFixture.h"
  "tests/serial/ transfer/Channel.h"
  "tests/serial/ tests/support/transfer/XmodemPeers.h"
  "tests/transfer/ serial/private/PortBlock.h"
  "tests/transfer/ terminal/Terminal.h"
  "tests/terminal/ serial/private/PortBlock.h"
  "tests/terminal/ transfer/private/ChannelTable.h"
  "tests/terminal/ xfer/XferSession.h"
  "tests/faults/ serial/private/PortBlock.h"
  "tests/xfer/ transfer/Xmodem.h"
  "serial/ ../terminal/Menus.h"
  "serial/ NoSuchFile.h"
)

self_test() {
  local here status=0 entry folder inc out
  here=$(cd "$(dirname "$0")/.." && pwd)
  SCRATCH=$(mktemp -d)
  trap 'rm -rf "$SCRATCH"' EXIT
  local scratch=$SCRATCH
  (cd "$here" && source_files | tar -T - -cf -) | tar -xf - -C "$scratch"
  if ! out=$(check_tree "$scratch"); then
    echo "self-test: the copy of the tree does not pass:"
    echo "$out"
    return 1
  fi
  for entry in "${PLANTED[@]}"; do
    folder=${entry%% *}
    inc=${entry#* }
    mkdir -p "$scratch/$folder"
    printf '#include "%s"\n' "$inc" >"$scratch/${folder}Planted.cpp"
    if out=$(check_tree "$scratch"); then
      echo "self-test: not caught: #include \"$inc\" in $folder"
      status=1
    elif ! grep -q "${folder}Planted.cpp:1:" <<<"$out"; then
      echo "self-test: #include \"$inc\" in $folder failed the check elsewhere:"
      echo "$out"
      status=1
    fi
    rm "$scratch/${folder}Planted.cpp"
  done
  # In a git work tree only the tracked files count: a build folder of any
  # name holds CMake's probe sources, which follow no rule of ours.
  if command -v git >/dev/null 2>&1; then
    (cd "$scratch" && git init -q && git add -A) || status=1
    mkdir -p "$scratch/b/CMakeFiles/probe"
    printf '#include "terminal/Menus.h"\n' >"$scratch/b/CMakeFiles/probe/CMakeCXXCompilerId.cpp"
    if ! out=$(check_tree "$scratch"); then
      echo "self-test: an untracked file in a build folder was checked:"
      echo "$out"
      status=1
    fi
    printf '#include "terminal/Menus.h"\n' >"$scratch/platform/Planted.cpp"
    (cd "$scratch" && git add platform/Planted.cpp) || status=1
    if check_tree "$scratch" >/dev/null; then
      echo "self-test: a tracked forbidden include was not caught in a git tree"
      status=1
    fi
    (cd "$scratch" && git rm -q --cached platform/Planted.cpp && rm -rf .git b platform/Planted.cpp)
  fi
  # A folder nobody gave a rule.
  mkdir -p "$scratch/newfolder"
  echo '// nothing' >"$scratch/newfolder/Planted.cpp"
  if check_tree "$scratch" >/dev/null; then
    echo "self-test: a file in a folder without a rule was not caught"
    status=1
  fi
  [ $status -eq 0 ] && echo "layering self-test: ok (${#PLANTED[@]} planted includes caught)"
  return $status
}

if [ "${1:-}" = "--self-test" ]; then
  self_test
  exit $?
fi
if out=$(check_tree "${1:-$(dirname "$0")/..}"); then
  echo "layering: ok"
  exit 0
fi
echo "$out"
exit 1
