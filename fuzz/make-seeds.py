#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/:
golden Xmodem blocks and Ymodem headers (the same data as the engine's
tests: the counting and mixed patterns, the README.TXT, A.TXT and lrzsz
sb headers), framed as the targets read their input."""
import binascii
import os

SOH, STX, EOT, CAN = 1, 2, 4, 24
HERE = os.path.dirname(os.path.abspath(__file__))


def frame(number, data, crc_mode):
    head = bytes([STX if len(data) == 1024 else SOH, number & 0xFF, 0xFF - (number & 0xFF)])
    if crc_mode:
        crc = binascii.crc_hqx(data, 0)
        check = bytes([crc >> 8, crc & 0xFF])
    else:
        check = bytes([sum(data) & 0xFF])
    return head + data + check


def counting128():
    return bytes(range(128))


def mixed1024():
    return bytes(((((i * 193 + 71) >> 2) + (1 if i % 3 == 0 else 0)) & 0xFF) for i in range(1024))


def replies(*parts):
    """The far end's replies, one per byte the receiver sends, each with
    its two-byte length."""
    return b"".join(bytes([len(p) >> 8, len(p) & 0xFF]) + p for p in parts)


def header(text):
    return text + bytes(128 - len(text))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


CRC, BATCH = 0x01, 0x02
A1025 = header(b"A.TXT\x001025 ")
README = header(b"README.TXT\x001500 ")
SB = header(b"one.bin\x001 15311626013 100644 0 1 1")
END = header(b"")

# XmReceiveBlock: mode byte, then the line.
# The receiver sends: start, then ACK or NAK per block, NAK for the first
# EOT; each draws the next reply.
E = bytes([EOT])
write("xm_receive", "crc-128", bytes([CRC]) + replies(frame(1, counting128(), True), E, E))
write("xm_receive", "sum-128", bytes([0]) + replies(frame(1, counting128(), False), E, E))
write("xm_receive", "crc-1k-repeat", bytes([CRC]) + replies(
    frame(1, mixed1024(), True), frame(1, mixed1024(), True), frame(2, counting128(), True), E, E))
write("xm_receive", "crc-bad-then-good", bytes([CRC]) + replies(
    frame(1, counting128(), True)[:-1] + b"\x00", frame(1, counting128(), True), E, E))
write("xm_receive", "batch-header", bytes([CRC | BATCH]) + replies(frame(0, A1025, True)))
write("xm_receive", "batch-cancel", bytes([CRC | BATCH]) + replies(bytes([CAN])))
write("xm_receive", "cancel", bytes([CRC]) + replies(bytes([CAN, CAN, CAN])))

# The header reader: a bare 128-byte block.
for name, block in [("a1025", A1025), ("readme1500", README), ("sb-one-bin", SB), ("end", END),
                    ("path", header(b"C:\\DOC\\A.TXT\x0012 ")), ("dotdot", header(b"../x\x005 "))]:
    write("ym_header", name, block)

# YmReceiveFiles: which files exist first, then the line.
# The receiver sends 'C' for a header, ACK and 'C' after it, ACK per data
# block, NAK and ACK for the two EOTs.
def batch(*files):
    parts = []
    for head, blocks in files:
        parts += [frame(0, head, True), b""]
        for i, data in enumerate(blocks, start=1):
            parts.append(frame(i, data, True))
        parts += [E, E, b"", b""]
    parts.append(frame(0, END, True))
    return replies(*parts)

content = bytes((i * 7 + i // 251) & 0xFF for i in range(1500))
pieces = [content[:1024], content[1024:] + bytes(2048 - 1500)]
write("ym_receive", "readme", bytes([0]) + batch((README, pieces)))
write("ym_receive", "a-taken", bytes([0x01]) + batch((A1025, [mixed1024(), counting128() + bytes(896)])))
write("ym_receive", "two-files", bytes([0]) + batch((A1025, [mixed1024(), bytes(1024)]),
                                                    (SB, [counting128()])))
write("ym_receive", "empty-batch", bytes([0]) + replies(frame(0, END, True)))
write("ym_receive", "cancel-in-data", bytes([0]) + replies(
    frame(0, README, True), b"", frame(1, mixed1024(), True), bytes([CAN, CAN, CAN])))

# The key decoder: options byte (UTF-8, 40 ms delay), then pieces of
# (length | gap << 4) and bytes.
def keys(*pieces, options=40):
    out = bytes([options])
    for gap, data in pieces:
        out += bytes([len(data) | (gap << 4)]) + data
    return out

write("key_decoder", "arrows-fkeys", keys((1, b"\x1b[A"), (1, b"\x1bOP"), (1, b"\x1b[21~"), (1, b"\x1b[1;5C")))
write("key_decoder", "alt-and-esc", keys((1, b"\x1bd"), (9, b"\x1b"), (9, b"q")))
write("key_decoder", "utf8-and-meta", keys((1, "é│".encode()), (1, b"\xe4")))
write("key_decoder", "meta-mode", keys((1, b"\xe4\xc4"), options=0x80 | 40))
write("key_decoder", "mouse", keys((1, b"\x1b[<0;10;5M"), (1, b"\x1b[M !!")))
write("key_decoder", "split-sequence", keys((1, b"\x1b["), (2, b"1"), (2, b"5~")))

# The ANSI console: a byte choosing the write size, then what the line
# brings: a coloured prompt, ls --color output, a cursor-positioning
# screen with a scroll region, and broken sequences.
E = b"\x1b"
write("ansi_console", "prompt", b"\x04" + E + b"[01;32mroot@board" + E + b"[0m:" + E + b"[01;34m~" + E + b"[0m# ")
write("ansi_console", "ls-color", b"\x10" + E + b"[0m" + E + b"[01;34mdir" + E + b"[0m  " + E + b"[01;32mrun.sh" + E +
      b"[0m  " + E + b"[38;5;208mfile" + E + b"[0m  " + E + b"[38;2;10;200;30mrgb" + E + b"[0m\r\n")
write("ansi_console", "positioning", b"\x07" + E + b"[2J" + E + b"#8" + E + b"[9;10H" + E + b"[1J" + E + b"[18;60H" +
      E + b"[0J" + E + b"[1K" + E + b"[5;20r" + E + b"[?6h" + E + b"[1;1H*" + E + b"M" + E + b"D" + E + b"[2L" +
      E + b"[3M" + E + b"[4@" + E + b"[2P" + E + b"7" + E + b"[24;80Hxy" + E + b"8" + E + b"[6n" + E + b"[r" + E +
      b"(0lqqk" + E + b"(B" + E + b"[5n" + E + b"[c")
write("ansi_console", "broken", b"\x01" + E + b"[31" + b"\r\nok" + E + b"[" + b"\xb0" + E + E + b"[32mx" + E + b"]0;t" +
      b"\x07" + E + b"]2;u" + E + b"\\" + E + b"[1$2m" + E + b"[99999;99999H" + E + b"[" + b";" * 20 + b"m" +
      E + b"[38;5m" + E + b"P" + b"q" * 40 + E + b"[\x18" + E + b"[?1h" + E)
# Control bytes inside sequences (vttest's screen), underline with inserts,
# deletes and a scroll, the vt100 reset string, and report requests.
write("ansi_console", "controls-underline-reset", b"\x05" + b"A" + E + b"[2\x08C" + b"B" + E + b"[\r2C" + E +
      b"[1\x0bA" + E + b"[4mman" + E + b"[24m" + E + b"[1;2H" + E + b"[2@" + E + b"[P" + E + b"[24;1H\n" +
      E + b"[4;31mr" + E + b"[K" + E + b"<" + E + b">" + E + b"[?3;4;5l" + E + b"[?7;8h" + E + b"[r" +
      (E + b"[6n") * 8 + E + b"[5n" + E + b"[c")
