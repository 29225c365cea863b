#!/usr/bin/env bash
# An end asked for by a signal is an orderly end: the exit chain runs (the
# pty's link is removed), the host terminal comes back and the exit code is
# 0. One fresh run per signal, with a menu open for one of them, so that the
# end also comes from inside the menu component's key wait.
. "$(dirname "$0")/harness.sh"

for c in TERM:terminal INT:terminal HUP:terminal TERM:menu; do
  sig=${c%%:*} where=${c#*:}
  TUI_DIR=$TUI_ROOT/$sig-$where
  mkdir "$TUI_DIR"
  LINK=$TUI_DIR/LINK
  tui_start 80 25 --com2 "pty:$LINK"
  wait_status "COM2,2400,N,8,1"
  file_exists "$LINK" || fail "no link $LINK"
  if [ "$where" = menu ]; then
    keys F10
    wait_for "the main topic" screen_has "ZUVuve"
  fi
  kill -"$sig" "$ZUVUVE_PID"
  expect_end 0 "$LINK" || exit 1
  echo "ok: SIG$sig in the $where"
done
pass
