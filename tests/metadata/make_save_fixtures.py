#!/usr/bin/python3
"""Small JPEG files of kinds the shared test pictures lack, for the table of saves.

Usage: make_save_fixtures.py PLAIN_JPEG OUT_DIR

PLAIN_JPEG is any baseline JPEG; its image data is reused and its own APPn and
COM segments are dropped. Written into OUT_DIR:
- strip_thumbnail.jpg: an Exif block whose IFD1 holds an uncompressed RGB
  thumbnail in two strips (the form of older cameras), and an APP12
  "[picture info]" segment;
- kodak_subdirectory.jpg: a Kodak maker note in TIFF directory form whose tag
  0xfc00 points at a sub-directory inside the note, offsets counted from the
  Exif block's TIFF header;
- casio_qvci.jpg: an older Casio camera's APP1 "QVCI" segment beside a plain
  Exif block.
"""
import os
import struct
import sys

BYTE, ASCII, SHORT, LONG, RATIONAL, UNDEFINED = 1, 2, 3, 4, 5, 7
SIZES = {BYTE: 1, ASCII: 1, SHORT: 2, LONG: 4, RATIONAL: 8, UNDEFINED: 1}


class At:
    """A value that lies in a part of its own: Count components of Kind there."""

    def __init__(self, part, count):
        self.part, self.count = part, count


def value_bytes(kind, value):
    if kind == ASCII:
        return value.encode("latin-1") + b"\0"
    if kind in (BYTE, UNDEFINED):
        return bytes(value)
    if kind == SHORT:
        return b"".join(struct.pack("<H", v) for v in value)
    if kind == LONG:
        return b"".join(struct.pack("<I", v) for v in value)
    if kind == RATIONAL:
        return b"".join(struct.pack("<II", n, d) for n, d in value)
    raise ValueError(kind)


class Directory:
    """One directory; values of more than four bytes follow its entries.
    Values may be callables of the layout (offsets of the parts by name)."""

    def __init__(self, entries):
        self.entries = sorted(entries, key=lambda e: e[0])
        self.next = None  # name of the next directory

    def bytes(self, at, layout):
        out = struct.pack("<H", len(self.entries))
        tail = b""
        tail_at = at + 2 + 12 * len(self.entries) + 4
        for tag, kind, value in self.entries:
            if isinstance(value, At):
                out += struct.pack("<HHII", tag, kind, value.count, layout.get(value.part, 0))
                continue
            data = value_bytes(kind, value(layout) if callable(value) else value)
            count = len(data) // SIZES[kind]
            if len(data) <= 4:
                out += struct.pack("<HHI", tag, kind, count) + data.ljust(4, b"\0")
            else:
                out += struct.pack("<HHII", tag, kind, count, tail_at + len(tail))
                tail += data + (b"\0" if len(data) & 1 else b"")
        return out + struct.pack("<I", layout.get(self.next, 0)) + tail


def tiff_block(parts):
    """Lays out parts (name, Directory, bytes or a callable (offset, layout) ->
    bytes) one after the other behind an Intel TIFF header; sizes do not
    depend on offsets, so a second pass fills them in."""
    def render(name, part, at, layout):
        if isinstance(part, Directory):
            return part.bytes(at, layout)
        return part(at, layout) if callable(part) else part

    layout = {}
    for _ in range(2):
        at, out, placed = 8, b"II*\0" + struct.pack("<I", 8), {}
        for name, part in parts:
            placed[name] = at
            data = render(name, part, at, layout)
            data += b"\0" if len(data) & 1 else b""
            out += data
            at += len(data)
        layout = placed
    return out


def segment(code, payload):
    assert len(payload) + 2 <= 65535
    return struct.pack(">HH", code, len(payload) + 2) + payload


def plain_image(path):
    """The frame, tables and scan of a JPEG file, without its APPn and COM segments."""
    data = open(path, "rb").read()
    assert data[:2] == b"\xff\xd8"
    out = b""
    pos = 2
    while True:
        marker = data[pos + 1]
        if marker == 0xDA:
            return out + data[pos:]
        length = struct.unpack(">H", data[pos + 2:pos + 4])[0]
        if not (0xE0 <= marker <= 0xEF or marker == 0xFE):
            out += data[pos:pos + 2 + length]
        pos += 2 + length


def frame_size(image):
    pos = 0
    while pos + 9 <= len(image):
        marker = image[pos + 1]
        length = struct.unpack(">H", image[pos + 2:pos + 4])[0]
        if marker == 0xC0 or marker == 0xC2:
            height, width = struct.unpack(">HH", image[pos + 5:pos + 9])
            return width, height
        pos += 2 + length
    raise ValueError("no frame header")


def ifd0(make, model):
    return Directory([
        (0x010F, ASCII, make),
        (0x0110, ASCII, model),
        (0x011A, RATIONAL, [(72, 1)]),
        (0x011B, RATIONAL, [(72, 1)]),
        (0x0128, SHORT, [2]),
        (0x0132, ASCII, "2001:02:03 04:05:06"),
        (0x0213, SHORT, [1]),
        (0x8769, LONG, lambda l: [l.get("exif", 0)]),
    ])


def exif_ifd(width, height, extra=()):
    return Directory([
        (0x9000, UNDEFINED, b"0230"),
        (0x9003, ASCII, "2001:02:03 04:05:06"),
        (0x9101, UNDEFINED, [1, 2, 3, 0]),
        (0xA000, UNDEFINED, b"0100"),
        (0xA001, SHORT, [1]),
        (0xA002, SHORT, [width]),
        (0xA003, SHORT, [height]),
    ] + list(extra))


def exif_segment(block):
    return segment(0xFFE1, b"Exif\0\0" + block)


def jpeg(image, *segments):
    return b"\xff\xd8" + b"".join(segments) + image


def strip_thumbnail(image, width, height):
    # A 4 x 4 RGB thumbnail in two strips of two rows each.
    pixels = b"".join(bytes((x * 60, y * 60, 128)) for y in range(4) for x in range(4))
    zero = ifd0("Trovisk", "Strip Thumbnail")
    zero.next = "ifd1"
    one = Directory([
        (0x0100, SHORT, [4]),
        (0x0101, SHORT, [4]),
        (0x0102, SHORT, [8, 8, 8]),
        (0x0103, SHORT, [1]),
        (0x0106, SHORT, [2]),
        (0x0111, LONG, lambda l: [l.get("strip0", 0), l.get("strip1", 0)]),
        (0x0115, SHORT, [3]),
        (0x0116, SHORT, [2]),
        (0x0117, LONG, [24, 24]),
        (0x011A, RATIONAL, [(72, 1)]),
        (0x011B, RATIONAL, [(72, 1)]),
        (0x011C, SHORT, [1]),
        (0x0128, SHORT, [2]),
    ])
    block = tiff_block([("ifd0", zero), ("exif", exif_ifd(width, height)), ("ifd1", one),
                        ("strip0", pixels[:24]), ("strip1", pixels[24:])])
    info = (b"[picture info]\r\nTimeDate=981173106\r\nShutter=8000\r\nFlash=0\r\nResolution=2\r\n"
            b"ImageSize=640-480\r\nFNumber=F5.6\r\nZoom=1.0\r\nMacro=0\r\nType=SR73\r\nSerial#=123456\r\n"
            b"[end]\r\n\0")
    return jpeg(image, exif_segment(block), segment(0xFFEC, info))


def kodak_subdirectory(image, width, height):
    # The note: its directory, then the sub-directory that tag 0xfc00 points
    # at, both inside the note's bytes; offsets count from the TIFF header.
    main = Directory([(0x0001, SHORT, [1]), (0xFC00, LONG, lambda l: [l.get("sub", 0)])])
    sub = Directory([
        (0xFA02, SHORT, [3]),
        (0xFA19, ASCII, "KCXCL12345678"),
        (0xFA1D, SHORT, [width]),
        (0xFA1E, SHORT, [height]),
    ])

    def note(at, layout):
        first = main.bytes(at, {"sub": at + len(main.bytes(at, {}))})
        return first + sub.bytes(at + len(first), {})

    size = len(note(0, {}))
    zero = ifd0("EASTMAN KODAK COMPANY", "KODAK Z712 IS ZOOM DIGITAL CAMERA")
    exif = exif_ifd(width, height, [(0x927C, UNDEFINED, At("note", size))])
    block = tiff_block([("ifd0", zero), ("exif", exif), ("note", note)])
    return jpeg(image, exif_segment(block))


def casio_qvci(image, width, height):
    block = tiff_block([("ifd0", ifd0("CASIO", "QV-7000SX")), ("exif", exif_ifd(width, height))])
    qvci = bytearray(128)
    qvci[0:5] = b"QVCI\0"
    qvci[44] = 2
    qvci[55] = 1
    qvci[77:77 + 19] = b"2001/02/03 04:05:06"
    qvci[98:98 + 8] = b"QV-7000S"
    qvci[114:114 + 8] = b"P0000001"
    qvci[124:124 + 4] = b"K123"
    return jpeg(image, exif_segment(block), segment(0xFFE1, bytes(qvci)))


def main():
    plain, out = sys.argv[1], sys.argv[2]
    image = plain_image(plain)
    width, height = frame_size(image)
    for name, build in (("strip_thumbnail.jpg", strip_thumbnail), ("kodak_subdirectory.jpg", kodak_subdirectory),
                        ("casio_qvci.jpg", casio_qvci)):
        with open(os.path.join(out, name), "wb") as f:
            f.write(build(image, width, height))
    return 0


if __name__ == "__main__":
    sys.exit(main())
