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
    `shares` (an index) makes the record point at an earlier entry's local header.
    `descriptor` (bytes) follows the stored data; `local` and `central` override (crc,
    compressed size, size) in the local header or the directory record only;
    `zip64_compressed` gives the directory's compressed size through a zip64 field
    ("wrap": 2**64 minus the local header's length); `extra_delta` is added to the local
    extra field's length."""

    def __init__(self, name, data=b"", method=8, flags=0, crc=None, size=None, stored=None, shares=None,
                 descriptor=b"", local=None, central=None, zip64_compressed=None, extra_delta=0, external=0x20):
        self.name = name.encode("utf-8") if isinstance(name, str) else name
        self.method = method
        self.flags = flags
        self.crc = zlib.crc32(data) if crc is None else crc
        self.size = len(data) if size is None else size
        if stored is None:
            stored = deflate(data) if method == 8 else data
        self.stored = stored
        self.shares = shares
        self.descriptor = descriptor
        self.local = local
        self.central = central
        self.zip64_compressed = zip64_compressed
        self.extra_delta = extra_delta
        self.external = external


def descriptor(crc, compressed, size, signature=True, wide=False):
    """A data descriptor in one of its four forms."""
    return (struct.pack("<I", 0x08074B50) if signature else b"") + struct.pack(
        "<IQQ" if wide else "<III", crc, compressed, size)


def streamed(name, data, form=(True, False), **kwargs):
    """A deflated entry as a streaming packer writes it: flag 8, zeros in the local header,
    a data descriptor behind the data."""
    packed = kwargs.pop("stored", None)
    packed = deflate(data) if packed is None else packed
    crc = zlib.crc32(data)
    return Entry(name, data, flags=8, stored=packed, descriptor=descriptor(crc, len(packed), len(data), *form),
                 local=(0, 0, 0), **kwargs)


def build(entries, prefix=b"", zip64_end=False):
    """The archive; `prefix` goes in front (offsets stay relative to the archive's start);
    `zip64_end` adds the zip64 end record and its locator."""
    out = bytearray()
    central = bytearray()
    offsets = []
    for e in entries:
        local = e.local or (e.crc, len(e.stored) if e.zip64_compressed is None else 0xFFFFFFFF, e.size)
        if e.shares is None:
            offsets.append(len(out))
            out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, e.flags, e.method, 0, 0x5000, *local,
                               len(e.name), e.extra_delta)
            out += e.name + e.stored + e.descriptor
        else:
            offsets.append(offsets[e.shares])
        crc, compressed, size = e.central if e.central is not None else (e.crc, len(e.stored), e.size)
        extra = b""
        if e.zip64_compressed is not None:
            wanted = e.zip64_compressed
            if wanted == "wrap":
                wanted = (1 << 64) - (30 + len(e.name) + e.extra_delta)
            compressed = 0xFFFFFFFF
            extra = struct.pack("<HHQ", 1, 8, wanted)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, e.flags, e.method, 0, 0x5000, crc,
                               compressed, size, len(e.name), len(extra), 0, 0, 0, e.external, offsets[-1])
        central += e.name + extra
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(out), 0)
    if zip64_end:
        record = len(out) + len(central)
        end = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, len(entries), len(entries), len(central),
                          len(out)) + struct.pack("<IIQI", 0x07064B50, 0, record, 1) + struct.pack(
            "<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    return prefix + bytes(out + central + end)


def damaged(kind, name, data):
    """The entry `name` with new contents `data`, damaged as `kind` says."""
    packed = deflate(data)
    crc = zlib.crc32(data)
    if kind == "cut stream":
        return Entry(name, data, stored=packed[: len(packed) // 2])
    if kind == "half the data":
        return Entry(name, data, stored=deflate(data[: len(data) // 2]))
    if kind == "declared 4 GiB":
        return Entry(name, b"hello", size=0xFFFFFFF0, crc=crc)
    if kind == "crc mismatch":
        return Entry(name, data, crc=crc ^ 0x00800000)
    if kind == "encrypted":
        return Entry(name, data, flags=1)
    if kind in ("method 9", "method 12", "method 14", "method 99"):
        return Entry(name, data, method=int(kind.split()[1]), stored=packed)
    if kind == "write failure":
        return Entry(name, data)
    if kind == "wrapping zip64 size":
        return Entry(name, data, zip64_compressed="wrap")
    if kind == "runs into the next header":
        return Entry(name, data, extra_delta=1)
    if kind == "central size past the end":
        return streamed(name, data, central=(crc, 0x7FFFFFF0, len(data)))
    if kind == "zeroed streamed record":
        return streamed(name, data, central=(0, 0, 0))
    if kind == "descriptor disagrees":
        entry = streamed(name, data)
        entry.descriptor = descriptor(crc ^ 1, len(packed), len(data))
        return entry
    if kind == "stored, sizes unequal":
        return Entry(name, data, method=0, size=len(data) // 2, crc=zlib.crc32(data[: len(data) // 2]))
    if kind == "declared shorter than the stream":
        return Entry(name, data, size=10, crc=zlib.crc32(data[:10]))
    raise ValueError(kind)


# The damaged kinds with the launcher reader's result for each; "write failure" needs
# write_limit() on the extracting process.
KINDS = {
    "cut stream": 0x5000000,
    "half the data": 0x5000000,
    "declared 4 GiB": 0x5000000,
    "crc mismatch": 0x5000000,
    "encrypted": 0x1000,
    "method 9": 0x5000000,
    "method 12": 0x5000000,
    "method 14": 0x5000000,
    "method 99": 0x1000,
    "write failure": 0x400,
    "wrapping zip64 size": 0x700,
    "runs into the next header": 0x700,
    "central size past the end": 0x700,
    "zeroed streamed record": 0x5000000,
    "descriptor disagrees": 0x5000000,
    "stored, sizes unequal": 0x5000000,
    "declared shorter than the stream": 0x5000000,
}


def write_limit(max_bytes):
    """A preexec_fn: the process and everything it starts cannot make a file larger than
    max_bytes; the write that would fails as on a full disk."""
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (max_bytes, max_bytes))
    return apply


def shared_header_bomb(count=24, size=64 << 20, wrap=False):
    """`count` directory records that all point at one local header of `size` zero bytes;
    with `wrap`, each gives its compressed size as 2**64 minus the local header's length,
    so that the end of its data wraps round to its start."""
    names = ["bomb%02d.bin" % i for i in range(count)]
    wrapping = "wrap" if wrap else None
    first = Entry(names[0], bytes(size), zip64_compressed=wrapping)
    rest = [Entry(n, stored=first.stored, size=size, crc=first.crc, shares=0, zip64_compressed=wrapping)
            for n in names[1:]]
    return build([first] + rest), names
