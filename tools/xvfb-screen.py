#!/usr/bin/env python3
"""Reads the screen of an Xvfb started with -fbdir (its XWD file, 24/32 bits
a pixel) without an image library.
  xvfb-screen.py FILE png OUT.png       the whole screen as a PNG
  xvfb-screen.py FILE pixel X Y         the pixel's colour as RRGGBB
  xvfb-screen.py FILE sum X Y W H       a checksum of a rectangle (to see it change)"""
import hashlib
import struct
import sys
import zlib


def read_screen(path):
    with open(path, 'rb') as f:
        data = f.read()
    fields = struct.unpack('>25I', data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    if bits_per_pixel != 32:
        sys.exit(f'xvfb-screen: {bits_per_pixel} bits a pixel; start Xvfb with a 24-bit screen')
    start = header_size + 12 * ncolors
    return data[start:], width, height, bytes_per_line, byte_order


def pixel(screen, x, y):
    pixels, _, _, line, byte_order = screen
    b = pixels[y * line + 4 * x: y * line + 4 * x + 4]
    return (b[2], b[1], b[0]) if byte_order == 0 else (b[1], b[2], b[3])


def main():
    path, what, *rest = sys.argv[1:]
    screen = read_screen(path)
    pixels, width, height, line, byte_order = screen
    if what == 'pixel':
        print('%02x%02x%02x' % pixel(screen, int(rest[0]), int(rest[1])))
    elif what == 'sum':
        x, y, w, h = map(int, rest)
        digest = hashlib.sha1()
        for row in range(y, y + h):
            digest.update(pixels[row * line + 4 * x: row * line + 4 * (x + w)])
        print(digest.hexdigest()[:16])
    elif what == 'png':
        rows = bytearray()
        for y in range(height):
            rows.append(0)
            for x in range(width):
                rows.extend(pixel(screen, x, y))
        def chunk(kind, body):
            return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
        with open(rest[0], 'wb') as out:
            out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
                      + chunk(b'IDAT', zlib.compress(bytes(rows), 6)) + chunk(b'IEND', b''))
    else:
        sys.exit(__doc__)


main()
