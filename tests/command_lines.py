#!/usr/bin/env python3
"""The command-line conventions of both programs, as a table: each command
line with the exit status it must give, the text each stream must hold and
the streams that must stay empty. A small product is made first with the
project's own tool; the patcher under test is made from it.

usage: command_lines.py BIN_DIR README
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

BIN = os.path.abspath(sys.argv[1])
README = sys.argv[2]
TOOL = os.path.join(BIN, "deltaup")
failures = []


def run(program, args, env=None, stdin="", cwd=None):
    environment = {k: v for k, v in os.environ.items()
                   if k not in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "DISPLAY",
                                "WAYLAND_DISPLAY", "EDSIO_DEVEL")}
    environment.update(env or {})
    return subprocess.run([program] + args, input=stdin.encode(), capture_output=True,
                          env=environment, cwd=cwd, timeout=120)


def check(label, result, status, out=None, err=None, silent=()):
    stdout = result.stdout.decode(errors="replace")
    stderr = result.stderr.decode(errors="replace")
    problems = []
    if result.returncode != status:
        problems.append(f"exit {result.returncode}, expected {status}")
    for name, text, expected in (("stdout", stdout, out), ("stderr", stderr, err)):
        for part in ([expected] if isinstance(expected, str) else expected or []):
            if part not in text:
                problems.append(f"{name} lacks {part!r}")
        if name in silent and text:
            problems.append(f"{name} should be empty")
    if problems:
        failures.append(f"{label}: {'; '.join(problems)}\n  stdout: {stdout[:400]!r}\n"
                        f"  stderr: {stderr[:400]!r}")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_product(root):
    write(f"{root}/old/Game.exe", bytes(range(7, 250)) * 30 + b"game version 1")
    write(f"{root}/new/Game.exe", bytes(range(7, 250)) * 30 + b"game version 2")
    write(f"{root}/old/Data/level.map", bytes(range(256)) * 40)
    write(f"{root}/new/Data/level.map", bytes(range(256)) * 39 + b"new end")
    write(f"{root}/old/readme.txt", b"same")
    write(f"{root}/new/readme.txt", b"same")
    write(f"{root}/new/added.txt", b"added")


def tool_cases(root):
    """deltaup: help, version, usage errors, overwriting, output modes,
    summaries, and the delta driver's failures."""
    make = ["make", "--old", f"{root}/old", "--new", f"{root}/new", "--title", "Demo",
            "--base-file", "Game.exe"]
    out = f"{root}/out/Update"
    os.makedirs(f"{root}/out")
    link = f"{root}/publish"
    os.symlink(TOOL, link)
    table = [
        ("--help", TOOL, ["--help"], 0, "usage:", None, ("stderr",)),
        ("-h", TOOL, ["-h"], 0, "deltaup make", None, ("stderr",)),
        ("own name in usage", link, ["--help"], 0, "publish make", None, ("stderr",)),
        ("own name in a usage error", link, ["apply", "x"], 2, None, "usage: publish apply",
         ("stdout",)),
        ("--version", TOOL, ["--version"], 0,
         ["deltaup ", "delta backend: ", "(xdelta 1.1 format)"], None, ("stderr",)),
        ("no command", TOOL, [], 2, None, "usage:", ("stdout",)),
        ("unknown command", TOOL, ["frobnicate"], 2, None, "unknown command", ("stdout",)),
        ("make --help", TOOL, ["make", "--help"], 0,
         ["--dry-run", "--force", "--json", "--keep-removed", "--allow-outside-links",
          "--per-file"], None,
         ("stderr",)),
        ("inspect -h", TOOL, ["inspect", "-h"], 0, "--verify", None, ("stderr",)),
        ("apply --help", TOOL, ["apply", "--help"], 0, "--force", None, ("stderr",)),
        ("delta --help", TOOL, ["delta", "--help"], 0, "--force", None, ("stderr",)),
        ("unknown option", TOOL, make + ["-o", out, "--bogus"], 2, None, "usage:", ("stdout",)),
        ("-j 0", TOOL, make + ["-o", out, "-j", "0"], 2, None, "--jobs takes a positive", ()),
        ("-j -3", TOOL, make + ["-o", out, "-j", "-3"], 2, None, "--jobs takes a positive", ()),
        ("-j x", TOOL, make + ["-o", out, "-j", "x"], 2, None, "usage:", ("stdout",)),
        ("-v with -q", TOOL, make + ["-o", out, "-v", "-q"], 2, None, "exclude each other", ()),
        ("--output=", TOOL, make + ["--output=" + out, "-n"], 0, "dry run: 2 records", None,
         ("stderr",)),
        ("make", TOOL, make + ["-o", out], 0, ["1 file unchanged\n", "wrote "], None,
         ("stderr",)),
        ("make over an output", TOOL, make + ["-o", out], 1, "2 files changed", "exists; give -f",
         ()),
        ("make -f -q", TOOL, make + ["-o", out, "-f", "-q"], 0, None, None, ("stdout", "stderr")),
        ("make -v", TOOL, make + ["-o", out, "-f", "-v"], 0, "1 file unchanged:\n  readme.txt\n",
         None, ("stderr",)),
        ("inspect", TOOL, ["inspect", out], 0, "records: 2", None, ("stderr",)),
        ("inspect, two patchers", TOOL, ["inspect", out, out], 2, None, "usage:", ("stdout",)),
        ("inspect a missing file", TOOL, ["inspect", f"{root}/none"], 1, None, "No such file",
         ("stdout",)),
    ]
    for label, program, args, status, out_text, err_text, silent in table:
        check(label, run(program, args), status, out_text, err_text, silent)
    return make, out


def summary_cases(root, make, out):
    """make --json and inspect --json: one JSON document with the documented
    fields, also for a refusal."""
    dry = run(TOOL, make + ["-o", f"{root}/out/Dry", "--json", "-n"])
    check("make --json -n", dry, 0, silent=("stderr",))
    made = run(TOOL, make + ["-o", out, "--json", "-f"])
    check("make --json", made, 0, silent=("stderr",))
    refused = run(TOOL, make + ["-o", out, "--json"])
    check("make --json over an output", refused, 1, err="exists")
    inspected = run(TOOL, ["inspect", out, "--json", "--verify", f"{root}/old"])
    check("inspect --json --verify", inspected, 0, silent=("stderr",))
    damaged = f"{root}/damaged"
    shutil.copytree(f"{root}/old", damaged)
    write(f"{damaged}/Data/level.map", b"other bytes")
    inconsistent = run(TOOL, ["inspect", out, "--json", "--verify", damaged])
    check("inspect --json, damaged", inconsistent, 1, silent=("stderr",))
    unreadable = run(TOOL, ["inspect", f"{root}/none", "--json"])
    check("inspect --json, no such file", unreadable, 1, err="No such file")
    try:
        d, m, r = (json.loads(x.stdout) for x in (dry, made, refused))
        i, bad = json.loads(inspected.stdout), json.loads(inconsistent.stdout)
        none = json.loads(unreadable.stdout)
    except ValueError as error:
        failures.append(f"a --json output is no JSON: {error}")
        return
    expect = [
        ("dry run", d["dry_run"] and not d["written"] and "delta_bytes" not in d),
        ("dry run records", [x["path"] for x in d["records"]] == ["Data\\level.map", "Game.exe"]),
        ("dry run added", d["added"] == ["added.txt"] and d["unchanged"] == ["readme.txt"]),
        ("made", m["written"] and m["errors"] == [] and m["output_size"] == os.path.getsize(out)),
        ("made deltas", m["delta_bytes"] ==
         sum(x["delta_length"] for x in m["records"] + m["new_files"])),
        ("made entries", [x["path"] for x in m["new_files"]] == ["added.txt"] and
         m["update_mode"] == "ALL_OR_NOTHING" and m["removed_files"] == m["links"] == []),
        ("refused", not r["written"] and len(r["errors"]) == 1 and "output_size" not in r),
        ("inspect", i["consistent"] and i["title"] == "Demo" and i["base_file"] == "Game.exe"),
        ("inspect records", [x["resource"] for x in i["records"]] ==
         ["DATA_LEVEL_MAP_0000", "GAME_EXE_0000"] and i["verify"]["consistent"]),
        ("inspect entries", [x["resource"] for x in i["new_files"]] == ["ADDED_TXT_0000"] and
         i["update_mode"] == "ALL_OR_NOTHING" and i["has_update_mode"] and
         [x["ok"] for x in i["verify"]["entries"]] == [True]),
        ("inspect damaged", not bad["consistent"] and
         [x["ok"] for x in bad["verify"]["records"]] == [False, True]),
        ("inspect unreadable", not none["consistent"] and none["records"] == [] and
         none["problems"][0].startswith("cannot be read: No such file")),
    ]
    failures.extend(f"JSON: {label}" for label, ok in expect if not ok)


def driver_cases(root):
    """delta and apply: overwriting, a failure leaves nothing, driver codes."""
    old, new, delta = f"{root}/old/Game.exe", f"{root}/new/Game.exe", f"{root}/d.xd"
    check("delta", run(TOOL, ["delta", old, new, delta]), 0, silent=("stdout", "stderr"))
    check("delta over an output", run(TOOL, ["delta", old, new, delta]), 1, err="exists")
    applied = f"{root}/applied"
    check("apply", run(TOOL, ["apply", delta, old, applied]), 0, silent=("stdout", "stderr"))
    check("apply over an output", run(TOOL, ["apply", delta, old, applied]), 1, err="exists")
    check("apply -f", run(TOOL, ["apply", "-f", delta, old, applied]), 0, silent=("stderr",))
    wrong = f"{root}/old/Data/level.map"
    failed = f"{root}/failed"
    result = run(TOOL, ["apply", delta, wrong, failed])
    check("apply to the wrong source", result, 15, err="XDelta", silent=("stdout",))
    if "usage" in result.stderr.decode() or os.path.exists(failed):
        failures.append("a failed apply printed the usage or left its output")
    result = run(TOOL, ["apply", delta, old, f"{root}/no/such/out"])
    check("apply into no folder", result, 12, err="no/such/out")
    if "usage" in result.stderr.decode():
        failures.append("an output that cannot be created printed the usage line")
    check("apply a missing delta", run(TOOL, ["apply", f"{root}/none", old, failed]), 11,
          err="XDelta: open")
    if os.listdir(root).count("failed") or any(".tmp-" in n for n in os.listdir(root)):
        failures.append("a failed apply left a file behind")


def patcher_cases(root, patcher):
    """The patcher: help, version, its own name, --folder in both forms, the
    base file's path, "~", end of input, and its languages."""
    install = f"{root}/install"

    def fresh():
        shutil.rmtree(install, ignore_errors=True)
        shutil.copytree(f"{root}/old", install)

    wrong = f"{root}/out"
    table = [
        ("--help", ["--help"], {}, "", 0, ["usage: Update [--console]", "--folder"], None,
         ("stderr",)),
        ("-h in German", ["-h"], {"LANGUAGE": "de:en"}, "", 0, "Aufruf: Update", None,
         ("stderr",)),
        ("--version", ["--version"], {}, "", 0, ["Update (deltaup) ", "delta backend: "], None,
         ("stderr",)),
        ("unknown option", ["--bogus"], {}, "", 2, None, ["unknown option --bogus", "usage:"],
         ("stdout",)),
        ("--folder without a value", ["--folder"], {}, "", 2, None, "--folder needs", ("stdout",)),
        ("--folder=", ["--folder="], {}, "", 2, None, "--folder needs", ("stdout",)),
        ("--folder=DIR", [f"--folder={install}"], {}, "", 0, "Ok\t2/2", None, ("stderr",)),
        ("--folder DIR, already updated", ["--folder", install], {}, "", 0, "Skip\t2 (2/0)", None,
         ("stderr",)),
        ("--folder BASE_FILE", ["--folder", f"{install}/Game.exe"], {}, "", 0, "Ok\t2/2", None,
         ("stderr",)),
        ("--folder ~/…", ["--folder=~/install"], {"HOME": root}, "", 0, "Ok\t2/2", None,
         ("stderr",)),
        ("a wrong --folder", ["--folder", wrong], {}, "", 2, None,
         f"{wrong} does not hold Game.exe; nothing was changed.", ()),
        ("a wrong --folder, LANGUAGE first", ["--folder", wrong],
         {"LANGUAGE": "pt:de:en", "LANG": "fr_FR.UTF-8"}, "", 2, None,
         f"{wrong} enthält Game.exe nicht; es wurde nichts geändert.", ()),
        ("a wrong --folder, LANG", ["--folder", wrong], {"LANG": "it_IT.UTF-8"}, "", 2, None,
         f"{wrong} non contiene Game.exe", ()),
        ("a wrong --folder, LC_ALL before LANG", ["--folder", wrong],
         {"LC_ALL": "es_ES.UTF-8", "LANG": "fr_FR"}, "", 2, None, f"{wrong} no contiene", ()),
        ("input ends", ["--console"], {}, "", 2, None,
         "No folder was given; nothing was changed.", ()),
        ("input ends, in French", ["--console"], {"LANGUAGE": "fr"}, "", 2, None,
         "Aucun dossier n'a été indiqué", ()),
        ("typed base file, then ~", ["--console"], {"HOME": root}, f"{wrong}\n~/install\n", 0,
         [f"{wrong} does not hold Game.exe.", "Ok\t2/2"], None, ("stderr",)),
    ]
    for label, args, env, stdin, status, out_text, err_text, silent in table:
        # A run that is to update both files starts from the old version.
        if "Ok\t2/2" in (out_text if isinstance(out_text, list) else [out_text]):
            fresh()
        check(f"patcher {label}", run(patcher, args, env, stdin, cwd=root), status, out_text,
              err_text, silent)


def readme_lists_every_option():
    """The README's table names every option each --help lists."""
    with open(README, encoding="utf-8") as f:
        readme = f.read()
    for command in ("delta", "apply", "make", "inspect"):
        text = run(TOOL, [command, "--help"]).stdout.decode()
        for option in re.findall(r"(--[a-z][a-z-]*)", text):
            if f"`{option}" not in readme and option != "--help-all":
                failures.append(f"README lacks deltaup {command} {option}")


def main():
    root = tempfile.mkdtemp(prefix="deltaup-cli-")
    try:
        make_product(root)
        make, out = tool_cases(root)
        summary_cases(root, make, out)
        driver_cases(root)
        patcher = f"{root}/Update"
        shutil.copy(out, patcher)
        patcher_cases(root, patcher)
        readme_lists_every_option()
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for failure in failures:
        print(failure)
    print(f"{len(failures)} failed" if failures else "every command line as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
