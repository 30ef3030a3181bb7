#!/usr/bin/env python3
"""Times commands in turns: every command once per round, so that a machine
whose speed drifts between minutes slows them all alike; prints each
command's median and its ratio to the first command's.

  bench/turns.py [--rounds N] [--prepare CMD] LABEL=CMD [LABEL=CMD ...]

The prepare command (say, a fresh copy of the old file and `sync`) runs
before every timed command and is not timed; the first round warms up and
is not counted.
"""
import argparse
import statistics
import subprocess
import time


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--prepare", default="")
    parser.add_argument("commands", nargs="+", metavar="LABEL=CMD")
    args = parser.parse_args()
    commands = [c.split("=", 1) for c in args.commands]
    times = {label: [] for label, _ in commands}
    for round_number in range(args.rounds + 1):
        for label, command in commands:
            if args.prepare:
                subprocess.run(args.prepare, shell=True, check=True)
            start = time.perf_counter()
            subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL)
            if round_number > 0:
                times[label].append(time.perf_counter() - start)
    base = statistics.median(times[commands[0][0]])
    for label, _ in commands:
        median = statistics.median(times[label])
        print("%-16s median %.3f s  min %.3f s  x %.3f" % (label, median, min(times[label]), median / base))


if __name__ == "__main__":
    main()
