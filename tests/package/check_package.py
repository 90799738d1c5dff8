#!/usr/bin/env python3
"""The Debian package as a user gets it: built by CPack from the build tree, its file list,
its desktop entry and manuals checked, lintian run on it, unpacked into a scratch root, and the
launcher started there from a read-only folder up to the show's prompt and ended with ESC and
with a signal; the installed capture run from there too, on the installed music.

Usage: check_package.py --build-dir DIR --cpack PATH  (run under Xvfb)
"""

import argparse
import os
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
FILES = {
    "usr/bin/daybreak",
    "usr/bin/daybreak-capture",
    "usr/libexec/daybreak/demo",
    "usr/share/daybreak/music.dat",
    "usr/share/applications/daybreak.desktop",
    "usr/share/man/man6/daybreak.6.gz",
    "usr/share/man/man1/daybreak-capture.1.gz",
    "usr/share/doc/daybreak/README.md",
    "usr/share/doc/daybreak/copyright",
    "usr/share/doc/daybreak/changelog.gz",
} | {f"usr/share/icons/hicolor/{n}x{n}/apps/daybreak.png" for n in ICON_SIZES}
PROMPT = b"All done - hit anykey (or press ESC)!"
# The test build's programs carry their debugging information; `make package` strips them.
LINTIAN_ALLOWED = ["unstripped-binary-or-object"]


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def build_package(opts, scratch):
    out = os.path.join(scratch, "package")
    result = run([opts.cpack, "--config", os.path.join(opts.build_dir, "CPackConfig.cmake"),
                  "-B", out])
    check(result.returncode == 0, f"cpack failed:\n{result.stdout}{result.stderr}")
    debs = [f for f in os.listdir(out) if f.endswith(".deb")]
    check(len(debs) == 1, f"cpack made {debs}")
    return os.path.join(out, debs[0])


def check_contents(deb):
    listing = run(["dpkg-deb", "--contents", deb]).stdout.splitlines()
    files = {line.split()[5].removeprefix("./") for line in listing if not line.startswith("d")}
    check(files == FILES, f"missing {sorted(FILES - files)}, unexpected {sorted(files - FILES)}")
    depends = run(["dpkg-deb", "--field", deb, "Depends"]).stdout
    for library in ("liballegro4.4", "libxmp4", "libsdl2-2.0-0", "libc6"):
        check(library in depends, f"Depends has no {library}: {depends!r}")
    lintian = run(["lintian", "--fail-on", "error", "--suppress-tags", ",".join(LINTIAN_ALLOWED),
                   deb])
    check(lintian.returncode == 0, f"lintian:\n{lintian.stdout}{lintian.stderr}")


def check_entry_and_manuals(root):
    entry = os.path.join(root, "usr/share/applications/daybreak.desktop")
    result = run(["desktop-file-validate", entry])
    check(result.returncode == 0 and not result.stdout + result.stderr,
          f"desktop-file-validate: {result.stdout}{result.stderr}")
    for page in ("man6/daybreak.6.gz", "man1/daybreak-capture.1.gz"):
        result = run(["man", "--warnings", "-l", os.path.join(root, "usr/share/man", page)],
                     env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
        check(result.returncode == 0 and not result.stderr, f"man {page}: {result.stderr}")
        check("NAME" in result.stdout and "EXIT STATUS" in result.stdout,
              f"man {page} shows {result.stdout[:200]!r}")


# How each run of the launcher ends once the show has asked for its key, and the exit code.
ENDINGS = [
    ("ESC at the prompt", lambda master, proc: os.write(master, b"\x1b"), 0),
    ("SIGTERM to the launcher", lambda master, proc: proc.send_signal(signal.SIGTERM), 143),
]


def run_launcher(root, scratch, name, end, expected):
    """The launcher from a read-only folder to the prompt, then ended by `end`."""
    here = os.path.join(scratch, "read-only")
    runtime = os.path.join(scratch, "runtime")
    os.makedirs(here, exist_ok=True)
    os.makedirs(runtime, 0o700, exist_ok=True)
    os.chmod(here, stat.S_IRUSR | stat.S_IXUSR)
    master, slave = os.openpty()
    env = dict(os.environ, SDL_AUDIODRIVER="dummy", TERM="xterm", XDG_RUNTIME_DIR=runtime)
    proc = subprocess.Popen([os.path.join(root, "usr/bin/daybreak")], cwd=here, env=env,
                            stdin=slave, stdout=slave, stderr=slave, start_new_session=True)
    text = b""
    deadline = time.monotonic() + 30
    try:
        while PROMPT not in text and time.monotonic() < deadline and proc.poll() is None:
            if select.select([master], [], [], 0.1)[0]:
                text += os.read(master, 65536)
        check(PROMPT in text, f"{name}: no prompt; the console shows {text!r}")
        check(len(os.listdir(runtime)) == 1, f"{name}: no run folder: {os.listdir(runtime)}")
        end(master, proc)
        code = proc.wait(20)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        os.close(master)
        os.close(slave)
    check(code == expected, f"{name}: exit code {code}; the console shows {text!r}")
    check(os.listdir(runtime) == [], f"{name}: left behind: {os.listdir(runtime)}")
    check(os.listdir(here) == [], f"{name}: written in the current folder: {os.listdir(here)}")


def run_capture(root, scratch):
    """daybreak-capture from the read-only folder: the installed music, decoded elsewhere."""
    here = os.path.join(scratch, "read-only")
    runtime = os.path.join(scratch, "runtime")
    result = run([os.path.join(root, "usr/bin/daybreak-capture"), "--raw", os.devnull], cwd=here,
                 env=dict(os.environ, XDG_RUNTIME_DIR=runtime), timeout=120)
    check(result.returncode == 0, f"daybreak-capture: exit {result.returncode}: {result.stderr}")
    check(os.listdir(runtime) == [], f"daybreak-capture left behind: {os.listdir(runtime)}")
    check(os.listdir(here) == [], f"daybreak-capture wrote in the current folder: "
          f"{os.listdir(here)}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--cpack", required=True)
    opts = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="package-test-")
    try:
        deb = build_package(opts, scratch)
        check_contents(deb)
        root = os.path.join(scratch, "root")
        check(run(["dpkg-deb", "-x", deb, root]).returncode == 0, "dpkg-deb -x failed")
        check_entry_and_manuals(root)
        for name, end, expected in ENDINGS:
            run_launcher(root, scratch, name, end, expected)
        run_capture(root, scratch)
        print(f"package {os.path.basename(deb)}: {os.path.getsize(deb)} bytes, checked")
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)  # the read-only folder is empty
    return 0


if __name__ == "__main__":
    sys.exit(main())
