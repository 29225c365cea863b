#!/usr/bin/env python3
"""Scripted far ends for zuvuve-xfer over its stdio line or a TCP line, for
the cases no real peer produces on demand: a sender that sends one EOT and
then falls silent or hangs up, a signal while the tool waits, a TCP peer that
closes in the middle of a transfer.

Usage: xfer_peer.py CASE ZUVUVE_XFER ARGS...
  lone-eot-silent / lone-eot-hangup  ARGS for `receive --xmodem FILE`
  signal-at-start                    ARGS for a receive or send
  tcp-close                          ARGS after --line listen:PORT (PORT chosen here)
  silent-to-eot                      ARGS for `send --xmodem FILE` of up to 128 bytes
  ymodem-short / ymodem-unclosed     ARGS for `receive --ymodem`: a file whose data
                                     ends short of its size, then the closing header;
                                     a whole file, then nothing where the next header
                                     is awaited
Prints key=value lines: rc, seconds (from the event to the tool's exit),
after (hex of what the tool sent after the event)."""
import os
import select
import signal
import socket
import subprocess
import sys
import time

SOH, EOT, ACK, NAK, CAN, C = 1, 4, 6, 21, 24, 67


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def block(number, data):
    crc = crc16(data)
    return bytes([SOH, number, 255 - number]) + data + bytes([crc >> 8, crc & 0xFF])


class Stdio:
    def __init__(self, cmd):
        self.p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=open("tool.log", "wb"))
        self.out = self.p.stdout.fileno()

    def send(self, b):
        self.p.stdin.write(b)
        self.p.stdin.flush()

    def hangup(self):
        self.p.stdin.close()

    def read(self, timeout):
        r, _, _ = select.select([self.out], [], [], timeout)
        if not r:
            return b""
        return os.read(self.out, 4096)


def wait_for(line, byte, limit):
    """Reads until byte comes; returns everything read."""
    got = b""
    end = time.time() + limit
    while time.time() < end:
        got += line.read(0.2)
        if bytes([byte]) in got:
            return got
    sys.exit("no %d from the tool within %d s (got %r)" % (byte, limit, got))


def finish(proc, line, since, limit):
    """Collects the tool's output until it exits; prints the results."""
    after = b""
    end = time.time() + limit
    while proc.poll() is None and time.time() < end:
        after += line.read(0.05)
    seconds = time.time() - since
    if proc.poll() is None:
        proc.kill()
        proc.wait()
        print("rc=timeout")
    else:
        print("rc=%d" % proc.returncode)
    while True:
        more = line.read(0.1)
        if not more:
            break
        after += more
    print("seconds=%.2f" % seconds)
    print("after=%s" % after.hex())


def main():
    case, tool, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    data = bytes((i * 7) & 0xFF for i in range(128))
    if case in ("lone-eot-silent", "lone-eot-hangup"):
        line = Stdio([tool] + args)
        wait_for(line, C, 30)
        line.send(block(1, data))
        wait_for(line, ACK, 30)
        line.send(bytes([EOT]))
        since = time.time()
        wait_for(line, NAK, 30)
        if case == "lone-eot-hangup":
            line.hangup()
        finish(line.p, line, since, 120)
    elif case in ("ymodem-short", "ymodem-unclosed"):
        line = Stdio([tool] + args)
        size = 2000 if case == "ymodem-short" else 128
        wait_for(line, C, 30)
        line.send(block(0, (b"n.bin\0%d " % size).ljust(128, b"\0")))
        wait_for(line, ACK, 30)
        wait_for(line, C, 30)
        line.send(block(1, data))
        wait_for(line, ACK, 30)
        line.send(bytes([EOT]))
        wait_for(line, NAK, 30)
        line.send(bytes([EOT]))
        wait_for(line, ACK, 30)
        since = time.time()
        if case == "ymodem-short":
            wait_for(line, C, 30)
            line.send(block(0, bytes(128)))
        finish(line.p, line, since, 120)
    elif case == "silent-to-eot":
        line = Stdio([tool] + args)
        time.sleep(0.3)
        line.send(bytes([C]))
        got = b""
        while len(got) < 133:
            more = line.read(10)
            if not more:
                sys.exit("no block from the tool (got %r)" % got)
            got += more
        line.send(bytes([ACK]))
        wait_for(line, EOT, 30)
        since = time.time()
        finish(line.p, line, since, 60)
    elif case == "signal-at-start":
        line = Stdio([tool] + args)
        wait_for(line, C, 30) if "receive" in args else time.sleep(1)
        since = time.time()
        line.p.send_signal(signal.SIGTERM)
        finish(line.p, line, since, 30)
    elif case == "tcp-close":
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        s.close()
        proc = subprocess.Popen([tool, "--line", "listen:%d" % port] + args,
                                stdout=subprocess.DEVNULL, stderr=open("tool.log", "wb"))
        for _ in range(200):
            try:
                conn = socket.create_connection(("127.0.0.1", port))
                break
            except OSError:
                time.sleep(0.05)
        else:
            sys.exit("no listener")

        class Tcp:
            def read(self, timeout):
                r, _, _ = select.select([conn], [], [], timeout)
                return conn.recv(4096) if r else b""
        line = Tcp()
        wait_for(line, C, 30)
        conn.sendall(block(1, data))
        wait_for(line, ACK, 30)
        since = time.time()
        conn.close()

        class Gone:
            def read(self, timeout):
                time.sleep(timeout)
                return b""
        finish(proc, Gone(), since, 60)
    else:
        sys.exit("unknown case " + case)


if __name__ == "__main__":
    main()
