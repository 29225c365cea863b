#!/usr/bin/env bash
# What zuvuve says at start shows on its screen, not only behind it: each
# pty's path and, when only other ports are named, which port is active and
# how to switch, on the rows above the status line until a key closes them
# (that key goes on to the program as every key does). A SPEC without --comN goes on the port the
# settings file names; a device fixed at a speed shows its real speed on the
# status line while the program has it open.
. "$(dirname "$0")/harness.sh"

command -v socat >/dev/null || { echo "SKIP: socat is not installed"; exit $SKIP; }

# device NAME: a pty held by socat, its slave linked at TUI_DIR/NAME; what
# zuvuve sends there lands in TUI_DIR/NAME.out.
device() {
  local link=$TUI_DIR/$1
  : >"$link.out"
  socat "PTY,link=$link,rawer,echo=0" "OPEN:$link.out,append" &
  TUI_HELPERS+=($!)
  wait_for "socat's pty at $link" file_exists "$link"
}

# 1. Only COM1 named: its pty's path and the note, until a key closes them.
# (wait_status would close them itself: the status row is waited for here.)
TUI_DIR=$TUI_ROOT/notes
mkdir -p "$TUI_DIR"
L1=$TUI_DIR/L1
tui_start 80 25 --com1 "pty:$L1" --com2 none
wait_for "the status row" cells_are 25 40 "COM2,2400,N,8,1"
pty_note() {
  DETAIL="row $1: \"$(row "$1")\""
  [[ $(row "$1") =~ ^$2\ is\ pty\ /dev/pts/[0-9]+\ \($3\)\ *$ ]]
}
wait_for "COM1's pty path on row 23" pty_note 23 COM1 "$L1"
wait_for "the active port note on row 24" row_is 24 \
  "Active port COM2 has nothing attached; to use COM1: Alt-O, Active Port, COM1"
grep -q "^zuvuve: COM1 is pty /dev/pts/[0-9]* ($L1)$" "$TUI_DIR/err" || fail "no pty line on stderr"
grep -qF "zuvuve: Active port COM2 has nothing attached" "$TUI_DIR/err" || fail "no note on stderr"
keys M-o  # closes the notes and opens its topic as ever
wait_for "the User Options topic" screen_has "User Options"
wait_for "row 24 blank again" row_is 24 ""
wait_for "row 23 blank again" row_is 23 ""
keys Enter  # "Active Port", the first pick
wait_for "the Active Port topic" screen_has "COM4"
keys Enter
wait_status "COM1,2400,N,8,1"
keys Escape
wait_for "the menu closed" screen_lacks "User Options"
open_link "$L1"
literal "k"
wait_for "the key on COM1's line" file_bytes_are "$L1.out" "107"
quit_by_menu
expect_end 0 "$L1"

# 1b. The key that closes the notes reaches the line as every key does; the
# PC's own keys show the notes again (Alt-N) and send a break (Alt-B: a pty
# carries none, and the note says so), and neither reaches the line.
TUI_DIR=$TUI_ROOT/first-key
mkdir -p "$TUI_DIR"
L2=$TUI_DIR/L2
tui_start 80 25 --com2 "pty:$L2"
wait_for "the status row" cells_are 25 40 "COM2,2400,N,8,1"
wait_for "COM2's pty path on row 24" pty_note 24 COM2 "$L2"
open_link "$L2"
literal "z"
wait_for "row 24 blank again" row_is 24 ""
literal "k"
wait_for "both keys on COM2's line" file_bytes_are "$L2.out" "122 107"
keys M-n
wait_for "COM2's pty path on row 24 again" pty_note 24 COM2 "$L2"
literal "j"
wait_for "row 24 blank after a key" row_is 24 ""
wait_for "the key that closed them on the line" file_bytes_are "$L2.out" "122 107 106"
keys M-b
wait_for "the break's note on row 23" row_is 23 "COM2: no break sent (the line cannot carry one)"
wait_for "COM2's pty path on row 24 below it" pty_note 24 COM2 "$L2"
keys F10
wait_for "the main topic" screen_has "ZUVuve"
keys Escape
wait_for "the menu closed" screen_lacks "ZUVuve"
literal "i"
wait_for "nothing from Alt-N and Alt-B on the line" file_bytes_are "$L2.out" "122 107 106 105"
quit_by_menu
expect_end 0 "$L2"

# 2. A bare SPEC goes on the settings file's port (COM3 here), and nothing
# is said of other ports.
TUI_DIR=$TUI_ROOT/bare
mkdir -p "$TUI_DIR"
printf '\003\000\140\011N\010\000\001\000\000' >"$TUI_DIR/ZUVUVE.CFG"  # COM3,2400,N,8,1
device dev
TUI_DEFAULTS=keep tui_start 80 25 --com1 none --com2 none --com4 none "$TUI_DIR/dev"
wait_status "COM3,2400,N,8,1"
literal "b"
wait_for "the key on the device's line" file_bytes_are "$TUI_DIR/dev.out" "98"
capture
screen_lacks "Active port" || fail "a note although the active port has the line"
[ ! -s "$TUI_DIR/err" ] || fail "something on stderr: $(cat "$TUI_DIR/err")"
quit_by_menu
expect_end 0

# 3. A device fixed at 115200: the status line shows the real speed beside
# the program's own setting, while the port is open.
TUI_DIR=$TUI_ROOT/fixed
mkdir -p "$TUI_DIR"
device dev
tui_start 80 25 --com2 "$TUI_DIR/dev,115200"
wait_status "COM2,2400,N,8,1"
wait_for "the host line's speed on row 25" cells_are 25 19 "host line 115200 8N1"
keys M-o
wait_for "the User Options topic" screen_has "User Options"
keys Enter  # "Active Port", the first pick
wait_for "the Active Port topic" screen_has "COM4"
keys Enter  # COM1: COM2 closes
wait_status "COM1,2400,N,8,1"
keys Escape
wait_for "the menu closed" screen_lacks "User Options"
wait_for "no host line speed once COM2 is closed" cells_are 25 19 "                    "
quit_by_menu
expect_end 0
pass
