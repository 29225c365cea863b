#!/usr/bin/env bash
# The pty's link goes at every way out, and a run that could not remove it
# does not stop the next one:
# - the terminal window closed under an interactive shell (tmux
#   kill-session): the kernel's hang-up and then the shell's own SIGHUP;
# - hang-ups in a row while the end is under way;
# - a run killed outright leaves its link, and the next start on that path
#   takes it over.
# In the first two, keys typed before the end wait unread in the pty, so the
# line's end waits for them (up to a second) while the signals come in.
. "$(dirname "$0")/harness.sh"

# 1. kill-session under bash -i.
TUI_DIR=$TUI_ROOT/window
mkdir "$TUI_DIR"
LINK=$TUI_DIR/LINK
tmx new-session -d -s win -x 80 -y 25 "bash --norc --noprofile -i" || fail "tmux could not start"
tmx set-option -g status off >/dev/null
tmx send-keys -t win -l -- "cd $(printf %q "$TUI_DIR") && sh -c 'echo \$\$ >pid && exec \"\$@\"' z $(printf %q "$ZUVUVE") --com2 pty:LINK --com1 none --com3 none --com4 none 2>err"
tmx send-keys -t win Enter
wait_for "the link $LINK" file_exists "$LINK"
wait_for "zuvuve's pid" file_exists "$TUI_DIR/pid"
pid=$(cat "$TUI_DIR/pid")
window_shows() { tmx capture-pane -p -t win | grep -qF "F10 FOR MENU"; }
wait_for "zuvuve's screen" window_shows
tmx send-keys -t win -l -- "unread bytes"
sleep 0.2  # (not a wait for an outcome: the keys only need to be on their way)
tmx kill-session -t win
gone() { ! kill -0 "$pid" 2>/dev/null; }
wait_for "zuvuve to end after the window closed" gone
path_gone "$LINK" || fail "the link $LINK is still there after the window closed"
echo "ok: the window closed under bash -i"

# 2. Hang-ups in a row.
TUI_DIR=$TUI_ROOT/hups
mkdir "$TUI_DIR"
LINK=$TUI_DIR/LINK
tui_start 80 25 --com2 "pty:$LINK"
wait_status "COM2,2400,N,8,1"
literal "unread bytes"
sleep 0.2
while [ ! -e "$TUI_DIR/rc" ] && kill -HUP "$ZUVUVE_PID" 2>/dev/null; do sleep 0.02; done
expect_end 0 "$LINK" || exit 1
echo "ok: hang-ups in a row"

# 3. Killed outright, then started again on the same link.
TUI_DIR=$TUI_ROOT/killed
mkdir "$TUI_DIR"
LINK=$TUI_DIR/LINK
tui_start 80 25 --com2 "pty:$LINK"
wait_status "COM2,2400,N,8,1"
kill -KILL "$ZUVUVE_PID"
TUI_RUNNING=0
wait_for "the killed run to end" file_exists "$TUI_DIR/rc"
[ -L "$LINK" ] || fail "no link left by the killed run (nothing to test)"
rm -f "$TUI_DIR/rc" "$TUI_DIR/pid"
tui_start 80 25 --com2 "pty:$LINK"
wait_status "COM2,2400,N,8,1"
[ "$(readlink "$LINK")" = "$(sed -n 's/^zuvuve: COM2 is pty \([^ ]*\).*/\1/p' "$TUI_DIR/err")" ] ||
  fail "the link does not name the new run's pty: $(readlink "$LINK"); stderr: $(cat "$TUI_DIR/err")"
kill -TERM "$ZUVUVE_PID"
expect_end 0 "$LINK" || exit 1
echo "ok: a killed run's link is taken over"
pass
