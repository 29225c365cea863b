#!/usr/bin/env bash
# The modem indicators of a port that is connected before it opens: COM2 on
# tcp: to a loopback server shows DCD, CTS and DSR from the start; a change
# to COM1 (nothing attached) blanks them and the way back shows them again;
# when the server goes they drop, and when a server listens there again the
# line connects by itself and they come back, with typed keys reaching it.
. "$(dirname "$0")/harness.sh"

command -v socat >/dev/null || { echo "SKIP: socat is not installed"; exit $SKIP; }
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit $SKIP; }
command -v ss >/dev/null || { echo "SKIP: ss is not installed"; exit $SKIP; }

INDICATORS_ON=" DCD CTS DSR    "
INDICATORS_OFF="                "

# A loopback port that was free a moment ago.
PORT=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# server_start OUT: one client's bytes go to OUT; SERVER holds socat's pid.
server_start() {
  socat -u "TCP-LISTEN:$PORT,bind=127.0.0.1,reuseaddr" "CREATE:$1" &
  SERVER=$!
  TUI_HELPERS+=($SERVER)
}
server_listens() { ss -Hltn "sport = :$PORT" 2>/dev/null | grep -q LISTEN; }

server_start "$TUI_DIR/first.out"
wait_for "the server on port $PORT" server_listens

tui_start 80 25 --com1 none --com2 "tcp:127.0.0.1:$PORT" --com3 none --com4 none
wait_status "COM2,2400,N,8,1"
wait_for "the lines of the connected line at start" cells_are 25 1 "$INDICATORS_ON"

# Alt-O, "Active Port", COM1 (the first pick), then back to COM2.
keys M-o
wait_for "User Options" screen_has "Active Port"
keys Enter
wait_for "the Active Port topic" screen_has "COM4"
keys Enter Escape
wait_status "COM1,2400,N,8,1"
wait_for "blank indicators on COM1, where nothing is attached" cells_are 25 1 "$INDICATORS_OFF"
keys M-o
wait_for "User Options" screen_has "Active Port"
keys Enter
wait_for "the Active Port topic" screen_has "COM4"
keys Down Enter Escape
wait_status "COM2,2400,N,8,1"
wait_for "COM2's lines again" cells_are 25 1 "$INDICATORS_ON"
literal "a"
wait_for "the typed key at the first server" file_bytes_are "$TUI_DIR/first.out" "97"

# The server goes: the lines drop.
kill "$SERVER"
wait "$SERVER" 2>/dev/null
wait_for "blank indicators after the server went" cells_are 25 1 "$INDICATORS_OFF"
literal "x"  # nobody there: lost

# A server listens there again: the line comes back by itself.
server_start "$TUI_DIR/second.out"
wait_for "the indicators once the line is back" cells_are 25 1 "$INDICATORS_ON"
literal "b"
wait_for "the typed key at the second server" file_bytes_are "$TUI_DIR/second.out" "98"

quit_by_menu
expect_end 0
pass
