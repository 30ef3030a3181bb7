#!/usr/bin/env python3
"""Kill sweep: a patcher run over about 50 files killed with SIGKILL at many
moments, each file checked to be its old or its new bytes, then a run again
that must finish the update.

The product trees come from a seeded generator; the kill moments are
seeded fractions of a measured uninterrupted run, so the sweep covers the
whole run on any machine. DELTAUP_LONG=1 (./test.sh --long) sweeps at least
200 kills over larger files; the default a few dozen.

With --windows the patcher is the Windows edition's template, run under
Wine through WINE_RUN (cmake/wine-run.sh) in the prefix DELTAUP_WINEPREFIX
names; its products hold no links or modes, which Windows has not.

usage: kill_sweep.py BIN_DIR [--windows PATCHER_EXE WINE_RUN]
"""
import concurrent.futures
import hashlib
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SEED = int(os.environ.get("DELTAUP_KILL_SEED", "20110207"))
LONG = os.environ.get("DELTAUP_LONG", "") not in ("", "0")
KILLS = 200 if LONG else 32
LANES = max(1, min(4, (os.cpu_count() or 1) // 2))
MiB = 1 << 20


def file_sizes(rng):
    """49 sizes from a few hundred bytes to tens of MB (about 26 MB in all,
    95 MB for the long sweep)."""
    sizes = [rng.randint(200, 64 << 10) for _ in range(28)]
    sizes += [rng.randint(64 << 10, MiB if LONG else MiB // 2) for _ in range(13)]
    sizes += [rng.randint(MiB // 2, (6 if LONG else 2) * MiB) for _ in range(6)]
    sizes += [24 * MiB, 40 * MiB] if LONG else [4 * MiB, 10 * MiB]
    return sizes


def edited(rng, old):
    """The new version: a few ranges replaced, something inserted, the end
    cut or grown."""
    new = bytearray(old)
    for _ in range(rng.randint(1, 4)):
        at = rng.randrange(len(new))
        length = min(len(new) - at, rng.randint(1, max(1, len(new) // 20)))
        new[at:at + length] = rng.randbytes(length)
    at = rng.randrange(len(new) + 1)
    new[at:at] = rng.randbytes(rng.randint(1, 4096))
    if rng.random() < 0.5:
        del new[len(new) - rng.randint(0, len(new) // 10):]
    else:
        new += rng.randbytes(rng.randint(1, 1 << 16))
    return bytes(new)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


# Entries of each kind beside the changed files: new files, removed files,
# links made, changed and removed, mode changes, folders made and removed.
ENTRIES = 50


def add_release_entries(root, rng):
    """Gives the trees every kind of entry a complete release carries;
    returns the paths whose modes change (their files must not be shared
    between the pristine copy and a trial's)."""
    old, new = os.path.join(root, "old"), os.path.join(root, "new")
    for i in range(ENTRIES):
        write(os.path.join(new, "Added", "sub%d" % (i % 5), "new%02d.txt" % i),
              rng.randbytes(rng.randint(0, 20000)))
        write(os.path.join(old, "Removed", "old%02d.txt" % i), rng.randbytes(rng.randint(1, 9000)))
    moded = []
    for i in range(ENTRIES):
        name = os.path.join("Tools", "tool%02d.sh" % i)
        data = rng.randbytes(rng.randint(1, 3000))
        write(os.path.join(old, name), data)
        write(os.path.join(new, name), data)
        os.chmod(os.path.join(old, name), 0o644)
        os.chmod(os.path.join(new, name), 0o755)
        moded.append(name)
    for tree in (old, new):
        os.makedirs(os.path.join(tree, "Links"), exist_ok=True)
    for i in range(ENTRIES):
        kind = i % 3  # 0 made, 1 changed, 2 removed
        link = os.path.join("Links", "link%02d" % i)
        if kind in (1, 2):
            os.symlink("../Tools/tool%02d.sh" % i, os.path.join(old, link))
        if kind in (0, 1):
            os.symlink("../Tools/tool%02d.sh" % ((i + 1) % ENTRIES), os.path.join(new, link))
    for i in range(ENTRIES):
        tree = new if i % 2 else old
        os.makedirs(os.path.join(tree, "Empty", "folder%02d" % i))
    return moded


def tree_state(root):
    """Every entry below root: a file's MD5 and mode, a link's target, a
    folder."""
    state = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            if os.path.islink(path):
                state[relative] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                state[relative] = ("folder",)
            else:
                state[relative] = ("file", md5_of(path), os.stat(path).st_mode & 0o777)
    return state


def check_release(install, old_state, new_state, want_new):
    """Paths whose entry is neither the old release's nor the new one's
    (only the new one's when want_new), or that neither release has."""
    now = tree_state(install)
    wrong = []
    for path in set(old_state) | set(new_state) | set(now):
        # A killed run's staged files are looked for by leftovers().
        if path == "PatchReport.txt" or RUN_FILE.match(os.path.basename(path)):
            continue
        got = now.get(path)
        if got != new_state.get(path) and (want_new or got != old_state.get(path)):
            wrong.append(path)
    return wrong


def make_trees(root, rng):
    """Writes root/old and root/new; gives each file's path with the MD5 of
    its old and new bytes."""
    folders = ["", "Data", "Data/Maps", "Data/Sounds", "Movies", "bin"]
    files = {"Game.exe": None}
    for i, size in enumerate(file_sizes(rng)):
        folder = rng.choice(folders)
        name = os.path.join(folder, "file%02d.%s" % (i, rng.choice(["dat", "pak", "bin"])))
        files[name] = size
    digests = {}
    for name, size in files.items():
        old = rng.randbytes(size if size else 5000)
        new = edited(rng, old)
        write(os.path.join(root, "old", name), old)
        write(os.path.join(root, "new", name), new)
        digests[name] = (hashlib.md5(old).hexdigest(), hashlib.md5(new).hexdigest())
    return digests


def md5_of(path):
    digest = hashlib.md5()
    with open(path, "rb") as data:
        while block := data.read(MiB):
            digest.update(block)
    return digest.hexdigest()


def check(install, digests, want_new):
    """Names of the files that are neither version (or not the new one), and
    the number of files that are new."""
    lost = []
    new_files = 0
    for name, (old, new) in digests.items():
        got = md5_of(os.path.join(install, name))
        new_files += got == new
        if got != new and (want_new or got != old):
            lost.append(name)
    return lost, new_files


# The names of the files a patch step makes beside its target.
RUN_FILE = re.compile(r"^\.deltaup-[0-9]+-[a-z]{8}\.(delta|new)$")


def leftovers(install, work):
    found = [os.path.join(folder, name) for folder, _, names in os.walk(install)
             for name in names if RUN_FILE.match(name)]
    found += [name for name in os.listdir(work) if name != "PatchReport.txt"]
    return found


MODED = []  # the files whose modes the release changes


def reset(pristine, install):
    # Hard links are enough: the patcher never writes an installed file in
    # place, it renames a new one over it (and a write in place would show as
    # a lost file at once). Files whose modes change are copied: a mode is
    # the file's own, shared by its links.
    # Under Wine the copies are whole: Windows' sharing rules hold for a
    # file, whatever its names, and another lane's patcher holding its link
    # of a file would refuse the rename over this one's.
    shutil.rmtree(install, ignore_errors=True)
    subprocess.run(["cp", "-a" if WINE_RUN else "-al", pristine, install], check=True)
    for name in MODED:
        path = os.path.join(install, name)
        os.remove(path)
        shutil.copy2(os.path.join(pristine, name), path)


# The Wine runner when the patcher is the Windows edition's.
WINE_RUN = None


def windows_path(path):
    """A Linux path as Wine's Z: drive shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def start(patcher, install, work):
    # The summary is read in English, whatever the machine's locale.
    env = dict(os.environ, LANG="C", LC_ALL="C", LANGUAGE="")
    if not WINE_RUN:
        return subprocess.Popen([patcher, "--console", "--folder", install], cwd=work,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=env)
    # Under Wine the output goes to files: a helper the run starts (the
    # desktop's explorer.exe) inherits them and outlives it, and a pipe
    # would not end until that helper does.
    out, err = tempfile.TemporaryFile(), tempfile.TemporaryFile()
    process = subprocess.Popen([WINE_RUN, patcher, "--console", "--folder", windows_path(install)],
                               cwd=work, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                               env=env)
    process.output_files = (out, err)
    return process


def outputs(process):
    """What the ended process wrote on its standard output and error."""
    files = getattr(process, "output_files", None)
    if files is None:
        return process.communicate()
    process.wait()
    written = []
    for output in files:
        output.seek(0)
        written.append(output.read())
        output.close()
    return tuple(written)


# What a patcher says, and its exit status, when another one holds the folder.
BUSY_TEXT = "Another update of this folder is running."
BUSY_EXIT = 3


def rival_kept_out_or_finished(process, records):
    """A second patcher on the folder either found it busy at once and
    changed nothing, or (started first, or after the first ended) finished
    the update itself."""
    out, err = outputs(process)
    if process.returncode == BUSY_EXIT and BUSY_TEXT in err.decode("latin-1"):
        return True, ""
    if process.returncode == -signal.SIGKILL:
        return True, ""
    ok, text = finished_cleanly_from(process.returncode, out, err, records)
    return ok, "exit status %s\n%s" % (process.returncode, text)


def finished_cleanly(process, records):
    """Exit 0 with every record updated or skipped, none failed."""
    out, err = outputs(process)
    ok, text = finished_cleanly_from(process.returncode, out, err, records)
    return ok, "exit status %s\n%s" % (process.returncode, text)


def finished_cleanly_from(returncode, out, err, records):
    text = out.decode("latin-1").replace("\r\n", "\n")
    summary = re.search(r"Ok\t(\d+)/(\d+)\nSkip\t(\d+) \((\d+)/(\d+)\)\n", text)
    if returncode != 0 or not summary:
        return False, text + err.decode("latin-1")
    updated, total, _, skipped, failed = map(int, summary.groups())
    ok = total == records and failed == 0 and updated + skipped == records
    return ok, text


def sweep_folder():
    """DELTAUP_KILL_DIR, else /dev/shm when it has room, else the temporary
    folder. A kill tests the order of the patcher's steps, not the disk, and
    in memory a run is not dominated by waiting for fsync, so the kills
    spread over its work."""
    chosen = os.environ.get("DELTAUP_KILL_DIR")
    if chosen:
        return chosen
    shm = "/dev/shm"
    if os.path.isdir(shm) and os.access(shm, os.W_OK):
        stats = os.statvfs(shm)
        if stats.f_bavail * stats.f_frsize > (400 if LONG else 150) * MiB:
            return shm
    return None


class Outcome:
    def __init__(self):
        self.killed = False
        self.checked = 0
        self.lost = []
        self.mixed = False  # the kill left old and new files side by side
        self.delay = 0.0
        self.error = None


class Lane:
    """An install folder and a current directory of its own, so that trials
    run side by side."""

    def __init__(self, folder, pristine, patcher):
        self.install = os.path.join(folder, "install")
        self.work = os.path.join(folder, "work")
        self.pristine = pristine
        self.patcher = patcher
        os.makedirs(self.work)

    def time_whole_run(self):
        reset(self.pristine, self.install)
        began = time.monotonic()
        outputs(start(self.patcher, self.install, self.work))
        return time.monotonic() - began

    def trial(self, number, whole_run, digests):
        """Kills a run at a moment chosen by the trial's number, checks every
        file, runs again and checks again."""
        outcome = Outcome()
        reset(self.pristine, self.install)
        for name in os.listdir(self.work):
            os.remove(os.path.join(self.work, name))
        # A little past the end, as a loaded machine runs slower.
        delay = outcome.delay = random.Random(SEED * 1000003 + number).uniform(
            0, 1.1 * whole_run)
        process = start(self.patcher, self.install, self.work)
        # Every other trial a second patcher is started on the same folder.
        rival = start(self.patcher, self.install, self.work) if number % 2 else None
        time.sleep(delay)
        process.send_signal(signal.SIGKILL)
        if rival and number % 4 == 3:
            rival.send_signal(signal.SIGKILL)  # whichever holds the folder
        outputs(process)
        outcome.killed = process.returncode == -signal.SIGKILL
        if rival:
            ok, text = rival_kept_out_or_finished(rival, len(digests))
            if not ok:
                outcome.error = "trial %d (killed after %.3f s): the second patcher " \
                                "neither kept out nor finished:\n%s" % (number, delay, text)
                return outcome
        lost, new_files = check(self.install, digests, False)
        outcome.lost += lost
        if RELEASE:
            outcome.lost += check_release(self.install, RELEASE[0], RELEASE[1], False)
        outcome.mixed = 0 < new_files < len(digests)
        outcome.checked += len(digests)

        ok, text = finished_cleanly(start(self.patcher, self.install, self.work), len(digests))
        if not ok:
            outcome.error = "trial %d (killed after %.3f s): the run again did not finish " \
                            "the update:\n%s" % (number, delay, text)
            return outcome
        outcome.lost += check(self.install, digests, True)[0]
        if RELEASE:
            outcome.lost += check_release(self.install, RELEASE[0], RELEASE[1], True)
        outcome.checked += len(digests)
        left = leftovers(self.install, self.work)
        if left:
            outcome.error = "trial %d (killed after %.3f s): the run again left %s" % (
                number, delay, left)
        return outcome


# The old and the new release's entries, when the patcher carries them.
RELEASE = None


def makes_complete_releases(bin_dir):
    usage = subprocess.run([os.path.join(bin_dir, "deltaup"), "make", "--help"],
                           capture_output=True, text=True).stdout
    return "--keep-removed" in usage


def main():
    global RELEASE, WINE_RUN
    bin_dir = sys.argv[1]
    template = os.path.join(bin_dir, "deltaup-patcher")
    if sys.argv[2:3] == ["--windows"]:
        template, WINE_RUN = sys.argv[3], sys.argv[4]
    rng = random.Random(SEED)
    root = tempfile.mkdtemp(prefix="deltaup-kill-", dir=sweep_folder())
    try:
        digests = make_trees(root, rng)
        if makes_complete_releases(bin_dir) and not WINE_RUN:
            MODED.extend(add_release_entries(root, rng))
            RELEASE = (tree_state(os.path.join(root, "old")), tree_state(os.path.join(root, "new")))
        patcher = os.path.join(root, "patcher.exe" if WINE_RUN else "patcher")
        subprocess.run([os.path.join(bin_dir, "deltaup"), "make", "--old", os.path.join(root, "old"),
                        "--new", os.path.join(root, "new"), "--title", "Kill Sweep",
                        "--base-file", "Game.exe",
                        "--patcher", template, "-o", patcher],
                       check=True, stdout=subprocess.DEVNULL)
        shutil.rmtree(os.path.join(root, "new"))
        records = len(digests)
        pristine = os.path.join(root, "old")
        install = os.path.join(root, "install")
        work = os.path.join(root, "work")
        os.makedirs(work)

        reset(pristine, install)
        ok, text = finished_cleanly(start(patcher, install, work), records)
        if not ok or check(install, digests, True)[0] or (
                RELEASE and check_release(install, RELEASE[0], RELEASE[1], True)):
            print("an uninterrupted run did not update every file:\n" + text)
            return 1
        lanes = [Lane(os.path.join(root, "lane%d" % i), pristine, patcher) for i in range(LANES)]
        # The kills are spread over the time a whole run takes beside the
        # other lanes' runs.
        with concurrent.futures.ThreadPoolExecutor(LANES) as pool:
            times = sorted(pool.map(Lane.time_whole_run, lanes))
        whole_run = times[len(times) // 2]
        print("kill sweep in %s: %d files, %.1f MB, an uninterrupted run takes %.2f s"
              % (root, records,
                 sum(os.path.getsize(os.path.join(install, n)) for n in digests) / MiB,
                 whole_run))

        kills = finished_first = checked = mixed = 0
        quarters = [0, 0, 0, 0]
        lost = []
        trial = 0
        with concurrent.futures.ThreadPoolExecutor(LANES) as pool:
            while kills < KILLS:
                batch = [pool.submit(lane.trial, trial + i, whole_run, digests)
                         for i, lane in enumerate(lanes)]
                trial += len(batch)
                for future in batch:
                    outcome = future.result()
                    if outcome.error:
                        print(outcome.error)
                        return 1
                    if outcome.killed:
                        kills += 1
                        mixed += outcome.mixed
                        quarters[min(3, int(4 * outcome.delay / whole_run))] += 1
                    else:
                        finished_first += 1
                    checked += outcome.checked
                    lost += outcome.lost
        print("kill sweep: %d kills (%d left old and new files side by side; %d more runs "
              "ended before their kill), %d files checked, %d files lost"
              % (kills, mixed, finished_first, checked, len(lost)))
        print("kill sweep: kills in each quarter of a run's time: %s" % " ".join(map(str, quarters)))
        if lost:
            print("lost: " + ", ".join(sorted(set(lost))))
            return 1
        return 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
