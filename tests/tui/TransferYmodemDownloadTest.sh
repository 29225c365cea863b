#!/usr/bin/env bash
# Alt-D, "Ymodem" against a three-file `sb --ymodem -k` batch: no prompt, the
# window's name field empty until the first name comes, each name shown as
# its file arrives (a name wider than the field by its end, marked as cut,
# inside the frame); the files land in zuvuve's directory with their exact
# sizes (Ymodem carries the length) and contents, an empty one included.
. "$(dirname "$0")/harness.sh"

for tool in sb socat; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit $SKIP; }
done

LINK=$TUI_DIR/LINK
PEER_DIR=$TUI_ROOT/peer
mkdir "$PEER_DIR"
NAMES=(empty.bin one-k-and-one.bin three-thousand-bytes-of-data.bin)
SIZES=(0 1025 3000)
for i in 0 1 2; do head -c "${SIZES[i]}" /dev/urandom >"$PEER_DIR/${NAMES[i]}"; done

tui_start 80 25 --com2 "pty:$LINK"
wait_status "COM2,2400,N,8,1"
wait_for "the link $LINK" file_exists "$LINK"
capture
before=$SCREEN

keys M-d
wait_for "the File Download topic" screen_has "File Download"
keys y
wait_for "the progress window" cells_are 9 26 "FileName:"
screen_lacks "Esc to EXIT" || fail "a prompt for a Ymodem download"
cells_are 9 36 "$(printf '%19s' '')" || fail "a file name before the batch began"

peer_start "$LINK" "$PEER_DIR" "sb --ymodem -k ${NAMES[*]}"
# Each name appears in the window while its file comes (the empty one may
# pass between two captures).
wait_longer 30 "the name ${NAMES[1]} in the window" \
  cells_are 9 36 "$(printf '%-19s' "${NAMES[1]}")"
long=${NAMES[2]}
wait_longer 30 "the end of the name $long in the window" \
  cells_are 9 36 "...${long: -16}│"
wait_longer 40 "the window to close after the batch" screen_lacks "FileName:"
outcome_box "Received 3 files, 4025 bytes"
wait_for "the screen as before the command" eval '[ "$SCREEN" = "$before" ]'
peer_end 0

for i in 0 1 2; do
  got=$TUI_DIR/${NAMES[i]}
  [ -f "$got" ] || fail "${NAMES[i]} not in zuvuve's directory"
  [ "$(stat -c %s "$got")" = "${SIZES[i]}" ] ||
    fail "${NAMES[i]} holds $(stat -c %s "$got") bytes, expected ${SIZES[i]}"
  cmp -s "$PEER_DIR/${NAMES[i]}" "$got" || fail "${NAMES[i]} differs from what sb sent"
done

quit_by_menu
expect_end 0 "$LINK"
pass
