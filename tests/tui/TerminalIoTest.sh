#!/usr/bin/env bash
# First run in an empty directory, COM2 on a pty: the status bar, the
# settings file, bytes from the line on screen (with scrolling that leaves
# row 25 alone), typed keys out of the line, the line settings as the pty
# shows them, and the end by "Quit", "Yes".
. "$(dirname "$0")/harness.sh"

LINK=$TUI_DIR/LINK
tui_start 80 25 --com2 "pty:$LINK"
wait_status "COM2,2400,N,8,1"
# A pty's far end counts as a null-modem peer that is always there: its
# lines are shown from the start.
wait_for "the pty's lines shown at open" cells_are 25 1 " DCD CTS DSR    "

wait_for "ZUVUVE.CFG with the default record" \
  file_bytes_are "$TUI_DIR/ZUVUVE.CFG" "2 0 96 9 78 8 0 1 0 0"
grep -q "COM2 is pty /dev/pts/[0-9]* ($LINK)" "$TUI_DIR/err" ||
  fail "no line naming COM2's pty on stderr"
open_link "$LINK"

# Received bytes are shown from the top left.
printf 'Hello from the line\r\n' >"$LINK"
wait_for "the received text on row 1" row_is 1 "Hello from the line"

# Typed keys go out as one byte each: characters, Enter, Up (200), F1 (187),
# Home (199) and a lone ESC told apart from a sequence by its delay.
literal 'aZ5 ~'
keys Enter Up F1 Home
wait_for "the typed keys on the line" \
  file_bytes_are "$LINK.out" "97 90 53 32 126 13 200 187 199"
keys Escape
wait_for "a lone ESC on the line" \
  file_bytes_are "$LINK.out" "97 90 53 32 126 13 200 187 199 27"
row_is 2 "" || fail "typed keys were echoed with local echo off"

# 30 more lines from row 2 on: rows 1-24 scroll, row 25 stays.
lines=""
for i in $(seq -w 1 30); do lines+="line $i of the flood"$'\r\n'; done
printf '%s' "$lines" >"$LINK"
wait_for "the last flood line on row 23" row_is 23 "line 30 of the flood"
for r in $(seq 1 22); do
  expect="line $(printf '%02d' $((r + 7))) of the flood"
  row_is "$r" "$expect" || fail "row $r reads \"$(row "$r")\", expected \"$expect\""
done
row_is 24 "" || fail "row 24 is not the blank new bottom row"
cells_are 25 40 "COM2,2400,N,8,1" || fail "row 25 scrolled or was overwritten"
cells_are 25 65 "F10 FOR MENU" || fail "row 25 scrolled or was overwritten"

# The line speed in force shows on the pty's slave: 2400 at start; after
# "Port Settings", "9600,E,8,1" the status reads 9600,E,7 and the slave
# 9600 baud. (A Linux pty keeps cs8 and no parity whatever it is asked.)
# stty_has WORD...: every WORD is in `stty -a` of the slave.
stty_has() {
  local all w
  all=" $(stty -F "$LINK" -a | tr ';\n' '  ') "
  DETAIL="stty -a: $all"
  for w in "$@"; do [[ $all == *" $w "* ]] || return 1; done
}
wait_for "2400 baud, 1 stop bit on the slave" stty_has "speed 2400 baud" -cstopb
keys M-o
wait_for "User Options" screen_has "Port Settings"
keys p
wait_for "the Port Settings topic" screen_has "19200,E,8,1"
keys Down Down Down Down Down Enter
wait_for "the status of 9600,E,8,1" cells_are 25 40 "COM2,9600,E,7,1"
wait_for "9600 baud, 1 stop bit on the slave" stty_has "speed 9600 baud" -cstopb
keys Escape
wait_for "the menu to end" screen_lacks "Port Settings"

quit_by_menu
expect_end 0 "$LINK"
file_bytes_are "$TUI_DIR/ZUVUVE.CFG" "2 0 96 9 78 8 0 1 0 0" ||
  fail "ZUVUVE.CFG changed by the end of the program"
pass
