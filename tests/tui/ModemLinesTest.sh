#!/usr/bin/env bash
# The modem indicators of row 25 on a TCP line, where a connected client
# means DCD, DSR and CTS on: blank at start, "DCD", "CTS", "DSR" while a
# client is connected (RI stays blank), blank again when it leaves; twice,
# since the line takes the next client. Bytes cross in both directions.
. "$(dirname "$0")/harness.sh"

command -v socat >/dev/null || { echo "SKIP: socat is not installed"; exit $SKIP; }
command -v ss >/dev/null || { echo "SKIP: ss is not installed"; exit $SKIP; }

INDICATORS_ON="DCD CTS DSR    "
INDICATORS_OFF="               "

tui_start 80 25 --com2 listen:127.0.0.1:0
wait_status "COM2,2400,N,8,1"
cells_are 25 2 "$INDICATORS_OFF" || fail "modem indicators not blank at start"

# The port the line listens on, from the socket table.
listening_port() {
  PORT=$(ss -Hltnp 2>/dev/null | awk -v pid="pid=$ZUVUVE_PID," 'index($0, pid) {
    n = split($4, a, ":"); print a[n]; exit }')
  [ -n "$PORT" ]
}
wait_for "zuvuve's listening socket" listening_port

for round in 1 2; do
  out=$TUI_DIR/client$round.out
  socat -u "TCP:127.0.0.1:$PORT" "CREATE:$out" &
  reader=$!
  TUI_HELPERS+=($reader)
  wait_for "the indicators of a connected client (round $round)" cells_are 25 2 "$INDICATORS_ON"
  cells_are 25 40 "COM2,2400,N,8,1" || fail "port text overwritten by the indicators"

  literal "k$round"
  wait_for "the typed keys at the client (round $round)" file_bytes_are "$out" "107 $((48 + round))"

  kill "$reader"
  wait "$reader" 2>/dev/null
  wait_for "blank indicators after the client left (round $round)" \
    cells_are 25 2 "$INDICATORS_OFF"
done

# Bytes from a client reach the screen.
printf 'over tcp' | socat -u - "TCP:127.0.0.1:$PORT" &
TUI_HELPERS+=($!)
wait_for "bytes from a client on row 1" row_is 1 "over tcp"
wait_for "blank indicators after the sending client left" cells_are 25 2 "$INDICATORS_OFF"

quit_by_menu
expect_end 0
pass
