#!/usr/bin/python3
"""Draws the program's tool-bar and window icons (32 x 32 RGBA PNG) from simple shapes."""
import struct
import zlib
from pathlib import Path

SIZE = 32
SUB = 4  # supersampling per axis for smooth edges


def tri(ax, ay, bx, by, cx, cy):
    def inside(x, y):
        d1 = (x - bx) * (ay - by) - (ax - bx) * (y - by)
        d2 = (x - cx) * (by - cy) - (bx - cx) * (y - cy)
        d3 = (x - ax) * (cy - ay) - (cx - ax) * (y - ay)
        neg = d1 < 0 or d2 < 0 or d3 < 0
        pos = d1 > 0 or d2 > 0 or d3 > 0
        return not (neg and pos)
    return inside


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r0, r1):
    return lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1


GREEN, RED, GREY, BLUE, ORANGE, WHITE = (40, 170, 60), (210, 40, 40), (70, 70, 80), (40, 100, 200), (230, 140, 20), (250, 250, 250)

ICONS = {
    "00MAINICON": [(circle(16, 16, 15), BLUE), (rect(13, 6, 19, 19), WHITE), (ring(16, 16, 8, 10), WHITE), (rect(15, 19, 17, 26), WHITE)],
    "08PLAY": [(rect(3, 6, 5, 26), GREY), (rect(27, 6, 29, 26), GREY), (tri(10, 7, 10, 25, 24, 16), GREEN)],
    "07STOP": [(rect(7, 7, 25, 25), GREY)],
    "04PLAY": [(tri(8, 5, 8, 27, 26, 16), GREEN)],
    "03PAUSE": [(rect(8, 6, 13, 26), GREY), (rect(19, 6, 24, 26), GREY)],
    "05RECORD": [(circle(16, 16, 11), RED)],
    "02FORWARD": [(tri(3, 7, 3, 25, 16, 16), GREEN), (tri(16, 7, 16, 25, 29, 16), GREEN)],
    "01EJECT": [(tri(5, 18, 27, 18, 16, 5), GREY), (rect(5, 22, 27, 26), GREY)],
    "10RECORDCONTINUE": [(circle(12, 16, 9), RED), (tri(22, 9, 22, 23, 30, 16), GREEN)],
    "11RECORDINSERT": [(circle(16, 20, 8), RED), (rect(3, 3, 29, 6), BLUE), (tri(11, 8, 21, 8, 16, 12), BLUE)],
    "12RECORDOVERWRITE": [(rect(3, 12, 29, 20), ORANGE), (circle(16, 16, 8), RED)],
    "13CUT": [(ring(9, 24, 3, 5.5), GREY), (ring(23, 24, 3, 5.5), GREY), (tri(11, 20, 14, 21, 22, 3), GREY), (tri(21, 20, 18, 21, 10, 3), GREY)],
    "14COPY": [(rect(4, 4, 20, 22), GREY), (rect(6, 6, 18, 20), WHITE), (rect(12, 10, 28, 28), GREY), (rect(14, 12, 26, 26), WHITE)],
    "15PASTE": [(rect(5, 6, 24, 29), ORANGE), (rect(11, 3, 18, 8), GREY), (rect(13, 12, 29, 29), GREY), (rect(15, 14, 27, 27), WHITE)],
    "16SAVE": [(rect(4, 4, 28, 28), BLUE), (rect(9, 4, 23, 12), WHITE), (rect(8, 18, 24, 28), WHITE), (rect(18, 5, 21, 10), BLUE)],
}


def render(shapes):
    rows = []
    for py in range(SIZE):
        row = bytearray([0])
        for px in range(SIZE):
            acc = [0, 0, 0, 0]
            for sy in range(SUB):
                for sx in range(SUB):
                    x = px + (sx + 0.5) / SUB
                    y = py + (sy + 0.5) / SUB
                    color = None
                    for inside, c in shapes:
                        if inside(x, y):
                            color = c
                    if color:
                        acc[0] += color[0]
                        acc[1] += color[1]
                        acc[2] += color[2]
                        acc[3] += 1
            n = acc[3]
            if n:
                row += bytes([acc[0] // n, acc[1] // n, acc[2] // n, 255 * n // (SUB * SUB)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def png(pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    here = Path(__file__).parent
    for name, shapes in ICONS.items():
        (here / f"{name}.png").write_bytes(png(render(shapes)))
