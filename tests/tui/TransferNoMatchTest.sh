#!/usr/bin/env bash
# A Ymodem upload of a specification that matches nothing: the message box
# says so, nothing goes on the line, and a key gives the screen back as it
# was. (The outcomes of transfers that run are in the Transfer*Test scripts.)
. "$(dirname "$0")/harness.sh"

LINK=$TUI_DIR/LINK
head -c 500 /dev/urandom >"$TUI_DIR/there.bin"

tui_start 80 25 --com2 "pty:$LINK"
wait_status "COM2,2400,N,8,1"
open_link "$LINK"
printf 'under the box\r\n' >"$LINK"
wait_for "the text on row 1" row_is 1 "under the box"
capture
before=$SCREEN

keys M-u
wait_for "the File Upload topic" screen_has "File Upload"
keys y
wait_for "the upload prompt" screen_has "File Spec to Send, Esc to EXIT"
literal "nothing*.bin"
keys Enter
outcome_box "No file matches nothing*.bin"
wait_for "the screen as before the command" eval '[ "$SCREEN" = "$before" ]'
[ ! -s "$LINK.out" ] || fail "bytes on the line: $(od -An -tx1 "$LINK.out")"
quit_by_menu
expect_end 0 "$LINK"
pass
