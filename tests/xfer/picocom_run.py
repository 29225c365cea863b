#!/usr/bin/env python3
"""zuvuve-xfer as picocom's external transfer command, the README's example,
with lrzsz on the far end of a pty pair bound straight to its tty (as a
user's board or a second machine would be).

Usage: picocom_run.py send|receive ymodem|xmodem|xmodem-1k DIR ZUVUVE_XFER
  send:    C-a C-s in picocom runs `zuvuve-xfer send --ymodem` (or
           --xmodem-1k), rb (rx -c) receives
  receive: C-a C-r runs `zuvuve-xfer receive --ymodem` (--xmodem), sb -k
           (sx -k) sends
The far end works in DIR/far, our side in DIR: in.bin goes from DIR to
DIR/far (send) or from DIR/far to DIR (receive).
Prints key=value lines: status (the command's exit status as picocom shows
it), tool (its last line), far (the lrzsz exit status), tail (seconds from
the far end's exit to picocom's report)."""
import fcntl
import os
import pty
import re
import select
import struct
import subprocess
import sys
import termios
import time


def main():
    mode, proto, d, tool = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    far_dir = os.path.join(d, "far")
    os.makedirs(far_dir, exist_ok=True)
    a, b = os.path.join(d, "a"), os.path.join(d, "b")
    pair = subprocess.Popen(["socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b],
                            stderr=subprocess.DEVNULL)
    for _ in range(200):
        if os.path.exists(a) and os.path.exists(b):
            break
        time.sleep(0.02)
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(d)
        os.execvp("picocom", ["picocom", "-q", "-b", "19200", "--send-cmd", tool + " send --" + proto,
                              "--receive-cmd", tool + " receive --" + proto, a])
    # An 80x25 terminal; picocom's line editor crashes on a width it
    # cannot learn.
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    screen = b""
    column = 1

    def pump(seconds):
        nonlocal screen
        end = time.time() + seconds
        while time.time() < end:
            r, _, _ = select.select([master], [], [], 0.05)
            if r:
                try:
                    got = os.read(master, 4096)
                except OSError:
                    return
                if not got:
                    return
                screen += got
                # picocom asks where the cursor is; a terminal answers.
                if b"\x1b[999C" in got:
                    column = 80
                if b"\x1b[6n" in got:
                    os.write(master, b"\x1b[1;%dR" % column)
                    column = 1

    def wait_screen(pattern, limit):
        end = time.time() + limit
        while time.time() < end:
            pump(0.1)
            if re.search(pattern, screen):
                return True
        return False

    pump(1.0)
    os.write(master, b"\x01\x13" if mode == "send" else b"\x01\x12")
    if not wait_screen(rb"\*\*\* file: ", 10):
        sys.exit("no file prompt: %r" % screen)
    os.write(master, b"\r" if mode == "receive" and proto == "ymodem" else b"in.bin\r")
    line = os.open(b, os.O_RDWR | os.O_NOCTTY)
    far_cmd = {("send", "ymodem"): ["rb", "--ymodem", "-y"],
               ("send", "xmodem-1k"): ["rx", "--xmodem", "-c", "in.bin"],
               ("receive", "ymodem"): ["sb", "--ymodem", "-k", "in.bin"],
               ("receive", "xmodem"): ["sx", "--xmodem", "-k", "in.bin"]}[(mode, proto)]
    time.sleep(0.5)
    far = subprocess.Popen(far_cmd, cwd=far_dir, stdin=line, stdout=line, stderr=subprocess.DEVNULL)
    end = time.time() + 200
    while far.poll() is None and time.time() < end:
        pump(0.1)
    far_exit = time.time()
    ok = wait_screen(rb"\*\*\* exit status: \d+", 200)
    tail = time.time() - far_exit
    os.write(master, b"\x01\x18")
    pump(1.0)
    try:
        os.waitpid(pid, 0)
    except ChildProcessError:
        pass
    pair.terminate()
    text = screen.decode("latin-1")
    if os.environ.get("PICOCOM_RUN_SCREEN"):
        sys.stderr.write(text)
    m = re.search(r"\*\*\* exit status: (\d+)", text)
    print("status=%s" % (m.group(1) if m and ok else "none"))
    # The tool's result lines: a batch's, or one file's in words.
    tools = re.findall(r"zuvuve-xfer: (?:send|receive|sent|received|\S+ not (?:sent|received):) [^\r\n]*", text)
    print("tool=%s" % (tools[-1] if tools else ""))
    print("far=%d" % far.returncode)
    print("tail=%.2f" % tail)


if __name__ == "__main__":
    main()
