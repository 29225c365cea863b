#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, if missing.
set -eu
need=()
for pkg in cmake ninja-build g++ pkg-config libncurses-dev libgtest-dev libgmock-dev \
           libbenchmark-dev lrzsz socat tmux picocom clang libclang-rt-14-dev python3 python3-xmodem \
           iproute2 make; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || need+=("$pkg")
done
[ ${#need[@]} -eq 0 ] && exit 0
echo "installing: ${need[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
