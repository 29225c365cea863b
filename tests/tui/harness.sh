# Harness for the end-to-end tests of the real executable in a tmux pane.
# Sourced by every tests/tui/*Test.sh; each test script is one ctest entry.
#
# How it works
# - tui_start runs zuvuve in a pane of a tmux server of its own (a private
#   socket per run, inside the test's temporary directory, so tests run in
#   parallel and leave no socket behind), in a fresh temporary
#   directory, through a small runner script that records the pane's stty
#   state before and after, zuvuve's pid and exit code, and then prints a
#   marker and keeps the pane alive, so the screen after the end can be read.
# - Every check polls: wait_for retries a condition on the captured pane (or
#   on files) until it holds or TUI_TIMEOUT seconds pass, and then fails with
#   what it waited for and the screen as it was last captured. TUI_TIMEOUT
#   is no estimate of the program's speed but a bound far beyond it, so that
#   a loaded machine with two cores passes: a wait ends as soon as its
#   condition holds. A step that itself takes protocol time (a transfer's
#   time-outs) waits with wait_longer, that time on top of TUI_TIMEOUT.
# - An EXIT trap ends the tmux server, the helper processes this script
#   started (by their pids) and removes the temporary directory.
#
# Run them with `ctest -L tui` in a build directory (ctest passes ZUVUVE), or
# one alone: ZUVUVE=build/zuvuve tests/tui/MenusTest.sh
#
# Environment: ZUVUVE, the executable; TUI_TIMEOUT (60) seconds per wait.
# A test that sets TUI_STDERR=pane before tui_start has zuvuve's standard
# error go to the pane itself instead of the file err; TUI_TERM gives zuvuve
# that terminal type instead of the pane's.

set -u
export LANG=C.UTF-8
unset LC_ALL LC_CTYPE

ZUVUVE=$(realpath "${ZUVUVE:?ZUVUVE must name the zuvuve executable}")
TUI_TIMEOUT=${TUI_TIMEOUT:-60}
SKIP=77

command -v tmux >/dev/null || { echo "SKIP: tmux is not installed"; exit $SKIP; }

TUI_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/zuvuve-tui.XXXXXX")
TUI_DIR=$TUI_ROOT  # a test with several runs gives each a folder below
TUI_SOCKET=$TUI_ROOT/tmux-0  # a socket in the directory goes with it
TUI_RUNS=0
TUI_HELPERS=()
SCREEN=""
DETAIL=""     # what the last condition saw, for failure reports
TUI_RUNNING=0  # 1 from the start until expect_end: an early end fails at once

tmx() { tmux -S "$TUI_SOCKET" -f /dev/null "$@"; }

tui_cleanup() {
  local pid
  for pid in "${TUI_HELPERS[@]}"; do kill "$pid" 2>/dev/null; done
  tmx kill-server 2>/dev/null
  rm -rf "$TUI_ROOT"
}
trap tui_cleanup EXIT

# The pane's rows, numbered, for failure reports.
show_screen() {
  local n=0 line
  echo "---- screen ($(tmx display -p -t tui '#{pane_width}x#{pane_height}' 2>/dev/null)) ----"
  while IFS= read -r line; do
    n=$((n + 1))
    printf '%2d|%s\n' "$n" "$line"
  done <<<"$SCREEN"
  echo "----"
  if [ -s "$TUI_DIR/err" ]; then echo "---- zuvuve's stderr ----"; cat "$TUI_DIR/err"; fi
}

fail() {
  echo "FAIL: $*"
  if [ -n "$DETAIL" ]; then echo "  last seen: $DETAIL"; fi
  capture
  show_screen
  exit 1
}

# SCREEN := the pane's text, one line per row, trailing blanks removed.
capture() { SCREEN=$(tmx capture-pane -p -t tui 2>/dev/null); }

# Row r (1-based) of SCREEN.
row() { sed -n "${1}p" <<<"$SCREEN"; }

# Row r from column c (1-based), n characters.
# Bash counts characters, not bytes, in a UTF-8 locale (cut -c would not).
cells() {
  local text
  text="$(row "$1")$(printf '%*s' "$3" '')"
  printf '%s' "${text:$(($2 - 1)):$3}"
}

# wait_for DESCRIPTION COMMAND...: polls COMMAND (run with a fresh SCREEN)
# until it succeeds; fails with DESCRIPTION and the screen on time-out.
wait_for() {
  local what=$1; shift
  DETAIL=""
  local deadline=$((SECONDS + TUI_TIMEOUT)) pause=0.02
  while :; do
    capture
    if "$@"; then return 0; fi
    if ((TUI_RUNNING)) && [ -e "$TUI_DIR/rc" ]; then
      fail "zuvuve ended (exit code $(cat "$TUI_DIR/rc")) while waiting for: $what"
    fi
    if ((SECONDS >= deadline)); then fail "timed out after ${TUI_TIMEOUT}s waiting for: $what"; fi
    sleep "$pause"
    [ "$pause" = 0.02 ] && pause=0.05
  done
}

# wait_longer SECONDS DESCRIPTION COMMAND...: wait_for a step that takes up
# to SECONDS by its own nature, on top of the usual bound.
wait_longer() {
  local extra=$1; shift
  TUI_TIMEOUT=$((TUI_TIMEOUT + extra)) wait_for "$@"
}

# Conditions for wait_for; those that compare leave what they saw in DETAIL.
screen_has() { grep -qF -- "$1" <<<"$SCREEN"; }
screen_lacks() { ! grep -qF -- "$1" <<<"$SCREEN"; }
cells_are() {
  DETAIL="row $1 from column $2: \"$(cells "$1" "$2" "${#3}")\""
  [ "$(cells "$1" "$2" "${#3}")" = "$3" ]
}
row_is() {
  DETAIL="row $1: \"$(row "$1")\""
  [ "$(row "$1")" = "$2" ]
}
file_exists() { [ -e "$1" ]; }
path_gone() { [ ! -e "$1" ] && [ ! -L "$1" ]; }
# The bytes of file f, as decimal numbers separated by blanks, are s.
file_bytes_are() {
  DETAIL="$(basename "$1") holds: $(od -An -v -tu1 "$1" 2>/dev/null | xargs)"
  [ "$(od -An -v -tu1 "$1" 2>/dev/null | xargs)" = "$2" ]
}

# tui_start COLUMNS ROWS ZUVUVE-ARGS...: zuvuve in a fresh pane, in TUI_DIR.
# Returns once its pid is known; ZUVUVE_PID holds it. Every port the
# arguments do not name gets `--comN none`, so that no run ever opens one of
# the host's own serial devices; a test that needs the defaults' behaviour
# sets TUI_DEFAULTS=keep and names the other ports itself.
tui_start() {
  local cols=$1 rows=$2; shift 2
  if [ "${TUI_DEFAULTS:-off}" != keep ]; then
    local n extra=()
    for n in 1 2 3 4; do
      [[ " $* " == *" --com$n "* ]] || extra+=(--com$n none)
    done
    set -- "$@" "${extra[@]}"
  fi
  local runner=$TUI_DIR/run.sh
  {
    echo '#!/usr/bin/env bash'
    echo 'cd "$(dirname "$0")"'
    echo 'stty -g >stty.before'
    if [ -n "${TUI_TERM:-}" ]; then printf 'export TERM=%q\n' "$TUI_TERM"; fi
    printf 'sh -c '\''echo $$ >pid.tmp && mv pid.tmp pid && exec "$@"'\'' zuvuve %q' "$ZUVUVE"
    printf ' %q' "$@"
    if [ "${TUI_STDERR:-file}" = pane ]; then echo; else echo ' 2>err'; fi
    echo 'echo $? >rc.tmp && mv rc.tmp rc'
    echo 'stty -g >stty.after'
    echo 'echo ZUVUVE-TUI-SHELL-BACK'
    echo 'exec sleep 3600'
  } >"$runner"
  chmod +x "$runner"
  # A server per run: a new one never meets the last one still ending.
  tmx kill-server 2>/dev/null
  TUI_RUNS=$((TUI_RUNS + 1))
  TUI_SOCKET=$TUI_ROOT/tmux-$TUI_RUNS
  tmx new-session -d -s tui -x "$cols" -y "$rows" "$runner" ||
    fail "tmux could not start a session"
  tmx set-option -g status off >/dev/null
  wait_for "zuvuve to start (pid file)" file_exists "$TUI_DIR/pid"
  ZUVUVE_PID=$(cat "$TUI_DIR/pid")
  TUI_RUNNING=1
}

keys() { tmx send-keys -t tui "$@"; }
literal() { tmx send-keys -t tui -l -- "$1"; }

# The status bar of a program that has started: port text from column 40
# and the menu hint at column 65. The notes zuvuve shows over its screen at
# start (a pty's path, a listener others can reach, the active port) are
# closed with a key, so that the screen is the program's alone. Every key
# goes on to the program, so the key is F10, whose menu ESC closes again:
# nothing reaches the line.
wait_status() {
  wait_for "row 25 to read \"$1\" from column 40" cells_are 25 40 "$1"
  wait_for "\"F10 FOR MENU\" at column 65 of row 25" cells_are 25 65 "F10 FOR MENU"
  if start_notes_shown; then
    keys F10
    wait_for "the start notes to close" eval '! start_notes_shown'
    wait_for "the main topic" screen_has "ZUVuve"
    keys Escape
    wait_for "the main topic to close" screen_lacks "ZUVuve"
  fi
}
start_notes_shown() { [[ $(row 24) =~ ^(COM[1-4]\ (is\ pty|listens\ on)\ |Active\ port\ ) ]]; }

# raw_link LINK: waits for zuvuve's pty link and sets its slave raw.
raw_link() {
  wait_for "the link $1" file_exists "$1"
  stty -F "$1" raw -echo || fail "stty on $1"
}

# open_link LINK: sets the pty's slave raw and starts a reader that appends
# what zuvuve sends to LINK.out (the reader's pid joins TUI_HELPERS).
open_link() {
  raw_link "$1"
  : >"$1.out"
  cat "$1" >>"$1.out" 2>/dev/null &
  TUI_HELPERS+=($!)
}

# open_xmodem_download: Alt-D, then X for Xmodem, up to the file name prompt.
open_xmodem_download() {
  keys M-d
  wait_for "the File Download topic" screen_has "File Download"
  keys x
  wait_for "the download prompt" screen_has "File Name to Get, Esc to EXIT"
}

# The pane's terminal modes that the program changes while it runs.
PANE_MODES='alt=#{alternate_on} cursor=#{cursor_flag} mouse=#{mouse_any_flag},#{mouse_sgr_flag} keypad=#{keypad_flag},#{keypad_cursor_flag} insert=#{insert_flag}'
PANE_MODES_NORMAL='alt=0 cursor=1 mouse=0,0 keypad=0,0 insert=0'
pane_modes() { tmx display -p -t tui "$PANE_MODES"; }

# expect_end CODE [LINK]: zuvuve has ended with exit code CODE, its link is
# gone, and the pane is the shell's again: same stty modes as before the
# start, the normal screen (not the alternate one) with the runner's marker
# in plain attributes, cursor shown, no mouse reporting, normal keypad.
expect_end() {
  local code=$1 link=${2:-}
  TUI_RUNNING=0
  wait_for "zuvuve to end (exit code file)" file_exists "$TUI_DIR/rc"
  [ "$(cat "$TUI_DIR/rc")" = "$code" ] ||
    fail "exit code $(cat "$TUI_DIR/rc"), expected $code"
  wait_for "the shell's marker after the end" screen_has ZUVUVE-TUI-SHELL-BACK
  screen_lacks "F10 FOR MENU" || fail "the program's screen is still showing after its end"
  cmp -s "$TUI_DIR/stty.before" "$TUI_DIR/stty.after" ||
    fail "terminal modes not restored: before $(cat "$TUI_DIR/stty.before"), after $(cat "$TUI_DIR/stty.after")"
  local modes
  modes=$(pane_modes)
  [ "$modes" = "$PANE_MODES_NORMAL" ] || fail "pane modes after the end: $modes, expected $PANE_MODES_NORMAL"
  # The shell's text comes out in the default colours and attributes.
  local marker
  marker=$(tmx capture-pane -p -e -t tui | grep -F ZUVUVE-TUI-SHELL-BACK)
  [[ $marker =~ ^($'\e'\[(0|39|49)?m)*ZUVUVE-TUI-SHELL-BACK$ ]] ||
    fail "the shell's text after the end has attributes: $(printf '%q' "$marker")"
  if [ -n "$link" ]; then path_gone "$link" || fail "the link $link is still there"; fi
}

# outcome_box TEXT: the message box that tells how a transfer ended shows
# TEXT; a key closes it.
outcome_box() {
  wait_for "the outcome \"$1\" in the message box" message_box_says "$1"
  keys Space
  wait_for "the message box to close" screen_lacks "Press any key"
}

message_box_says() { screen_has "$1" && screen_has "Press any key"; }

quit_by_menu() {
  keys M-q
  wait_for "the Quit topic" screen_has "Yes"
  keys y
}

pass() { echo "PASS: $(basename "$0" .sh)"; exit 0; }

# peer_start LINK DIR COMMAND: COMMAND (an lrzsz program) runs in DIR on the
# line of LINK. socat holds the pty's slave and gives COMMAND pipes: lrzsz
# flushes its terminal's queues after every answer it writes, and on a pty
# slave that throws away bytes the other end has not read yet. COMMAND's
# standard error goes to PEER_LOG, its exit code to PEER_RC when it ends.
# (socat's SYSTEM address takes no ',' in COMMAND or the paths.)
PEER_LOG=$TUI_ROOT/peer.log
PEER_RC=$TUI_ROOT/peer.rc
PEER_PID=
peer_start() {
  local link=$1 dir=$2 cmd=$3
  rm -f "$PEER_RC"
  (cd "$dir" && exec socat "OPEN:$link,rawer,echo=0,noctty" \
    "SYSTEM:$cmd 2>$PEER_LOG; echo \$? >$PEER_RC.tmp && mv $PEER_RC.tmp $PEER_RC") &
  PEER_PID=$!
  TUI_HELPERS+=($!)
}

# The peer's socat has gone. After COMMAND ends socat still holds the pty's
# slave for its close time-out (half a second, longer under load) and reads
# from it: a peer started meanwhile would share the bytes with it.
peer_gone() { ! kill -0 "$PEER_PID" 2>/dev/null; }

# peer_end [CODE]: waits for the peer to end and its socat to let go of the
# line; with CODE, its exit code must be CODE. PEER_CODE holds the code.
peer_end() {
  wait_for "the peer to end (exit code file)" file_exists "$PEER_RC"
  wait_for "the peer's socat to end" peer_gone
  PEER_CODE=$(cat "$PEER_RC")
  if [ $# -gt 0 ] && [ "$PEER_CODE" != "$1" ]; then
    fail "the peer ended with exit code $PEER_CODE, expected $1; its log: $(tr '\r' '\n' <"$PEER_LOG" | tail -5)"
  fi
}

# The pane's cursor: "column,row" from 1, and whether it shows (1 or 0).
cursor_place() { tmx display -p -t tui '#{e|+:#{cursor_x},1},#{e|+:#{cursor_y},1}'; }
cursor_shown() { tmx display -p -t tui '#{cursor_flag}'; }

# past_even_second: true once the host clock has passed the first even
# second after the moment it is first called for (reset by clock_mark).
# The transfer engine's purge ends at such a step of the DOS clock.
clock_mark() { CLOCK_MARK=$(date +%s.%N); }
past_even_second() {
  local now
  now=$(date +%s.%N)
  DETAIL="now $now, mark $CLOCK_MARK"
  awk -v m="$CLOCK_MARK" -v n="$now" 'BEGIN {
    e = int(m) + 1; if (e % 2) e++; exit !(n >= e + 0.1) }'
}
