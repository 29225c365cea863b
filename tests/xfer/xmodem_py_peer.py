#!/usr/bin/env python3
"""python3-xmodem (an independent Xmodem implementation) as the far end of
zuvuve-xfer's stdio line.

Usage: xmodem_py_peer.py send|recv MODE FILE ZUVUVE_XFER ARGS...
  send: python3-xmodem sends FILE (MODE xmodem or xmodem1k) to the tool
  recv: python3-xmodem receives into FILE from the tool (MODE: crc or checksum)
Prints key=value lines: ok (python3-xmodem's result), rc (the tool's exit).
With XMODEM_TIMEOUT=S in the environment python3-xmodem waits S seconds for
each byte it expects (its default: 60 receiving, 10 sending) and with
XMODEM_RETRY=N gives up after N more such waits (default 16): a peer as
impatient as a bootloader."""
import os
import select
import subprocess
import sys
import time

import xmodem


def main():
    way, mode, path, tool, args = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
    proc = subprocess.Popen([tool] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=open("tool.log", "wb"))
    out = proc.stdout.fileno()

    def getc(size, timeout=1):
        data = b""
        while len(data) < size:
            r, _, _ = select.select([out], [], [], timeout)
            if not r:
                break
            chunk = os.read(out, size - len(data))
            if not chunk:
                break
            data += chunk
        return data or None

    def putc(data, timeout=1):
        proc.stdin.write(data)
        proc.stdin.flush()
        return len(data)

    waits = {}
    if "XMODEM_TIMEOUT" in os.environ:
        waits["timeout"] = float(os.environ["XMODEM_TIMEOUT"])
    if "XMODEM_RETRY" in os.environ:
        waits["retry"] = int(os.environ["XMODEM_RETRY"])
    if way == "send":
        x = xmodem.XMODEM(getc, putc, mode=mode)
        with open(path, "rb") as f:
            ok = x.send(f, quiet=True, **waits)
    else:
        # Its one start byte waits a minute for an answer: it must come after
        # our sender's purge (up to one clock unit) at the start.
        time.sleep(2.5)
        x = xmodem.XMODEM(getc, putc)
        with open(path, "wb") as f:
            ok = x.recv(f, crc_mode=1 if mode == "crc" else 0, quiet=True, **waits)
    proc.stdin.close()
    try:
        rc = proc.wait(120)
    except subprocess.TimeoutExpired:
        proc.kill()
        rc = "timeout"
    print("ok=%s" % bool(ok))
    print("rc=%s" % rc)


if __name__ == "__main__":
    main()
