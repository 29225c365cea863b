#!/usr/bin/env bash
# Alt-D, "Xmodem" against `sx --xmodem`: the prompt on the screen, the
# progress window with its labels and numbers at their columns while the
# transfer runs, and afterwards the screen and the cursor as before and the
# file in zuvuve's directory: the data plus lrzsz's 0x1A filling of the last
# 128-byte block (Xmodem carries no length).
. "$(dirname "$0")/harness.sh"

for tool in sx socat; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit $SKIP; }
done

LINK=$TUI_DIR/LINK
PEER_DIR=$TUI_ROOT/peer
mkdir "$PEER_DIR"
SIZE=1000  # eight blocks, the last one with 24 bytes of filling
head -c $SIZE /dev/urandom >"$PEER_DIR/data.bin"

tui_start 80 25 --com2 "pty:$LINK"
wait_status "COM2,2400,N,8,1"
raw_link "$LINK"

# Text under the menu, the prompt and the window, to be given back.
text=""
for r in $(seq 1 16); do text+="$(printf 'r%02d' "$r")$(printf '%075d' 0 | tr 0 "$((r % 10))")"$'\r\n'; done
printf '%s' "$text" >"$LINK"
wait_for "the text under the window" cells_are 16 1 "r16"
capture
before=$SCREEN
cursor_before=$(cursor_place)
[ "$cursor_before" = "1,17" ] || fail "cursor at $cursor_before after the text, expected 1,17"

open_xmodem_download
# The prompt ends in column 73 of the box's bottom border, row 13; the empty
# field starts in column 4 of row 12.
prompt="File Name to Get, Esc to EXIT"
cells_are 13 $((74 - ${#prompt})) "$prompt" || fail "the prompt not ending in column 73 of row 13"
cells_are 12 4 "··········" || fail "no empty input field from column 4 of row 12"

literal "got.bin"
wait_for "the typed name in the field" cells_are 12 4 "got.bin···"
# sx waits for the receiver's start; it may run before the transfer does.
peer_start "$LINK" "$PEER_DIR" "sx --xmodem data.bin"
keys Enter

# progress_shown MIN: the window's frame, labels and values while a
# transfer runs, with "Blocks:" at MIN or more.
progress_shown() {
  local min=$1 r blocks
  cells_are 8 21 "┌─" && cells_are 8 54 "─┐" && cells_are 15 21 "└─" && cells_are 15 54 "─┘" ||
    { DETAIL="no frame from column 21 to 55, rows 8 to 15; $DETAIL"; return 1; }
  for r in 9 10 11 12 13 14; do
    cells_are $r 21 "│" && cells_are $r 55 "│" || { DETAIL="row $r: no side of the frame"; return 1; }
  done
  cells_are 9 26 "FileName: got.bin" && cells_are 11 28 "Blocks: " &&
    cells_are 12 28 "Errors: " && cells_are 13 22 "Total Errors: " || return 1
  # Each value fills its field: digits from column 36, blanks to column 54.
  blocks=$(cells 11 36 19)
  DETAIL="Blocks: \"$blocks\""
  [[ $blocks =~ ^([0-9]+)\ *$ ]] && ((BASH_REMATCH[1] >= min)) || return 1
  cells_are 12 36 "0                  " && cells_are 13 36 "0                  " &&
    cells_are 9 43 "            " && cells_are 10 22 "$(printf '%33s' '')" &&
    cells_are 14 22 "$(printf '%33s' '')"
}
wait_for "the progress window with Blocks: 3 or more" progress_shown 3
# The window, frame, labels and values alike, black on green: on each of its
# rows, the run of cells in those colours is columns 21 to 55.
BLACK_ON_GREEN=$'\e[30m\e[42m'
sgr_free() { sed 's/\x1b\[[0-9;]*m//g' <<<"$1"; }
for r in $(seq 8 15); do
  line=$(tmx capture-pane -p -e -t tui -S $((r - 1)) -E $((r - 1)))
  [[ $line == *"$BLACK_ON_GREEN"* ]] || fail "row $r of the window is not black on green: $(printf '%q' "$line")"
  left=$(sgr_free "${line%%"$BLACK_ON_GREEN"*}")
  run=${line#*"$BLACK_ON_GREEN"}
  run=${run%%$'\e'*}
  [ "${#left}" = 20 ] && [ "${#run}" = 35 ] ||
    fail "row $r: black on green over ${#run} cells from column $((${#left} + 1)), expected 35 from 21"
done
[ "$(cursor_shown)" = 0 ] || fail "the cursor shows during the transfer"
# Outside the window the screen stays as it was, beside the window too; the
# menu's topic stays open until the command ends.
for r in $(seq 6 24); do
  was=$(printf "%-80s" "$(sed -n "${r}p" <<<"$before")")
  if ((r >= 8 && r <= 15)); then
    [ "$(cells $r 1 20)" = "${was:0:20}" ] && [ "$(cells $r 56 25)" = "${was:55:25}" ] ||
      fail "row $r beside the window changed during the transfer"
  else
    [ "$(cells $r 1 80)" = "$was" ] || fail "row $r changed during the transfer"
  fi
done

wait_longer 40 "the window to close after the transfer" screen_lacks "FileName:"
outcome_box "Received got.bin, 1024 bytes"
wait_for "the screen as before the command" eval '[ "$SCREEN" = "$before" ]'
[ "$(cursor_place)" = "$cursor_before" ] || fail "cursor at $(cursor_place), expected $cursor_before"
[ "$(cursor_shown)" = 1 ] || fail "the cursor hidden after the transfer"
peer_end 0

# The data, then 0x1A up to the next multiple of 128.
padded=$(((SIZE + 127) / 128 * 128))
[ "$(stat -c %s "$TUI_DIR/got.bin")" = "$padded" ] ||
  fail "got.bin holds $(stat -c %s "$TUI_DIR/got.bin") bytes, expected $padded"
cmp -s -n $SIZE "$PEER_DIR/data.bin" "$TUI_DIR/got.bin" || fail "got.bin differs from the data"
[ "$(tail -c $((padded - SIZE)) "$TUI_DIR/got.bin" | od -An -v -tx1 | xargs -n1 | sort -u)" = 1a ] ||
  fail "the filling after the data is not all 0x1A"

quit_by_menu
expect_end 0 "$LINK"
pass
