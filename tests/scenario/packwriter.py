"""Merged-file packs and item packs written from the format's tables, for
scenario tests (apart from the board's own writers)."""

import gzip
import struct
import zlib


def entry(etype, data, name=b"", gz=False, inflated=0, dev=b"\0\0\0\0", version=b"0000"):
    field = name.ljust(20, b"\0")[:20]
    if gz:
        field = field[:16] + struct.pack(">I", inflated)
    elif etype == 7:
        field = field[:16] + dev
    return (b"ALYH" + struct.pack(">HH", etype, 1 if gz else 0) + version + field
            + struct.pack(">I", len(data)) + data)


def gz_entry(etype, data, name=b""):
    return entry(etype, gzip.compress(data), name, gz=True, inflated=len(data))


def pack(entries, revision=1):
    body = b"".join(entries)
    head = (b"TovraROM" + b"\0\0" + bytes([revision]) + b"\0" * 5 + struct.pack(">H", len(entries))
            + b"\0" * 6 + struct.pack(">II", len(body), zlib.crc32(body) & 0xFFFFFFFF))
    return head + body


def items(lst, count=None):
    out = struct.pack(">H", len(lst) if count is None else count)
    for name, data in lst:
        out += struct.pack(">HI", len(name) + 4, len(data)) + name + data
    return out
