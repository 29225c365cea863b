#!/usr/bin/env python3
"""Writes the seed corpus of the Zmodem receiver's fuzz target into
fuzz/corpus/zm_receive/: a sender's frames (ZFILE, ZDATA, ZEOF, ZFIN, with
CRC-32 and CRC-16), framed as the target reads its input: a byte choosing
the files that exist first, then the far end's replies, one per byte the
receiver sends, each with its two-byte length."""
import binascii
import os

HERE = os.path.dirname(os.path.abspath(__file__))
ZPAD, ZDLE = 0x2A, 0x18
ZFILE, ZDATA, ZEOF, ZFIN = 4, 10, 11, 8
ZCRCE, ZCRCG, ZCRCW = ord('h'), ord('i'), ord('k')
ALWAYS = {0x10, 0x11, 0x13, 0x18, 0x90, 0x91, 0x93, 0x98}
ZRINIT_LEN = 21  # the receiver's hex ZRINIT and ZRPOS


def escape(data):
    out = bytearray()
    for b in data:
        out += bytes([ZDLE, b ^ 0x40]) if b in ALWAYS else bytes([b])
    return bytes(out)


def crc16(data):
    return binascii.crc_hqx(data, 0).to_bytes(2, "big")


def crc32(data):
    return (binascii.crc32(data) & 0xFFFFFFFF).to_bytes(4, "little")


def pos(v):
    return v.to_bytes(4, "little")


def header(kind, p, wide=True):
    body = bytes([kind]) + p
    return bytes([ZPAD, ZDLE, ord('C' if wide else 'A')]) + escape(body + (crc32(body) if wide else crc16(body)))


def hex_header(kind, p):
    body = bytes([kind]) + p
    return b"**\x18B" + (body + crc16(body)).hex().encode() + b"\r\x8a\x11"


def sub(data, end, wide=True):
    check = crc32(data + bytes([end])) if wide else crc16(data + bytes([end]))
    return escape(data) + bytes([ZDLE, end]) + escape(check)


def file_frames(name, content, wide=True):
    info = name + b"\0" + str(len(content)).encode() + b" 0 100644 0 1 " + str(len(content)).encode() + b"\0"
    zfile = header(ZFILE, bytes([0, 0, 0, 1]), wide) + sub(info, ZCRCW, wide)
    data = header(ZDATA, pos(0), wide) if content else b""
    for k in range(0, len(content), 1024):
        data += sub(content[k:k + 1024], ZCRCE if k + 1024 >= len(content) else ZCRCG, wide)
    return zfile, data + header(ZEOF, pos(len(content)), wide)


def replies(*steps):
    """Each step: the receiver's bytes to wait for, then what is sent."""
    out = bytearray()
    for wait, data in steps:
        for _ in range(wait - 1):
            out += b"\0\0"
        out += len(data).to_bytes(2, "big") + data
    return bytes(out)


def batch(*files, wide=True):
    steps = []
    for name, content in files:
        zfile, data = file_frames(name, content, wide)
        steps += [(ZRINIT_LEN, zfile), (ZRINIT_LEN, data)]
    return replies(*steps, (ZRINIT_LEN, hex_header(ZFIN, pos(0))), (20, b"OO"))


def write(name, data):
    folder = os.path.join(HERE, "corpus", "zm_receive")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


MIXED = bytes(((i * 193 + 71) >> 2) & 0xFF for i in range(3000))
write("one-file", bytes([0]) + batch((b"readme.txt", b"Hello, Zmodem\r\n")))
write("two-files", bytes([0]) + batch((b"A.TXT", MIXED), (b"empty", b"")))
write("taken-name", bytes([0x01]) + batch((b"A.TXT", MIXED[:1025])))
write("crc16", bytes([0]) + batch((b"one.bin", MIXED[:1024]), wide=False))
write("path-name", bytes([0]) + batch((b"../up/x.bin", b"x")))
zfile, data = file_frames(b"cut.bin", MIXED)
write("cancel-in-data", bytes([0]) + replies((ZRINIT_LEN, zfile), (ZRINIT_LEN, data[:2000] + bytes([ZDLE] * 8))))
