#!/usr/bin/env bash
# A settings file shorter than one record ends the program at start-up with
# the run time's error report, through the same exit chain as every end: the
# link is removed, the host terminal comes back, and the report, written to
# the pane itself, is readable on the normal screen afterwards.
. "$(dirname "$0")/harness.sh"

LINK=$TUI_DIR/LINK
printf '\002\000\140\011\116' >"$TUI_DIR/ZUVUVE.CFG"
TUI_STDERR=pane
tui_start 80 25 --com2 "pty:$LINK"
TUI_RUNNING=0
wait_for "zuvuve to end" file_exists "$TUI_DIR/rc"
code=$(cat "$TUI_DIR/rc")
[ "$code" != 0 ] || fail "exit code 0 after a runtime error"
wait_for "the runtime error report on the normal screen" \
  eval '[[ $SCREEN =~ Runtime\ error\ $code\ at\ [0-9A-F]{4}:[0-9A-F]{4}\. ]]'
expect_end "$code" "$LINK"
file_bytes_are "$TUI_DIR/ZUVUVE.CFG" "2 0 96 9 78" || fail "the short settings file was changed"
pass
