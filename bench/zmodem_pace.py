#!/usr/bin/env python3
"""A paced wire between two programs on their standard input and output:
zmodem_pace.py BYTES_PER_SECOND 'COMMAND A' 'COMMAND B'. Each direction
carries at most BYTES_PER_SECOND (in slices every 10 ms, as a UART at that
speed would), with a few kilobytes of buffer like a tty's. Ends when both
programs have ended; prints the seconds from the start to the end of the
later one, and exits 1 if either failed."""
import os
import selectors
import subprocess
import sys
import time

rate = int(sys.argv[1])
SLICE = 0.01
BUFFER = 4096  # bytes a direction holds before it stops reading its writer

procs = [subprocess.Popen(cmd, shell=True, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          bufsize=0) for cmd in sys.argv[2:4]]
outs = [p.stdout.fileno() for p in procs]
ins = [p.stdin.fileno() for p in procs]
for fd in outs + ins:
    os.set_blocking(fd, False)
queues = [bytearray(), bytearray()]  # bytes from program i on their way to the other
open_out = [True, True]
start = time.monotonic()
sel = selectors.DefaultSelector()
for i, fd in enumerate(outs):
    sel.register(fd, selectors.EVENT_READ, i)
next_slice = start
credit = [0.0, 0.0]
while any(p.poll() is None for p in procs) or any(queues):
    timeout = max(0.0, next_slice - time.monotonic())
    for key, _ in sel.select(timeout):
        i = key.data
        if len(queues[i]) >= BUFFER:
            continue
        try:
            data = os.read(outs[i], BUFFER - len(queues[i]))
        except BlockingIOError:
            continue
        if not data:
            sel.unregister(outs[i])
            open_out[i] = False
        queues[i] += data
    now = time.monotonic()
    if now >= next_slice:
        next_slice += SLICE
        for i in (0, 1):
            credit[i] = min(credit[i] + rate * SLICE, rate * SLICE * 2)
            n = int(min(credit[i], len(queues[i])))
            if n == 0:
                continue
            other = procs[1 - i]
            if other.poll() is not None:
                queues[i].clear()  # its reader has gone
                continue
            try:
                written = os.write(ins[1 - i], queues[i][:n])
            except (BlockingIOError, BrokenPipeError):
                written = 0
            del queues[i][:written]
            credit[i] -= written
    if all(p.poll() is not None for p in procs):
        break
elapsed = time.monotonic() - start
print(f"{elapsed:.2f}")
sys.exit(0 if all(p.returncode == 0 for p in procs) else 1)
