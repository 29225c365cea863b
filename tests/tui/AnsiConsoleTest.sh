#!/usr/bin/env bash
# With --ansi, COM2 on a pty: a board's coloured prompt and `ls --color`
# output show in their colours (as the pane's cells report them), cursor
# positioning screens (the alignment pattern cut by erases, a border of *
# drawn by positioning, a scroll region) come out as a VT100 draws them,
# the cursor report is answered on the line, the keypad sends VT100 and
# xterm sequences while F10 opens the menu and ESC gives back the coloured
# screen, underlined text shows underlined, `reset` clears the screen,
# and row 25 stays the status bar throughout, in its own colours.
. "$(dirname "$0")/harness.sh"

LINK=$TUI_DIR/LINK
tui_start 80 25 --ansi --com1 none --com2 "pty:$LINK"
wait_status "COM2,2400,N,8,1"
open_link "$LINK"

# Row r of the pane with its SGR sequences (tmux's view of the colours).
row_sgr() { tmx capture-pane -p -e -t tui | sed -n "${1}p"; }
STATUS_SGR=$(row_sgr 25)

# colour_at ROW COLUMN: "FG/BG" as SGR numbers of the cell at ROW, COLUMN
# (the last colour codes tmux gave before it, on that row or the rows above;
# "d" for the default).
colour_at() {
  tmx capture-pane -p -e -t tui | awk -v row="$1" -v want="$2" 'BEGIN { fg = "d"; bg = "d" }
  NR <= row {
    line = $0; n = 0; if (NR < row) col = -1; else col = want
    while (length(line) > 0) {
      if (substr(line, 1, 2) == "\033[") {
        end = index(line, "m")
        if (end == 3) { fg = "d"; bg = "d" }
        split(substr(line, 3, end - 3), p, ";")
        for (i = 1; i in p; i++) {
          v = p[i] + 0
          if (p[i] == "" || v == 0) { fg = "d"; bg = "d" }
          else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) fg = v
          else if (v == 39) fg = "d"
          else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) bg = v
          else if (v == 49) bg = "d"
          else if ((v == 38 || v == 48) && p[i + 1] == 5) { if (v == 38) fg = "5;" p[i + 2]; else bg = "5;" p[i + 2]; i += 2 }
        }
        line = substr(line, end + 1)
        continue
      }
      n++
      if (n == col) { print fg "/" bg; exit }
      # one character (UTF-8 lead byte and its continuation bytes)
      c = substr(line, 1, 1); line = substr(line, 2)
      while (length(line) > 0 && substr(line, 1, 1) ~ /[\200-\277]/) line = substr(line, 2)
    }
    if (NR == row) { print fg "/" bg; exit }
  }'
}
colour_is() {
  DETAIL="colour at row $1 column $2: $(colour_at "$1" "$2")"
  [ "$(colour_at "$1" "$2")" = "$3" ]
}
status_untouched() {
  cells_are 25 40 "COM2,2400,N,8,1" && cells_are 25 65 "F10 FOR MENU" &&
    [ "$(row_sgr 25)" = "$STATUS_SGR" ]
}

# A board's prompt and `ls --color` output. Light green is the PC's colour
# 10, light blue 9, brown on red 6 on 4; plain text is light grey on black.
printf '\e[01;32mroot@board\e[0m:\e[01;34m~\e[0m# ls --color\r\n' >"$LINK"
printf '\e[0m\e[01;34mbin\e[0m  \e[01;32mrun.sh\e[0m  notes.txt  \e[41;33mcore\e[0m\r\n' >"$LINK"
wait_for "the prompt without its sequences" row_is 1 "root@board:~# ls --color"
wait_for "the ls output without its sequences" row_is 2 "bin  run.sh  notes.txt  core"
colour_is 1 1 "92/40" || fail "the prompt's user is not light green"
colour_is 1 11 "37/40" || fail "the prompt's colon is not plain"
colour_is 1 12 "94/40" || fail "the prompt's directory is not light blue"
colour_is 2 1 "94/40" || fail "the directory is not light blue"
colour_is 2 6 "92/40" || fail "the executable is not light green"
colour_is 2 14 "37/40" || fail "the plain file is not plain"
colour_is 2 25 "33/41" || fail "core is not brown on red"
status_untouched || fail "row 25 changed"

# The cursor report goes back on the line: row 3, column 1.
printf '\e[6n' >"$LINK"
wait_for "the cursor report on the line" file_bytes_are "$LINK.out" "27 91 51 59 49 82"
: >"$LINK.out"

# Keys: Up, F1, Home, Del as VT100/VT220 sequences; in the application
# cursor-key mode Up is ESC O A. Plain characters as themselves.
keys Up F1 Home DC
literal 'x'
wait_for "the keypad's sequences on the line" \
  file_bytes_are "$LINK.out" "27 91 65 27 79 80 27 91 49 126 27 91 51 126 120"
# (A cursor report after the mode says when the program has read it.)
: >"$LINK.out"
printf '\e[?1h\e[6n' >"$LINK"
wait_for "the report after the mode" file_bytes_are "$LINK.out" "27 91 51 59 49 82"
: >"$LINK.out"
keys Up
wait_for "Up in the application form" file_bytes_are "$LINK.out" "27 79 65"
printf '\e[?1l' >"$LINK"

# F5, F12, Shift-Tab, Shift-Up, Ctrl-Left and Backspace as an xterm sends
# them (Backspace DEL).
: >"$LINK.out"
keys F5 F12 BTab S-Up C-Left BSpace
wait_for "the function, shifted and Ctrl keys and DEL on the line" \
  file_bytes_are "$LINK.out" "27 91 49 53 126 27 91 50 52 126 27 91 90 27 91 49 59 50 65 27 91 49 59 53 68 127"
: >"$LINK.out"

# A man page's underlined word shows underlined in the pane, and the cells
# around it do not.
printf '\e[2J\e[1;1HSee \e[4mzuvuve\e[24m(1) here.' >"$LINK"
wait_for "the man page line" row_is 1 "See zuvuve(1) here."
[[ $(row_sgr 1) == *$'\e[4mzuvuve\e[24m'* || $(row_sgr 1) == *$'\e[4mzuvuve\e[0m'* ]] ||
  fail "the word is not underlined alone: $(row_sgr 1 | od -c | head -3)"

# `reset` (the vt100 reset string) clears the screen and homes the cursor.
printf '\e[5;5Hleft over\e<\e>\e[?3;4;5l\e[?7;8h\e[r' >"$LINK"
wait_for "the reset's clear" row_is 1 ""
row_is 5 "" || fail "the reset left row 5: \"$(row 5)\""
[ "$(cursor_place)" = "1,1" ] || fail "the reset left the cursor at $(cursor_place)"

# F10 is the program's: the menu opens over the coloured text and ESC gives
# back the screen, colours and all.
capture
before=$(tmx capture-pane -p -e -t tui)
keys F10
wait_for "the main menu" screen_has "Download     Alt-D"
keys Escape
wait_for "the screen as before the menu" eval '[ "$(tmx capture-pane -p -e -t tui)" = "$before" ]'
[ ! -s "$LINK.out" ] || [ "$(od -An -tu1 "$LINK.out" | xargs)" = "27 79 65" ] ||
  fail "F10 or ESC of the menu went to the line: $(od -An -tu1 "$LINK.out" | xargs)"

# The alignment pattern cut by erases: rows 1-8 and row 9 up to column 10
# erased above, row 18 and below erased, the E's left between.
E80=$(printf 'E%.0s' $(seq 80))
printf '\e[2J\e#8\e[9;10H\e[1J\e[18;60H\e[0J\e[1K' >"$LINK"
wait_for "row 9 from column 11" row_is 9 "          ${E80:0:70}"
for r in $(seq 1 8) $(seq 18 24); do row_is "$r" "" || fail "row $r is not erased: \"$(row "$r")\""; done
for r in $(seq 10 17); do row_is "$r" "$E80" || fail "row $r is not all E: \"$(row "$r")\""; done
status_untouched || fail "row 25 changed by the erases"

# A border of * drawn by positioning alone, clockwise, with a text in the
# middle; every row of the window holds it.
border='\e[2J'
for c in $(seq 1 80); do border+="\e[1;${c}H*"; done
for r in $(seq 2 24); do border+="\e[${r};80H*"; done
for c in $(seq 79 -1 1); do border+="\e[24;${c}H*"; done
for r in $(seq 23 -1 2); do border+="\e[${r};1H*"; done
border+='\e[12;22HThe border of * is unbroken\e[0K\e[12;80H*'
printf "$border" >"$LINK"
STARS=$(printf '*%.0s' $(seq 80))
wait_for "the bottom of the border" row_is 24 "$STARS"
row_is 1 "$STARS" || fail "the top of the border"
for r in $(seq 2 23); do
  line=$(row "$r")
  [ "${line:0:1}" = "*" ] && [ "${#line}" -eq 80 ] && [ "${line:79:1}" = "*" ] ||
    fail "row $r is not framed: \"$line\""
done
cells_are 12 22 "The border of * is unbroken" || fail "the text in the middle"
status_untouched || fail "row 25 changed by the border"

# A scroll region of rows 2-23: 30 lines scroll inside it, rows 1 and 24
# stay, and so does row 25.
lines='\e[2J\e[1;1Htop\e[24;1Hbottom\e[2;23r\e[23;1H'
for i in $(seq -w 1 30); do lines+="\r\nregion $i"; done
printf "$lines"'\e[r' >"$LINK"
wait_for "the last line at the region's bottom" row_is 23 "region 30"
row_is 1 "top" || fail "row 1 scrolled"
row_is 24 "bottom" || fail "row 24 scrolled"
row_is 2 "region 09" || fail "the region's top row: \"$(row 2)\""
status_untouched || fail "row 25 changed by the region"

quit_by_menu
expect_end 0 "$LINK"
pass
