#!/usr/bin/env python3
"""Helpers of the browser test of korva's web page (standard library only).

  korva_web_tool.py master FILE    writes a master file from standard input: one record a line,
                                   "DOWNLOADS YYMMDD NAME", NAME with Python escapes (\\x01, \\\\)
  korva_web_tool.py colours PNG    prints how many colours the screenshot (or a palette picture)
                                   has, and its size
"""
import struct
import sys
import zlib


def write_master(path):
    out = bytearray()
    for line in sys.stdin.read().splitlines():
        if not line.strip():
            continue
        count, date, name = line.split(" ", 2)
        raw = name.encode("latin-1").decode("unicode_escape").encode("latin-1")[:12]
        out += bytes([len(raw)]) + raw.ljust(12, b"\0")
        out += struct.pack("<h", int(count))
        out += bytes([len(date)]) + date.encode("ascii").ljust(6, b"\0")
    with open(path, "wb") as f:
        f.write(out)


def png_rows(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    # Truecolour (with or without alpha) at 8 bits, or a palette's indices (an ANSI viewer's
    # pictures) at 1 to 8 bits.
    assert interlace == 0 and ((depth == 8 and colour in (2, 6)) or (colour == 3 and depth in (1, 2, 4, 8))), \
        "unexpected PNG layout"
    bpp = 3 if colour == 2 else 4 if colour == 6 else 1
    raw = zlib.decompress(idat)
    stride = width * bpp if colour != 3 else (width * depth + 7) // 8
    prev = bytearray(stride)
    rows = []
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
                line[i] = (line[i] + pred) & 255
        if colour == 3:
            # One index per pixel, as a byte.
            per = 8 // depth
            rows.append(bytes((line[x // per] >> (8 - depth * (x % per + 1))) & ((1 << depth) - 1)
                              for x in range(width)))
        else:
            rows.append(bytes(line))
        prev = line
    return width, height, bpp, rows


def colours(path):
    width, height, bpp, rows = png_rows(path)
    seen = set()
    for row in rows:
        for x in range(0, len(row), bpp):
            seen.add(row[x:x + min(bpp, 3)])
    print(len(seen), width, height)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "master":
        write_master(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "colours":
        colours(sys.argv[2])
    else:
        sys.exit(__doc__)
