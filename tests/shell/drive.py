#!/usr/bin/env python3
"""End-to-end checks of the show program: runs it in a pseudo-terminal under an X server
(xvfb-run), answers its prompt, presses keys in its window and checks the console text byte
for byte, the exit code, the terminal's settings and that temp.xm is gone.

Usage: drive.py CASE --demo PATH --music PATH [--pack PATH] [--art DIR] [--shots DIR]
                [--close-window PATH] [--capture PATH] [--launcher PATH] [--row NAME]
"""

import argparse
import atexit
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from show import (MALLOC_MAY_FAIL, MEMORY_SHORT, Failure, Server, Show, at, check,  # noqa: E402
                  expected_screen, folder_state, run_case)

CLEAR = "\x1b[H\x1b[2J"
REFRESH = "Unable to synchronize the refreshrate! Please run this under DOS!\n\n"
BANNER = "--[ Daybreak: a music demo for Linux, 640x480 in 256 colours.\n"
PROGRESS = ("    Initializing MIDAS 'n' Stuff...\n"
            "    Loading music & graphics.....\n"
            "    All done - hit anykey (or press ESC)!\n")
START = CLEAR + REFRESH + BANNER + PROGRESS
CLOSING = "Thanks for watching Daybreak.\n"
ALT_SCREEN = "\x1b[?1049h"  # the setup dialog (ncurses) takes the whole terminal
NO_MENU = ("--[ The sound setup menu needs a terminal it knows: set TERM (such as TERM=xterm) "
           "to use it.\n")
LOADING = "    Initializing MIDAS 'n' Stuff...\n    Loading music & graphics."

ESC = b"\x1b"
CURSOR_UP = b"\x1b[A"


def show_window_key(key="space"):
    subprocess.run(["xdotool", "key", key], check=True)


def expect_exit(show, code, console, timeout=20):
    got = show.finish(timeout)
    check(show.console() == console,
          f"console text\n  got:  {show.console()!r}\n  want: {console!r}")
    check(got == code, f"exit code {got}, want {code}")


# --- the cases ---------------------------------------------------------------------------

def case_escape_at_prompt(opts):
    """A normal start, then ESC: cleared terminal, the closing line, exit 0."""
    show = Show(opts)
    try:
        show.wait_for(PROGRESS)
        show.type(ESC)
        expect_exit(show, 0, START + CLEAR + CLOSING)
    finally:
        show.close()


def case_setup_switch(opts):
    """Only an exact "/m" as the first argument opens the sound setup dialog."""
    for args, dialog in [(["/m"], True), (["/m", "x"], True), (["/M"], False), (["-m"], False),
                         (["/mm"], False), (["x", "/m"], False), ([], False)]:
        show = Show(opts, args)
        try:
            if dialog:
                show.wait_for(ALT_SCREEN)
                time.sleep(0.5)
                show.type(ESC)  # cancelling the dialog does not stop the start
            show.wait_for(PROGRESS, timeout=30)
            text = show.console()
            check((ALT_SCREEN in text) == dialog,
                  f"{args}: the setup dialog {'did not open' if dialog else 'opened'}")
            if not dialog:
                check(text == START, f"{args}: console text {text!r}")
            else:
                check(text.endswith(REFRESH + BANNER + PROGRESS), f"{args}: text {text!r}")
            show.type(ESC)
            check(show.finish() == 0, f"{args}: exit code {show.proc.returncode}")
            check(show.console().endswith(CLEAR + CLOSING), f"{args}: no closing line")
        finally:
            show.close()


def case_cursor_key_starts_show(opts):
    """A cursor key answers the prompt as one key: the show starts and keeps running; a
    key in the terminal ends it."""
    show = Show(opts)
    try:
        show.wait_for(PROGRESS)
        show.type(CURSOR_UP)
        check(show.running(3), f"the show ended at once: {show.console()!r}")
        show.type(b"q")
        expect_exit(show, 0, START + CLEAR + CLOSING)
    finally:
        show.close()


def case_early_key_answers_prompt(opts):
    """A key typed before the prompt shows answers it at once, without echo."""
    show = Show(opts)
    try:
        show.wait_for(CLEAR)  # the program has its terminal; its text is still to come
        show.type(ESC)
        expect_exit(show, 0, START + CLEAR + CLOSING)
    finally:
        show.close()


def case_window_key_ends_show(opts):
    """A key pressed in the show window ends the show with exit 0."""
    show = Show(opts)
    try:
        show.wait_for(PROGRESS)
        show.type(b"x")
        check(show.running(2), f"the show ended before the window key: {show.console()!r}")
        show_window_key()
        expect_exit(show, 0, START + CLEAR + CLOSING, timeout=10)
    finally:
        show.close()


def case_window_close_ends_show(opts):
    """Closing the show window ends the show like a key, with exit 0."""
    show = Show(opts)
    try:
        show.wait_for(PROGRESS)
        show.type(b"x")
        check(show.running(2), f"the show ended before the window closed: {show.console()!r}")
        subprocess.run([opts.close_window, "Daybreak"], check=True)
        expect_exit(show, 0, START + CLEAR + CLOSING, timeout=10)
    finally:
        show.close()


def case_piped_console(opts):
    """Standard input and output not terminals: no clearing; the end of input starts the
    show and never counts as a key; a window key ends it."""
    for name in ["/dev/null", "a pipe at its end"]:
        if name == "/dev/null":
            stdin = subprocess.DEVNULL
        else:
            reader, writer = os.pipe()
            os.close(writer)
            stdin = reader
        show = Show(opts, stdin=stdin, stdout_tty=False)
        if name != "/dev/null":
            os.close(reader)
        try:
            show.wait_for(PROGRESS)
            check(show.running(3), f"{name}: the show ended without a key: {show.console()!r}")
            show_window_key()
            expect_exit(show, 0, REFRESH + BANNER + PROGRESS + CLOSING, timeout=10)
        finally:
            show.close()


# Signals sent to the show: (signal, sent at the prompt, a crash). An ending signal ends it with
# 128 + n; a crash, from the program or a library in it, stays a crash (no core file is
# written into the folder). Either way the terminal comes back and temp.xm goes.
SIGNAL_CASES = [(signal.SIGINT, True, False), (signal.SIGTERM, False, False),
                (signal.SIGHUP, False, False), (signal.SIGQUIT, False, False),
                (signal.SIGSEGV, True, True), (signal.SIGABRT, False, True)]


def case_signals(opts):
    """Interrupt, terminate, hang-up and quit: terminal restored, temp.xm gone, 128 + n; a
    crash: terminal restored, temp.xm gone, ended by its signal, no message."""
    for number, at_prompt, crash in SIGNAL_CASES:
        if crash and sanitized(opts.demo):
            print(f"signal {number} skipped under AddressSanitizer, whose handler reports crashes")
            continue
        show = Show(opts, program="prlimit", args=["--core=0", opts.demo])
        try:
            show.wait_for(PROGRESS)
            if not at_prompt:
                show.type(b" ")
                check(show.running(2), "the show ended before the signal")
            show.proc.send_signal(number)
            code = show.finish(10)
            wanted = -number if crash else 128 + number
            check(code == wanted, f"signal {number}: exit code {code}, want {wanted}")
            check(CLOSING not in show.console(), f"signal {number}: closing line written")
            if crash:
                check("--[ " not in show.console().replace(BANNER, ""),
                      f"signal {number}: a message for a crash: {show.console()!r}")
        finally:
            show.close()


def case_bad_archive(opts):
    """A damaged or missing music.dat ends with the decoder's code and no closing line."""
    for music, name in [(bytes(range(256)) * 64, "damaged"), (None, "missing")]:
        show = Show(opts, music=music)
        try:
            code = show.finish()
            text = show.console()
            check(code in (2, 3, 4, 5), f"{name} music.dat: exit code {code}; console {text!r}")
            check(text.startswith(CLEAR + REFRESH + BANNER), f"{name}: start {text!r}")
            check(CLOSING not in text and "All done" not in text, f"{name}: text {text!r}")
        finally:
            show.close()


def without_data(opts, folder):
    """A copy of the show program in `folder` with its appended data file cut off."""
    with open(opts.demo, "rb") as f:
        program = f.read()
    check(program[-8:-4] == b"slh+", "the show program carries no data file")
    size = int.from_bytes(program[-4:], "big")
    path = os.path.join(folder, "demo")
    with open(path, "wb") as f:
        f.write(program[:-size])
    os.chmod(path, 0o755)
    return path


def case_start_up_failures(opts):
    """Each start-up failure: exit 1, a message on standard error, no closing line."""
    cases = [("no display", {"DISPLAY": None, "WAYLAND_DISPLAY": None}, True, None, "X display"),
             ("no display, no compositor on WAYLAND_DISPLAY",
              {"DISPLAY": None, "WAYLAND_DISPLAY": "daybreak-no-such-socket"}, True, None,
              "X display"),
             ("no pictures", {}, True, "no data", "pictures")]
    if opts.pack:
        cases.append(("garbled module", {}, "garbled", None, "music could not be loaded"))
    scratch = tempfile.mkdtemp(prefix="shell-test-")  # the cut-off program, the garbled module
    try:
        run_start_up_failures(opts, cases, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def run_start_up_failures(opts, cases, scratch):
    for name, env, music, program, message in cases:
        if music == "garbled":
            with open(os.path.join(scratch, "garbage.xm"), "wb") as f:
                f.write(b"this is no module at all\n" * 100)
            subprocess.run([opts.pack, os.path.join(scratch, "garbage.xm"),
                            os.path.join(scratch, "music.dat")], check=True,
                           stdout=subprocess.DEVNULL)
            with open(os.path.join(scratch, "music.dat"), "rb") as f:
                music = f.read()
        if program == "no data":
            program = without_data(opts, scratch)
        show = Show(opts, env=env, music=music, program=program)
        try:
            code = show.finish()
            text = show.console()
            last = text.split(CLEAR)[-1].rstrip("\n").split("\n")[-1]
            check(code == 1, f"{name}: exit code {code}, console {text!r}")
            check(last.startswith("--[ ") and message in last, f"{name}: message {last!r}")
            check(CLOSING not in text, f"{name}: closing line written")
        finally:
            show.close()


# --- unlucky and hostile surroundings ----------------------------------------------------

LOST_DISPLAY = "--[ The X display went away: the show cannot go on without it.\n"
BUSY = ("--[ Another show is using temp.xm in this folder: wait for it to end, or start this "
        "one from another folder.\n")
USER_FILE = b"a file the user keeps\n"


def last_line(show):
    return show.console().split(CLEAR)[-1].rstrip("\n").split("\n")[-1] + "\n"


def expect_failure(show, code, message, timeout=10, files_kept=True):
    got = show.finish(timeout, files_kept)
    check(got == code, f"exit code {got}, want {code}; console {show.console()!r}")
    check(last_line(show) == message, f"message {last_line(show)!r}, want {message!r}")
    check(CLOSING not in show.console(), "the closing line was written")


def row_display_lost(opts, in_show):
    server = Server()
    show = None
    try:
        show = Show(opts, env={"DISPLAY": server.display})
        show.wait_for(PROGRESS)
        if in_show:
            show.type(b" ")
            check(show.running(2), f"the show ended before its display: {show.console()!r}")
        server.kill()
        killed = time.monotonic()
        expect_failure(show, 1, LOST_DISPLAY)
        lasted = time.monotonic() - killed
        print(f"  the show ended {lasted:.2f} s after its display went away")
        check(lasted < 1.5, f"the end came {lasted:.1f} s after the display went away")
    finally:
        if show:
            show.close()
        server.kill()


def check_null_descriptor(show, fd):
    """The closed standard descriptor fd was opened on /dev/null, not on a file or connection
    that the program opened later."""
    target = os.readlink(f"/proc/{show.proc.pid}/fd/{fd}")
    check(target == "/dev/null", f"descriptor {fd} is {target}")


def row_stdout_closed(opts):
    show = Show(opts, closed=[1])
    try:
        show.wait_for_key_mode()
        time.sleep(1)  # the X connections are open by now
        check_null_descriptor(show, 1)
        show.type(ESC)  # answers the prompt when it comes
        expect_exit(show, 0, "")
    finally:
        show.close()


def row_stdin_closed(opts):
    show = Show(opts, closed=[0])
    try:
        show.wait_for(PROGRESS)
        check(show.running(3), f"the show ended by itself: {show.console()!r}")
        check_null_descriptor(show, 0)
        show_window_key()
        expect_exit(show, 0, START + CLEAR + CLOSING, timeout=10)
    finally:
        show.close()


def row_archive_fifo(opts):
    show = Show(opts, music=None, prepare=lambda d: os.mkfifo(os.path.join(d, "music.dat")))
    try:
        expect_failure(show, 2, "    Loading music & graphics.--[ Error !! Cannot read "
                                "music.dat: Not a regular file\n")
    finally:
        show.close()


def plant_hard_link(folder):
    with open(os.path.join(folder, "kept"), "wb") as f:
        f.write(USER_FILE)
    os.link(os.path.join(folder, "kept"), os.path.join(folder, "temp.xm"))


def row_temp_xm_hard_link(opts):
    show = Show(opts, prepare=plant_hard_link)
    try:
        show.wait_for(PROGRESS)
        show.type(ESC)
        expect_exit(show, 0, START + CLEAR + CLOSING)  # "kept" unchanged: finish checks it
    finally:
        show.close()


def final_modes(text):
    """The alternate screen, the cursor and keypad mode as the terminal is left: the last
    of each pair of sequences written decides (xterm's sequences)."""
    def last(on, off):
        return text.rfind(on) > text.rfind(off)
    return {"alternate screen": last("\x1b[?1049h", "\x1b[?1049l"),
            "cursor hidden": last("\x1b[?25l", "\x1b[?25h"),
            "keypad mode": last("\x1b[?1h", "\x1b[?1l")}


def row_setup_interrupted(opts):
    show = Show(opts, ["/m"], controlling=True)
    try:
        show.wait_for("Start with these settings")
        time.sleep(0.3)
        show.type(b"\x03")  # Ctrl-C: the terminal sends the interrupt
        code = show.finish(10)
        check(code == 130, f"exit code {code}")
        modes = final_modes(show.console())
        check(not any(modes.values()), f"the terminal is left with {modes}")
    finally:
        show.close()


def pending_input(fd):
    """The bytes waiting in the terminal's input, read without waiting for a line end."""
    settings = termios.tcgetattr(fd)
    raw = list(settings)
    raw[3] &= ~termios.ICANON
    raw[6] = list(settings[6])
    raw[6][termios.VMIN], raw[6][termios.VTIME] = 0, 0
    termios.tcsetattr(fd, termios.TCSANOW, raw)
    try:
        return os.read(fd, 100)
    except BlockingIOError:
        return b""
    finally:
        termios.tcsetattr(fd, termios.TCSANOW, settings)


def row_key_discarded(opts):
    show = Show(opts)
    try:
        show.wait_for(PROGRESS)
        show.type(b" ")
        check(show.running(2), "the show ended before the key")
        show.type(b"x" + CURSOR_UP)
        expect_exit(show, 0, START + CLEAR + CLOSING)
        left = pending_input(show.slave)
        check(left == b"", f"the keys {left!r} are left for the shell")
    finally:
        show.close()


def row_stop_and_continue(opts, in_dialog):
    """Ctrl-Z and fg in an interactive shell that has the terminal, as a user does it: in
    the show, or in the setup dialog (then Esc cancels it and ESC answers the prompt)."""
    shell = Show(opts, program="bash", args=["--norc", "--noprofile", "-i"], controlling=True,
                 env={"PS1": "$ ", "HISTFILE": "/dev/null"})
    try:
        shell.wait_for("$ ")
        before = shell.terminal_settings()
        shell.type(f"{opts.demo}{' /m' if in_dialog else ''}\n".encode())
        if in_dialog:
            shell.wait_for("Start with these settings")
            time.sleep(0.3)
        else:
            shell.wait_for(PROGRESS)
            shell.type(b" ")
            check(shell.running(2), "the show ended before the stop")
        shell.type(b"\x1a")
        shell.wait_for("Stopped")
        shell.type(b"fg\n")
        time.sleep(1)
        if in_dialog:
            shell.type(ESC)
            shell.wait_for(PROGRESS)
            time.sleep(0.3)
        # One key, no Enter: in key-at-a-time mode again, it ends the show (or the prompt).
        shell.type(ESC if in_dialog else b"x")
        shell.wait_for(CLOSING, timeout=5)
        shell.type(b'echo "end"ed=$?\n')  # the echoed command line differs
        shell.wait_for("ended=")
        check("ended=0" in shell.console(), f"console {shell.console()!r}")
        deadline = time.monotonic() + 5
        while not shell.console().endswith("$ ") and time.monotonic() < deadline:
            time.sleep(0.05)
        check(shell.terminal_settings() == before, "the terminal's settings differ after the show")
        check(not os.path.exists(os.path.join(shell.folder, "temp.xm")), "temp.xm left behind")
    finally:
        shell.close()


def row_two_shows(opts):
    first = Show(opts)
    second = Show(opts, music=None, folder=first.folder)
    shows = [first, second]
    try:
        deadline = time.monotonic() + 30
        while all(s.proc.poll() is None for s in shows) and time.monotonic() < deadline:
            time.sleep(0.05)
        refused = next((s for s in shows if s.proc.poll() is not None), None)
        check(refused is not None, "both shows are running")
        expect_failure(refused, 2, BUSY, files_kept=False)  # the other's temp.xm is there
        running = shows[1 - shows.index(refused)]
        running.wait_for(PROGRESS)
        running.type(b" ")
        check(running.running(2), f"the other show ended: {running.console()!r}")
        running.type(b"q")
        expect_exit(running, 0, START + CLEAR + CLOSING)
    finally:
        second.close()
        first.close()


def row_program_path(opts):
    """The program in a folder named with characters beyond ASCII, or on a path over 1 KiB,
    still finds the data file appended to it: the show reaches its prompt and ends on ESC,
    and the capture program in the same folder renders a frame."""
    scratch = tempfile.mkdtemp(prefix="shell-test-")
    try:
        for name, folder in [("ü", "ü"), ("☀", "☀"),
                             ("over 1 KiB", os.path.join(*["d" * 200] * 6))]:
            home = os.path.join(scratch, folder)
            os.makedirs(home)
            program = shutil.copy(opts.demo, os.path.join(home, "demo"))
            show = Show(opts, program=program)
            try:
                show.wait_for(PROGRESS)
                show.type(ESC)
                expect_exit(show, 0, START + CLEAR + CLOSING)
            except Failure as failure:
                raise Failure(f"program in {name}: {failure}")
            finally:
                show.close()
            if opts.capture:
                capture = shutil.copy(opts.capture, os.path.join(home, "capture"))
                shutil.copy(opts.music, os.path.join(scratch, "music.dat"))
                done = subprocess.run([capture, "--frames-only", "--only", "0", "-o", "frames"],
                                      cwd=scratch, capture_output=True, text=True, timeout=60)
                check(done.returncode == 0, f"capture in {name}: exit code {done.returncode}, "
                                            f"{done.stderr.strip()!r}")
                shutil.rmtree(os.path.join(scratch, "frames"))  # capture adds to no old frames
            shutil.rmtree(os.path.join(scratch, folder.split(os.sep)[0]))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def process_figures(pid):
    """(processor seconds used, resident kB) of a running process."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    with open(f"/proc/{pid}/status") as f:
        rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK"), rss


MAX_DECODED = 256 << 20  # the most music.dat may decode to


def run_of_one_byte(length):
    """An archive that decodes to `length` bytes 'x', written code by code: in each table every
    code after the first is the entry it defines, one byte longer than the one before, and
    single bytes make up the rest. About 200 kB for 256 MiB."""
    out = bytearray()
    state = {"bits": 0, "count": 0, "width": 9, "next": 258, "has_prev": False}

    def put(code):
        state["bits"] = (state["bits"] << state["width"]) | code
        state["count"] += state["width"]
        while state["count"] >= 8:
            state["count"] -= 8
            out.append((state["bits"] >> state["count"]) & 0xFF)
        state["bits"] &= (1 << state["count"]) - 1
        if code == 256:
            state.update(width=9, next=258, has_prev=False)
        elif code == 257:
            pass
        elif not state["has_prev"]:
            state["has_prev"] = True
        elif state["next"] < 4096:
            state["next"] += 1
            if state["next"] == (1 << state["width"]) - 1:
                state["width"] += 1

    left = length
    while left > 0:
        put(256)
        put(ord("x"))
        left -= 1
        n = 2  # the code's number in this table, and its string's length
        while n <= 3839 and n <= left:
            put(256 + n)
            left -= n
            n += 1
        while n <= 3839 and left > 0:
            put(ord("x"))
            left -= 1
            n += 1
    put(257)
    if state["count"]:
        out.append((state["bits"] << (8 - state["count"])) & 0xFF)
    return bytes(out)


def row_decoded_past_the_cap(opts):
    show = Show(opts, music=run_of_one_byte(MAX_DECODED + 1))
    try:
        expect_failure(show, 4, LOADING.split("\n")[-1] + "--[ Error !! Loading aborted: "
                       "music.dat decodes to more than 256 MiB, far more than any module\n")
    finally:
        show.close()


def row_file_size_limit(opts):
    """Under `ulimit -f 100` temp.xm cannot be written whole: the write fails as on a full
    disk (the signal of the limit is ignored), with its message, exit 2, temp.xm removed."""
    show = Show(opts, program="/bin/sh", args=["-c", f'ulimit -f 100 && exec "{opts.demo}"'])
    try:
        expect_failure(show, 2, LOADING.split("\n")[-1] +
                       "--[ Error !! Cannot write temp.xm: File too large\n")
    finally:
        show.close()


def row_setup_unknown_terminal(opts):
    """/m where TERM names no terminal the menu can run on: one line says so, then the start
    goes on as without /m, and ESC at the prompt ends it."""
    for term in ["dumb", None, "no-such-terminal"]:
        show = Show(opts, ["/m"], env={"TERM": term})
        try:
            show.wait_for(PROGRESS)
            show.type(ESC)
            expect_exit(show, 0, CLEAR + NO_MENU + REFRESH + BANNER + PROGRESS + CLEAR + CLOSING)
        except Failure as failure:
            raise Failure(f"TERM={term}: {failure}")
        finally:
            show.close()


def row_setup_small_terminal(opts):
    """/m in a terminal of 20x5: one request for a bigger one and no menu; keys other than
    Esc do nothing there, Esc cancels it. At 40x12 the menu works: Enter opens the first
    setting's list, Esc goes back, Esc cancels."""
    for size, shown, after_enter, escapes in [((20, 5), "40x12", None, 1),
                                              ((40, 12), "Start with these settings", "Enter: choose",
                                               2)]:
        show = Show(opts, ["/m"], size=size)
        try:
            show.wait_for(shown)
            time.sleep(0.3)
            show.type(b"\r")
            if after_enter:
                show.wait_for(after_enter, timeout=5)
            else:
                time.sleep(0.5)
                text = show.console()
                check(PROGRESS not in text and "Start with these settings" not in text,
                      f"the menu was drawn, or Enter counted: {text!r}")
            for _ in range(escapes):
                time.sleep(0.3)
                show.type(ESC)
            show.wait_for(PROGRESS)
            time.sleep(0.3)
            show.type(ESC)
            check(show.finish() == 0, f"exit code {show.proc.returncode}")
            modes = final_modes(show.console())
            check(not any(modes.values()), f"the terminal is left with {modes}")
        except Failure as failure:
            raise Failure(f"{size[0]}x{size[1]}: {failure}")
        finally:
            show.close()


def row_shows_on_one_display(opts):
    """Three shows at once on one X display, each in a folder of its own and past its prompt:
    each runs at the processor share and memory of one show alone, and each ends on a key."""
    shows = [Show(opts) for _ in range(3)]
    try:
        for show in shows:
            show.wait_for(PROGRESS)
            show.type(b" ")
        time.sleep(1)
        before = [process_figures(show.proc.pid) for show in shows]
        time.sleep(3)
        after = [process_figures(show.proc.pid) for show in shows]
        for i, ((cpu0, rss0), (cpu1, rss1)) in enumerate(zip(before, after)):
            check((cpu1 - cpu0) / 3 < 0.3, f"show {i}: {100 * (cpu1 - cpu0) / 3:.0f}% of a core")
            check(rss1 - rss0 < 8000, f"show {i}: memory grew by {rss1 - rss0} kB in 3 s")
        for show in shows:
            show.type(b"q")
        for i, show in enumerate(shows):
            try:
                expect_exit(show, 0, START + CLEAR + CLOSING, timeout=10)
            except Failure as failure:
                raise Failure(f"show {i}: {failure}")
    finally:
        for show in shows:
            show.close()


class Installed:
    """The launcher in a scratch copy of the installed layout (the show and its music linked
    in from the build tree), with a run folder base of its own: `runtime`."""

    def __init__(self, opts):
        self.scratch = tempfile.mkdtemp(prefix="shell-test-installed-")
        for folder, name, source in [("usr/libexec/daybreak", "demo", opts.demo),
                                     ("usr/share/games/daybreak", "music.dat", opts.music)]:
            os.makedirs(os.path.join(self.scratch, folder))
            os.symlink(os.path.abspath(source), os.path.join(self.scratch, folder, name))
        os.makedirs(os.path.join(self.scratch, "usr/games"))
        self.launcher = shutil.copy(opts.launcher, os.path.join(self.scratch, "usr/games"))
        self.runtime = os.path.join(self.scratch, "runtime")
        os.mkdir(self.runtime, 0o700)

    def show(self, opts, env=None, **kwargs):
        return Show(opts, program=self.launcher, music=None,
                    env={"XDG_RUNTIME_DIR": self.runtime, "TMPDIR": self.runtime, **(env or {})},
                    **kwargs)

    def close(self):
        shutil.rmtree(self.scratch, ignore_errors=True)


def children(pid):
    """The processes whose parent is `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as f:
                if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                    found.append(int(entry))
        except (OSError, ValueError, IndexError):
            pass
    return found


def gone(pid, timeout):
    """Whether the process `pid` has ended (or is a zombie) within `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            with open(f"/proc/{pid}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    return True
        except FileNotFoundError:
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.05)


def end_orphan(pid):
    """Ends the show `pid` if it outlived a failed row."""
    if pid and not gone(pid, 0):
        os.kill(pid, signal.SIGKILL)


def started_through_launcher(show):
    """The show's process, past its prompt, under the launcher `show`."""
    show.wait_for(PROGRESS)
    show.type(b" ")
    check(show.running(1), f"the show ended before its time: {show.console()!r}")
    shows = children(show.proc.pid)
    check(len(shows) == 1, f"the launcher has the children {shows}")
    return shows[0]


def row_terminal_closed(opts):
    """The terminal closed 3 s into the show, the launcher leading its session as under
    `ssh -t host daybreak`: the kernel's hang-up reaches the launcher alone, and the show ends
    as without it (129), its run folder removed. The closed terminal itself has no settings
    left to compare: the kernel resets a hung-up one."""
    installed = Installed(opts)
    show = installed.show(opts, controlling=True)
    pid = write_end = None
    try:
        pid = started_through_launcher(show)
        time.sleep(2)
        # The reader and close() get a descriptor that never has anything to read, then the
        # terminal window goes.
        read_end, write_end = os.pipe()
        terminal, show.master = show.master, read_end
        time.sleep(0.1)
        os.close(terminal)
        try:
            code = show.proc.wait(10)
        except subprocess.TimeoutExpired:
            raise Failure("the launcher is still running 10 s after the terminal closed")
        show.reader.join(2)
        check(code == 129, f"exit code {code}, want 129")
        check(gone(pid, 2), "the show outlived its launcher")
        check(show.console().startswith(START) and "daybreak:" not in show.console(),
              f"console {show.console()!r}")
        check(os.listdir(installed.runtime) == [], f"left {os.listdir(installed.runtime)}")
        check(folder_state(show.folder) == show.files_before, "the current folder changed")
    finally:
        end_orphan(pid)
        show.close()
        if write_end is not None:
            os.close(write_end)
        installed.close()


def plant_decoys(runtime):
    """Folders a clean-up of run folders must leave alone: names it did not make, a link to
    a folder, a folder of another mode, one whose lock a live process holds, and (run as root)
    one of another user. Returns their names."""
    decoys = {"daybreak-short": 0o700, "daybreak-XXXXXX7": 0o700, "daybreak-wrMode": 0o755,
              "daybreak-inUse1": 0o700, "daybreak-other1": 0o700}
    for name, mode in decoys.items():
        os.mkdir(os.path.join(runtime, name), mode)
        os.chmod(os.path.join(runtime, name), mode)
        with open(os.path.join(runtime, name, "run.lock"), "w"):
            pass
    os.symlink(os.path.join(runtime, "daybreak-short"), os.path.join(runtime, "daybreak-Linked"))
    holder = subprocess.Popen([sys.executable, "-c", "import fcntl, sys, time\n"
                               "f = open(sys.argv[1]); fcntl.flock(f, fcntl.LOCK_EX)\n"
                               "print(flush=True); time.sleep(60)",
                               os.path.join(runtime, "daybreak-inUse1", "run.lock")],
                              stdout=subprocess.PIPE)
    holder.stdout.readline()
    if os.geteuid() == 0:
        os.chown(os.path.join(runtime, "daybreak-other1"), 65534, 65534)
    else:
        del decoys["daybreak-other1"]
        shutil.rmtree(os.path.join(runtime, "daybreak-other1"))
    return holder, set(decoys) | {"daybreak-Linked"}


def row_launcher_killed(opts):
    """The launcher killed with SIGKILL in the show: the show ends at once as on a hang-up
    (terminal restored, no closing line, temp.xm gone); the run folder it leaves is removed by
    the next run, and nothing else in the run folder base."""
    installed = Installed(opts)
    show = installed.show(opts)
    holder = pid = None
    try:
        pid = started_through_launcher(show)
        show.proc.send_signal(signal.SIGKILL)
        code = show.proc.wait(5)
        check(code == -signal.SIGKILL, f"the launcher's exit {code}")
        check(gone(pid, 3), "the show runs on without its launcher")
        time.sleep(0.2)  # the reader takes the show's last output
        check(show.terminal_settings() == show.settings_before,
              "the terminal's settings differ from those it was started with")
        check(CLOSING not in show.console(), "the closing line was written")
        check(folder_state(show.folder) == show.files_before, "the current folder changed")
        left = os.listdir(installed.runtime)
        check(len(left) == 1, f"the run folder base holds {left}")
        inside = sorted(os.listdir(os.path.join(installed.runtime, left[0])))
        check(inside == ["music.dat", "run.lock"], f"the stale run folder holds {inside}")
        holder, decoys = plant_decoys(installed.runtime)
        later = installed.show(opts)
        try:
            later.wait_for(PROGRESS)
            later.type(ESC)
            expect_exit(later, 0, START + CLEAR + CLOSING)
        finally:
            later.close()
        left = set(os.listdir(installed.runtime))
        check(left == decoys, f"after the next run: missing {sorted(decoys - left)}, "
                              f"left {sorted(left - decoys)}")
    finally:
        if holder:
            holder.kill()
            holder.wait()
        end_orphan(pid)
        show.close()
        installed.close()


def plant_fifo_folder(base, name):
    """Another user's folder `name` in `base` (as root: user nobody's), mode 0755, its run.lock
    a FIFO that nobody writes."""
    folder = os.path.join(base, name)
    os.mkdir(folder)
    os.chmod(folder, 0o755)
    os.mkfifo(os.path.join(folder, "run.lock"), 0o644)
    if os.geteuid() == 0:
        for path in (os.path.join(folder, "run.lock"), folder):
            os.chown(path, 65534, 65534)


def without_unset(env):
    """The environment `env` without the variables it sets to None."""
    return {name: value for name, value in env.items() if value is not None}


def row_fifo_as_run_lock(opts):
    """A shared base as /tmp is (sticky, writable by all) holding another user's folders under
    the names of run folders, each with a FIFO as run.lock, and no XDG_RUNTIME_DIR: the
    launcher comes to its prompt at once and capture to its frames, and both leave the plants
    alone."""
    installed = Installed(opts)
    base = tempfile.mkdtemp(prefix="shell-shared-")
    os.chmod(base, 0o1777)
    plants = ["daybreak-AAAAAA", "daybreak-capture-AAAAAA"]
    for name in plants:
        plant_fifo_folder(base, name)
    env = {"XDG_RUNTIME_DIR": None, "TMPDIR": base}
    show = installed.show(opts, env=env)
    try:
        show.wait_for(PROGRESS, timeout=10)
        show.type(ESC)
        expect_exit(show, 0, START + CLEAR + CLOSING)
        check(sorted(os.listdir(base)) == plants, f"the launcher left {os.listdir(base)}")
        here = os.path.join(installed.scratch, "capture")
        os.mkdir(here)
        os.symlink(os.path.abspath(opts.music), os.path.join(here, "music.dat"))
        try:
            captured = subprocess.run([opts.capture, "--frames-only", "--to", "0.1", "-o", "frames"],
                                      cwd=here, env=without_unset(dict(os.environ, **env)),
                                      timeout=30,
                                      capture_output=True, text=True)
        except subprocess.TimeoutExpired:
            raise Failure("capture is still running after 30 s")
        check(captured.returncode == 0 and captured.stderr == "",
              f"capture: exit {captured.returncode}: {captured.stderr!r}")
        check(sorted(os.listdir(base)) == plants, f"capture left {os.listdir(base)}")
    finally:
        show.close()
        installed.close()
        shutil.rmtree(base, ignore_errors=True)


def row_disk_file_relative(opts):
    """`SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=out.raw daybreak`, as the manual has it: the
    sound goes to out.raw in the folder the launcher was started in, and the run folder goes."""
    installed = Installed(opts)
    show = installed.show(opts, env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": "out.raw"})
    try:
        show.wait_for(PROGRESS)
        show.type(b" ")
        check(show.running(1), f"the show ended before its time: {show.console()!r}")
        show.type(b"q")
        code = show.finish(files_kept=False)
        check(code == 0, f"exit code {code}; console {show.console()!r}")
        check(os.listdir(show.folder) == ["out.raw"], f"the folder holds {os.listdir(show.folder)}")
        size = os.path.getsize(os.path.join(show.folder, "out.raw"))
        check(size >= 44100 * 4 // 2, f"out.raw holds {size} bytes, under half a second")
        check(os.listdir(installed.runtime) == [], f"left {os.listdir(installed.runtime)}")
    finally:
        show.close()
        installed.close()


# Start-up under the system's resource limits: the message names the resource, never the
# display or the data file, and no library writes a line of its own. Limits on processes
# count per user and do not hold for root: as root the show runs under a user id of its
# own, with no X display (the failure comes before the graphics library starts).
LIMIT_USER = 64_999
DESCRIPTORS_SHORT = ("--[ The show ran out of file descriptors: the limit on open files (ulimit -n) "
                     "is too low.\n")
THREADS_SHORT = ("--[ The show could not start a thread: the limit on processes (ulimit -u) is "
                 "reached.\n")
# Out of address space, a start-up step fails (1) or the decoder finds no room for its table
# (3), whichever allocation runs out first: that depends on the release's libraries.
OUT_OF_MEMORY = (1, 3)
LIMIT_CASES = [
    # name, prlimit options, as another user, exit codes, last line
    ("address space 50 MiB", ["--as=52428800"], False, OUT_OF_MEMORY, MEMORY_SHORT),
    ("address space 60 MiB", ["--as=62914560"], False, OUT_OF_MEMORY, MEMORY_SHORT),
    ("no thread to spare", ["--nproc=1"], True, (1,), THREADS_SHORT),
    ("three processes", ["--nproc=3"], True, (1,), THREADS_SHORT),
    ("four descriptors", ["--nofile=4"], False, (1,), DESCRIPTORS_SHORT),
    ("twelve descriptors", ["--nofile=12"], False, (1,), DESCRIPTORS_SHORT),
]


def sanitized(program):
    """True for a build with AddressSanitizer, which reserves far more address space than
    any limit on it leaves."""
    with open(program, "rb") as f:
        return b"__asan_init" in f.read()


def as_other_user(opts, command):
    """The command under a user id of its own when run as root (who no limit on processes
    holds), in a folder that user may write."""
    if os.geteuid() != 0:
        return command, None
    program = reachable_program(opts.demo)
    command = [program if part == opts.demo else part for part in command]
    return (["setpriv", f"--reuid={LIMIT_USER}", f"--regid={LIMIT_USER}", "--clear-groups",
             *command], lambda folder: os.chmod(folder, 0o777))


def reachable_program(program, copies={}):
    """The program, or where the other user can run it: root's build is often under /root,
    which only root may enter, so the other user gets a copy (the pictures are in the
    program itself; the music is in each run's folder), made once and removed at the end."""
    user = ["setpriv", f"--reuid={LIMIT_USER}", f"--regid={LIMIT_USER}", "--clear-groups"]
    if subprocess.run([*user, "test", "-x", program]).returncode == 0:
        return program
    if program not in copies:
        folder = tempfile.mkdtemp(prefix="shell-program-")
        os.chmod(folder, 0o755)
        atexit.register(shutil.rmtree, folder, True)
        copies[program] = shutil.copy(program, os.path.join(folder, os.path.basename(program)))
    return copies[program]


def row_resource_limits(opts):
    for name, limits, other_user, codes, message in LIMIT_CASES:
        if any(o.startswith("--as") for o in limits) and sanitized(opts.demo):
            print(f"  skipped under AddressSanitizer: {name}")
            continue
        command = ["prlimit", *limits, opts.demo]
        prepare, env = None, {}
        if other_user:
            command, prepare = as_other_user(opts, command)
            env = {"DISPLAY": None}
            if sanitized(opts.demo):  # LeakSanitizer's check at the exit needs a thread
                env["ASAN_OPTIONS"] = "detect_leaks=0"
        show = Show(opts, program=command[0], args=command[1:], prepare=prepare, env=env)
        try:
            try:
                expect_failure(show, show_exit_code(show, codes), message)
            except Failure as failure:
                raise Failure(f"{name}: {failure}")
            check_no_library_lines(show, name)
        finally:
            show.close()


def show_exit_code(show, codes, timeout=10):
    """The show's exit code when it is one of codes (else the first, for expect_failure to
    report), once it has ended."""
    try:
        got = show.proc.wait(timeout)
    except subprocess.TimeoutExpired:
        return codes[0]
    return got if got in codes else codes[0]


def check_no_library_lines(show, name):
    lines = show.console().replace(CLEAR, "\n").split("\n")
    stray = [line for line in lines if line and not line.startswith(("--[ ", "    "))
             and line not in (REFRESH.strip(), CLOSING.strip())]
    check(not stray, f"{name}: lines of a library on the console: {stray}")


def row_address_space_steps(opts):
    """Address-space limits from 40 to 80 MiB, in half-MiB steps up to 64 where the start-up's
    allocations run out (the display library's among them), so that each allocation of the
    start-up and of the show's first frames is the one that runs out under some of them (a
    start-up step's, the decoder's table, a picture's image): each run reaches the prompt and
    shows its first scene until a key ends it, or ends with 1 or 3 and the memory line, never
    silently or by a signal."""
    if sanitized(opts.demo):
        print("  skipped under AddressSanitizer")
        return
    ends = {}
    for mib in [*(half / 2 for half in range(80, 128)), *range(64, 82, 2)]:
        name = f"{mib:g} MiB"
        show = Show(opts, program="prlimit", args=[f"--as={int(mib * (1 << 20))}", opts.demo])
        try:
            deadline = time.monotonic() + 10
            while show.proc.poll() is None and PROGRESS not in show.console():
                check(time.monotonic() < deadline, f"{name}: no prompt and no end")
                time.sleep(0.02)
            if show.proc.poll() is None:
                show.type(b" ")
                if show.running(1):
                    show.type(b"q")
            code = show_exit_code(show, (0, *OUT_OF_MEMORY))
            try:
                if code == 0:
                    expect_exit(show, 0, START + CLEAR + CLOSING)
                else:
                    expect_failure(show, code, MEMORY_SHORT)
            except Failure as failure:
                raise Failure(f"{name}: {failure}")
            check_no_library_lines(show, name)
            ends.setdefault(code, []).append(mib)
        finally:
            show.close()
    print(f"  exit codes by limit in MiB: {ends}")


# Memory refused in the show for the window's picture on an 8K screen, some 95 MiB, the show
# given 48 MiB more than it holds at the prompt: full screen and in a window.
WINDOW_MEMORY_CASES = [("full screen", None), ("a window", "[graphics]\ngfx_card = XWIN\n")]


def row_window_memory(opts):
    server = Server(7680, 4320)
    try:
        for name, config in WINDOW_MEMORY_CASES:
            show = Show(opts, server=server, config=config, env=MALLOC_MAY_FAIL)
            try:
                show.wait_for(PROGRESS)
                show.limit_address_space(48 << 20)
                show.type(b" ")
                expect_failure(show, 1, MEMORY_SHORT)
            except Failure as failure:
                raise Failure(f"{name}: {failure}")
            finally:
                show.close()
    finally:
        server.close()


def fake_dbus_launch(folder):
    """A dbus-launch that notes each start in `folder` and takes 3 s, as one starting a bus
    would."""
    path = os.path.join(folder, "dbus-launch")
    with open(path, "w") as f:
        f.write(f"#!/bin/sh\ntouch {folder}/launched\nsleep 3\n")
    os.chmod(path, 0o755)


def row_no_session_bus(opts):
    """An ordinary user with no session bus: no bus is launched for the show (SDL's sound
    thread would ask one for its priority), the prompt comes and the show ends as fast as
    with one."""
    tools = tempfile.mkdtemp(prefix="shell-bus-")
    os.chmod(tools, 0o777)  # the other user's dbus-launch notes its start there
    fake_dbus_launch(tools)
    show = None
    try:
        command, prepare = as_other_user(opts, [opts.demo])
        auth = os.environ.get("XAUTHORITY")
        env = {"DBUS_SESSION_BUS_ADDRESS": None, "XDG_RUNTIME_DIR": None,
               "PATH": tools + ":" + os.environ["PATH"]}
        if auth and prepare:  # the other user reads a copy of the display's cookie
            shutil.copy(auth, os.path.join(tools, "Xauthority"))
            os.chmod(os.path.join(tools, "Xauthority"), 0o644)
            env["XAUTHORITY"] = os.path.join(tools, "Xauthority")
        show = Show(opts, program=command[0], args=command[1:], prepare=prepare, env=env)
        show.wait_for(PROGRESS)
        took = time.monotonic() - show.started
        time.sleep(1)  # the sound thread has started by now
        show.type(ESC)
        asked = time.monotonic()
        expect_exit(show, 0, START + CLEAR + CLOSING)
        ending = time.monotonic() - asked
        print(f"  the prompt came {took:.2f} s after the start, the end {ending:.2f} s after ESC")
        check(not os.path.exists(os.path.join(tools, "launched")), "dbus-launch was started")
        check(took < 2 and ending < 2, f"the prompt took {took:.1f} s, the end {ending:.1f} s")
    finally:
        if show:
            show.close()
        shutil.rmtree(tools, ignore_errors=True)


def row_silent_sound_servers(opts):
    """PulseAudio and PipeWire both at a socket that takes connections and never answers, as
    a stopped server does: each path is passed over by its deadline, the prompt comes within
    5 s with no word of it, and the show plays silently."""
    folder = tempfile.mkdtemp(prefix="shell-sound-")
    path = os.path.join(folder, "silent")
    server = socket.socket(socket.AF_UNIX)
    show = None
    try:
        server.bind(path)
        server.listen(64)
        show = Show(opts, env={"SDL_AUDIODRIVER": None, "PULSE_SERVER": "unix:" + path,
                               "PIPEWIRE_REMOTE": path})
        show.wait_for(PROGRESS)
        took = time.monotonic() - show.started
        print(f"  the prompt came {took:.2f} s after the start")
        check(took < 5, f"the prompt took {took:.1f} s")
        show.type(b" ")
        check(show.running(2), f"the show ended early: {show.console()!r}")
        show_window_key()
        expect_exit(show, 0, START + CLEAR + CLOSING)
    finally:
        if show:
            show.close()
        server.close()
        shutil.rmtree(folder, ignore_errors=True)


HOSTILE_ROWS = [
    ("display lost at the prompt", lambda opts: row_display_lost(opts, False)),
    ("display lost in the show", lambda opts: row_display_lost(opts, True)),
    ("standard output closed", row_stdout_closed),
    ("standard input closed", row_stdin_closed),
    ("music.dat a FIFO", row_archive_fifo),
    ("temp.xm a hard link to a user's file", row_temp_xm_hard_link),
    ("interrupt in the setup dialog", row_setup_interrupted),
    ("keys typed in the show", row_key_discarded),
    ("stop and continue in the show", lambda opts: row_stop_and_continue(opts, False)),
    ("stop and continue in the setup dialog", lambda opts: row_stop_and_continue(opts, True)),
    ("two shows in one folder", row_two_shows),
    ("shows side by side on one display", row_shows_on_one_display),
    ("the program in a folder named beyond ASCII or on a long path", row_program_path),
    ("terminal closed under the launcher", row_terminal_closed),
    ("launcher killed with SIGKILL", row_launcher_killed),
    ("another user's FIFO as run.lock in a shared base", row_fifo_as_run_lock),
    ("SDL_DISKAUDIOFILE relative, through the launcher", row_disk_file_relative),
    ("music.dat decoding past 256 MiB", row_decoded_past_the_cap),
    ("a file size limit (ulimit -f 100)", row_file_size_limit),
    ("/m with TERM dumb, unset or unknown", row_setup_unknown_terminal),
    ("/m in a small terminal", row_setup_small_terminal),
    ("resource limits at start-up", row_resource_limits),
    ("address space running out at each step", row_address_space_steps),
    ("memory refused for the window's picture", row_window_memory),
    ("no session bus", row_no_session_bus),
    ("sound servers that never answer", row_silent_sound_servers),
]


def case_hostile_surroundings(opts):
    """Unlucky and hostile conditions: each row ends with the right code and message, the
    terminal as it was and no file changed or left behind. Every row runs; all failures are
    reported."""
    failures = []
    for name, row in HOSTILE_ROWS:
        if opts.row and opts.row != name:
            continue
        try:
            row(opts)
            print(f"ok: {name}")
        except Failure as failure:
            failures.append(f"{name}: {failure}")
    check(not failures, "\n  ".join([""] + failures))


# --- the whole show, looked at on screen -------------------------------------------------

def screenshot(path):
    subprocess.run(["import", "-window", "root", "-depth", "8", f"rgb:{path}"], check=True,
                   stderr=subprocess.DEVNULL)
    with open(path, "rb") as f:
        return f.read()


def mismatch(got, want):
    """The share of pixels whose colour is off by more than rounding."""
    if got == want:
        return 0.0
    if len(got) != len(want):
        return 1.0
    bad = sum(1 for i in range(0, len(want), 3)
              if max(abs(got[i] - want[i]), abs(got[i + 1] - want[i + 1]),
                     abs(got[i + 2] - want[i + 2])) > 4)
    return bad / (len(want) // 3)


def save_png(raw, path):
    subprocess.run(["convert", "-size", "640x480", "-depth", "8", f"rgb:{raw}", path],
                   check=True)


def placements():
    """Where the show puts each picture: the object table of the show's source."""
    table = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "show",
                         "objects.h")
    with open(table) as f:
        rows = re.findall(r"SHOW_BITMAP\((\w+), \d+, \d+, (\d+), (\d+), \w+\)", f.read())
    check(len(rows) == 36, f"{table}: {len(rows)} pictures found, 36 expected")
    return {name: (int(x), int(y)) for name, x, y in rows}


GREETINGS = ["GREETS01", "GREETS02", "GREETS03", "GREETS04", "GREETS05", "GREETS06",
             "GREETS07", "GREETS08", "GREETS09"]

# The cue, the time its picture stands on screen (from the cue to the next change) and what
# it shows.
CHECKPOINTS = [
    ("1-0", at(1, 0), at(1, 32), "PAL01", ["KUVAPARI", "TEXT01"]),
    ("4-32", at(4, 32), at(5, 0), "USVAPAL", ["VARJOUSVA", "CREDIT01", "CREDIT02"]),
    ("14-36", at(14, 36), at(15, 0), "PALGREETS", ["GREETS"] + GREETINGS),
    ("16-0", at(16, 0), at(16, 10), "PALSARASTUS", ["SARASTUS"]),
]


def song_from_first_sound(data):
    """16-bit stereo samples from the first one that is not silent, as bytes."""
    at = (len(data) - len(data.lstrip(b"\0"))) // 4 * 4
    return data[at:]


def check_capture_sounds_like(opts, live_raw):
    """The capture's audio track is the show's sound, sample for sample: the disk driver's
    file against the WAV of `capture --frames-only`, both from the song's first sound on."""
    folder = tempfile.mkdtemp(prefix="shell-capture-")
    try:
        shutil.copy(opts.music, os.path.join(folder, "music.dat"))
        subprocess.run([opts.capture, "--frames-only", "--only", "0", "--output", "frames"],
                       cwd=folder, check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(folder, "frames", "audio.wav"), "rb") as f:
            wav = f.read()
        with open(live_raw, "rb") as f:
            live = f.read()
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    check(wav[36:40] == b"data", "audio.wav has no plain data chunk at byte 36")
    captured = song_from_first_sound(wav[44:])
    played = song_from_first_sound(live)
    length = min(len(captured), len(played))
    check(length >= 127 * 44100 * 4, f"only {length / 176400:.1f} s of sound to compare")
    if captured[:length] != played[:length]:
        first = next(i for i in range(length) if captured[i] != played[i])
        raise Failure(f"the capture's sound differs from the show's at sample {first // 4}")


def case_full_show(opts):
    """The whole show from the prompt to its end cue, with the screen looked at on the way:
    exit 0 at 16/40 and the expected picture at each checkpoint. The disk driver stands in for
    the sound card, and the capture's audio must equal what it wrote."""
    check(opts.art and opts.shots and opts.capture, "--art, --shots and --capture are needed")
    os.makedirs(opts.shots, exist_ok=True)
    sound_file = os.path.join(tempfile.mkdtemp(prefix="shell-sound-"), "live.raw")
    show = Show(opts, env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": sound_file})
    try:
        show.wait_for(PROGRESS)
        show.type(b" ")
        started = time.monotonic()
        place = placements()
        for name, begin, end, palette, pictures in CHECKPOINTS:
            want = expected_screen(opts.art, palette, [(p, *place[p]) for p in pictures])
            raw = os.path.join(opts.shots, f"{name}.rgb")
            while time.monotonic() - started < begin + 0.25:
                time.sleep(0.01)
            best = 1.0
            while time.monotonic() - started < end - 0.15:
                best = min(best, mismatch(screenshot(raw), want))
                if best < 0.002:
                    break
            check(show.proc.poll() is None, f"the show ended before cue {name}")
            save_png(raw, os.path.join(opts.shots, f"{name}.png"))
            with open(os.path.join(opts.shots, f"{name}-expected.rgb"), "wb") as f:
                f.write(want)
            save_png(os.path.join(opts.shots, f"{name}-expected.rgb"),
                     os.path.join(opts.shots, f"{name}-expected.png"))
            check(best < 0.002, f"cue {name}: {best:.1%} of the screen differs from the "
                                f"expected picture (see {opts.shots}/{name}.png)")
        ends = at(16, 40) - (time.monotonic() - started)
        code = show.finish(timeout=ends + 10)
        lasted = time.monotonic() - started
        check(code == 0, f"exit code {code} at the end cue")
        check(abs(lasted - at(16, 40)) < 1.5, f"the show lasted {lasted:.1f} s, "
                                              f"the end cue is at {at(16, 40):.1f} s")
        check(show.console() == START + CLEAR + CLOSING, f"console {show.console()!r}")
        check_capture_sounds_like(opts, sound_file)
    finally:
        show.close()
        shutil.rmtree(os.path.dirname(sound_file), ignore_errors=True)


CASES = {name[len("case_"):]: f for name, f in globals().items() if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--demo", required=True)
    parser.add_argument("--music", required=True)
    parser.add_argument("--pack")
    parser.add_argument("--art")
    parser.add_argument("--shots")
    parser.add_argument("--close-window")
    parser.add_argument("--capture")
    parser.add_argument("--launcher")
    parser.add_argument("--row", help="only this row of a table-driven case")
    opts = parser.parse_args()
    return run_case(CASES[opts.case], opts)


if __name__ == "__main__":
    sys.exit(main())
