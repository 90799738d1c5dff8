"""What the end-to-end tests of the show share: the program run in a folder of its own with a
pseudo-terminal (or its input closed, so that it starts at once), an X server of a test's own,
and the screen the show should put up, composed from the art's PCX files.

Used by tests/shell/drive.py and tests/display/screens.py.
"""

import fcntl
import os
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time


class Failure(Exception):
    pass


MEMORY_SHORT = ("--[ The show ran out of memory: the limit on its address space (ulimit -v) is too "
                "low.\n")
# In a sanitizer's build, malloc gives null when memory is refused, as the C library's does (the
# sanitizers' default ends the program at once).
MALLOC_MAY_FAIL = {"ASAN_OPTIONS": "allocator_may_return_null=1",
                   "TSAN_OPTIONS": "allocator_may_return_null=1"}


def check(condition, message):
    if not condition:
        raise Failure(message)


def run_case(case, opts):
    """Runs one case; the exit code: 0 when it passed, 1 (with the reason) when it failed."""
    try:
        case(opts)
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    print("passed")
    return 0


class Server:
    """An Xvfb of the given size and depth on a display number it picks itself (-displayfd),
    so that parallel tests never clash."""

    def __init__(self, width=640, height=480, depth=24):
        reader, writer = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(writer), "-screen", "0",
                                      f"{width}x{height}x{depth}", "-nolisten", "tcp", "-noreset"],
                                     pass_fds=[writer], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(writer)
        with os.fdopen(reader) as numbers:
            number = numbers.readline().strip()
        check(number, f"Xvfb {width}x{height} did not start")
        self.display = ":" + number
        self.env = dict(os.environ, DISPLAY=self.display, SDL_AUDIODRIVER="dummy")

    def run(self, *command, **kwargs):
        """A program run to its end on this display, its output captured."""
        return subprocess.run(list(command), env=self.env, capture_output=True, **kwargs)

    def kill(self):
        """Ends the server at once, as a crash would (under a running show)."""
        self.proc.kill()
        self.proc.wait()

    def close(self):
        self.proc.terminate()
        self.proc.wait()


class Show:
    """One run of the program in a folder of its own, its standard input, output and error a
    pseudo-terminal unless `stdin` (a file descriptor) or `stdout_tty` say otherwise. On
    `server`'s display if given (else the one of the environment); `config` is written as
    allegro.cfg into the folder, which is then the home folder where Allegro looks for it."""

    def __init__(self, opts, args=(), music=True, env=None, stdin=None, stdout_tty=True,
                 program=None, folder=None, prepare=None, closed=(), controlling=False,
                 server=None, config=None, size=None):
        self.own_folder = folder is None
        self.folder = tempfile.mkdtemp(prefix="shell-test-") if folder is None else folder
        if music is True:
            shutil.copy(opts.music, os.path.join(self.folder, "music.dat"))
        elif music is not None:
            with open(os.path.join(self.folder, "music.dat"), "wb") as f:
                f.write(music)
        if config:
            with open(os.path.join(self.folder, "allegro.cfg"), "w") as f:
                f.write(config)
        if prepare:
            prepare(self.folder)
        self.files_before = folder_state(self.folder)
        self.master, self.slave = os.openpty()
        if size:  # (columns, lines) of the terminal; else none is set, as over a serial line
            fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", size[1], size[0], 0, 0))
        self.settings_before = self.terminal_settings()
        environment = dict(server.env if server else os.environ, SDL_AUDIODRIVER="dummy",
                           TERM="xterm")
        if config:
            environment["HOME"] = self.folder
        environment.update(env or {})
        self.env = {k: v for k, v in environment.items() if v is not None}
        self.text = b""
        self.lock = threading.Lock()
        self.proc = subprocess.Popen(
            [program or opts.demo, *args], cwd=self.folder, env=self.env,
            stdin=self.slave if stdin is None else stdin,
            stdout=self.slave if stdout_tty else subprocess.PIPE,
            stderr=self.slave, start_new_session=not controlling,
            preexec_fn=lambda: start_child(closed, controlling))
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

    def wait_for_key_mode(self, timeout=10):
        """Waits until the program has set the terminal to its own settings."""
        deadline = time.monotonic() + timeout
        while self.terminal_settings() == self.settings_before:
            check(time.monotonic() < deadline and self.proc.poll() is None,
                  "the program never took the terminal")
            time.sleep(0.02)

    def window(self, timeout=10):
        """The id of the show's mapped window named "Daybreak"."""
        limit = time.monotonic() + timeout
        while time.monotonic() < limit:
            for line in subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                        "^Daybreak$"], env=self.env,
                                       capture_output=True).stdout.split():
                return line.decode()
            time.sleep(0.05)
        raise Failure("no visible window named Daybreak")

    def type(self, keys):
        os.write(self.master, keys)

    def finish(self, timeout=20, files_kept=True):
        """Waits for the end; returns the exit code, having checked the clean-up: the
        terminal as it was, no temp.xm and (unless told otherwise, when another show runs in
        the same folder) every other file as it was."""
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
        if files_kept:
            check(not os.path.lexists(os.path.join(self.folder, "temp.xm")),
                  "temp.xm was left behind")
            before = {k: v for k, v in self.files_before.items() if k != "temp.xm"}
            check(folder_state(self.folder) == before,
                  f"the folder changed: {sorted(before)} -> {sorted(folder_state(self.folder))}")
        return code

    def limit_address_space(self, room):
        """Limits the running program's address space (prlimit) to what it holds now and `room`
        bytes more: `ulimit -v` as it would fall on a later, larger need."""
        with open(f"/proc/{self.proc.pid}/status") as f:
            size = next(int(line.split()[1]) for line in f if line.startswith("VmSize:"))
        subprocess.run(["prlimit", f"--pid={self.proc.pid}", f"--as={size * 1024 + room}"],
                       check=True)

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
        if self.own_folder:
            shutil.rmtree(self.folder, ignore_errors=True)


def start_child(closed, controlling):
    """In the child before its program starts: closes the descriptors `closed`, and with
    `controlling` makes the terminal its controlling terminal, as a login shell has it."""
    for fd in closed:
        os.close(fd)
    if controlling:
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def folder_state(folder):
    """Each name in the folder with its kind and (for a regular file) content."""
    state = {}
    for name in os.listdir(folder):
        info = os.lstat(os.path.join(folder, name))
        content = None
        if os.path.isfile(os.path.join(folder, name)) and not os.path.islink(
                os.path.join(folder, name)):
            with open(os.path.join(folder, name), "rb") as f:
                content = f.read()
        state[name] = (info.st_mode, content)
    return state


# --- the song's clock and the screen it should show --------------------------------------

ROW_S = 0.120  # 6 ticks at 125 BPM
PATTERN_S = 64 * ROW_S


def at(position, row):
    """Seconds of show time at which the song reaches position/row."""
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
