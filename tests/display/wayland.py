#!/usr/bin/env python3
"""The show in a Wayland session, end to end: each case starts a weston of its own with
Xwayland (the X server a Wayland desktop gives X programs), or without it and with DISPLAY
unset (a session with no X server at all), runs the show in a pseudo-terminal
and looks at the compositor's own screenshot: the picture in its place at the output's
physical pixels, in the show's colours only (an X window enlarged by the compositor comes out
smoothed, in tens of thousands of colours), over the desktop shell's panel. The pictures are
looked at on a weston on a private Xvfb, which gives it a seat (a keyboard and a pointer) as
every desktop has: its headless back end has none, and from weston 13 on a full-screen surface
goes back to its place after a commit only when the shell activates it for a seat, so there it
would stay where a window goes, below the panel. The compositor's faults (stopped, killed, a socket nobody serves) run beside an Xvfb of their own,
so that X lives on without the compositor.

Usage: wayland.py CASE --demo PATH --music PATH --art DIR --shots DIR
"""

import argparse
import glob
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, HERE)
from show import (MALLOC_MAY_FAIL, MEMORY_SHORT, Failure, Server, Show, at, check,  # noqa: E402
                  run_case)
from screens import (SCENE_0_2, SCENE_1_0, differing_pixels, expected_picture,  # noqa: E402
                     expected_resized)  # noqa: E402

# The show's 256 colours and the black around the picture.
MOST_COLOURS = 257


class Compositor:
    """weston with Xwayland (or without: no X server in the session) on a socket of its own:
    headless at one output's logical size and scale, or on an Xvfb of its own (a keyboard, and
    outputs named in an ini file)."""

    def __init__(self, folder, width, height, scale=1, outputs=None, xwayland=True):
        self.folder = folder
        self.runtime = tempfile.mkdtemp(prefix="wayland-test-run-")
        self.socket = "daybreak-test"
        self.xvfb = None
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("DISPLAY", None)
        command = ["weston", "--socket=" + self.socket, "--debug", "--idle-time=0",
                   "--use-pixman"] + (["--xwayland"] if xwayland else [])
        if outputs is None:
            command += ["--backend=headless-backend.so", f"--width={width}",
                        f"--height={height}", f"--scale={scale}", "--no-config"]
        else:
            self.xvfb = Server(width, height)
            env["DISPLAY"] = self.xvfb.display
            ini = os.path.join(self.folder, "weston.ini")
            with open(ini, "w") as f:
                for name, w, h, s in outputs:
                    f.write(f"[output]\nname={name}\nmode={w}x{h}\nscale={s}\n")
            command += ["--backend=x11-backend.so", f"--output-count={len(outputs)}",
                        "--config=" + ini]
        self.log = os.path.join(self.folder, "weston.log")
        with open(self.log, "w") as log:
            self.proc = subprocess.Popen(command, env=env, stdout=log, stderr=log)
        self.x_env = dict(env)
        self.env = dict(env, WAYLAND_DISPLAY=self.socket)
        self.env.pop("DISPLAY", None)
        try:
            found = self.wait_for(r"xserver listening on display (:\d+)" if xwayland else None)
        except Failure:
            self.close()  # nothing of a compositor that did not start stays behind
            raise
        if xwayland:
            self.env["DISPLAY"] = found.group(1)

    def wait_for(self, announced):
        """weston's socket, and the line it announces Xwayland's display with (a match)."""
        for _ in range(200):
            with open(self.log) as f:
                found = re.search(announced, f.read()) if announced else True
            if found and os.path.exists(os.path.join(self.runtime, self.socket)):
                return found
            check(self.proc.poll() is None, f"weston ended: {open(self.log).read()[-2000:]}")
            time.sleep(0.05)
        raise Failure("weston did not start")

    def screenshot(self, path):
        """The compositor's own screenshot of every output, as a PNG at path."""
        shots = tempfile.mkdtemp(dir=self.folder)
        subprocess.run(["weston-screenshooter"], cwd=shots, env=self.env, timeout=30,
                       capture_output=True, check=True)
        made = glob.glob(os.path.join(shots, "*.png"))
        check(len(made) == 1, f"weston-screenshooter made {made}")
        shutil.move(made[0], path)
        os.rmdir(shots)

    def close(self):
        self.proc.send_signal(signal.SIGCONT)  # a stopped weston ends too
        self.proc.terminate()
        self.proc.wait()
        if self.xvfb:
            self.xvfb.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


def colours(path):
    out = subprocess.run(["convert", path, "-format", "%k", "info:"], capture_output=True,
                         text=True, check=True)
    return int(out.stdout)


def shows_scene(compositor, opts, name, screens, fuzz, show):
    """Screenshots during the first two scenes until one shows on an output either picture it
    wants there (screens: each output's physical size and offset in the screenshot, and its
    wanted pictures), skipping outputs still black (the show opening its surface): the
    differing pixels and the colours on the output that comes closest."""
    shot = os.path.join(opts.shots, f"{name}.png")
    while time.monotonic() - show.started < at(0, 2) + 0.3:
        time.sleep(0.05)
    result = (float("inf"), 0)
    while time.monotonic() - show.started < at(1, 32) - 0.2 and result[0] > 0:
        compositor.screenshot(shot)
        for number, ((ow, oh, ox, oy), wants) in enumerate(screens):
            output_shot = os.path.join(opts.shots, f"{name}-output{number}.png")
            subprocess.run(["convert", shot, "-crop", f"{ow}x{oh}+{ox}+{oy}", "+repage",
                            output_shot], check=True)
            count = colours(output_shot)
            if count > 1:
                bad = min(differing_pixels(output_shot, want, fuzz) for want in wants)
                result = min(result, (bad, count))
    return result


def run_session(opts, name, xvfb_size, outputs, places, window_key=None,
                most_colours=MOST_COLOURS, xwayland=True):
    """The show in a compositor of its own on an Xvfb of xvfb_size, with outputs (name,
    logical size, scale) side by side: the first two scenes' pictures on the output the
    compositor gives it, at that output's place (places: one for each output, (physical size
    and offset in the screenshot, the picture's place)), and a key (in the terminal, or by
    window_key) ending it with 0. Where most_colours is None the scale is not whole, and the
    pictures are area-weighted mixes. Without xwayland the session has no X server at all."""
    expected, fuzz = (expected_picture, "2%") if most_colours else (expected_resized, "1%")
    screens = []
    for screen, (output, place) in enumerate(places):
        wants = []
        for number, scene in enumerate((SCENE_0_2, SCENE_1_0)):
            wants.append(os.path.join(opts.shots, f"{name}-want{screen}-{number}.png"))
            expected(opts, scene, output[0], output[1], place, wants[-1])
        screens.append((output, wants))
    folder = tempfile.mkdtemp(prefix="wayland-test-")
    compositor = Compositor(folder, *xvfb_size, outputs=outputs, xwayland=xwayland)
    show = None
    try:
        show = Show(opts, env=compositor.env)
        show.wait_for("hit anykey")
        show.type(b" ")
        show.started = time.monotonic()
        bad, count = shows_scene(compositor, opts, name, screens, fuzz, show)
        check(bad == 0, f"{name}: {bad:.0f} pixels differ from the picture at "
              f"{' or '.join(str(place) for _, place in places)} (screenshot in {opts.shots})")
        check(not most_colours or count <= most_colours,
              f"{name}: {count} colours on the output, not the show's {most_colours} at most")
        if window_key:
            window_key(compositor)
        else:
            show.type(b" ")
        code = show.finish()
        check(code == 0, f"{name}: a key ended the show with {code}: {show.console()!r}")
        check(xwayland or "refreshrate" not in show.console(),
              f"{name}: the compositor's refresh rate was not found: {show.console()!r}")
    finally:
        if show:
            show.close()
        compositor.close()
        shutil.rmtree(folder, ignore_errors=True)


def case_full_screen(opts):
    """One output, at 1920x1080 scale 1 and at 3840x2160 scale 2 (1920x1080 in the
    compositor's units): the picture at 2x and at 4x, centred, its top rows over the panel;
    at 1366x768 it fills the height, area-weighted. A key in the terminal ends the show."""
    for scale, place in ((1, (1280, 960, 320, 60)), (2, (2560, 1920, 640, 120))):
        w, h = 1920 * scale, 1080 * scale
        run_session(opts, f"one-output-{w}x{h}", (w, h), [("screen0", 1920, 1080, scale)],
                    [((w, h, 0, 0), place)])
    run_session(opts, "one-output-1366x768", (1366, 768), [("screen0", 1366, 768, 1)],
                [((1366, 768, 0, 0), (1024, 768, 171, 0))], most_colours=None)


def type_into_window(compositor):
    """A key typed on the Xvfb over weston's windows reaches the surface with the keyboard."""
    subprocess.run(["xdotool", "mousemove", "100", "100", "sleep", "0.2", "key", "space"],
                   env=compositor.x_env, check=True)


def case_two_outputs(opts):
    """Two outputs side by side, 3840x2160 at scale 2 and 1920x1080 at scale 1 (the same size
    in the compositor's units): the show fills the one weston gives it (weston 10 gives the
    first, weston 14 the second) at that output's pixels, 4x or 2x; a key in its window ends
    it."""
    outputs = [("screen0", 1920, 1080, 2), ("screen1", 1920, 1080, 1)]
    run_session(opts, "two-outputs", (3840, 2160), outputs,
                [((3840, 2160, 0, 0), (2560, 1920, 640, 120)),
                 ((1920, 1080, 3840, 0), (1280, 960, 320, 60))], window_key=type_into_window)


# --- the compositor's faults ------------------------------------------------------------

COMPOSITOR_LOST = ("--[ The Wayland compositor went away or stopped answering: the show cannot "
                   "go on without it.\n")
# How long the show waits for a compositor that does not answer: 2 s at the open (then the X
# window), 10 s in the show (then it ends); each with room for a loaded machine.
OPEN_WAIT_S = (1.5, 4)
STALL_S = (9.5, 13)


class SilentSocket:
    """A Wayland socket that takes connections and never answers them, as a stopped
    compositor's does."""

    def __init__(self, folder=None):
        self.runtime = tempfile.mkdtemp(prefix="wayland-test-run-")
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(os.path.join(self.runtime, "silent"))
        self.listener.listen(8)
        self.env = {"XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": "silent"}

    def close(self):
        self.listener.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


class FullSocket(SilentSocket):
    """A silent socket whose queue of connections waiting to be taken is full: a plain connect
    to it waits for ever."""

    def __init__(self, folder=None):
        super().__init__()
        self.listener.listen(0)  # one waiting connection at most: the one made here
        self.knocking = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.knocking.connect(os.path.join(self.runtime, "silent"))

    def close(self):
        self.knocking.close()
        super().close()


def wire(object_id, opcode, *args):
    """One Wayland message: 32-bit words, and strings as their length, bytes and a NUL padded
    to a word."""
    body = b""
    for arg in args:
        if isinstance(arg, str):
            text = arg.encode() + b"\0"
            body += struct.pack("<I", len(text)) + text + b"\0" * (-len(text) % 4)
        else:
            body += struct.pack("<i" if arg < 0 else "<I", arg)
    return struct.pack("<II", object_id, (8 + len(body)) << 16 | opcode) + body


class ErringCompositor(SilentSocket):
    """A compositor of a few lines, enough for the show's surface (wl_compositor, wl_shm,
    xdg_wm_base; one configure, every sync answered), that sends a protocol error once told,
    in the same write as an event for another object: libwayland stops dispatching then, with
    that event still queued."""

    GLOBALS = [("wl_compositor", 4), ("wl_shm", 1), ("xdg_wm_base", 1)]

    def __init__(self, folder=None):
        super().__init__()
        self.erring = threading.Event()
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        try:
            connection, _ = self.listener.accept()
        except OSError:
            return
        kinds = {1: "wl_display"}
        pending = b""
        configured = False
        connection.settimeout(0.05)
        while True:
            if self.erring.is_set():
                # The error, then a global for the registry (id 2), which stays queued.
                connection.sendall(wire(1, 0, 1, 0, "an error for the test") +
                                   wire(2, 0, 99, "wl_seat", 1))
                self.erring.clear()
            try:
                data, ancillary, _, _ = connection.recvmsg(65536, socket.CMSG_LEN(4 * 28))
            except socket.timeout:
                continue
            except OSError:
                return
            if not data:
                return
            for _, _, fds in ancillary:
                for fd in struct.unpack(f"<{len(fds) // 4}i", fds[:len(fds) // 4 * 4]):
                    os.close(fd)
            pending += data
            while len(pending) >= 8:
                object_id, word = struct.unpack("<II", pending[:8])
                size, opcode = word >> 16, word & 0xffff
                if len(pending) < size:
                    break
                args, pending = pending[8:size], pending[size:]
                words = struct.unpack(f"<{len(args) // 4}I", args[:len(args) // 4 * 4])
                kind = kinds.get(object_id)
                out = b""
                if kind == "wl_display" and opcode == 1:  # get_registry
                    kinds[words[0]] = "wl_registry"
                    for name, (interface, version) in enumerate(self.GLOBALS, 1):
                        out += wire(words[0], 0, name, interface, version)
                elif kind == "wl_display" and opcode == 0:  # sync
                    out += wire(words[0], 0, 0) + wire(1, 1, words[0])
                elif kind == "wl_registry" and opcode == 0:  # bind: name, interface, version, id
                    length = words[1]
                    interface = args[8:8 + length - 1].decode()
                    kinds[words[2 + (length + 3) // 4 + 1]] = interface
                elif kind == "wl_compositor" and opcode == 0:  # create_surface
                    kinds[words[0]] = "wl_surface"
                elif kind == "xdg_wm_base" and opcode == 2:  # get_xdg_surface
                    kinds[words[0]] = "xdg_surface"
                    self.shell_surface = words[0]
                elif kind == "xdg_surface" and opcode == 1:  # get_toplevel
                    kinds[words[0]] = "xdg_toplevel"
                    self.toplevel = words[0]
                elif kind == "wl_surface" and opcode == 6 and not configured:  # commit
                    configured = True
                    out += wire(self.toplevel, 0, 800, 600, 0) + wire(self.shell_surface, 0, 1)
                if out:
                    connection.sendall(out)

    def fault(self):
        self.erring.set()

    def close(self):
        super().close()
        self.thread.join(2)


class Weston(Compositor):
    """A headless weston without Xwayland: the show's X is another server's, which lives on."""

    def __init__(self, folder, width=1024, height=768):
        super().__init__(folder, width, height, xwayland=False)
        self.env = {"XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": self.socket}


def x_window_shown(show):
    return bool(show.env and subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--name", "^Daybreak$"], env=show.env,
        capture_output=True).stdout.strip())


def stray_lines(show):
    """Lines on the terminal that are not the show's own (a library's)."""
    lines = show.console().replace("\x1b[H\x1b[2J", "\n").split("\n")
    return [line for line in lines if line and not line.startswith(("--[ ", "    "))
            and not line.startswith(("Unable to synchronize", "Thanks for watching"))]


def passed_over(show, compositor, folder):
    """The compositor is passed over as if absent: the X window comes within the open's wait
    after the key, and a key ends the show."""
    started = time.monotonic()
    show.window(timeout=OPEN_WAIT_S[1])
    took = time.monotonic() - started
    print(f"  the X window came {took:.2f} s after the key")
    show.type(b" ")
    code = show.finish()
    check(code == 0, f"a key ended the show with {code}")


def ends_the_show(seconds, fault):
    """Once on the compositor's surface (no X window) the fault ends the show within `seconds`
    (a range): the message, exit 1, the terminal restored."""
    def outcome(show, compositor, folder):
        check(show.running(2) and not x_window_shown(show), "the show is not on the surface")
        fault(compositor)
        faulted = time.monotonic()
        code = show.finish(timeout=seconds[1] + 5)
        took = time.monotonic() - faulted
        print(f"  the show ended {took:.2f} s after the fault")
        check(code == 1, f"exit code {code}: {show.console()!r}")
        check(show.console().endswith(COMPOSITOR_LOST), f"console {show.console()!r}")
        check(seconds[0] <= took <= seconds[1], f"the end came after {took:.1f} s")
    return outcome


def short_of_memory(show, compositor, folder):
    """The surface's buffers refused their memory: the memory's message, exit 1."""
    code = show.finish()
    check(code == 1, f"exit code {code}: {show.console()!r}")
    check(show.console().endswith(MEMORY_SHORT), f"console {show.console()!r}")


def goes_on(show, compositor, folder):
    """A compositor stopped for 3 s in the show, then continued: the show goes on past the
    stall's limit, on the surface, and a key ends it."""
    check(show.running(2) and not x_window_shown(show), "the show is not on the surface")
    compositor.proc.send_signal(signal.SIGSTOP)
    time.sleep(3)
    compositor.proc.send_signal(signal.SIGCONT)
    check(show.running(STALL_S[1]), f"the show ended: {show.console()!r}")
    shot = os.path.join(folder, "shot.png")
    compositor.screenshot(shot)
    shutil.copy(shot, os.path.join(compositor_shots, "compositor-stopped-3s.png"))
    check(colours(shot) > 1, "the output is black after the stop")
    show.type(b" ")
    code = show.finish()
    check(code == 0, f"a key ended the show with {code}")


compositor_shots = None
FAULT_ROWS = [
    # name, the compositor, done at the prompt, what the show does after the key
    ("a socket that takes connections and never answers", SilentSocket, None, passed_over),
    ("a socket whose queue of connections is full", FullSocket, None, passed_over),
    ("the compositor stopped before the key", Weston,
     lambda c, show: c.proc.send_signal(signal.SIGSTOP), passed_over),
    # An 8K output's buffers need some 127 MiB each; the show is given 48 MiB more than at
    # the prompt.
    ("memory refused for the surface's buffers", lambda folder: Weston(folder, 7680, 4320),
     lambda c, show: show.limit_address_space(48 << 20), short_of_memory),
    ("the compositor killed in the show", Weston, None,
     ends_the_show((0, 2), lambda c: c.proc.kill())),
    ("the compositor stopped in the show", Weston, None,
     ends_the_show(STALL_S, lambda c: c.proc.send_signal(signal.SIGSTOP))),
    ("the compositor stopped for 3 s in the show", Weston, None, goes_on),
    ("a protocol error with an event still queued", ErringCompositor, None,
     ends_the_show((0, 2), lambda c: c.fault())),
]


def case_compositor_faults(opts):
    """A compositor that does not answer, dies or stops, beside an X display that lives on:
    passed over at the open, the show's end in the show, and no line of libwayland's on the
    terminal. Every row runs; all failures are reported."""
    global compositor_shots
    compositor_shots = opts.shots
    failures = []
    for name, make, at_prompt, outcome in FAULT_ROWS:
        folder = tempfile.mkdtemp(prefix="wayland-test-")
        xserver = Server(1024, 768)
        compositor = make(folder)
        show = None
        try:
            show = Show(opts, server=xserver, env=dict(compositor.env, **MALLOC_MAY_FAIL))
            show.wait_for("hit anykey")
            if at_prompt:
                at_prompt(compositor, show)
            show.type(b" ")
            outcome(show, compositor, folder)
            check(not stray_lines(show), f"lines of a library: {stray_lines(show)}")
            print(f"ok: {name}")
        except Failure as failure:
            failures.append(f"{name}: {failure}")
        finally:
            if show:
                show.close()
            compositor.close()
            xserver.close()
            shutil.rmtree(folder, ignore_errors=True)
    check(not failures, "\n  ".join([""] + failures))


def case_no_x_server(opts):
    """One output at 1920x1080 without Xwayland, DISPLAY unset: the show starts all the same, with
    no line about the refresh rate, the picture at 2x, centred; a key in the terminal ends it."""
    run_session(opts, "no-x-server", (1920, 1080), [("screen0", 1920, 1080, 1)],
                [((1920, 1080, 0, 0), (1280, 960, 320, 60))], xwayland=False)


CASES = {"full_screen": case_full_screen, "two_outputs": case_two_outputs,
         "compositor_faults": case_compositor_faults, "no_x_server": case_no_x_server}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    for option in ("--demo", "--music", "--art", "--shots"):
        parser.add_argument(option, required=True)
    opts = parser.parse_args()
    os.makedirs(opts.shots, exist_ok=True)
    return run_case(CASES[opts.case], opts)


if __name__ == "__main__":
    sys.exit(main())
