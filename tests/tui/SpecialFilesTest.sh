#!/usr/bin/env bash
# A settings file that is a FIFO nobody writes: the program treats it as a
# missing file it cannot create, starts with the defaults and leaves the
# FIFO as it was; an end signal then ends it through the exit chain, as
# always. A FIFO held a blocking read before the screen was ever drawn.
. "$(dirname "$0")/harness.sh"

for sig in TERM HUP; do
  TUI_DIR=$TUI_ROOT/$sig
  mkdir "$TUI_DIR"
  mkfifo "$TUI_DIR/ZUVUVE.CFG" || fail "mkfifo"
  LINK=$TUI_DIR/LINK
  tui_start 80 25 --com2 "pty:$LINK"
  wait_status "COM2,2400,N,8,1"
  [ -p "$TUI_DIR/ZUVUVE.CFG" ] || fail "the FIFO was replaced"
  kill -"$sig" "$ZUVUVE_PID"
  expect_end 0 "$LINK" || exit 1
  [ -p "$TUI_DIR/ZUVUVE.CFG" ] || fail "the FIFO was replaced"
  echo "ok: SIG$sig with a FIFO as the settings file"
done
pass
