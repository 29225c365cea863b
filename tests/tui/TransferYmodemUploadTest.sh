#!/usr/bin/env bash
# Alt-U, "Ymodem" with the pattern "*.dat" to `rb --ymodem -y`: the
# two files that match go (one of them read-only), each name shown in the
# window as it goes, and arrive equal; the file that does not match stays
# behind.
. "$(dirname "$0")/harness.sh"

for tool in rb socat; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit $SKIP; }
done

LINK=$TUI_DIR/LINK
PEER_DIR=$TUI_ROOT/peer
mkdir "$PEER_DIR"
head -c 700 /dev/urandom >"$TUI_DIR/first.dat"
head -c 2100 /dev/urandom >"$TUI_DIR/second.dat"
head -c 300 /dev/urandom >"$TUI_DIR/other.txt"
# An upload only reads: a read-only file goes as any other.
chmod 0444 "$TUI_DIR/second.dat"

tui_start 80 25 --com2 "pty:$LINK"
wait_status "COM2,2400,N,8,1"
wait_for "the link $LINK" file_exists "$LINK"
capture
before=$SCREEN

keys M-u
wait_for "the File Upload topic" screen_has "File Upload"
keys y
wait_for "the upload prompt" screen_has "File Spec to Send, Esc to EXIT"
literal "*.dat"
wait_for "the typed pattern in the field" cells_are 12 4 "*.dat···"
keys Enter
wait_for "the progress window" cells_are 9 26 "FileName:"
screen_lacks "Esc to EXIT" || fail "the prompt still shows with the window"
# The sender purges its input until the DOS clock's next two-second step
# before it waits for rb's 'C'; a 'C' within that purge would be lost and
# rb repeats it only ten seconds later.
clock_mark
wait_for "the sender's first purge to end" past_even_second
peer_start "$LINK" "$PEER_DIR" "rb --ymodem -y"

# The names in the order the directory search finds them.
sent=()
shown() {
  local name
  name=$(cells 9 36 19)
  name=${name%% *}
  DETAIL="name field \"$name\""
  if [ -n "$name" ] && [[ " ${sent[*]} " != *" $name "* ]]; then sent+=("$name"); fi
  [ "${#sent[@]}" = 2 ] || screen_lacks "FileName:"
}
wait_longer 60 "two names in the window, or its end" shown
wait_longer 40 "the window to close after the batch" screen_lacks "FileName:"
outcome_box "Sent 2 files, 2800 bytes"
wait_for "the screen as before the command" eval '[ "$SCREEN" = "$before" ]'
peer_end 0

[ "$(printf '%s\n' "${sent[@]}" | sort | xargs)" = "first.dat second.dat" ] ||
  fail "the window named: ${sent[*]}, expected first.dat and second.dat"
for name in first.dat second.dat; do
  [ -f "$PEER_DIR/$name" ] || fail "$name did not reach rb"
  cmp -s "$TUI_DIR/$name" "$PEER_DIR/$name" || fail "$name differs at rb"
done
[ ! -e "$PEER_DIR/other.txt" ] || fail "other.txt was sent, though \"*.dat\" does not match it"
[ "$(ls "$PEER_DIR" | xargs)" = "first.dat second.dat" ] || fail "rb received: $(ls "$PEER_DIR" | xargs)"

quit_by_menu
expect_end 0 "$LINK"
pass
