#!/usr/bin/env python3
"""Draws the COM Gateway's program icon (32 x 32, 16 colours) and writes it
twice: ProgramIcon.bmp for the About box and ComGateway.ico for the windows
and the program file. Run from this folder after changing the drawing."""
import struct

# The 16 colours of the standard VGA palette, as (blue, green, red).
PALETTE = [
    (0, 0, 0), (0, 0, 128), (0, 128, 0), (0, 128, 128),
    (128, 0, 0), (128, 0, 128), (128, 128, 0), (192, 192, 192),
    (128, 128, 128), (0, 0, 255), (0, 255, 0), (0, 255, 255),
    (255, 0, 0), (255, 0, 255), (255, 255, 0), (255, 255, 255),
]
NAVY, TEAL, SILVER, GREY, RED, YELLOW, WHITE, BLACK = 4, 6, 7, 8, 9, 11, 15, 0
SIZE = 32


def draw():
    """Rows top to bottom of palette indices, and which pixels are see-through."""
    pixels = [[None] * SIZE for _ in range(SIZE)]
    # A rounded navy tile with a silver rim.
    for y in range(SIZE):
        for x in range(SIZE):
            corner = min(x, SIZE - 1 - x) + min(y, SIZE - 1 - y)
            if corner < 3:
                continue
            rim = x in (0, SIZE - 1) or y in (0, SIZE - 1) or corner < 5
            pixels[y][x] = SILVER if rim else NAVY
    # The gate: two yellow pillars under an arch.
    for y in range(9, 27):
        for x in list(range(7, 11)) + list(range(21, 25)):
            pixels[y][x] = YELLOW
    for x in range(7, 25):
        for y in range(5, 9):
            dx = x - 15.5
            if (dx * dx) / 90.0 + ((y - 9) ** 2) / 16.0 <= 1.0:
                pixels[y][x] = YELLOW
    # A report passing through: a white sheet with red lines, and its arrow.
    for y in range(12, 22):
        for x in range(12, 20):
            pixels[y][x] = WHITE
    for y in (14, 16, 18):
        for x in range(13, 19):
            pixels[y][x] = RED
    for x in range(3, 12):
        pixels[27][x] = WHITE
    for x in range(20, 29):
        pixels[27][x] = WHITE
    for d in range(3):
        pixels[27 - d][28 - d] = WHITE
        pixels[27 + d][28 - d] = WHITE if 27 + d < SIZE - 2 else pixels[27 + d][28 - d]
    transparent = [[p is None for p in row] for row in pixels]
    colours = [[BLACK if p is None else p for p in row] for row in pixels]
    return colours, transparent


def dib(colours, transparent, with_mask):
    """A 4-bit bottom-up DIB (header, palette, pixels[, AND mask])."""
    height = SIZE * 2 if with_mask else SIZE
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, height, 1, 4, 0, 0, 2835, 2835, 16, 16)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for b, g, r in PALETTE)
    rows = b""
    for row in reversed(colours):
        rows += bytes((row[x] << 4) | row[x + 1] for x in range(0, SIZE, 2))
    mask = b""
    if with_mask:
        for row in reversed(transparent):
            bits = 0
            for x, clear in enumerate(row):
                if clear:
                    bits |= 1 << (31 - x)
            mask += struct.pack(">I", bits)
    return header + palette + rows + mask


def main():
    colours, transparent = draw()
    bitmap = dib(colours, transparent, with_mask=False)
    with open("ProgramIcon.bmp", "wb") as out:
        out.write(struct.pack("<2sIHHI", b"BM", 14 + len(bitmap), 0, 0, 14 + 40 + 64))
        out.write(bitmap)
    image = dib(colours, transparent, with_mask=True)
    with open("ComGateway.ico", "wb") as out:
        out.write(struct.pack("<HHH", 0, 1, 1))
        out.write(struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16))
        out.write(image)


if __name__ == "__main__":
    main()
