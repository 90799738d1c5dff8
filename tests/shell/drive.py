#!/usr/bin/env python3
"""End-to-end checks of the show program: runs it in a pseudo-terminal under an X server
(xvfb-run), answers its prompt, presses keys in its window and checks the console text byte
for byte, the exit code, the terminal's settings and that temp.xm is gone.

Usage: drive.py CASE --demo PATH --music PATH [--pack PATH] [--art DIR] [--shots DIR]
                [--close-window PATH]
"""

import argparse
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

CLEAR = "\x1b[H\x1b[2J"
REFRESH = "Unable to synchronize the refreshrate! Please run this under DOS!\n\n"
BANNER = "--[ Daybreak: a music demo for Linux, 640x480 in 256 colours.\n"
PROGRESS = ("    Initializing MIDAS 'n' Stuff...\n"
            "    Loading music & graphics.....\n"
            "    All done - hit anykey (or press ESC)!\n")
START = CLEAR + REFRESH + BANNER + PROGRESS
CLOSING = "Thanks for watching Daybreak.\n"
ALT_SCREEN = "\x1b[?1049h"  # the setup dialog (ncurses) takes the whole terminal

ESC = b"\x1b"
CURSOR_UP = b"\x1b[A"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Show:
    """One run of the program in a folder of its own, its standard input, output and error a
    pseudo-terminal unless `stdin` (a file descriptor) or `stdout_tty` say otherwise."""

    def __init__(self, opts, args=(), music=True, env=None, stdin=None, stdout_tty=True,
                 program=None):
        self.folder = tempfile.mkdtemp(prefix="shell-test-")
        if music is True:
            shutil.copy(opts.music, os.path.join(self.folder, "music.dat"))
        elif music is not None:
            with open(os.path.join(self.folder, "music.dat"), "wb") as f:
                f.write(music)
        self.master, self.slave = os.openpty()
        self.settings_before = self.terminal_settings()
        environment = dict(os.environ, SDL_AUDIODRIVER="dummy", TERM="xterm")
        environment.update(env or {})
        environment = {k: v for k, v in environment.items() if v is not None}
        self.text = b""
        self.lock = threading.Lock()
        self.proc = subprocess.Popen(
            [program or opts.demo, *args], cwd=self.folder, env=environment,
            stdin=self.slave if stdin is None else stdin,
            stdout=self.slave if stdout_tty else subprocess.PIPE,
            stderr=self.slave, start_new_session=True)
        self.started = time.monotonic()
        self.reader = threading.Thread(target=self.read_terminal, daemon=True)
        self.reader.start()
        self.pipe_text = b""
        if not stdout_tty:
            self.pipe_reader = threading.Thread(target=self.read_pipe, daemon=True)
            self.pipe_reader.start()

    def terminal_settings(self):
        return subprocess.run(["stty", "-g"], stdin=self.slave, capture_output=True,
                              check=True).stdout

    def read_terminal(self):
        while True:
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                try:
                    chunk = os.read(self.master, 65536)
                except OSError:
                    return
                with self.lock:
                    self.text += chunk
            elif self.proc.poll() is not None and not ready:
                return

    def read_pipe(self):
        for chunk in iter(lambda: self.proc.stdout.read1(65536), b""):
            with self.lock:
                self.pipe_text += chunk

    def console(self):
        """Everything written so far, terminal line ends made plain."""
        with self.lock:
            return (self.text + self.pipe_text).decode("utf-8", "replace").replace("\r\n", "\n")

    def wait_for(self, text, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.console():
                return
            if self.proc.poll() is not None:
                time.sleep(0.2)
                check(text in self.console(),
                      f"the program ended ({self.proc.returncode}) before writing {text!r}; "
                      f"it wrote {self.console()!r}")
                return
            time.sleep(0.02)
        raise Failure(f"no {text!r} after {timeout} s; the console shows {self.console()!r}")

    def type(self, keys):
        os.write(self.master, keys)

    def finish(self, timeout=20):
        """Waits for the end; returns the exit code, having checked the clean-up."""
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise Failure(f"still running after {timeout} s; console: {self.console()!r}")
        self.reader.join(2)
        if hasattr(self, "pipe_reader"):
            self.pipe_reader.join(2)
        check(self.terminal_settings() == self.settings_before,
              "the terminal's settings differ from those it was started with")
        check(not os.path.exists(os.path.join(self.folder, "temp.xm")), "temp.xm was left behind")
        return code

    def running(self, seconds):
        """True when the program is still running after the given time."""
        time.sleep(seconds)
        return self.proc.poll() is None

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)
        os.close(self.slave)
        shutil.rmtree(self.folder, ignore_errors=True)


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


def case_signals(opts):
    """Interrupt, terminate, hang-up and quit: terminal restored, temp.xm gone, 128 + n."""
    for number, at_prompt in [(signal.SIGINT, True), (signal.SIGTERM, False),
                              (signal.SIGHUP, False), (signal.SIGQUIT, False)]:
        show = Show(opts)
        try:
            show.wait_for(PROGRESS)
            if not at_prompt:
                show.type(b" ")
                check(show.running(2), "the show ended before the signal")
            show.proc.send_signal(number)
            code = show.finish(10)
            check(code == 128 + number, f"signal {number}: exit code {code}")
            check(CLOSING not in show.console(), f"signal {number}: closing line written")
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
    cases = [("no display", {"DISPLAY": None}, True, None, "X display"),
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


# --- the whole show, looked at on screen -------------------------------------------------

ROW_S = 0.120  # 6 ticks at 125 BPM
PATTERN_S = 64 * ROW_S


def at(position, row):
    return position * PATTERN_S + row * ROW_S


def read_pcx(path):
    """An 8-bit PCX file: (width, height, pixel indices, 768 bytes of 8-bit palette)."""
    with open(path, "rb") as f:
        data = f.read()
    xmin, ymin, xmax, ymax = (int.from_bytes(data[4 + 2 * i:6 + 2 * i], "little")
                              for i in range(4))
    width, height = xmax - xmin + 1, ymax - ymin + 1
    line = int.from_bytes(data[66:68], "little")
    check(data[65] == 1 and data[3] == 8 and data[-769] == 12, f"{path}: not an 8-bit PCX")
    pixels = bytearray()
    i = 128
    while len(pixels) < line * height:
        byte = data[i]
        i += 1
        if byte >= 0xC0:
            pixels += bytes([data[i]]) * (byte & 0x3F)
            i += 1
        else:
            pixels.append(byte)
    rows = [pixels[y * line:y * line + width] for y in range(height)]
    return width, height, b"".join(rows), data[-768:]


def expected_screen(art, palette, pictures):
    """The 640x480 screen as RGB bytes: pictures drawn over colour 0 in order, clipped, seen
    through the palette object (6-bit components, shown as 8-bit)."""
    screen = bytearray(640 * 480)
    for name, x, y in pictures:
        width, height, pixels, _ = read_pcx(os.path.join(art, name + ".pcx"))
        for row in range(min(height, 480 - y)):
            columns = min(width, 640 - x)
            screen[(y + row) * 640 + x:(y + row) * 640 + x + columns] = \
                pixels[row * width:row * width + columns]
    rgb8 = read_pcx(os.path.join(art, palette + ".pcx"))[3]
    shown = bytes(round((c >> 2) * 255 / 63) for c in rgb8)
    lookup = [shown[3 * i:3 * i + 3] for i in range(256)]
    return b"".join(lookup[i] for i in screen)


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


def case_full_show(opts):
    """The whole show from the prompt to its end cue, with the screen looked at on the way:
    exit 0 at 16/40 and the expected picture at each checkpoint."""
    check(opts.art and opts.shots, "--art and --shots are needed")
    os.makedirs(opts.shots, exist_ok=True)
    show = Show(opts)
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
    finally:
        show.close()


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
    opts = parser.parse_args()
    try:
        CASES[opts.case](opts)
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
