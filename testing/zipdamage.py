"""Zip archives built byte by byte for the extraction tests, damaged ones included:
the same table of damaged entries goes through the launcher and through zlib.dll."""
import resource
import signal
import struct
import zlib


def deflate(data):
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


class Entry:
    """One directory record. `stored` is what lies in the archive after the local header;
    `shares` (an index) makes the record point at an earlier entry's local header."""

    def __init__(self, name, data=b"", method=8, flags=0, crc=None, size=None, stored=None, shares=None):
        self.name = name.encode("utf-8") if isinstance(name, str) else name
        self.method = method
        self.flags = flags
        self.crc = zlib.crc32(data) if crc is None else crc
        self.size = len(data) if size is None else size
        if stored is None:
            stored = deflate(data) if method == 8 else data
        self.stored = stored
        self.shares = shares


def build(entries):
    out = bytearray()
    central = bytearray()
    offsets = []
    for e in entries:
        if e.shares is None:
            offsets.append(len(out))
            out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, e.flags, e.method, 0, 0x5000, e.crc,
                               len(e.stored), e.size, len(e.name), 0)
            out += e.name + e.stored
        else:
            offsets.append(offsets[e.shares])
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, e.flags, e.method, 0, 0x5000, e.crc,
                               len(e.stored), e.size, len(e.name), 0, 0, 0, 0, 0x20, offsets[-1])
        central += e.name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(out), 0)
    return bytes(out + central + end)


def damaged(kind, name, data):
    """The entry `name` with new contents `data`, damaged as `kind` says."""
    packed = deflate(data)
    if kind == "cut stream":
        return Entry(name, data, stored=packed[: len(packed) // 2])
    if kind == "half the data":
        return Entry(name, data, stored=deflate(data[: len(data) // 2]))
    if kind == "declared 4 GiB":
        return Entry(name, b"hello", size=0xFFFFFFF0, crc=zlib.crc32(data))
    if kind == "crc mismatch":
        return Entry(name, data, crc=zlib.crc32(data) ^ 0x00800000)
    if kind == "encrypted":
        return Entry(name, data, flags=1)
    if kind == "method 12":
        return Entry(name, data, method=12, stored=packed)
    if kind == "write failure":
        return Entry(name, data)
    raise ValueError(kind)


# The damaged kinds with the launcher reader's result for each; "write failure" needs
# write_limit() on the extracting process.
KINDS = {
    "cut stream": 0x5000000,
    "half the data": 0x5000000,
    "declared 4 GiB": 0x5000000,
    "crc mismatch": 0x5000000,
    "encrypted": 0x1000,
    "method 12": 0x5000000,
    "write failure": 0x400,
}


def write_limit(max_bytes):
    """A preexec_fn: the process and everything it starts cannot make a file larger than
    max_bytes; the write that would fails as on a full disk."""
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (max_bytes, max_bytes))
    return apply


def shared_header_bomb(count=24, size=64 << 20):
    """`count` directory records that all point at one local header of `size` zero bytes."""
    names = ["bomb%02d.bin" % i for i in range(count)]
    first = Entry(names[0], bytes(size))
    rest = [Entry(n, stored=first.stored, size=size, crc=first.crc, shares=0) for n in names[1:]]
    return build([first] + rest), names
