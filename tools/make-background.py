#!/usr/bin/env python3
"""Paints the launcher's built-in background: a dusk landscape of layered ridges under a warm sky,
800 x 400 pixels, written as a binary PPM on standard output (turned into a baseline JPEG by
tools/make-background.sh). Everything is computed here; the same run gives the same picture."""
import math
import random
import sys

W, H = 800, 400
rng = random.Random(20261213)


def lerp(a, b, t):
    return a + (b - a) * t


def mix(c0, c1, t):
    return tuple(lerp(x, y, t) for x, y in zip(c0, c1))


def ridge(phase, base, amplitude, roughness):
    """Height of a mountain ridge at every column: a few octaves of smooth value noise."""
    points = [rng.random() for _ in range(64)]
    heights = []
    for x in range(W):
        h = 0.0
        freq, amp = 1.0 / 160.0, 1.0
        for _ in range(5):
            u = x * freq + phase
            i = int(math.floor(u))
            f = u - i
            f = f * f * (3 - 2 * f)
            a = points[i % 64]
            b = points[(i + 1) % 64]
            h += lerp(a, b, f) * amp
            freq *= 2.1
            amp *= roughness
        heights.append(base - h * amplitude)
    return heights


sky_top = (18, 14, 24)
sky_mid = (92, 52, 40)
sky_low = (226, 150, 78)
sun = (392, 208)
layers = [
    (ridge(0.3, 280, 90, 0.45), (70, 40, 36), 0.55),
    (ridge(3.7, 318, 80, 0.5), (44, 26, 26), 0.35),
    (ridge(7.1, 355, 70, 0.5), (26, 16, 16), 0.18),
    (ridge(9.9, 395, 70, 0.55), (12, 8, 8), 0.0),
]

out = bytearray()
for y in range(H):
    t = y / (H - 1)
    if t < 0.55:
        base = mix(sky_top, sky_mid, t / 0.55)
    else:
        base = mix(sky_mid, sky_low, (t - 0.55) / 0.45)
    for x in range(W):
        c = base
        d = math.hypot(x - sun[0], (y - sun[1]) * 1.6)
        glow = math.exp(-d / 90.0)
        c = mix(c, (255, 214, 150), min(glow * 0.9, 1.0))
        if d < 26:
            c = mix(c, (255, 236, 196), 0.9)
        for heights, colour, haze in layers:
            if y >= heights[x]:
                depth = min((y - heights[x]) / 120.0, 1.0)
                shade = mix(colour, tuple(v * 0.6 for v in colour), depth)
                c = mix(shade, base, haze * (1 - depth) * 0.6)
        n = (rng.random() - 0.5) * 3
        out += bytes(max(0, min(255, int(v + n))) for v in c)

sys.stdout.buffer.write(b"P6\n%d %d\n255\n" % (W, H))
sys.stdout.buffer.write(out)
