#!/usr/bin/env bash
# The menus as the host terminal shows them: F10 draws the main topic framed
# with box-drawing characters at the top left and ESC gives back the screen
# beneath; Alt-O, "Active Port", "COM1" switches the port shown on row 25;
# Alt-Q, "Yes" ends the program.
. "$(dirname "$0")/harness.sh"

LINK=$TUI_DIR/LINK
tui_start 80 25 --com1 none --com2 "pty:$LINK"
wait_status "COM2,2400,N,8,1"
open_link "$LINK"

# Text under where the menus open, so that their windows have something to
# save and give back.
text=""
for r in $(seq 1 12); do text+="$(printf 'r%02d' "$r")$(printf '%076d' 0 | tr 0 '.')"$'\r\n'; done
printf '%s' "$text" >"$LINK"
wait_for "the text under the menus" row_is 12 "r12$(printf '%076d' 0 | tr 0 '.')"
capture
before=$SCREEN

# A framed window at the top left: top border with the title centred, one
# row per pick between side lines, bottom border, all rows of one width.
TOP='^[┌╔╒╓]([─═]+) (.+) ([─═]+)[┐╗╕╖]'
SIDE='[│║]'
BOTTOM='^[└╚╘╙][─═]+[┘╝╛╜]'
# topic_at ROW COLUMN TITLE PICK...: the window of TITLE has its top left
# corner at ROW, COLUMN and shows the picks in order.
topic_at() {
  local top=$1 col=$2 title=$3; shift 3
  local line width r=$1
  line=$(row "$top"); line=${line:col-1}
  [[ $line =~ $TOP ]] || { DETAIL="row $top: \"$line\" is no top border"; return 1; }
  [ "${BASH_REMATCH[2]}" = "$title" ] || { DETAIL="title \"${BASH_REMATCH[2]}\""; return 1; }
  local left=${#BASH_REMATCH[1]} right=${#BASH_REMATCH[3]}
  ((left - right <= 1 && right - left <= 1)) || { DETAIL="title not centred: $left/$right"; return 1; }
  width=$((left + right + ${#title} + 4))
  r=$top
  for pick in "$@"; do
    r=$((r + 1))
    line=$(row "$r"); line=${line:col-1:width}
    [[ $line =~ ^$SIDE\ +(.*[^ ])\ +$SIDE$ ]] && [ "${BASH_REMATCH[1]}" = "$pick" ] ||
      { DETAIL="row $r: \"$line\", expected the pick \"$pick\""; return 1; }
  done
  r=$((r + 1))
  line=$(row "$r"); line=${line:col-1:width}
  [[ $line =~ $BOTTOM$ ]] || { DETAIL="row $r: \"$line\" is no bottom border of width $width"; return 1; }
}

MAIN_PICKS=("Information  Alt-I" "Download     Alt-D" "Upload       Alt-U"
            "Options      Alt-O" "Quit         Alt-Q")
OPTION_PICKS=("Active Port" "Port Settings" "Host Mode - OFF" "Local Echo - OFF"
              "Restore" "Save")

keys F10
wait_for "the main topic at the top left" topic_at 1 1 "ZUVuve" "${MAIN_PICKS[@]}"
keys Escape
wait_for "the screen as before the menu" eval '[ "$SCREEN" = "$before" ]'

# Alt-O opens "User Options" as the first level; its first pick "Active Port"
# opens a sub-topic beside it, its top border on that pick's row (row 2).
keys M-o
wait_for "User Options at the top left" topic_at 1 1 "User Options" "${OPTION_PICKS[@]}"
keys Enter
# The sub-topic's top left corner is the first corner on row 2 right of
# column 1.
sub_topic() {
  local line rest col
  line=$(row 2)
  rest=${line:1}
  rest=${rest#*[┌╔╒╓]}
  col=$((${#line} - ${#rest}))
  [ "$col" -gt 1 ] && [ "$col" -le 80 ] || { DETAIL="row 2: \"$line\""; return 1; }
  SUB_COL=$col
  topic_at 2 "$col" "Active Port" COM1 COM2 COM3 COM4
}
wait_for "the Active Port topic beside User Options, on row 2" sub_topic
# Beside, not over: the parent's longest pick stays readable.
longest=$(row 5); longest=${longest%%"Local Echo - OFF"*}
[ "$SUB_COL" -gt $((${#longest} + 16)) ] ||
  fail "the sub-topic opens at column $SUB_COL, over its parent's picks"

# Down and Up move the highlight through the real key sequences; Enter takes
# COM1. The sub-topic closes back to "User Options" and row 25 follows.
keys Down Up Enter
wait_for "row 25 to name COM1" cells_are 25 40 "COM1,2400,N,8,1"
cells_are 25 55 " " || fail "a stale character after the shorter port text"
wait_for "back in User Options alone" \
  eval 'topic_at 1 1 "User Options" "${OPTION_PICKS[@]}" && screen_lacks COM4'
keys Escape
wait_for "the menu to end" eval 'row_is 1 "$(sed -n 1p <<<"$before")"'
for r in $(seq 1 24); do
  [ "$(row "$r")" = "$(sed -n "${r}p" <<<"$before")" ] || fail "row $r not given back after the menus"
done

# COM1 is now the active port: keys no longer reach COM2's line.
literal 'k'
sleep 0.2  # nothing must come: a short grace for a wrong byte to arrive
[ ! -s "$LINK.out" ] || fail "a key reached COM2 after switching to COM1"

quit_by_menu
expect_end 0 "$LINK"
pass
