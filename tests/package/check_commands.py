#!/usr/bin/env python3
"""The installed commands as a user meets them: each names itself by the name it was started
by, in its help, version, errors and hints; and each manual lists every option and exit status
that --help lists, and no other (options --help marks as being for tests stay out of it).

Usage: check_commands.py --launcher PATH --capture PATH --manuals DIR
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(args, env=None, cwd=None):
    return subprocess.run(args, capture_output=True, text=True, timeout=60, cwd=cwd,
                          env=dict(os.environ, LC_ALL="C", **(env or {})))


# (program, name it is started by, arguments, environment, exit code, the start of the
# output or error text; NAME stands for the name).
NAMES = [
    ("capture", "daybreak-capture", ["--help"], {}, 0, "stdout", "Usage: NAME [OPTION]...\n"),
    ("capture", "daybreak-capture", ["--version"], {}, 0, "stdout", "NAME (Daybreak) "),
    ("capture", "daybreak-capture", ["--colour"], {}, 64, "stderr",
     "NAME: unknown option '--colour'\nTry 'NAME --help' for more information.\n"),
    ("capture", "daybreak-capture", ["-o", "v.mp4"], {"PATH": "/nonexistent"}, 1, "stderr",
     "NAME: ffmpeg is not installed"),
    ("launcher", "daybreak", ["--help"], {}, 0, "stdout", "Usage: NAME [/m]\n"),
    ("launcher", "daybreak", ["--version"], {}, 0, "stdout", "NAME (Daybreak) "),
    # In the build tree there is no installed show beside it.
    ("launcher", "my-daybreak", ["/m"], {}, 1, "stderr", "NAME: cannot find the show "),
]


def check_names(opts, scratch):
    os.symlink(os.path.join(os.path.dirname(os.path.abspath(opts.capture)), "music.dat"),
               os.path.join(scratch, "music.dat"))
    for program, name, args, env, code, stream, start in NAMES:
        link = os.path.join(scratch, name)
        if not os.path.lexists(link):
            os.symlink(os.path.abspath(getattr(opts, program)), link)
        result = run([link, *args], env, cwd=scratch)
        text = getattr(result, stream)
        want = start.replace("NAME", name)
        what = f"{name} {' '.join(args)}"
        check(result.returncode == code, f"{what}: exit {result.returncode}, want {code}; "
                                         f"{result.stderr!r}")
        check(text.startswith(want), f"{what}: {stream} {text[:160]!r}, want {want!r}...")


def help_lists(text):
    """(user options, options for tests, exit statuses) of a --help text. A heading (a line
    that starts in the first column and ends with a colon) that mentions tests opens the
    options for tests, and so does "test hook" on an option's own line; "Exit status:" opens
    the statuses."""
    user, hooks, statuses = set(), set(), set()
    section = None
    for line in text.splitlines():
        if line and not line[0].isspace() and line.rstrip().endswith(":"):
            section = ("exit" if line.lower().startswith("exit status") else
                       "hooks" if "test" in line.lower() else None)
            continue
        if section == "exit":
            match = re.match(r"\s+(\d[\d+N]*(?:, \d+|-\d+)?)\s", line)
            if match:
                statuses.add(match.group(1).replace(" ", ""))
            continue
        match = re.match(r"\s+((?:-\w, )?(?:--[\w-]+|/\w+))", line)
        if match:
            hook = section == "hooks" or "test hook" in line.lower()
            (hooks if hook else user).update(match.group(1).split(", "))
    return user, hooks, statuses


def manual_lists(page):
    """(options, exit statuses) a manual gives as the tags of its OPTIONS and EXIT STATUS."""
    text = run(["man", "-l", page], {"MANWIDTH": "120"}).stdout
    sections, name = {}, None
    for line in text.splitlines():
        if line and not line[0].isspace():
            name = line.strip()
            continue
        if name and re.match(r" {7}\S", line):  # a tag, at the first indent
            sections.setdefault(name, []).append(line.strip())
    options = set()
    for tag in sections.get("OPTIONS", []):
        options.update(re.findall(r"(?:^|, )(--?[\w-]+|/\w+)", tag))
    statuses = {re.split(r"\s{2,}", tag)[0].replace(" ", "") for tag in
                sections.get("EXIT STATUS", [])}
    return options, statuses


def check_manual(program, page):
    user, hooks, statuses = help_lists(run([program, "--help"]).stdout)
    check(user and statuses, f"{program} --help lists no options or no exit statuses")
    options, manual_statuses = manual_lists(page)
    name = os.path.basename(page)
    check(options == user, f"{name}: options missing {sorted(user - options)}, "
                           f"not in --help {sorted(options - user - hooks)}, "
                           f"for tests only {sorted(options & hooks)}")
    check(manual_statuses == statuses,
          f"{name}: exit statuses missing {sorted(statuses - manual_statuses)}, "
          f"not in --help {sorted(manual_statuses - statuses)}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--capture", required=True)
    parser.add_argument("--manuals", required=True)
    opts = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory(prefix="commands-test-") as scratch:
        for name, step in [
                ("names", lambda: check_names(opts, scratch)),
                ("daybreak(6)", lambda: check_manual(opts.launcher,
                                                     os.path.join(opts.manuals, "daybreak.6"))),
                ("daybreak-capture(1)", lambda: check_manual(
                    opts.capture, os.path.join(opts.manuals, "daybreak-capture.1")))]:
            try:
                step()
                print(f"ok: {name}")
            except Failure as failure:
                failures.append(f"{name}: {failure}")
    for failure in failures:
        print(f"FAILED: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
