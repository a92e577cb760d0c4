#!/usr/bin/env python3
"""Writes one version of a game-like release from a fixed seed, for bench/scale.sh.

Usage: scale_game.py GAME VERSION FOLDER [DIVISOR]
  GAME a: 19,844 files, about 4.09 GiB: four archives of 64 KiB records (half text that
          compresses, half random) and 19,840 loose files of 1 KiB to 80 KiB.
          v2 replaces 1 % of each archive's records, inserts a few, edits 2 % of the loose
          files, adds 0.5 % and drops 0.5 %.
  GAME b: 100,000 small files, about 1.44 GiB (1 KiB to 29 KiB, half text, half random).
          v2 edits 1 % of them; v3 edits 4,700 more, the count past which an update used to
          switch to the packs.
DIVISOR divides every count and every archive's size (1 is the full size), so that the same
shapes run quickly in CI. Every version is written from the seed alone, never from another
version's folder, so each version's bytes are the same on every machine and every run.
"""
import os
import random
import sys

game, version, folder = sys.argv[1], sys.argv[2], sys.argv[3]
divisor = int(sys.argv[4]) if len(sys.argv) > 4 else 1
KIB = 1024
MIB = 1024 * KIB

WORDS = ("sword shield potion dragon castle quest gold level north spell armour river forest "
         "stone guild merchant harbour tower winter ember").split()


def text_pool(size, seed):
    """Text that zstd shrinks to about 40 %: words with numbers, as game tables hold."""
    r = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        out += (" ".join(r.choice(WORDS) for _ in range(8)) + " %d\n" % r.getrandbits(20)).encode()
    return bytes(out[:size])


POOL = text_pool(8 * MIB, 11)


def text(r, size):
    """`size` bytes of text: a slice of the pool at a random place, with a stamp of its own."""
    at = r.randrange(len(POOL) - size) if size < len(POOL) else 0
    stamp = b"%016x" % r.getrandbits(64)
    return (stamp + POOL[at:at + size])[:size]


def content(seed, size):
    r = random.Random(seed)
    return text(r, size) if seed % 2 == 0 else r.randbytes(size)


def put(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def archive(path, index, records, changed):
    """An archive of 64 KiB records; `changed` maps a record's number to its edit's seed."""
    inserted = {k for k in changed if changed[k] < 0}
    with open(path, "wb") as f:
        for k in range(records):
            if k in inserted:
                f.write(content(9_000_000 + k, 64 * KIB))
            seed = changed.get(k, 0)
            if seed > 0:
                f.write(content(seed, 64 * KIB))
            else:
                f.write(content(index * 10_000_000 + k, 64 * KIB))


def game_a(version):
    files = 19_840 // divisor
    records = 13_100 // divisor  # 4 archives of about 819 MiB at full size
    for index in range(4):
        changed = {}
        if version >= 2:
            r = random.Random(70 + index)
            for k in r.sample(range(records), max(1, records // 100)):
                changed[k] = 8_000_000 + index * 100_000 + k
            for k in r.sample(range(records), max(1, records // 1000)):
                changed.setdefault(k, -1)
        path = os.path.join(folder, "Data", "archive%d.pak" % index)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        archive(path, index, records, changed)
    r = random.Random(3)
    edited = set(r.sample(range(files), files * 2 // 100)) if version >= 2 else set()
    dropped = set(r.sample(sorted(set(range(files)) - edited), files // 200)) if version >= 2 else set()
    added = files // 200 if version >= 2 else 0
    for i in range(files + added):
        if i in dropped:
            continue
        size = random.Random(i).randint(1 * KIB, 80 * KIB)
        data = content(i, size)
        if i in edited:
            e = random.Random(100_000 + i)
            at = e.randrange(max(1, len(data) - 512))
            data = data[:at] + e.randbytes(512) + data[at + 512:]
        put(os.path.join(folder, "Data", "d%02d" % (i % 40), "e%02d" % (i // 40 % 50),
                         "f%06d.dat" % i), data)
    put(os.path.join(folder, "Main.exe"), b"client %d\n" % version)


def game_b(version):
    files = 100_000 // divisor
    r = random.Random(4)
    order = r.sample(range(files), files)
    first = set(order[:files // 100])
    second = set(order[files // 100:files // 100 + files * 47 // 1000])
    for i in range(files):
        size = random.Random(i).randint(1 * KIB, 29 * KIB)
        data = content(i, size)
        for step, chosen in ((2, first), (3, second)):
            if version >= step and i in chosen:
                e = random.Random(step * 1_000_000 + i)
                at = e.randrange(max(1, len(data) - 256))
                data = data[:at] + e.randbytes(256) + data[at + 256:]
        put(os.path.join(folder, "Data", "d%02d" % (i % 100), "e%02d" % (i // 100 % 100),
                         "f%06d.dat" % i), data)
    put(os.path.join(folder, "Main.exe"), b"client %d\n" % version)


{"a": game_a, "b": game_b}[game](int(version.lstrip("v")))
