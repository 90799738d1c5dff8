#!/usr/bin/env python3
"""The show on desktops of several sizes, end to end: each case starts its own X server
(Xvfb) at the sizes it needs, runs the show with its standard input closed (the show starts at
once), and looks at the screen with ImageMagick, xprop and ffmpeg.

Usage: screens.py CASE --demo PATH --music PATH --art DIR --shots DIR [--close-window PATH]
                  [--fade-probe PATH]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from show import Server, Show, at, check, expected_screen, run_case  # noqa: E402

SIZES = [(640, 480), (1920, 1080), (3840, 2160)]
# The picture's size and place on each screen: the largest whole-number scale that fits.
PLACES = {(640, 480): (640, 480, 0, 0), (1920, 1080): (1280, 960, 320, 60),
          (3840, 2160): (2560, 1920, 640, 120)}
SCENE_1_0 = ("PAL01", [("KUVAPARI", 0, 0), ("TEXT01", 0, 400)])
SCENE_0_2 = ("PALDEMO", [("DEMO", 0, 0)])


def started_show(opts, server, config=None):
    """The show on server's display, started at once (its standard input is empty)."""
    return Show(opts, server=server, config=config, stdin=subprocess.DEVNULL, stdout_tty=False)


def expected_picture(opts, scene, width, height, place, path):
    """The composed 640x480 picture scaled to place's size, centred on black, as a PNG."""
    raw = path + ".rgb"
    with open(raw, "wb") as f:
        f.write(expected_screen(opts.art, *scene))
    w, h, x, y = place
    subprocess.run(["convert", "-size", "640x480", "-depth", "8", f"rgb:{raw}", "-filter",
                    "point", "-resize", f"{w}x{h}!", "-background", "black", "-extent",
                    f"{width}x{height}-{x}-{y}", path], check=True)
    os.remove(raw)


def area_weights(size, source):
    """For each of size output pixels along an axis: (picture pixel, share) for each picture
    pixel it covers, its share being the part of the output pixel that picture pixel covers."""
    weights = []
    for i in range(size):
        begin, end = i * source / size, (i + 1) * source / size
        weights.append([(p, (min(end, p + 1) - max(begin, p)) * size / source)
                        for p in range(int(begin), min(source, int(-(-end // 1))))
                        if min(end, p + 1) > max(begin, p)])
    return weights


def area_resized(rgb, width, height):
    """The 640x480 RGB bytes resized to width x height by area: each output pixel the mean of
    the picture over the rectangle it covers, as RGB bytes."""
    rows = [rgb[y * 1920:(y + 1) * 1920] for y in range(480)]
    down = []
    for taps in area_weights(height, 480):
        row = [0.0] * 1920
        for p, share in taps:
            row = [a + share * b for a, b in zip(row, rows[p])]
        down.append(row)
    across = area_weights(width, 640)
    out = bytearray()
    for row in down:
        for taps in across:
            for c in range(3):
                out.append(round(sum(share * row[3 * p + c] for p, share in taps)))
    return bytes(out)


def expected_resized(opts, scene, width, height, place, path):
    """The composed 640x480 picture resized by area to place's size, centred on black."""
    w, h, x, y = place
    raw = path + ".ppm"
    with open(raw, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (w, h) + area_resized(expected_screen(opts.art, *scene), w, h))
    subprocess.run(["convert", raw, "-background", "black", "-extent",
                    f"{width}x{height}-{x}-{y}", path], check=True)
    os.remove(raw)


def differing_pixels(got, want, fuzz="2%"):
    result = subprocess.run(["compare", "-metric", "AE", "-fuzz", fuzz, got, want, "null:"],
                            capture_output=True, text=True)
    return float(result.stderr.split()[0])


def screen_shows(server, want, shot, begin, end, started):
    """Grabs the screen between begin and end (seconds of show time) until it shows want;
    the differing pixel count of the best grab."""
    while time.monotonic() - started < begin:
        time.sleep(0.01)
    best = float("inf")
    while time.monotonic() - started < end and best > 0:
        server.run("import", "-window", "root", shot, check=True)
        best = min(best, differing_pixels(shot, want))
    return best


def window_properties(server, window):
    text = server.run("xprop", "-id", window, "WM_NAME", "WM_CLASS", "_NET_WM_STATE",
                      check=True).stdout.decode()
    return text


def case_full_screen(opts):
    """At each screen size: the window is named, classed and in full-screen state, covers the
    screen, and shows the composed pictures of 0/2 and 1/0 at the expected sharp scale."""
    os.makedirs(opts.shots, exist_ok=True)
    for width, height in SIZES:
        server = Server(width, height)
        show = started_show(opts, server)
        try:
            started = time.monotonic()
            window = show.window()
            props = window_properties(server, window)
            for want in ('WM_NAME(STRING) = "Daybreak"', 'WM_CLASS(STRING) = "daybreak"',
                         "_NET_WM_STATE_FULLSCREEN"):
                check(want in props, f"{width}x{height}: {want} missing from\n{props}")
            geometry = server.run("xdotool", "getwindowgeometry", window).stdout.decode()
            check(f"{width}x{height}" in geometry, f"window geometry {geometry}")
            for name, scene, begin, end in (("0-2", SCENE_0_2, at(0, 2) + 0.3, at(1, 0) - 0.2),
                                            ("1-0", SCENE_1_0, at(1, 0) + 0.3, at(1, 32) - 0.2)):
                want = os.path.join(opts.shots, f"{width}x{height}-{name}-expected.png")
                shot = os.path.join(opts.shots, f"{width}x{height}-{name}.png")
                expected_picture(opts, scene, width, height, PLACES[(width, height)], want)
                bad = screen_shows(server, want, shot, begin, end, started)
                check(bad == 0, f"{width}x{height} cue {name}: {bad:.0f} pixels differ from "
                                f"the expected picture (see {shot})")
            check(show.proc.poll() is None, "the show ended early")
        finally:
            show.close()
            server.close()


def case_no_flicker(opts):
    """From the first picture (0/2) through the scene change at 1/0, grabbed at 250 frames a
    second: no frame is black once a picture has been on screen."""
    server = Server(640, 480)
    show = started_show(opts, server)
    try:
        grab = server.run("ffmpeg", "-loglevel", "error", "-f", "x11grab", "-framerate", "250",
                          "-video_size", "640x480", "-i", server.display, "-t", "9.5",
                          "-vf", "scale=32:24", "-pix_fmt", "gray", "-f", "rawvideo", "-")
        check(grab.returncode == 0, f"ffmpeg: {grab.stderr.decode()}")
        frames = [grab.stdout[i:i + 768] for i in range(0, len(grab.stdout), 768)]
        check(len(frames) > 2000, f"only {len(frames)} frames grabbed")
        lit = [max(frame) > 16 for frame in frames]
        check(any(lit), "no picture came on screen")
        first = lit.index(True)
        black = [i for i in range(first, len(frames)) if not lit[i]]
        check(not black, f"{len(black)} black frames after the first picture, the first at "
                         f"{black[0] / 250:.3f} s of the grab" if black else "")
    finally:
        show.close()
        server.close()


def case_window(opts):
    """With allegro.cfg asking for a window (gfx_card = XWIN): on a 1920x1080 screen a
    1280x960 window, named and classed as the full screen one, not in full-screen state,
    showing the picture at twice its size; its close button ends the show with exit 0."""
    server = Server(1920, 1080)
    show = started_show(opts, server, config="[graphics]\ngfx_card = XWIN\n")
    try:
        started = time.monotonic()
        window = show.window()
        props = window_properties(server, window)
        check('WM_NAME(STRING) = "Daybreak"' in props and 'WM_CLASS(STRING) = "daybreak"' in
              props and "_NET_WM_STATE_FULLSCREEN" not in props, f"properties\n{props}")
        geometry = server.run("xdotool", "getwindowgeometry", window).stdout.decode()
        check("1280x960" in geometry, f"window geometry {geometry}")
        want = os.path.join(opts.shots, "window-0-2-expected.png")
        shot = os.path.join(opts.shots, "window-0-2.png")
        expected_picture(opts, SCENE_0_2, 1280, 960, (1280, 960, 0, 0), want)
        while time.monotonic() - started < at(0, 2) + 0.3:
            time.sleep(0.01)
        best = float("inf")
        while best > 0 and time.monotonic() - started < at(1, 0) - 0.2:
            server.run("import", "-window", window, shot, check=True)
            best = min(best, differing_pixels(shot, want))
        check(best == 0, f"the window shows {best:.0f} pixels off the picture (see {shot})")
        server.run(opts.close_window, "Daybreak", check=True)
        code = show.proc.wait(timeout=10)
        check(code == 0, f"exit code {code} after the close button")
    finally:
        show.close()
        server.close()


def case_window_manager(opts):
    """Under a window manager (openbox) on 1920x1080: the window manager keeps the window in
    full-screen state over the whole screen without a frame, the picture shows at twice its
    size, and a key typed into the window ends the show with exit 0."""
    server = Server(1920, 1080)
    manager = subprocess.Popen(["openbox", "--sm-disable"], env=server.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    show = None
    try:
        limit = time.monotonic() + 10
        while b"window id" not in server.run("xprop", "-root",
                                             "_NET_SUPPORTING_WM_CHECK").stdout:
            check(time.monotonic() < limit, "openbox did not start")
            time.sleep(0.05)
        show = started_show(opts, server)
        started = time.monotonic()
        window = show.window()
        want = os.path.join(opts.shots, "manager-0-2-expected.png")
        shot = os.path.join(opts.shots, "manager-0-2.png")
        expected_picture(opts, SCENE_0_2, 1920, 1080, PLACES[(1920, 1080)], want)
        bad = screen_shows(server, want, shot, at(0, 2) + 0.3, at(1, 0) - 0.2, started)
        check(bad == 0, f"{bad:.0f} pixels differ from the expected picture (see {shot})")
        props = window_properties(server, window)
        check("_NET_WM_STATE_FULLSCREEN" in props, f"properties\n{props}")
        geometry = server.run("xwininfo", "-id", window).stdout.decode()
        for want_line in ("Absolute upper-left X:  0", "Absolute upper-left Y:  0",
                          "Width: 1920", "Height: 1080"):
            check(want_line in geometry, f"window geometry\n{geometry}")
        server.run("xdotool", "key", "space", check=True)
        code = show.proc.wait(timeout=10)
        check(code == 0, f"exit code {code} after a key")
    finally:
        if show:
            show.close()
        manager.terminate()
        manager.wait()
        server.close()


def case_fade_timing(opts):
    """The show's fades last 129 retraces (speed 1) and 13 (speed 12) of its 70 Hz frame
    clock, as on Allegro's own display before, and as long on a 3840x2160 screen, where every
    step is scaled to 2560x1920, as on a 640x480 one: within one frame."""
    frame = 1000 / 70
    lengths = {}
    for size in ((640, 480), (3840, 2160)):
        server = Server(*size)
        try:
            probe = server.run(opts.fade_probe, check=True)
            lengths[size] = [float(v) for v in probe.stdout.split()]
        finally:
            server.close()
    small, large = lengths[(640, 480)], lengths[(3840, 2160)]
    for i, (name, loads) in enumerate((("speed 1", 129), ("speed 12", 13))):
        # The first load waits up to a frame for its tick: loads - 1 to loads frames.
        check((loads - 1) * frame - 3 < small[i] < loads * frame + 10,
              f"{name}: {small[i]:.1f} ms at 640x480, not {loads} retraces")
        # One frame, and 2 ms for the wake-ups.
        check(abs(small[i] - large[i]) <= frame + 2,
              f"{name}: {small[i]:.1f} ms at 640x480, {large[i]:.1f} ms at 3840x2160")


# Screens between whole scales, smaller than the picture and of other depths: (width, height,
# depth), the picture's size and place, and how far a colour may stray (in ImageMagick's fuzz,
# a share of the colour range): rounding at 24 and 30 bits, the 5- and 6-bit steps of 15- and
# 16-bit visuals; at 8 bits the palette itself is the screen's colormap.
SCALED = [((1366, 768, 24), (1024, 768, 171, 0), "1%"),
          ((320, 240, 24), (320, 240, 0, 0), "1%"),
          ((640, 400, 24), (532, 399, 54, 0), "1%"),
          ((1366, 768, 16), (1024, 768, 171, 0), "4%"),
          ((640, 480, 15), (640, 480, 0, 0), "4%"),
          ((1280, 960, 30), (1280, 960, 0, 0), "1%"),
          ((1280, 960, 8), (1280, 960, 0, 0), "1%")]


def case_scaled(opts):
    """On each screen of SCALED the first picture (0/2) is the area-weighted resize of the
    composed frame at the expected size and place, within rounding, centred on black. The show's
    full-screen window is grabbed, so that an 8-bit screen is seen through its colormap."""
    for (width, height, depth), place, fuzz in SCALED:
        name = f"{width}x{height}x{depth}"
        want = os.path.join(opts.shots, f"{name}-expected.png")
        shot = os.path.join(opts.shots, f"{name}.png")
        expected_resized(opts, SCENE_0_2, width, height, place, want)
        server = Server(width, height, depth)
        show = started_show(opts, server)
        try:
            started = time.monotonic()
            window = show.window()
            while time.monotonic() - started < at(0, 2) + 0.3:
                time.sleep(0.01)
            best = float("inf")
            while best > 0 and time.monotonic() - started < at(1, 0) - 0.2:
                server.run("import", "-window", window, shot, check=True)
                best = differing_pixels(shot, want, fuzz)
            check(best == 0, f"{name}: {best:.0f} pixels differ from the expected picture "
                             f"(see {shot})")
            check("Allegro" not in show.console(), f"{name}: {show.console()}")
        finally:
            show.close()
            server.close()


XORG_CONFIG = """\
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 256000
    Option "Monitor-DUMMY0" "left"
    Option "Monitor-DUMMY1" "right"
EndSection
Section "Monitor"
    Identifier "left"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
    Modeline "2560x1440" 312.25 2560 2752 3024 3488 1440 1443 1448 1493 -hsync +vsync
    Option "PreferredMode" "2560x1440"
    Option "Position" "0 0"
EndSection
Section "Monitor"
    Identifier "right"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
    Modeline "1920x1080" 173.00 1920 2048 2248 2576 1080 1083 1088 1120 -hsync +vsync
    Option "PreferredMode" "1920x1080"
    Option "Position" "2560 0"
    Option "Enable" "true"
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "left"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual 4480 1440
    EndSubSection
EndSection
Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoAddGPU" "false"
EndSection
"""


class TwoMonitors:
    """Xorg with the dummy driver: a 2560x1440 monitor on the left, a 1920x1080 one on its
    right, neither primary (RandR then lists the left one first). Needs root; it shares the
    current virtual terminal and never switches to another."""

    def __init__(self, folder):
        config = os.path.join(folder, "xorg.conf")
        with open(config, "w") as f:
            f.write(XORG_CONFIG)
        reader, writer = os.pipe()
        self.proc = subprocess.Popen(
            ["Xorg", "-config", config, "-configdir", os.path.join(folder, "none"), "-logfile",
             os.path.join(folder, "xorg.log"), "-displayfd", str(writer), "-noreset",
             "-nolisten", "tcp", "-sharevts", "-novtswitch", "-keeptty"], pass_fds=[writer],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(writer)
        with os.fdopen(reader) as numbers:
            number = numbers.readline().strip()
        if not number:  # no virtual terminal to share (a container, a chroot): not the show's fault
            print("skipped: Xorg with the dummy driver did not start")
            self.proc.wait()
            shutil.rmtree(folder, ignore_errors=True)
            sys.exit(77)
        self.display = ":" + number
        self.env = dict(os.environ, DISPLAY=self.display, SDL_AUDIODRIVER="dummy")
        self.run("xrandr", "--noprimary", check=True)

    def run(self, *command, **kwargs):
        return subprocess.run(list(command), env=self.env, capture_output=True, **kwargs)

    def close(self):
        self.proc.terminate()
        self.proc.wait()


# Each monitor: its place on the desktop, and the picture's place on it (whole scales).
MONITORS = {"left": ((0, 0, 2560, 1440), (1920, 1440, 320, 0)),
            "right": ((2560, 0, 1920, 1080), (1280, 960, 320, 60))}


def case_two_monitors(opts):
    """On two monitors, the show fills the one where the viewer is: the pointer's monitor,
    left and right in turn; and the terminal window's (WINDOWID) before the pointer's."""
    if os.geteuid() != 0:
        print("skipped: Xorg with the dummy driver needs root")
        sys.exit(77)
    folder = tempfile.mkdtemp(prefix="two-monitors-")
    server = TwoMonitors(folder)
    terminal = None
    try:
        # A stand-in for the terminal window, on the right monitor.
        terminal = subprocess.Popen(["xmessage", "-geometry", "400x200+3000+300", "terminal"],
                                    env=server.env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        found = server.run("xdotool", "search", "--sync", "--onlyvisible", "--class",
                           "Xmessage").stdout.split()
        check(found, "the stand-in terminal window did not show")
        runs = (("left", (500, 500), None), ("right", (3000, 500), None),
                ("right", (500, 500), found[0].decode()))
        for monitor, (px, py), windowid in runs:
            name = f"{monitor}-pointer-{px}" + ("-terminal" if windowid else "")
            server.run("xdotool", "mousemove", str(px), str(py), check=True)
            show = Show(opts, server=server, stdin=subprocess.DEVNULL, stdout_tty=False,
                        env={"WINDOWID": windowid})
            try:
                started = time.monotonic()
                window = show.window()
                (mx, my, mw, mh), place = MONITORS[monitor]
                limit = time.monotonic() + 5
                while True:
                    info = server.run("xwininfo", "-id", window).stdout.decode()
                    wanted = (f"Absolute upper-left X:  {mx}\n", f"Absolute upper-left Y:  {my}\n",
                              f"Width: {mw}\n", f"Height: {mh}\n")
                    if all(w in info for w in wanted) or time.monotonic() > limit:
                        break
                    time.sleep(0.05)
                check(all(w in info for w in wanted), f"{name}: the window is not on the {monitor} "
                                                      f"monitor\n{info}")
                want = os.path.join(opts.shots, f"monitor-{name}-expected.png")
                shot = os.path.join(opts.shots, f"monitor-{name}.png")
                expected_picture(opts, SCENE_0_2, mw, mh, place, want)
                while time.monotonic() - started < at(0, 2) + 0.3:
                    time.sleep(0.01)
                best = float("inf")
                while best > 0 and time.monotonic() - started < at(1, 0) - 0.2:
                    server.run("import", "-window", "root", "-crop", f"{mw}x{mh}+{mx}+{my}",
                               shot, check=True)
                    best = differing_pixels(shot, want)
                check(best == 0, f"{name}: {best:.0f} pixels differ (see {shot})")
            finally:
                show.close()
            # The next run must not find this run's window while the server removes it.
            while server.run("xdotool", "search", "--onlyvisible", "--name", "^Daybreak$").stdout:
                time.sleep(0.05)
    finally:
        if terminal:
            terminal.terminate()
            terminal.wait()
        server.close()
        shutil.rmtree(folder, ignore_errors=True)


CASES = {name[len("case_"):]: f for name, f in globals().items() if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--demo", required=True)
    parser.add_argument("--music", required=True)
    parser.add_argument("--art", required=True)
    parser.add_argument("--shots", required=True)
    parser.add_argument("--close-window")
    parser.add_argument("--fade-probe")
    opts = parser.parse_args()
    os.makedirs(opts.shots, exist_ok=True)
    return run_case(CASES[opts.case], opts)


if __name__ == "__main__":
    sys.exit(main())
