#!/usr/bin/env bash
# --zmodem: `sz` at the far end starts a download by itself, with no key
# pressed: the progress window, the files in zuvuve's directory with their
# sizes and contents (a name with a space, an empty file), the outcome box,
# and the screen as before once it is closed. Without --zmodem the same
# bytes only show on the screen and nothing is received.
. "$(dirname "$0")/harness.sh"

for tool in sz socat; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit $SKIP; }
done

LINK=$TUI_DIR/LINK
PEER_DIR=$TUI_ROOT/peer
mkdir "$PEER_DIR"
head -c 0 /dev/urandom >"$PEER_DIR/empty.bin"
head -c 70000 /dev/urandom >"$PEER_DIR/some data.bin"

tui_start 80 25 --com2 "pty:$LINK" --zmodem
wait_status "COM2,2400,N,8,1"
wait_for "the link $LINK" file_exists "$LINK"

# socat reads quotes in its address itself: the name with a space goes
# through a script.
printf '%s\n' "exec sz empty.bin 'some data.bin'" >"$PEER_DIR/send.sh"
peer_start "$LINK" "$PEER_DIR" "sh send.sh"
wait_longer 60 "the outcome box" message_box_says "Received 2 files, 70000 bytes"
peer_end 0
keys Enter
wait_for "the outcome box to close" screen_lacks "Press any key"
for name in empty.bin "some data.bin"; do
  [ -f "$TUI_DIR/$name" ] || fail "$name not in zuvuve's directory"
  cmp -s "$PEER_DIR/$name" "$TUI_DIR/$name" || fail "$name differs from what sz sent"
done
ls -a "$TUI_DIR" | grep -q zuvuve- && fail "a staged file was left: $(ls -a "$TUI_DIR")"

quit_by_menu
expect_end 0 "$LINK"

# Without the option: sz's start shows as text, and sz gives up unheard.
TUI_DIR=$TUI_ROOT/without
mkdir -p "$TUI_DIR"
LINK=$TUI_DIR/LINK
tui_start 80 25 --com2 "pty:$LINK"
wait_status "COM2,2400,N,8,1"
wait_for "the link $LINK" file_exists "$LINK"
peer_start "$LINK" "$PEER_DIR" "sz -w 1 empty.bin"
wait_for "sz's start shown as text" screen_has "B00000000000000"
screen_lacks "FileName:" || fail "a transfer window without --zmodem"
quit_by_menu
expect_end 0 "$LINK"
[ ! -e "$TUI_DIR/empty.bin" ] || fail "a file was received without --zmodem"
pass
