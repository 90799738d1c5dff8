#!/usr/bin/env python3
"""The Debian packages as a user gets them: built by CPack from the build tree, twice, to the
same bytes; their file lists, sections and dependencies (no ffmpeg for the show); lintian
--pedantic, the desktop entry, the AppStream description and the manuals checked; both
unpacked into a scratch root, and the launcher started there from a read-only folder up to
the show's prompt and ended with ESC and with a signal, with unusable run folder variables
and without /proc; the installed capture run from there too, on the installed music.

Usage: check_package.py --build-dir DIR --cpack PATH  (run under Xvfb)
"""

import argparse
import filecmp
import os
import re
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
from pathlib import Path

APP_ID = "io.github.daybreak.daybreak"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
# The pages of docs/ that README links, installed beside it.
DOC_PAGES = sorted(set(re.findall(r"\(docs/([a-z_]+)\.md\)",
                                  (Path(__file__).parents[2] / "README.md").read_text())))
PACKAGES = {
    "daybreak": {
        "usr/games/daybreak",
        "usr/libexec/daybreak/demo",
        "usr/share/games/daybreak/music.dat",
        f"usr/share/applications/{APP_ID}.desktop",
        f"usr/share/metainfo/{APP_ID}.metainfo.xml",
        "usr/share/man/man6/daybreak.6.gz",
        "usr/share/doc/daybreak/README.md",
        "usr/share/doc/daybreak/copyright",
        "usr/share/doc/daybreak/changelog.gz",
    } | {f"usr/share/icons/hicolor/{n}x{n}/apps/daybreak.png" for n in ICON_SIZES}
      | {f"usr/share/doc/daybreak/docs/{page}.md" for page in DOC_PAGES},
    "daybreak-capture": {
        "usr/bin/daybreak-capture",
        "usr/share/man/man1/daybreak-capture.1.gz",
        "usr/share/doc/daybreak-capture/copyright",
        "usr/share/doc/daybreak-capture/changelog.gz",
    },
}
SECTIONS = {"daybreak": "games", "daybreak-capture": "video"}
LIBRARIES = {"daybreak": ("liballegro4.4", "libxmp4", "libsdl2-2.0-0", "libc6"),
             "daybreak-capture": ("liballegro4.4", "libxmp4", "libc6")}
PROMPT = b"All done - hit anykey (or press ESC)!"
# The test build is the developers' (RelWithDebInfo, no hardening flags, not stripped);
# `make package` builds with Debian's flags and strips, and lintian has nothing to say there.
LINTIAN_ALLOWED = ["unstripped-binary-or-object", "hardening-no-bindnow",
                   "hardening-no-fortify-functions", "binary-has-unneeded-section"]
# AppStream 1.0 (Debian 13) wants the address of the project's homepage; the project has no
# public page, so the description names none rather than one that does not exist. That one
# finding is let through, by name, and any other fails. Lintian 2.122 reports it as a tag that
# names no finding: the test's own appstreamcli run sees them all, so that tag is let through
# where lintian has it (Debian 12's lintian has not, and refuses to be told of it).
APPSTREAM_ALLOWED = "url-homepage-missing"
LINTIAN_APPSTREAM = "appstream-metadata-validation-failed"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def build_packages(opts, out):
    """{package name: .deb path} made by CPack into `out`, under the umask of a login with a
    group of its own (0002), which must not reach the packages' modes."""
    result = run([opts.cpack, "--config", os.path.join(opts.build_dir, "CPackConfig.cmake"),
                  "-B", out], preexec_fn=lambda: os.umask(0o002))
    check(result.returncode == 0, f"cpack failed:\n{result.stdout}{result.stderr}")
    debs = sorted(f for f in os.listdir(out) if f.endswith(".deb"))
    names = {f.split("_")[0]: os.path.join(out, f) for f in debs}
    check(set(names) == set(PACKAGES), f"cpack made {debs}")
    return names


def field(deb, name):
    return run(["dpkg-deb", "--field", deb, name]).stdout.strip()


def check_contents(debs, version):
    for name, deb in debs.items():
        listing = run(["dpkg-deb", "--contents", deb]).stdout.splitlines()
        files = {line.split()[5].removeprefix("./") for line in listing
                 if not line.startswith("d")}
        want = PACKAGES[name]
        check(files == want, f"{name}: missing {sorted(want - files)}, "
                             f"unexpected {sorted(files - want)}")
        modes = {line.split()[5]: line.split()[0] for line in listing}
        odd = {path: mode for path, mode in modes.items()
               if mode not in ("drwxr-xr-x", "-rw-r--r--", "-rwxr-xr-x")}
        check(not odd, f"{name}: modes other than 0755 and 0644: {odd}")
        check(field(deb, "Section") == SECTIONS[name], f"{name}: section "
                                                       f"{field(deb, 'Section')!r}")
        depends = field(deb, "Depends")
        for library in LIBRARIES[name]:
            check(library in depends, f"{name}: Depends has no {library}: {depends!r}")
        check(run(["dpkg-deb", "--info", deb, "control"]).returncode == 0, f"{name}: control")
        compression = run(["ar", "t", deb]).stdout.split()
        check("data.tar.xz" in compression, f"{name}: members {compression}")
    relations = " ".join(field(debs["daybreak"], f) for f in
                         ("Depends", "Recommends", "Suggests", "Pre-Depends"))
    check("ffmpeg" not in relations, f"daybreak pulls in ffmpeg: {relations!r}")
    # The libraries opened at run time, by the names of this release's packages (Debian 13's
    # t64 names): each one a real package installed here, not a name another one provides.
    recommends = [d.split()[0] for d in field(debs["daybreak"], "Recommends").split(",")]
    for library in ("libpulse0", "libpipewire-0.3-0", "libasound2"):
        named = [r for r in recommends if r in (library, library + "t64")]
        check(named, f"daybreak: Recommends has no {library}: {recommends}")
        status = run(["dpkg-query", "-W", "-f=${Status}", named[0]]).stdout
        check(status == "install ok installed",
              f"daybreak: recommends {named[0]}, which is no package installed here")
    depends = [d.strip() for d in field(debs["daybreak-capture"], "Depends").split(",")]
    for wanted in ("ffmpeg", f"daybreak (= {version})"):
        check(wanted in depends, f"daybreak-capture: Depends has no {wanted}: {depends}")
    lintian = run(["lintian", "--pedantic", "--fail-on", "error,warning,info,pedantic",
                   "--suppress-tags", ",".join(LINTIAN_ALLOWED), *debs.values()])
    said = [line for line in lintian.stdout.splitlines()
            if line.strip() and f": {LINTIAN_APPSTREAM} " not in line + " "]
    check(not said and (lintian.returncode == 0 or LINTIAN_APPSTREAM in lintian.stdout),
          f"lintian:\n{lintian.stdout}{lintian.stderr}")


def check_reproducible(opts, scratch, debs):
    again = build_packages(opts, os.path.join(scratch, "again"))
    for name, deb in debs.items():
        check(filecmp.cmp(deb, again[name], shallow=False),
              f"{name}: a second cpack run gave other bytes")


def check_entry_and_manuals(root):
    entry = os.path.join(root, f"usr/share/applications/{APP_ID}.desktop")
    result = run(["desktop-file-validate", entry])
    check(result.returncode == 0 and not result.stdout + result.stderr,
          f"desktop-file-validate: {result.stdout}{result.stderr}")
    metainfo = os.path.join(root, f"usr/share/metainfo/{APP_ID}.metainfo.xml")
    result = run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo])
    findings = re.findall(r"^([EWP]): \S+ ?([a-z0-9-]+)", result.stdout, re.MULTILINE)
    others = [tag for _, tag in findings if tag != APPSTREAM_ALLOWED]
    check(not others and "pedantic:" not in result.stdout
          and (result.returncode == 0 or findings),
          f"appstreamcli: {result.stdout}{result.stderr}")
    with open(metainfo) as f:
        text = f.read()
    check(f"<id>{APP_ID}</id>" in text and
          f'<launchable type="desktop-id">{APP_ID}.desktop</launchable>' in text,
          "the AppStream id or its launchable is not the menu entry's")
    for page in ("man6/daybreak.6.gz", "man1/daybreak-capture.1.gz"):
        result = run(["man", "--warnings", "-l", os.path.join(root, "usr/share/man", page)],
                     env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
        check(result.returncode == 0 and not result.stderr, f"man {page}: {result.stderr}")
        check("NAME" in result.stdout and "EXIT STATUS" in result.stdout,
              f"man {page} shows {result.stdout[:200]!r}")


def esc_at_prompt(master, proc):
    os.write(master, b"\x1b")


def term_to_launcher(master, proc):
    proc.send_signal(signal.SIGTERM)


# An empty /proc for the command that follows, in a mount namespace of its own (entered as
# root, or else through a user namespace).
NO_PROC = ["unshare", *([] if os.geteuid() == 0 else ["--map-root-user"]), "--mount",
           "--propagation", "private", "sh", "-c", 'mount -t tmpfs tmpfs /proc && exec "$@"', "sh"]

# How each run of the launcher goes: its name, the XDG_RUNTIME_DIR it gets ({runtime}: the
# scratch one; TMPDIR is always the scratch one), the line it must write first on standard
# error, how it ends once the show has asked for its key, its exit code, and whether it runs
# without /proc, started by its name on PATH (the show must then find its pictures and
# nothing may run ps).
RUNS = [
    ("ESC at the prompt", "{runtime}", None, esc_at_prompt, 0, False),
    ("SIGTERM to the launcher", "{runtime}", None, term_to_launcher, 143, False),
    ("XDG_RUNTIME_DIR missing", "{scratch}/missing",
     "daybreak: cannot use XDG_RUNTIME_DIR={scratch}/missing (No such file or directory); "
     "using {runtime} instead", esc_at_prompt, 0, False),
    ("XDG_RUNTIME_DIR a file", "{scratch}/a-file",
     "daybreak: cannot use XDG_RUNTIME_DIR={scratch}/a-file (Not a directory); "
     "using {runtime} instead", esc_at_prompt, 0, False),
    ("XDG_RUNTIME_DIR relative", "runtime",
     "daybreak: cannot use XDG_RUNTIME_DIR=runtime (not an absolute path); "
     "using {runtime} instead", esc_at_prompt, 0, False),
    ("without /proc", "{runtime}", None, esc_at_prompt, 0, True),
]


def run_launcher(root, scratch, name, runtime_dir, first_line, end, expected, no_proc):
    """The launcher from a read-only folder to the prompt, then ended by `end`."""
    here = os.path.join(scratch, "read-only")
    runtime = os.path.join(scratch, "runtime")
    fake = os.path.join(scratch, "fake-bin")
    for folder in (here, runtime, fake):
        os.makedirs(folder, 0o700, exist_ok=True)
    os.chmod(here, stat.S_IRUSR | stat.S_IXUSR)
    with open(os.path.join(scratch, "a-file"), "w"):
        pass
    # A ps that leaves a mark: nothing may run it.
    marker = os.path.join(scratch, "ps-ran")
    with open(os.path.join(fake, "ps"), "w") as f:
        f.write(f"#!/bin/sh\ntouch '{marker}'\n")
    os.chmod(os.path.join(fake, "ps"), 0o755)

    def fill(text):
        return text.format(scratch=scratch, runtime=runtime)

    env = dict(os.environ, SDL_AUDIODRIVER="dummy", TERM="xterm",
               XDG_RUNTIME_DIR=fill(runtime_dir), TMPDIR=runtime,
               PATH=f"{fake}:{root}/usr/games:{os.environ['PATH']}")
    command = ([*NO_PROC, "daybreak"] if no_proc else [os.path.join(root, "usr/games/daybreak")])
    master, slave = os.openpty()
    proc = subprocess.Popen(command, cwd=here, env=env, stdin=slave, stdout=slave,
                            stderr=slave, start_new_session=True)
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
    console = text.decode("utf-8", "replace")
    check(code == expected, f"{name}: exit code {code}; the console shows {console!r}")
    if first_line:
        check(console.startswith(fill(first_line) + "\r\n"),
              f"{name}: the console begins {console[:200]!r}, want {fill(first_line)!r}")
    else:
        check("daybreak:" not in console, f"{name}: the console shows {console!r}")
    check("ps:" not in console, f"{name}: the console shows {console!r}")
    check(not os.path.exists(marker), f"{name}: something ran ps")
    check(os.listdir(runtime) == [], f"{name}: left behind: {os.listdir(runtime)}")
    check(os.listdir(here) == [], f"{name}: written in the current folder: {os.listdir(here)}")


def run_capture(root, scratch):
    """daybreak-capture from the read-only folder: the installed music, decoded elsewhere,
    the run folder variable unusable, a stale run folder of a killed capture removed; a
    tenth of a second into a frames folder."""
    here = os.path.join(scratch, "read-only")
    runtime = os.path.join(scratch, "runtime")
    frames = os.path.join(scratch, "frames")
    stale = os.path.join(runtime, "daybreak-capture-Stale1")
    os.mkdir(stale, 0o700)
    for name in ("run.lock", "temp.xm"):
        with open(os.path.join(stale, name), "w"):
            pass
    result = run([os.path.join(root, "usr/bin/daybreak-capture"), "--frames-only", "--to",
                  "0.1", "-o", frames], cwd=here,
                 env=dict(os.environ, XDG_RUNTIME_DIR="relative", TMPDIR=runtime), timeout=120)
    check(result.returncode == 0, f"daybreak-capture: exit {result.returncode}: {result.stderr}")
    want = (f"daybreak-capture: cannot use XDG_RUNTIME_DIR=relative (not an absolute path); "
            f"using {runtime} instead\n")
    check(result.stderr == want, f"daybreak-capture: {result.stderr!r}, want {want!r}")
    made = sorted(os.listdir(frames))
    check(made[0] == "audio.wav" and len(made) == 8, f"daybreak-capture made {made}")
    check(os.listdir(runtime) == [], f"daybreak-capture left behind: {os.listdir(runtime)}")
    check(os.listdir(here) == [], f"daybreak-capture wrote in the current folder: "
          f"{os.listdir(here)}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--version", required=True)
    opts = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="package-test-")
    try:
        debs = build_packages(opts, os.path.join(scratch, "package"))
        check_contents(debs, opts.version)
        check_reproducible(opts, scratch, debs)
        root = os.path.join(scratch, "root")
        for deb in debs.values():
            check(run(["dpkg-deb", "-x", deb, root]).returncode == 0, f"dpkg-deb -x {deb}")
        check_entry_and_manuals(root)
        for run_case in RUNS:
            run_launcher(root, scratch, *run_case)
        run_capture(root, scratch)
        for name, deb in debs.items():
            print(f"package {os.path.basename(deb)}: {os.path.getsize(deb)} bytes, "
                  f"installed {field(deb, 'Installed-Size')} KiB, checked")
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)  # the read-only folder is empty
    return 0


if __name__ == "__main__":
    sys.exit(main())
