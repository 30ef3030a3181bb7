#!/usr/bin/env python3
"""Writes OUT/old and OUT/new: SIZE_MB of pseudo-random bytes (fixed seed),
and the same with scattered changes, one insertion and one moved block.
SIZE_MB "max" makes both files the format's largest, 4 GiB - 1 bytes: the
new one then has no insertion, only the changes and the moved block."""
import random
import sys

MIB = 1 << 20


def main():
    out, largest = sys.argv[1], sys.argv[2] == "max"
    size = (1 << 32) - 1 if largest else int(sys.argv[2]) * MIB
    size_mb = -(-size // MIB)
    rng = random.Random(size_mb)
    with open(f"{out}/old", "wb") as old:
        for at in range(0, size, MIB):
            old.write(rng.randbytes(min(MIB, size - at)))
    changes = sorted(rng.randrange(size - 64) for _ in range(max(16, size_mb)))
    insert_at = rng.randrange(size)
    block_len = min(4 * MIB, size // 8)
    move_from = rng.randrange(size // 2 - block_len)
    move_to = rng.randrange(size // 2, size - block_len)
    with open(f"{out}/old", "rb") as old:
        data = bytearray(old.read())
    for at in changes:
        data[at:at + 64] = rng.randbytes(64)
    moved = bytes(data[move_from:move_from + block_len])
    del data[move_from:move_from + block_len]
    data[move_to - block_len:move_to - block_len] = moved
    if not largest:
        data[insert_at:insert_at] = rng.randbytes(64 * 1024)
    with open(f"{out}/new", "wb") as new:
        new.write(data)


if __name__ == "__main__":
    main()
