#!/usr/bin/env bash
# A listening line bound beyond loopback is named on standard error at start,
# with the warning that anyone who connects types into the port; one on
# loopback is not.
. "$(dirname "$0")/harness.sh"

tui_start 80 25 --com1 listen:0.0.0.0:0 --com2 listen:127.0.0.1:0 --com3 none --com4 none
wait_status "COM2,2400,N,8,1"
grep -Eq '^zuvuve: COM1 listens on 0\.0\.0\.0:[1-9][0-9]*, which other hosts can reach: anyone who connects there types into the port$' \
  "$TUI_DIR/err" || fail "no notice on stderr for COM1 listening on every interface"
[ "$(wc -l <"$TUI_DIR/err")" = 1 ] || fail "stderr holds more than COM1's notice"
quit_by_menu
expect_end 0
pass
