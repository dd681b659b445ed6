"""Zip archives built byte by byte for the extraction tests, damaged ones included:
the same table of damaged entries goes through the launcher and through zlib.dll."""
import os
import resource
import shutil
import signal
import struct
import subprocess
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
    extra field's length; `made_by` is the directory's version-made-by and `comment` its file
    comment."""

    def __init__(self, name, data=b"", method=8, flags=0, crc=None, size=None, stored=None, shares=None,
                 descriptor=b"", local=None, central=None, zip64_compressed=None, extra_delta=0, external=0x20,
                 made_by=20, comment=b""):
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
        self.made_by = made_by
        self.comment = comment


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


def build(entries, prefix=b"", zip64_end=False, counts=None, zip64_count=None, order=None, comment=b""):
    """The archive; `prefix` goes in front (offsets stay relative to the archive's start);
    `zip64_end` adds the zip64 end record and its locator. `counts` (both of the classic
    end record's) and `zip64_count` (both of the zip64 record's) replace the true number
    of records; `order` lists the entries' indexes in the order their records are written;
    `comment` is the archive comment."""
    out = bytearray()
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
    central = bytearray()
    for i in range(len(entries)) if order is None else order:
        e = entries[i]
        crc, compressed, size = e.central if e.central is not None else (e.crc, len(e.stored), e.size)
        extra = b""
        if e.zip64_compressed is not None:
            wanted = e.zip64_compressed
            if wanted == "wrap":
                wanted = (1 << 64) - (30 + len(e.name) + e.extra_delta)
            compressed = 0xFFFFFFFF
            extra = struct.pack("<HHQ", 1, 8, wanted)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, e.made_by, 20, e.flags, e.method, 0, 0x5000, crc,
                               compressed, size, len(e.name), len(extra), len(e.comment), 0, 0, e.external,
                               offsets[i])
        central += e.name + extra + e.comment
    count = len(entries) if counts is None else counts
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), len(out), len(comment)) + comment
    if zip64_end:
        record = len(out) + len(central)
        count64 = len(entries) if zip64_count is None else zip64_count
        count = 0xFFFF if counts is None else counts
        end = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count64, count64, len(central),
                          len(out)) + struct.pack("<IIQI", 0x07064B50, 0, record, 1) + struct.pack(
            "<IHHHHIIH", 0x06054B50, 0, 0, count, count, 0xFFFFFFFF, 0xFFFFFFFF, len(comment)) + comment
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
    if kind == "zeroed stored record, zero-led data":
        # The data's first bytes read as a descriptor of (0, 0, 0) that agrees.
        data = bytes(16) + data
        return Entry(name, data, method=0, flags=8, local=(0, 0, 0), central=(0, 0, 0),
                     descriptor=descriptor(zlib.crc32(data), len(data), len(data)))
    if kind == "bytes behind the descriptor":
        entry = streamed(name, data)
        entry.descriptor += bytes(8)
        return entry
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
    "zeroed stored record, zero-led data": 0x5000000,
    "bytes behind the descriptor": 0x5000000,
}


# End records that declare another central directory than the one there, over three
# intact entries: options for build(), and how many records the reader then lists.
DIRECTORY_KINDS = {
    "count 1 of 3": (dict(counts=1), 1),
    "count 2 of 3": (dict(counts=2), 2),
    "count 0 of 3": (dict(counts=0), 0),
    "count 4 of 3": (dict(counts=4), 4),
    "zip64 count 1 of 3": (dict(zip64_end=True, zip64_count=1), 1),
    "zip64 count 4 of 3": (dict(zip64_end=True, zip64_count=4), 4),
    "classic count 2, zip64 count 3": (dict(zip64_end=True, counts=2), 3),
}


_CRC_TABLE = [0] * 256
for _i in range(256):
    _c = _i
    for _ in range(8):
        _c = (_c >> 1) ^ (0xEDB88320 if _c & 1 else 0)
    _CRC_TABLE[_i] = _c
_CRC_BY_TOP = {t >> 24: i for i, t in enumerate(_CRC_TABLE)}


def _crc_step_back(state, byte):
    i = _CRC_BY_TOP[state >> 24]
    return (((state ^ _CRC_TABLE[i]) << 8) | (i ^ byte)) & 0xFFFFFFFF


def forge_crc(data, pos, crc):
    """`data` with the 4 bytes at `pos` replaced so that its CRC-32 is `crc`."""
    state = crc ^ 0xFFFFFFFF
    for byte in reversed(data[pos + 4:]):
        state = _crc_step_back(state, byte)
    for _ in range(4):
        state = _crc_step_back(state, 0)
    patch = (zlib.crc32(data[:pos]) ^ 0xFFFFFFFF) ^ state
    return data[:pos] + struct.pack("<I", patch) + data[pos + 4:]


def locator_outside_the_window(entries, name, payload):
    """`entries`, then a stored entry `name` whose declared data runs from `payload` over
    the whole central directory, with a CRC-32 that fits. The last record's comment holds a
    zip64 locator 22 bytes before the end record, just outside the last 0xFFFF bytes that
    minizip searches; it names a zip64 end record in the archive comment whose directory
    would begin where that data ends."""
    comment_length = 0xFFE0
    crc = 0x5EED5EED
    last = Entry(name, method=0, stored=payload, comment=bytes(24))
    directory = build(entries + [last])
    records = len(directory) - 22 - directory.index(b"PK\x01\x02")  # every record
    declared = len(payload) + records
    last.local = last.central = (crc, declared, declared)
    last.size = declared
    end_record = len(build(entries + [last])) - 22
    fake = end_record + 22 + 16
    locator = struct.pack("<IIQI", 0x07064B50, 0, fake, 1)
    last.comment = b"\0\0" + locator + b"\0\0"
    zip64_record = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, 1, 1, fake - end_record, 0)
    comment = bytes(16) + zip64_record
    archive = build(entries + [last], comment=comment + bytes(comment_length - len(comment)))
    data_start = end_record - records - len(payload)
    data = forge_crc(archive[data_start:data_start + declared], len(payload) - 4, crc)
    archive = archive[:data_start] + data + archive[data_start + declared:]
    assert len(archive) - 0xFFFF - 42 <= end_record - 22 <= len(archive) - 0xFFFF
    return archive


UNIX_MADE_BY = (3 << 8) | 20


def tool_layouts(files):
    """Valid archives of `files` (name -> data) laid out as common tools write them:
    layout -> (entries, options for build())."""
    folders = sorted({name.rsplit("/", 1)[0] + "/" for name in files if "/" in name})
    # bsdtar --format zip -cf x.zip -C dir .: every name begins with "./", the folder itself
    # first; Unix modes; files deflated, their local header holding only the size, the
    # CRC-32 and sizes in a descriptor with signature.
    bsdtar = [Entry("./", method=0, external=0o40755 << 16, made_by=UNIX_MADE_BY)]
    bsdtar += [Entry("./" + f, method=0, external=0o40755 << 16, made_by=UNIX_MADE_BY) for f in folders]
    for name, data in files.items():
        entry = streamed("./" + name, data, external=0o100644 << 16, made_by=UNIX_MADE_BY)
        entry.local = (0, 0, len(data))
        bsdtar.append(entry)
    # Records listed in another order than the local headers, streamed entries among them.
    mixed = []
    for i, (name, data) in enumerate(files.items()):
        mixed.append(streamed(name, data) if i % 2 else Entry(name, data))
    mixed += [Entry(f, method=0, external=0x10) for f in folders]
    return {
        "bsdtar": (bsdtar, {}),
        "records out of offset order": (mixed, dict(order=list(reversed(range(len(mixed)))))),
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


class SmallDisk:
    """A tmpfs of `size` bytes mounted on `folder` (made when missing), which Wine reaches
    through its Z: drive like any other folder: a disk that fills up. `mounted` is False
    where this machine does not let us mount."""

    def __init__(self, folder, size):
        self.folder = folder
        folder.mkdir(parents=True, exist_ok=True)
        self.mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs", str(folder)],
                                      capture_output=True).returncode == 0

    def fill(self, leave):
        """Fills the disk up to `leave` free bytes."""
        stat = os.statvfs(self.folder)
        free = stat.f_bavail * stat.f_frsize
        with open(self.folder / "filler.bin", "wb") as f:
            f.write(bytes(max(0, free - leave)))

    def unmount(self):
        if not self.mounted:
            return
        # Lazily when a process that is ending still holds a file there.
        if subprocess.run(["umount", str(self.folder)], capture_output=True).returncode != 0:
            subprocess.run(["umount", "-l", str(self.folder)], capture_output=True)
        self.mounted = False
        shutil.rmtree(self.folder, ignore_errors=True)

