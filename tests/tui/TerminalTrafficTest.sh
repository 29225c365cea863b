#!/usr/bin/env bash
# The terminal's traffic options: --imap/--omap map the line ends the
# terminal shows and Enter sends, --log keeps the port's received bytes raw
# (with --log-timestamps each line starts with the time), and transfers see
# the line's own bytes, maps or not. A log that cannot be opened is refused
# before the screen is taken.
. "$(dirname "$0")/harness.sh"

for tool in sx rx socat; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit $SKIP; }
done

# 1. Maps and the log in the terminal.
TUI_DIR=$TUI_ROOT/maps
mkdir "$TUI_DIR"
LINK=$TUI_DIR/LINK
LOG=$TUI_DIR/cap.log
printf 'kept\n' >"$LOG"
tui_start 80 25 --com2 "pty:$LINK" --log "$LOG" --imap crcrlf --omap crcrlf
wait_status "COM2,2400,N,8,1"
open_link "$LINK"
printf 'line two\rline 3' >"$LINK"
wait_for "the CR alone shown as a new row" row_is 2 "line 3"
row_is 1 "line two" || fail "row 1 overwritten: \"$(row 1)\""
literal "x"
keys Enter
wait_for "Enter sent as CR LF" file_bytes_are "$LINK.out" "120 13 10"
quit_by_menu
expect_end 0 "$LINK"
[ "$(cat "$LOG")" = $'kept\nline two\rline 3' ] ||
  fail "the log holds $(od -An -c "$LOG" | xargs), expected the received bytes raw after 'kept'"
echo "ok: maps and the log"

# 2. Transfers under the same maps: a download and an upload of bytes full
# of CR and LF arrive unchanged, and the log holds what came.
TUI_DIR=$TUI_ROOT/transfers
mkdir "$TUI_DIR"
LINK=$TUI_DIR/LINK
PEER_DIR=$TUI_DIR/peer
mkdir "$PEER_DIR"
head -c 1024 /dev/zero | tr '\0' '\r' >"$PEER_DIR/data.bin"
head -c 1024 /dev/zero | tr '\0' '\n' >"$TUI_DIR/up.bin"
tui_start 80 25 --com2 "pty:$LINK" --log "$TUI_DIR/cap.log" --log-timestamps \
  --imap crcrlf,lfcrlf --omap crcrlf
wait_status "COM2,2400,N,8,1"
raw_link "$LINK"
open_xmodem_download
literal "got.bin"
peer_start "$LINK" "$PEER_DIR" "sx --xmodem data.bin"
keys Enter
wait_longer 40 "the outcome of the download" message_box_says "got.bin"
outcome_box "Received got.bin, 1024 bytes"
peer_end 0
cmp -s "$PEER_DIR/data.bin" "$TUI_DIR/got.bin" || fail "got.bin differs from the CRs sent"

keys M-u
wait_for "the File Upload topic" screen_has "File Upload"
keys Down Enter
wait_for "the upload prompt" screen_has "File Spec to Send, Esc to EXIT"
literal "up.bin"
keys Enter
wait_for "the progress window" screen_has "FileName: up.bin"
clock_mark
wait_for "the sender's first purge to end" past_even_second
peer_start "$LINK" "$PEER_DIR" "rx --xmodem -c up.bin"
wait_longer 40 "the outcome of the upload" message_box_says "up.bin"
outcome_box "Sent up.bin, 1024 bytes"
peer_end 0
cmp -s "$TUI_DIR/up.bin" "$PEER_DIR/up.bin" || fail "rx got other bytes than the LFs sent"
quit_by_menu
expect_end 0 "$LINK"
# sx's blocks reached the log as they came: every CR of the file is there.
crs=$(tr -cd '\r' <"$TUI_DIR/cap.log" | wc -c)
((crs >= 1024)) || fail "the log holds $crs CRs, expected the file's 1024 at least"
head -c 26 "$TUI_DIR/cap.log" | grep -qE '^\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}\] $' ||
  fail "the log does not start with a timestamp: $(head -c 40 "$TUI_DIR/cap.log" | od -An -c | xargs)"
echo "ok: transfers see the raw bytes"

# 3. A log that cannot be opened.
"$ZUVUVE" --com2 none --log "$TUI_ROOT/no/such/dir/cap.log" 2>"$TUI_ROOT/err" && fail "a bad log was taken"
[ $? = 2 ] || fail "exit code $? for a bad log, expected 2"
grep -qF "zuvuve: cannot open the log $TUI_ROOT/no/such/dir/cap.log: No such file or directory" "$TUI_ROOT/err" ||
  fail "no reason on stderr: $(cat "$TUI_ROOT/err")"
pass
