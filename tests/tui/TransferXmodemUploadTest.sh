#!/usr/bin/env bash
# Alt-U, "Xmodem-1K" to `rx --xmodem -c`: 1500 bytes go as two 1024-byte
# blocks, the rest of the last one filled with bytes of value 0, which rx
# keeps; the screen and the cursor are as before.
. "$(dirname "$0")/harness.sh"

for tool in rx socat; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit $SKIP; }
done

LINK=$TUI_DIR/LINK
PEER_DIR=$TUI_ROOT/peer
mkdir "$PEER_DIR"
SIZE=1500
head -c $SIZE /dev/urandom >"$TUI_DIR/up.bin"

tui_start 80 25 --com2 "pty:$LINK"
wait_status "COM2,2400,N,8,1"
wait_for "the link $LINK" file_exists "$LINK"
capture
before=$SCREEN
cursor_before=$(cursor_place)

keys M-u
wait_for "the File Upload topic" screen_has "File Upload"
keys Down Enter
wait_for "the upload prompt" screen_has "File Spec to Send, Esc to EXIT"
literal "up.bin"
wait_for "the typed name in the field" cells_are 12 4 "up.bin···"
keys Enter
wait_for "the progress window with the name" cells_are 9 26 "FileName: up.bin   "
# The sender purges its input until the DOS clock's next two-second step
# before it waits for the start; rx sends its first 'C' at once and the next
# only 14 s later.
clock_mark
wait_for "the sender's first purge to end" past_even_second
peer_start "$LINK" "$PEER_DIR" "rx --xmodem -c got.bin"
# "Blocks:" counts the engine's next block number plus one: it ends at 4 after
# the second block, the last 1024-byte one.
seen=() last=""
watch_blocks() {
  local v
  screen_lacks "FileName:" && return 0  # (the outcome's box may cover the field now)
  v=$(cells 11 36 19)
  v=${v%% *}
  if [ -n "$v" ] && [ "$v" != "$last" ]; then seen+=("$v"); last=$v; fi
  return 1
}
wait_longer 30 "the window to close after the transfer" watch_blocks
[ "$last" = 4 ] || fail "\"Blocks:\" went ${seen[*]}, expected to end at 4"
outcome_box "Sent up.bin, $SIZE bytes"
wait_for "the screen as before the command" eval '[ "$SCREEN" = "$before" ]'
[ "$(cursor_place)" = "$cursor_before" ] || fail "cursor at $(cursor_place), expected $cursor_before"
[ "$(cursor_shown)" = 1 ] || fail "the cursor hidden after the transfer"
peer_end 0

got=$PEER_DIR/got.bin
[ "$(stat -c %s "$got")" = 2048 ] || fail "rx got $(stat -c %s "$got") bytes, expected 2048 (two 1K blocks)"
cmp -s -n $SIZE "$TUI_DIR/up.bin" "$got" || fail "rx got other data"
[ "$(tail -c $((2048 - SIZE)) "$got" | od -An -v -tx1 | xargs -n1 | sort -u)" = 00 ] ||
  fail "the filling after the data is not all 0"

quit_by_menu
expect_end 0 "$LINK"
pass
