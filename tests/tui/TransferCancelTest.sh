#!/usr/bin/env bash
# ESC during an Xmodem download from `sx --xmodem`, once "Blocks:" shows 3
# or more: the window closes, the screen is as before, the partial file (a
# staged file beside the name) is gone, and sx ends cancelled. The terminal goes on afterwards.
. "$(dirname "$0")/harness.sh"

for tool in sx socat; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit $SKIP; }
done

LINK=$TUI_DIR/LINK
PEER_DIR=$TUI_ROOT/peer
mkdir "$PEER_DIR"
head -c 40000 /dev/urandom >"$PEER_DIR/long.bin"  # far more than the test lets pass

tui_start 80 25 --com2 "pty:$LINK"
wait_status "COM2,2400,N,8,1"
wait_for "the link $LINK" file_exists "$LINK"
capture
before=$SCREEN

open_xmodem_download
literal "part.bin"
wait_for "the typed name in the field" cells_are 12 4 "part.bin···"
peer_start "$LINK" "$PEER_DIR" "sx --xmodem long.bin"
keys Enter
wait_for "the progress window with the name" cells_are 9 26 "FileName: part.bin "
blocks_at_least() {
  local v
  v=$(cells 11 36 19)
  DETAIL="Blocks: \"$v\""
  [[ $v =~ ^([0-9]+)\ *$ ]] && ((BASH_REMATCH[1] >= $1))
}
wait_longer 30 "\"Blocks:\" at 3 or more" blocks_at_least 3
# The data goes to a staged file beside part.bin until the download is whole.
staged=$(compgen -G "$TUI_DIR/.part.bin.zuvuve-*")
[ -f "$staged" ] || fail "no staged file of part.bin while the download runs"
[ ! -e "$TUI_DIR/part.bin" ] || fail "part.bin exists before the download is whole"
keys Escape

wait_for "the window to close after ESC" screen_lacks "FileName:"
outcome_box "part.bin not received: cancelled; nothing kept"
wait_for "the partial file to be gone" path_gone "$staged"
path_gone "$TUI_DIR/part.bin" || fail "part.bin after the cancel"
TUI_TIMEOUT=$((TUI_TIMEOUT + 20)) peer_end
# The screen as before, but for what sx sends as it gives up, when that
# comes after the transfer: ten CANs (shown as arrows) and ten backspaces.
as_before_but_cans() {
  local now was
  now=$(tail -n +2 <<<"$SCREEN") was=$(tail -n +2 <<<"$before")
  DETAIL="row 1: \"$(row 1)\""
  [ "$now" = "$was" ] && [[ $(row 1) =~ ^(↑↑↑↑↑↑↑↑↑↑)?$ ]]
}
wait_for "the screen as before the command" as_before_but_cans
[ "$PEER_CODE" != 0 ] || fail "sx ended with exit code 0 after the cancel"
grep -qi "cancel" "$PEER_LOG" || fail "sx does not report a cancel: $(tr '\r' '\n' <"$PEER_LOG" | tail -3)"

# Back in the terminal: a received byte shows.
printf 'after' >"$LINK"
wait_for "bytes from the line after the cancel" cells_are 1 1 "after"

quit_by_menu
expect_end 0 "$LINK"
pass
