#!/usr/bin/env python3
"""A wire between two ends that carries a set number of bytes a second each
way, as a serial line at that speed does, and loses nothing: what it cannot
pass on yet waits in its buffer.

Usage: paced_wire.py [--tick MS] RATE END_A END_B
  RATE        bytes a second each way (11520 for 115200 baud, 1920 for 19200);
              0 passes bytes on as they come
  END         pty:LINK     a new pseudo-terminal, its slave's path as LINK
              open:PATH    a terminal another program makes (a pty slave),
                           opened once it is there
              listen:PORT  one TCP client on 127.0.0.1:PORT
--tick MS: bytes go on in pieces at most every MS milliseconds (default 1),
as a USB serial adapter hands them over in packets (62 bytes, 5.4 ms at
115200). Prints 'ready' once every end is there. Runs until killed, or until an end
opened by path or by TCP goes away and its buffer has gone out."""
import errno
import os
import pty
import select
import socket
import sys
import time
import termios
import tty


class End:
    def __init__(self, spec):
        self.fd = -1
        self.link = None
        self.listener = None
        self.gone = False
        kind, _, arg = spec.partition(":")
        if kind == "pty":
            master, slave = pty.openpty()
            tty.setraw(slave, termios.TCSANOW)
            self.fd, self.slave = master, slave
            self.link = arg
            if os.path.lexists(arg):
                os.unlink(arg)
            os.symlink(os.ttyname(slave), arg)
        elif kind == "open":
            self.path = arg
        elif kind == "listen":
            self.listener = socket.socket()
            self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            self.listener.bind(("127.0.0.1", int(arg)))
            self.listener.listen(1)
        else:
            sys.exit("paced_wire: unknown end " + spec)
        if self.fd >= 0:
            os.set_blocking(self.fd, False)

    def connect(self):
        """Opens a path end once its program has made it (within 30 s)."""
        for _ in range(3000):
            if os.path.exists(self.path):
                break
            time.sleep(0.01)
        self.fd = os.open(self.path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        # At once, not after a flush: what the program wrote before the
        # wire came stays on its way.
        tty.setraw(self.fd, termios.TCSANOW)

    def accept(self):
        conn, _ = self.listener.accept()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock = conn
        self.fd = conn.fileno()
        os.set_blocking(self.fd, False)

    def close(self):
        if self.link and os.path.lexists(self.link):
            os.unlink(self.link)


def main():
    args = sys.argv[1:]
    tick = 0.001
    if args[0] == "--tick":
        tick = float(args[1]) / 1000
        args = args[2:]
    rate = int(args[0])
    ends = [End(args[1]), End(args[2])]
    print("ready", flush=True)
    for e in ends:
        if e.listener is not None:
            e.accept()
        elif e.fd < 0:
            e.connect()
    pending = [bytearray(), bytearray()]  # bytes on their way to end i
    credit = [0.0, 0.0]
    last = time.monotonic()
    burst = max(1.0, rate * 2 * tick)  # at most two ticks of bytes at once
    sent_at = [0.0, 0.0]
    try:
        while True:
            waiting = any(pending)
            r, _, _ = select.select([e.fd for e in ends if not e.gone], [], [],
                                    tick if waiting else 0.2)
            for i, e in enumerate(ends):
                if e.fd in r:
                    try:
                        data = os.read(e.fd, 65536)
                    except OSError as err:
                        if err.errno in (errno.EAGAIN, errno.EINTR):
                            continue
                        data = b""
                    if data:
                        pending[1 - i] += data
                    elif e.link is None:
                        e.gone = True
            now = time.monotonic()
            for i, e in enumerate(ends):
                credit[i] = min(burst, credit[i] + (now - last) * rate) if rate else 1e9
                n = min(len(pending[i]), int(credit[i]))
                if n <= 0 or e.gone or now - sent_at[i] < tick * 0.95:
                    continue
                try:
                    sent = os.write(e.fd, bytes(pending[i][:n]))
                except OSError as err:
                    if err.errno in (errno.EAGAIN, errno.EINTR):
                        continue
                    e.gone = True
                    continue
                del pending[i][:sent]
                credit[i] -= sent
                sent_at[i] = now
            last = now
            if any(e.gone for e in ends) and not any(pending):
                return
            if all(e.gone for e in ends):
                return
    finally:
        for e in ends:
            e.close()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
