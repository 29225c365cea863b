#!/usr/bin/env bash
# A host tty that cannot do a setting: COM2 is wired to the slave of a pty
# (held by socat) as if it were a serial device. A Linux pty keeps 8 data
# bits and no parity whatever it is asked, so the pick "2400,E,8,1" (even
# parity, 7 data bits) is refused: a message box names the port, the
# settings and the host's reason until a key is pressed; the status line
# reads what the program set.
. "$(dirname "$0")/harness.sh"

command -v socat >/dev/null || { echo "SKIP: socat is not installed"; exit $SKIP; }

DEV=$TUI_DIR/dev
socat -u "PTY,link=$DEV,rawer" /dev/null &
TUI_HELPERS+=($!)
wait_for "the pty's link" file_exists "$DEV"

tui_start 80 25 --com1 none --com2 "$DEV" --com3 none --com4 none
wait_status "COM2,2400,N,8,1"
screen_lacks "refused" || fail "a refusal shown for settings the pty takes"

keys M-o
wait_for "User Options" screen_has "Port Settings"
keys p
wait_for "the Port Settings topic" screen_has "19200,E,8,1"
keys Down Down Down Enter
# (The box cuts the text where the device's long path begins.)
wait_for "the message box" screen_has "COM2 refused 2400,E,7,1: Operation not supported (/"
screen_has "Press any key" || fail "the box does not say how it ends"
keys Space
wait_for "the box to close" screen_lacks "refused"
wait_for "the status of 2400,E,8,1" cells_are 25 40 "COM2,2400,E,7,1"
keys Escape
wait_for "the menu to end" screen_lacks "Port Settings"

quit_by_menu
expect_end 0
pass
