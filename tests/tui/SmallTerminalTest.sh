#!/usr/bin/env bash
# A pane smaller than 80x25 gets a plain notice and nothing of the program's
# screen; once the pane is large enough the whole screen is drawn, with what
# arrived and what was typed meanwhile. Shrinking a
# running program's pane and growing it back redraws everything again.
. "$(dirname "$0")/harness.sh"

# notice COLUMNS ROWS: the notice, naming the size needed and the size
# found, and no cell of the program's own screen.
notice() {
  local all
  all=$(tr -d '\n' <<<"$SCREEN")
  DETAIL="the pane reads \"$all\""
  [[ $all == *80*25*"$1"*"$2"* ]] && screen_lacks "F10 FOR MENU" && screen_lacks "COM2" &&
    screen_lacks "early"
}

LINK=$TUI_DIR/LINK
tui_start 70 20 --com2 "pty:$LINK"
wait_for "the notice of a 70x20 pane" notice 70 20
open_link "$LINK"
printf 'early bytes\r\n' >"$LINK"
literal 'q'

# Too narrow alone, then too short alone, then large enough.
tmx resize-window -t tui -x 100 -y 24
wait_for "the notice of a 100x24 pane" notice 100 24
tmx resize-window -t tui -x 80 -y 25
wait_status "COM2,2400,N,8,1"
wait_for "the bytes received meanwhile on row 1" row_is 1 "early bytes"
wait_for "the key typed during the notice on the line" file_bytes_are "$LINK.out" "113"
for r in $(seq 2 24); do row_is "$r" "" || fail "row $r is not blank"; done

# Shrink and grow a drawn screen: everything comes back, nothing stale.
printf 'after the first resize' >"$LINK"
wait_for "the new text on row 2" row_is 2 "after the first resize"
capture
drawn=$SCREEN
tmx resize-window -t tui -x 79 -y 25
wait_for "the notice of a 79x25 pane" notice 79 25
tmx resize-window -t tui -x 80 -y 25
wait_for "the whole screen drawn again" eval '[ "$SCREEN" = "$drawn" ]'

# A larger pane than 80x25 shows the screen at its top left.
tmx resize-window -t tui -x 90 -y 30
# (tmux keeps the old cells beyond column 80 until the program clears them.)
wait_for "the screen at the top left of a 90x30 pane, the rest blank" \
  eval '[ "$SCREEN" = "$drawn" ]'

quit_by_menu
expect_end 0 "$LINK"
pass
