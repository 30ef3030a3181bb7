#!/usr/bin/env python3
"""Turns bench/run.sh's results into the markdown of docs/performance.md."""
import json
import os
import platform
import subprocess
import sys

PEERS = ["xdelta3 -d", "bspatch", "zstd --patch-from"]


def machine():
    cpu = "unknown processor"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    mem = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    disk = subprocess.run(["df", "-T", "/tmp"], capture_output=True, text=True).stdout.splitlines()
    fs = disk[-1].split()[1] if disk else "?"
    return f"{cpu}, {os.cpu_count()} cores, {mem:.0f} GiB, {fs} on {platform.platform()}"


def fmt(value, pattern):
    return "n/a" if value is None else pattern.format(value)


def main():
    results = [json.loads(line) for line in open(sys.argv[1])]
    runs = sys.argv[2]
    backend = next((r["backend"] for r in results if "backend" in r), "library")
    results = [r for r in results if "backend" not in r]
    print("## Every pair side by side (the latest bench/run.sh)\n")
    print(f"Measured by `bench/run.sh` (hyperfine, warm cache, median of {runs} runs) on: "
          f"{machine()}; the programs' delta backend: {backend}.\n")
    print("The floor is the CRC-32 of the old file plus the MD5 of the new one (1 MiB blocks, "
          "one core): the two sequential computations no verified patch step of this format can "
          "avoid, timed with zlib's CRC-32 and EDSIO's MD5; the fast floor is the same work done "
          "with the code the patcher itself uses (libdeflate's CRC-32, OpenSSL's MD5). The patcher run is the whole program in the console on a fresh copy of the old "
          "file: CRC pass, staging, apply with MD5 check, fsync, rename, fsync of the folder. "
          "Peers neither fsync nor compute an MD5.\n")
    print("| pair | old → new bytes | tool | patch bytes | time s | MB/s | × floor | × fast floor | × fastest peer | peak RSS MB |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for r in results:
        if "make" in r or "tree" in r:
            continue
        peers = [r["tools"][p][0] for p in PEERS if r["tools"][p][0] is not None]
        fastest = min(peers) if peers else None
        for tool, (seconds, size, rss) in r["tools"].items():
            mbps = None if seconds is None else r["new"] / seconds / 1e6
            to_floor = None if seconds is None else seconds / r["floor"]
            to_fast = None if seconds is None else seconds / r["fast_floor"]
            to_peer = None if seconds is None or not fastest else seconds / fastest
            print(f"| {r['label']} | {r['old']} → {r['new']} | {tool} | {fmt(size, '{}')} | "
                  f"{fmt(seconds, '{:.3f}')} | {fmt(mbps, '{:.0f}')} | {fmt(to_floor, '{:.2f}')} | "
                  f"{fmt(to_fast, '{:.2f}')} | {fmt(to_peer, '{:.2f}')} | {fmt(None if rss is None else rss / 1024, '{:.0f}')} |")
        print(f"| {r['label']} | | floor | | {r['floor']:.3f} | | 1.00 | "
              f"{r['floor'] / r['fast_floor']:.2f} | | |")
        print(f"| {r['label']} | | fast floor | | {r['fast_floor']:.3f} | | "
              f"{r['fast_floor'] / r['floor']:.2f} | 1.00 | | |")
    print("\nThe patcher run's time over each peer's (below 1: the patcher run is faster):\n")
    print("| pair | × xdelta3 -d | × bspatch | × zstd --patch-from |")
    print("|---|---|---|---|")
    for r in results:
        if "make" in r or "tree" in r:
            continue
        ours = r["tools"]["patcher run"][0]
        cells = [fmt(None if ours is None or r["tools"][p][0] is None else ours / r["tools"][p][0],
                     "{:.2f}") for p in PEERS]
        print(f"| {r['label']} | " + " | ".join(cells) + " |")
    for r in results:
        if "make" in r:
            m = r["make"]
            print(f"\n`deltaup make` over {m['mb']} MB in {m.get('files', 16)} changed files: "
                  f"{m['one']:.1f} s on one core ({m['one'] / m['mb'] * 1000:.1f} ms/MB), "
                  f"{m['all']:.1f} s with {m['cores']} jobs ({m['all'] / m['mb'] * 1000:.1f} ms/MB): "
                  f"{m['one'] / m['all']:.1f}× faster.")
    trees(results)


def trees(results):
    found = [r["tree"] for r in results if "tree" in r]
    if not found:
        return
    print("\n### Trees on all cores\n")
    print("A whole product tree in one patcher run (all or nothing: every file checked, each "
          "new version staged as soon as its file is found to be the old one, then all put in "
          "place). The check and the staging run the "
          "files on a pool of threads, one per processor and at most 8, the largest first; the "
          "report, the counts and the files are those of a run one file at a time. The run is "
          "timed on all cores, on two (`taskset -c 0,1`) and on one (`taskset -c 0`); the peers "
          "run one process per file in a shell loop (a new file made against an empty one) and "
          "write their outputs beside, without fsync or MD5. The floor is the CRC-32 of every old "
          "file the run reads and the MD5 of every file it writes, one after the other on one "
          "core.\n")
    print("| tree | files changed + new | old → new bytes | patcher bytes | floor s | fast floor s | "
          "patcher, all cores s | 2 cores s | 1 core s | all cores × floor | 1 core ÷ all cores | "
          "xdelta3 -d loop s | bspatch loop s | zstd --patch-from loop s | patcher peak RSS MB | "
          "report on all cores = on one |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for t in found:
        all_cores, two, one = t["patcher"]
        peers = t["peers"]
        print(f"| {t['label']} | {t['changed']} + {t['added']} | {t['old']} → {t['new']} | "
              f"{t['patcher_bytes']} | {t['floor']:.3f} | {t['fast_floor']:.3f} | "
              f"{all_cores:.3f} ({t['cores']}) | {two:.3f} | {one:.3f} | {all_cores / t['floor']:.2f} | "
              f"{one / all_cores:.2f} | {peers['xdelta3 -d'][0]:.3f} | {peers['bspatch'][0]:.3f} | "
              f"{peers['zstd --patch-from'][0]:.3f} | {t['rss'] / 1024:.0f} | "
              f"{fmt(t.get('same_report'), '{}').replace('True', 'byte for byte').replace('False', 'NO')} |")
    print("\nThe peers' patch bytes over the tree's files: " + "; ".join(
        f"{name} {size}" for t in found for name, (_, size) in t["peers"].items()) + ".")


if __name__ == "__main__":
    main()
