#!/usr/bin/env bash
# A terminal the screen cannot be drawn on is refused before anything is
# taken, with one line that names the actual fault: a terminal type that
# cannot move its cursor, one without a terminfo entry, no terminal at all.
# None of them speaks of the 80x25 size, which a running program waits for.
. "$(dirname "$0")/harness.sh"

LINK=$TUI_DIR/LINK
PORTS=(--com1 none --com2 "pty:$LINK" --com3 none --com4 none)

# refused WHAT: zuvuve's last line on stderr contains WHAT, and nothing there
# speaks of a size.
refused() {
  local err=$TUI_DIR/err
  grep "^zuvuve:" "$err" | tail -n 1 | grep -qF -- "$1" || fail "stderr's last line lacks \"$1\": $(cat "$err")"
  ! grep -qE "80x25|80 columns|at least" "$err" || fail "the refusal speaks of a size: $(cat "$err")"
  path_gone "$LINK" || fail "the link $LINK was left behind"
}

cases=(
  'dumb|zuvuve: the terminal type "dumb" (TERM) cannot move its cursor'
  'zuvuve-no-such-terminal|zuvuve: unknown terminal type "zuvuve-no-such-terminal" (TERM): no terminfo entry'
)
for c in "${cases[@]}"; do
  TUI_DIR=$TUI_ROOT/${c%%|*}
  mkdir -p "$TUI_DIR"
  TUI_TERM=${c%%|*} tui_start 80 25 "${PORTS[@]}"
  expect_end 2
  refused "${c#*|}"
done

TUI_DIR=$TUI_ROOT/pipe
mkdir -p "$TUI_DIR"
(cd "$TUI_DIR" && "$ZUVUVE" "${PORTS[@]}" </dev/null >out 2>err)
rc=$?
[ "$rc" = 2 ] || fail "without a terminal: exit code $rc, expected 2"
refused "zuvuve: standard input and output must be a terminal"
pass
