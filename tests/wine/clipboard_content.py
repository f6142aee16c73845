#!/usr/bin/env python3
"""Clipboard blocks as another program may offer them, written byte for byte to a
file for the probe's offer verb, and the paste target's report ("text LENGTH
DIGEST", "image W H DIGEST") of what a faithful copy of them pastes.

  clipboard_content.py text FILE TEXT [--odd]     UTF-16 units, no terminating NUL
                                                  (--odd: one stray byte after them)
  clipboard_content.py dib FILE W H RRGGBB [--v5-bitfields] [--size-image N] [--rows N]
      a 32-bit DIB of one colour, bottom-up; --v5-bitfields: a BITMAPV5HEADER with
      BI_BITFIELDS and the masks in it, pixels right after; --size-image: what
      biSizeImage says; --rows: only that many rows of pixels in the block
  clipboard_content.py png FILE W H RRGGBB        a compressed PNG of one colour
  clipboard_content.py report-text TEXT           what a paste of TEXT reports
  clipboard_content.py report-image W H RRGGBB    what a paste of that image reports
"""
import struct
import sys
import zlib


def fnv(data, value=1469598103934665603):
    for byte in data:
        value = ((value ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return value


def colour(text):
    return bytes.fromhex(text)


def main(args):
    what = args[0]
    if what == "text":
        data = args[2].encode("utf-16-le")
        if "--odd" in args[3:]:
            data += b"\x41"
        open(args[1], "wb").write(data)
    elif what == "dib":
        path, width, height, rgb = args[1], int(args[2]), int(args[3]), colour(args[4])
        options = args[5:]
        rows = int(options[options.index("--rows") + 1]) if "--rows" in options else height
        pixels = bytes((rgb[2], rgb[1], rgb[0], 0)) * width * rows
        size_image = int(options[options.index("--size-image") + 1]) if "--size-image" in options else len(pixels)
        if "--v5-bitfields" in options:
            header = struct.pack("<IiiHHIIiiII", 124, width, height, 1, 32, 3, size_image, 0, 0, 0, 0)
            header += struct.pack("<IIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0)
            header += struct.pack("<I", 0x73524742) + bytes(36) + struct.pack("<IIIIIII", 0, 0, 0, 4, 0, 0, 0)
        else:
            header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 32, 0, size_image, 0, 0, 0, 0)
        open(path, "wb").write(header + pixels)
    elif what == "png":
        path, width, height, rgb = args[1], int(args[2]), int(args[3]), colour(args[4])
        row = b"\x00" + rgb * width
        compressor = zlib.compressobj(9)
        idat = b"".join(compressor.compress(row) for _ in range(height)) + compressor.flush()

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
        png += chunk(b"IDAT", idat) + chunk(b"IEND", b"")
        open(path, "wb").write(png)
    elif what == "report-text":
        units = args[1].encode("utf-16-le")
        print("text %d %016x" % (len(units) // 2, fnv(units)))
    elif what == "report-image":
        width, height, rgb = int(args[1]), int(args[2]), colour(args[3])
        value = 1469598103934665603
        row = rgb * width
        for _ in range(height):
            value = fnv(row, value)
        print("image %d %d %016x" % (width, height, value))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
