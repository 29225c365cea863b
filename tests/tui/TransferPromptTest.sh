#!/usr/bin/env bash
# ESC in the prompts of the transfers: after a typed name, ESC in the
# Xmodem download prompt and in the Xmodem, Xmodem-1K and Ymodem upload
# prompts ends the command. Nothing is sent on the line, no file is made, no
# window opens, and the screen and the cursor are as before; the menu has
# closed.
. "$(dirname "$0")/harness.sh"

LINK=$TUI_DIR/LINK
head -c 500 /dev/urandom >"$TUI_DIR/there.bin"

tui_start 80 25 --com2 "pty:$LINK"
wait_status "COM2,2400,N,8,1"
open_link "$LINK"
text=""
for r in $(seq 1 14); do text+="$(printf 'r%02d' "$r")$(printf '%070d' 0 | tr 0 "$((r % 10))")"$'\r\n'; done
printf '%s' "$text" >"$LINK"
wait_for "the text under the prompt" cells_are 14 1 "r14"
capture
before=$SCREEN
cursor_before=$(cursor_place)
files_before=$(ls -A "$TUI_DIR" | xargs)

# escape_prompt TOPIC-KEY PICK-KEYS PROMPT NAME: the pick's prompt, NAME
# typed, then ESC.
escape_prompt() {
  local topic=$1 pick=$2 prompt=$3 name=$4
  keys "$topic"
  wait_for "the menu topic for \"$prompt\"" screen_has "Ymodem"
  # shellcheck disable=SC2086
  keys $pick
  wait_for "the prompt \"$prompt\"" cells_are 13 $((74 - ${#prompt})) "$prompt"
  literal "$name"
  wait_for "the typed name in the field" cells_are 12 4 "$name···"
  keys Escape
  wait_for "the screen as before, after ESC in \"$prompt\"" eval '[ "$SCREEN" = "$before" ]'
  [ "$(cursor_place)" = "$cursor_before" ] ||
    fail "cursor at $(cursor_place) after ESC in \"$prompt\", expected $cursor_before"
  [ "$(cursor_shown)" = 1 ] || fail "the cursor hidden after ESC in \"$prompt\""
}

escape_prompt M-u x "File Spec to Send, Esc to EXIT" there.bin
escape_prompt M-u "Down Enter" "File Spec to Send, Esc to EXIT" there.bin
escape_prompt M-u y "File Spec to Send, Esc to EXIT" "*.bin"
escape_prompt M-d x "File Name to Get, Esc to EXIT" new.bin

# Back in the terminal loop: a typed key goes out as the only byte on the
# line. A transfer still running would hold the key back (and a download
# would have sent its start).
literal 'k'
wait_for "the typed key alone on the line" file_bytes_are "$LINK.out" "107"
capture
[ "$SCREEN" = "$before" ] || fail "the screen changed after the prompts"
[ "$(ls -A "$TUI_DIR" | xargs)" = "$files_before" ] ||
  fail "files after the prompts: $(ls -A "$TUI_DIR" | xargs), before: $files_before"

quit_by_menu
expect_end 0 "$LINK"
pass
