#!/usr/bin/env bash
# `make run` starts zuvuve in a scratch directory of its own and says so:
# the settings file lands there, not in the checkout, and the link named by
# RUN_LINK is COM2's pty while it runs. (The build it starts is this test's
# own; make is told the build step is done.)
. "$(dirname "$0")/harness.sh"

SRC=${ZUVUVE_SOURCE_DIR:?ZUVUVE_SOURCE_DIR must name the checkout}
command -v make >/dev/null || { echo "SKIP: make is not installed"; exit $SKIP; }
BUILD_DIR=$(dirname "$ZUVUVE")
LINK=$TUI_DIR/LINK
checkout_cfg() { stat -c %Y "$SRC/ZUVUVE.CFG" 2>/dev/null || echo none; }
before=$(checkout_cfg)

# The pane runs make in the checkout; what make says before the screen is
# taken shows again once it is given back.
runner=$TUI_DIR/make.sh
cat >"$runner" <<EOS
#!/usr/bin/env bash
cd "$SRC" && make --no-print-directory -o program -o deps run BUILD="$BUILD_DIR" RUN_LINK="$LINK"
EOS
chmod +x "$runner"
tmx new-session -d -s tui -x 80 -y 25 "$runner; echo \$? >$TUI_DIR/rc; exec sleep 3600" ||
  fail "tmux could not start a session"
tmx set-option -g status off >/dev/null
wait_status "COM2,2400,N,8,1"
wait_for "the link $LINK" file_exists "$LINK"
[ "$(checkout_cfg)" = "$before" ] || fail "make run wrote ZUVUVE.CFG in the checkout"
quit_by_menu
wait_for "make to end" file_exists "$TUI_DIR/rc"
[ "$(cat "$TUI_DIR/rc")" = 0 ] || fail "make run ended with $(cat "$TUI_DIR/rc")"
wait_for "make's last word" screen_has "zuvuve: its files are in"
out=$(tmx capture-pane -p -J -t tui)
dir=$(sed -n 's/^zuvuve: running in \(.*\) (its ZUVUVE.CFG and downloads go there)$/\1/p' <<<"$out")
[ -n "$dir" ] || fail "make run did not say where it runs"
grep -qF "zuvuve: COM2 is a pseudo-terminal linked at $LINK" <<<"$out" || fail "no word of the link"
grep -qF "zuvuve: its files are in $dir" <<<"$out" || fail "no word of the files at the end"
[ "$dir" != "$SRC" ] || fail "the scratch directory is the checkout"
[ -f "$dir/ZUVUVE.CFG" ] || fail "no ZUVUVE.CFG in the scratch directory $dir"
[ "$(checkout_cfg)" = "$before" ] || fail "make run wrote ZUVUVE.CFG in the checkout"
path_gone "$LINK" || fail "the link is still there"
rm -rf "$dir"
pass
