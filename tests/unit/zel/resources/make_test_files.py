#!/usr/bin/python3
"""Makes and reads the files the resource, picture and font tests use, with
independent tools: Python's hmac for resource files, PIL for BMP files and
text widths. Every command writes its answer to standard output."""

import hashlib
import hmac
import struct
import sys

# Eight colours every palette and depth represents exactly.
CORNERS = [(r, g, b) for r in (0, 255) for g in (0, 255) for b in (0, 255)]
WIDTH, HEIGHT = 7, 5


def pattern_pixel(x, y):
    return CORNERS[(x + 3 * y) % len(CORNERS)]


def resource(out, key_hex, version, word, *items, end=True):
    """items: name, file, name, file...; each item's bytes follow the directory."""
    pairs = list(zip(items[0::2], items[1::2]))
    blobs = [open(path, "rb").read() for _, path in pairs]
    directory_size = 144 * (len(pairs) + (1 if end else 0))
    offset = 40 + directory_size
    directory = b""
    for (name, _), blob in zip(pairs, blobs):
        entry = name.encode("ascii").ljust(128, b"\0") + struct.pack("<IIII", offset, 0, len(blob), 0)
        directory += entry
        offset += len(blob)
    if end:
        directory += b"\0" * 144
    body = directory + b"".join(blobs)
    mac = hmac.new(bytes.fromhex(key_hex), body, hashlib.sha256).digest()
    with open(out, "wb") as f:
        f.write(struct.pack("<II", int(version), int(word)) + mac + body)


def pil_bmp(out, mode):
    from PIL import Image

    image = Image.new("RGB", (WIDTH, HEIGHT))
    for y in range(HEIGHT):
        for x in range(WIDTH):
            image.putpixel((x, y), pattern_pixel(x, y))
    if mode == "1":
        image = image.convert("L").point(lambda v: 255 if v >= 128 else 0).convert("1")
    elif mode == "8":
        image = image.quantize(colors=8)
    image.save(out, "BMP")


def palette_file(out, bits, pixels_rows, palette, rle=False):
    """A BMP with a 40-byte header and a palette, bottom row first; rle gives
    the already encoded RLE8 data."""
    height = len(pixels_rows)
    width = len(pixels_rows[0])
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    if rle:
        data = rle
        compression = 1
    else:
        stride = (width * bits + 31) // 32 * 4
        data = b""
        for row in reversed(pixels_rows):
            packed = bytearray(stride)
            for x, index in enumerate(row):
                bit = x * bits
                packed[bit // 8] |= index << (8 - bits - bit % 8)
            data += bytes(packed)
        compression = 0
    offset = 14 + 40 + len(pal)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(data), 2835, 2835,
                       len(palette), 0)
    with open(out, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + pal + data)


def four_bit(out):
    rows = [[CORNERS.index(pattern_pixel(x, y)) for x in range(WIDTH)] for y in range(HEIGHT)]
    palette_file(out, 4, rows, CORNERS)


def rle8(out):
    """Bottom row first: a run and an absolute run of odd length (padded),
    end of line; two runs, end of line; one run, end of picture."""
    data = bytes([3, 1, 0, 3, 2, 3, 4, 0, 0, 0])
    data += bytes([2, 5, 5, 3, 0, 0])
    data += bytes([7, 6, 0, 1])
    palette_file(out, 8, [[0] * WIDTH for _ in range(3)], CORNERS, rle=data)


def bitfields16(out, values):
    """A 16-bit bit-field file with 5-bit channels (masks 7C00, 03E0, 001F)
    of one row; each value goes into all three channels."""
    width = len(values)
    stride = (width * 16 + 31) // 32 * 4
    data = b"".join(struct.pack("<H", v << 10 | v << 5 | v) for v in values).ljust(stride, b"\0")
    masks = struct.pack("<III", 0x7C00, 0x03E0, 0x001F)
    offset = 14 + 40 + len(masks)
    info = struct.pack("<IiiHHIIiiII", 40, width, 1, 1, 16, 3, len(data), 2835, 2835, 0, 0)
    with open(out, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + masks + data)


def pixels(path):
    """The file's pixels as PIL reads them: width, height, then RRGGBBAA of
    each pixel, rows from the top."""
    from PIL import Image

    image = Image.open(path)
    image.load()
    rgba = image.convert("RGBA")
    values = ["%02X%02X%02X%02X" % rgba.getpixel((x, y)) for y in range(rgba.height) for x in range(rgba.width)]
    print(rgba.width, rgba.height, " ".join(values))


def text_width(font, size, text):
    from PIL import ImageFont

    face = ImageFont.truetype(font, int(size), layout_engine=ImageFont.Layout.BASIC)
    print(face.getlength(text))


COMMANDS = {
    "resource": resource,
    "resource-no-end": lambda *a: resource(*a, end=False),
    "pil-bmp": pil_bmp,
    "four-bit": four_bit,
    "rle8": rle8,
    "bitfields16": lambda out, *v: bitfields16(out, [int(x) for x in v]),
    "pixels": pixels,
    "text-width": text_width,
}

if __name__ == "__main__":
    COMMANDS[sys.argv[1]](*sys.argv[2:])
