#!/usr/bin/env python3
"""The kill sweep's product trees as a differential corpus: every file of
the old tree with its delta (made by `deltaup delta`) to the new one,
applied by both delta backends (delta_differential_tests' CorpusFolders),
which must agree.

usage: differential_corpus.py BIN_DIR
"""
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kill_sweep  # noqa: E402


def main():
    bin_dir = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="deltaup-differential-trees-") as work:
        kill_sweep.make_trees(work, random.Random(kill_sweep.SEED))
        corpus = os.path.join(work, "corpus")
        os.mkdir(corpus)
        old_root = os.path.join(work, "old")
        for folder, _, names in os.walk(old_root):
            for name in names:
                old = os.path.join(folder, name)
                relative = os.path.relpath(old, old_root)
                stem = os.path.join(corpus, relative.replace(os.sep, "_"))
                os.link(old, stem + ".old")
                subprocess.run([os.path.join(bin_dir, "deltaup"), "delta", old,
                                os.path.join(work, "new", relative), stem + ".delta"],
                               check=True, stdout=subprocess.DEVNULL)
        environment = dict(os.environ, DELTAUP_DIFFERENTIAL_CORPUS=corpus)
        return subprocess.run([os.path.join(bin_dir, "delta_differential_tests"),
                               "--gtest_filter=DifferentialTest.CorpusFolders"],
                              env=environment).returncode


if __name__ == "__main__":
    sys.exit(main())
