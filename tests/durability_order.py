"""The order in which a real patch step makes its new version durable, as
the system sees it (strace of the patcher): the new version written, then
synced, then renamed over the installed file, then its folder synced; and
nothing removes or truncates the installed file before the rename.
Skipped (77) without strace."""
import os
import re
import shutil
import subprocess
import sys
import tempfile


def make_product(root):
    for tree, body in (("old", b"old " * 50000), ("new", b"new " * 50000 + b"more")):
        os.makedirs(os.path.join(root, tree, "Data"))
        with open(os.path.join(root, tree, "Game.exe"), "wb") as out:
            out.write(b"the game")
        with open(os.path.join(root, tree, "Data", "a.bin"), "wb") as out:
            out.write(body)


def trace_run(bin_dir, root):
    patcher = os.path.join(root, "patcher")
    subprocess.run([os.path.join(bin_dir, "deltaup"), "make", "--old", os.path.join(root, "old"),
                    "--new", os.path.join(root, "new"), "--title", "T", "--base-file",
                    "Game.exe", "--per-file", "--patcher",
                    os.path.join(bin_dir, "deltaup-patcher"), "-o", patcher],
                   check=True, stdout=subprocess.DEVNULL)
    install = os.path.join(root, "install")
    shutil.copytree(os.path.join(root, "old"), install)
    trace = os.path.join(root, "trace")
    env = dict(os.environ, LANG="C", LC_ALL="C", LANGUAGE="")
    subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e",
                    "trace=openat,write,pwrite64,fsync,fdatasync,renameat,renameat2,rename,"
                    "unlinkat,unlink,truncate,ftruncate,close",
                    patcher, "--console", "--folder", install],
                   check=True, stdout=subprocess.DEVNULL, env=env)
    with open(trace) as lines:
        return [line.split(None, 1)[1].strip() for line in lines if " " in line]


def check_order(calls):
    """The problems found in the calls of the one replace."""
    folder_fd = new_fd = None
    new_name = None
    for call in calls:
        m = re.match(r'openat\(AT_FDCWD, "[^"]*/Data", O_RDONLY\|O_CLOEXEC\|O_DIRECTORY\) = (\d+)', call)
        if m:
            folder_fd = m.group(1)
        m = re.match(r'openat\((\d+), "(\.deltaup-\d+-[a-z]{8}\.new)", [^)]*O_EXCL[^)]*\) = (\d+)', call)
        if m and m.group(1) == folder_fd:
            new_name, new_fd = m.group(2), m.group(3)
    if not (folder_fd and new_fd):
        return ["no new version created exclusively in the open folder: %s" % calls]
    events = []
    for call in calls:
        if re.match(r"f(data)?sync\(%s\)" % new_fd, call):
            events.append("sync new")
        elif re.match(r'renameat2?\(%s, "%s", %s, "a.bin"' % (folder_fd, re.escape(new_name),
                                                           folder_fd), call):
            events.append("rename")
        elif re.match(r"fsync\(%s\)" % folder_fd, call):
            events.append("sync folder")
        elif re.search(r'unlink(at)?\([^)]*"a\.bin"', call) or re.search(r'truncate\("[^"]*a\.bin"', call):
            events.append("target removed")
    problems = []
    if "rename" not in events:
        return ["the new version was never renamed over the installed file: %s" % events]
    at = events.index("rename")
    if "sync new" not in events[:at]:
        problems.append("the new version is not synced before the rename: %s" % events)
    if "target removed" in events[:at]:
        problems.append("the installed file is removed before the rename: %s" % events)
    if "sync folder" not in events[at:]:
        problems.append("the folder is not synced after the rename: %s" % events)
    return problems


def main():
    if shutil.which("strace") is None:
        print("strace is not installed")
        return 77
    root = tempfile.mkdtemp(prefix="deltaup-order-")
    try:
        make_product(root)
        calls = trace_run(sys.argv[1], root)
        problems = check_order(calls)
        for problem in problems:
            print(problem)
        return 1 if problems else 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
