#!/usr/bin/env bash
# --zmodem: `rz` at the far end brings up the upload prompt by itself; the
# files the typed specification matches go and arrive equal, and the
# outcome box says so. ESC at the prompt sends the cancel, and rz ends.
. "$(dirname "$0")/harness.sh"

for tool in rz socat; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit $SKIP; }
done

LINK=$TUI_DIR/LINK
PEER_DIR=$TUI_ROOT/peer
mkdir "$PEER_DIR"
head -c 1025 /dev/urandom >"$TUI_DIR/first.dat"
head -c 65536 /dev/urandom >"$TUI_DIR/second.dat"
head -c 300 /dev/urandom >"$TUI_DIR/other.txt"

tui_start 80 25 --com2 "pty:$LINK" --zmodem
wait_status "COM2,2400,N,8,1"
wait_for "the link $LINK" file_exists "$LINK"

peer_start "$LINK" "$PEER_DIR" "rz"
wait_for "the upload prompt" screen_has "File Spec to Send, Esc to EXIT"
literal "*.dat"
keys Enter
wait_longer 60 "the outcome box" message_box_says "Sent 2 files, 66561 bytes"
peer_end 0
keys Enter
for name in first.dat second.dat; do
  cmp -s "$TUI_DIR/$name" "$PEER_DIR/$name" || fail "$name differs at rz"
done
[ ! -e "$PEER_DIR/other.txt" ] || fail "other.txt was sent"

# ESC at the prompt: rz is cancelled and ends.
peer_start "$LINK" "$PEER_DIR" "rz"
wait_for "the upload prompt" screen_has "File Spec to Send, Esc to EXIT"
keys Escape
wait_for "the prompt to close" screen_lacks "File Spec to Send, Esc to EXIT"
wait_longer 30 "rz to end" file_exists "$PEER_RC"
[ "$(cat "$PEER_RC")" != 0 ] || fail "rz ended as if it had received"

quit_by_menu
expect_end 0 "$LINK"
pass
