#!/usr/bin/env python3
"""Draws the application icon (a ringed planet on a dark disc) as raw 128 x 128 RGBA pixels and as a PNG."""
import math, struct, sys, zlib
from pathlib import Path

N = 128
px = bytearray()
for y in range(N):
    for x in range(N):
        cx, cy = x - 63.5, y - 63.5
        r = math.hypot(cx, cy)
        a = max(0.0, min(1.0, 62.5 - r))  # anti-aliased disc edge
        col = (16, 24, 38)
        # tilted ring
        rx, ry = cx * 0.94 + cy * 0.34, -cx * 0.34 + cy * 0.94
        ring = abs(math.hypot(rx / 1.0, ry / 0.32) - 46)
        if ring < 3.2:
            t = 1 - ring / 3.2
            col = tuple(int(c * (1 - t) + e * t) for c, e in zip(col, (255, 170, 40)))
        if r < 28 and not (ry > 0 and ring < 3.2 and False):
            t = max(0.0, min(1.0, 28 - r))
            shade = 0.55 + 0.45 * max(0.0, (-cx - cy) / 40 + 0.5)
            planet = (int(40 * shade), int(200 * shade), int(210 * shade))
            col = tuple(int(c * (1 - t) + p * t) for c, p in zip(col, planet))
            if ry > 0 and ring < 3.2:  # the near side of the ring passes in front
                col = (255, 170, 40)
        px += bytes((*col, int(255 * a)))

out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent)
(out / "icon-128.rgba").write_bytes(px)
raw = b"".join(b"\0" + bytes(px[y * N * 4:(y + 1) * N * 4]) for y in range(N))
chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", N, N, 8, 6, 0, 0, 0)) + \
    chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
(out / "icon-128.png").write_bytes(png)
