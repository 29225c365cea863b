#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, if missing.
set -eu
need=()
for pkg in cmake ninja-build g++ pkg-config libncurses-dev libgtest-dev libgmock-dev \
           libbenchmark-dev lrzsz socat tmux picocom clang libclang-rt-14-dev python3 python3-xmodem \
           iproute2 make nodejs; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || need+=("$pkg")
done
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
# The second Zmodem peer of the tests (tests/xfer/zmodemjs_peer.js): the npm
# package zmodem.js, installed globally. Debian's nodejs comes without npm
# (a nodejs from elsewhere may bring its own).
if ! command -v npm >/dev/null 2>&1; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq npm
fi
if command -v npm >/dev/null 2>&1 &&
   ! NODE_PATH="$(npm root -g)" node -e 'require("zmodem.js")' >/dev/null 2>&1; then
  echo "installing: zmodem.js (npm)"
  $SUDO npm install -g --no-fund --no-audit zmodem.js@0.1.10
fi
