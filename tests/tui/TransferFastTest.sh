#!/usr/bin/env bash
# zuvuve --fast: the menu's Xmodem download (Alt-D, "Xmodem") from a sender
# that waits only 1 s for each answer and tries once more (python3-xmodem
# with timeout=1, retry=1, as a small bootloader's sender does). The quick
# turnaround answers every block within milliseconds, so each block goes
# once; without --fast each answer waits for the DOS clock's two-second
# step and such a sender gives up.
. "$(dirname "$0")/harness.sh"

PY=""
for py in python3 /usr/bin/python3; do
  "$py" -c 'import xmodem' >/dev/null 2>&1 && { PY=$py; break; }
done
[ -n "$PY" ] || { echo "SKIP: no python3 with the xmodem module (python3-xmodem)"; exit $SKIP; }
command -v socat >/dev/null || { echo "SKIP: socat is not installed"; exit $SKIP; }

LINK=$TUI_DIR/LINK
PEER_DIR=$TUI_ROOT/peer
mkdir "$PEER_DIR"
SIZE=6000  # 47 blocks of 128 bytes
head -c $SIZE /dev/urandom >"$PEER_DIR/data.bin"
# The sender on its stdin and stdout, which socat joins to the line.
cat >"$PEER_DIR/send.py" <<'PY'
import os, select, sys, xmodem
def getc(size, timeout=1):
    data = b""
    while len(data) < size:
        if not select.select([0], [], [], timeout)[0]:
            return None
        chunk = os.read(0, size - len(data))
        if not chunk:
            return None
        data += chunk
    return data
def putc(data, timeout=1):
    os.write(1, data)
    return len(data)
with open("data.bin", "rb") as f:
    ok = xmodem.XMODEM(getc, putc).send(f, retry=1, timeout=1, quiet=True)
sys.exit(0 if ok else 1)
PY

tui_start 80 25 --fast --com2 "pty:$LINK"
wait_status "COM2,2400,N,8,1"
raw_link "$LINK"

open_xmodem_download
literal "got.bin"
wait_for "the typed name in the field" cells_are 12 4 "got.bin···"
peer_start "$LINK" "$PEER_DIR" "$PY send.py"
keys Enter

wait_longer 60 "the window to close after the transfer" screen_lacks "FileName:"
outcome_box "Received got.bin, $(((SIZE + 127) / 128 * 128)) bytes"
peer_end 0
cmp -s -n $SIZE "$PEER_DIR/data.bin" "$TUI_DIR/got.bin" || fail "got.bin differs from the data"

quit_by_menu
expect_end 0 "$LINK"
pass
