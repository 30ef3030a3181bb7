#!/usr/bin/env python3
"""Turns bench/generator.sh's results (JSON lines) into Markdown tables:
delta sizes as a share of the new file, make times, apply times."""
import json
import sys

PEERS = ["xdelta3", "bsdiff", "zstd"]


def share(entry, new):
    if entry is None:
        return "–"
    size = entry[0]
    return f"{size:,} ({100 * size / new:.2f} %)"


def seconds(entry):
    return "–" if entry is None else f"{entry[1]:.2f}"


def main():
    rows = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
    pairs = [r for r in rows if "label" in r]
    print("| pair (new bytes) | ours (bytes) | library's | xdelta3 -9 | bsdiff | zstd -19 --long |")
    print("|---|---|---|---|---|---|")
    for r in pairs:
        cells = [share(r.get(k), r["new"]) for k in ["own", "library"] + PEERS]
        print(f"| {r['label']} ({r['new']:,}) | " + " | ".join(cells) + " |")
    print()
    print("Make time in seconds (one process), and deltaup apply's time on our delta and the library's:")
    print()
    print("| pair | ours | library's | xdelta3 -9 | bsdiff | zstd | apply ours | apply library's |")
    print("|---|---|---|---|---|---|---|---|")
    for r in pairs:
        cells = [seconds(r.get(k)) for k in ["own", "library"] + PEERS]
        cells += [f"{r['own'][2]:.2f}", f"{r['library'][2]:.2f}"]
        print(f"| {r['label']} | " + " | ".join(cells) + " |")
    for r in rows:
        if "patchers" in r:
            own, library = r["patchers"]["own"], r["patchers"]["library"]
            print()
            print(f"The demo's whole patcher: {own[0]:,} bytes with ours ({own[1]:.2f} s), "
                  f"{library[0]:,} with the library's ({library[1]:.2f} s).")


if __name__ == "__main__":
    main()
