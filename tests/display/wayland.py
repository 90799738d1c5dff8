#!/usr/bin/env python3
"""The show in a Wayland session, end to end: each case starts a weston of its own with
Xwayland (the X server a Wayland desktop gives X programs), or without it and with DISPLAY
unset (a session with no X server at all), runs the show in a pseudo-terminal
and looks at the compositor's own screenshot: the picture in its place at the output's
physical pixels, in the show's colours only (an X window enlarged by the compositor comes out
smoothed, in tens of thousands of colours). weston's headless back end has no keyboard; the
case that types into the window runs weston on a private Xvfb instead, with two outputs.

Usage: wayland.py CASE --demo PATH --music PATH --art DIR --shots DIR
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, HERE)
from show import Failure, Server, Show, at, check, run_case  # noqa: E402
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
        self.proc.terminate()
        self.proc.wait()
        if self.xvfb:
            self.xvfb.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


def colours(path):
    out = subprocess.run(["convert", path, "-format", "%k", "info:"], capture_output=True,
                         text=True, check=True)
    return int(out.stdout)


def shows_scene(compositor, opts, name, output, wants, fuzz, show):
    """Screenshots during the first two scenes until one shows either of wants on the output
    (its physical size and offset in the screenshot), skipping those taken while the output
    is still black (the show opening its surface): the differing pixels and the colours."""
    ow, oh, ox, oy = output
    shot = os.path.join(opts.shots, f"{name}.png")
    output_shot = os.path.join(opts.shots, f"{name}-output.png")
    while time.monotonic() - show.started < at(0, 2) + 0.3:
        time.sleep(0.05)
    result = (float("inf"), 0)
    while time.monotonic() - show.started < at(1, 32) - 0.2 and result[0] > 0:
        compositor.screenshot(shot)
        subprocess.run(["convert", shot, "-crop", f"{ow}x{oh}+{ox}+{oy}", "+repage",
                        output_shot], check=True)
        count = colours(output_shot)
        if count > 1:
            bad = min(differing_pixels(output_shot, want, fuzz) for want in wants)
            result = min(result, (bad, count))
    return result


def run_session(opts, name, compositor_size, output, place, outputs=None, window_key=None,
                most_colours=MOST_COLOURS, xwayland=True):
    """The show in a compositor of its own: the first two scenes' pictures at place on the
    output, and a key (in the terminal, or by window_key) ending it with 0. Where
    most_colours is None the scale is not whole, and the pictures are area-weighted mixes."""
    ow, oh = output[:2]
    expected, fuzz = (expected_picture, "2%") if most_colours else (expected_resized, "1%")
    wants = []
    for number, scene in enumerate((SCENE_0_2, SCENE_1_0)):
        wants.append(os.path.join(opts.shots, f"{name}-want-{number}.png"))
        expected(opts, scene, ow, oh, place, wants[-1])
    folder = tempfile.mkdtemp(prefix="wayland-test-")
    compositor = Compositor(folder, *compositor_size, outputs=outputs, xwayland=xwayland)
    show = None
    try:
        show = Show(opts, env=compositor.env)
        show.wait_for("hit anykey")
        show.type(b" ")
        show.started = time.monotonic()
        bad, count = shows_scene(compositor, opts, name, output, wants, fuzz, show)
        check(bad == 0, f"{name}: {bad:.0f} pixels differ from the picture at {place} "
              f"(screenshot in {opts.shots})")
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
    """Headless at 1920x1080 scale 1 and at 3840x2160 scale 2 (1920x1080 in the
    compositor's units): the picture at 2x and at 4x, centred; at 1366x768 it fills the
    height, area-weighted. A key in the terminal ends the show."""
    for scale, place in ((1, (1280, 960, 320, 60)), (2, (2560, 1920, 640, 120))):
        w, h = 1920 * scale, 1080 * scale
        run_session(opts, f"headless-{w}x{h}", (1920, 1080, scale), (w, h, 0, 0), place)
    run_session(opts, "headless-1366x768", (1366, 768, 1), (1366, 768, 0, 0),
                (1024, 768, 171, 0), most_colours=None)


def type_into_window(compositor):
    """A key typed on the Xvfb over weston's windows reaches the surface with the keyboard."""
    subprocess.run(["xdotool", "mousemove", "100", "100", "sleep", "0.2", "key", "space"],
                   env=compositor.x_env, check=True)


def case_two_outputs(opts):
    """weston on Xvfb with two outputs side by side, 3840x2160 at scale 2 and 1920x1080 at
    scale 1 (the same size in the compositor's units): the show fills the one weston gives
    it, the first, at that output's pixels and not the other's; a key in its window ends
    it."""
    outputs = [("screen0", 1920, 1080, 2), ("screen1", 1920, 1080, 1)]
    run_session(opts, "two-outputs", (3840, 2160), (3840, 2160, 0, 0), (2560, 1920, 640, 120),
             outputs=outputs, window_key=type_into_window)


def case_no_x_server(opts):
    """Headless at 1920x1080 without Xwayland, DISPLAY unset: the show starts all the same, with
    no line about the refresh rate, the picture at 2x, centred; a key in the terminal ends it."""
    run_session(opts, "no-x-server", (1920, 1080, 1), (1920, 1080, 0, 0), (1280, 960, 320, 60),
                xwayland=False)


CASES = {"full_screen": case_full_screen, "two_outputs": case_two_outputs,
         "no_x_server": case_no_x_server}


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
