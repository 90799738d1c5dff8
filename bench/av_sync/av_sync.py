#!/usr/bin/python3
"""Picture against sound on real sound servers, measured from outside the show.

For each sound path it starts a session of its own (session bus, runtime folder and home, the
path's sound server with a null sink as the default output, a 640x480 Xvfb), plays the whole
show into it from a pseudo-terminal and records the screen and the sink's monitor with one
ffmpeg, both on the wall clock: the grabs stamped when taken, the monitor's packets by ffmpeg's
pulse input with when their first sample is heard (the read time less the stream's latency,
which on a monitor counts the sink's own). A cue's sound is found by cross-correlating the
recording with the capture's exact sound around the cue's row; its picture came between the
first grab nearer the capture's frame of the cue than the frame before, and the grab before
that one: at their midpoint on average. The peer in the same session is mpv playing the
capture's own MP4 (picture and sound exact by construction) on the same path. mpv through
the server's own protocol, whose timing the server reports exactly, shows how far the method
itself is off on that server (its offsets against the capture's own); every figure of that
server is corrected by it, and where mpv loses the beat on a path of that server, the show
there is judged against it.

Usage: av_sync.py [--build DIR] [--demo PATH] [--paths NAME,...] [--show-runs N]
                  [--mpv-runs N] [--seconds S] [--keep DIR]
       av_sync.py [--build DIR] --table KEPT...
"""

import argparse
import csv
import os
import pwd
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

# Its sound servers, mpv and numpy are the package list's [bench] section, installed here and
# not by make test: a desktop that runs one sound server should not get a second one by testing.
subprocess.run([os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                             "setup"), "bench"], check=True)

import numpy as np  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "support"))
import show as driving  # noqa: E402  (the tests' own way to run the show and an Xvfb)

RATE = 44100          # the show's and the capture's sample rate
FPS = 70              # the capture's frame rate, the show's frame clock
FRAME_MS = 1000 / FPS
GRAB_FPS = 211        # the screen grab: about three grabs a frame, never in step with it
GRAB_SIZE = (64, 48)  # grabs and reference frames are compared scaled to this, in grey
SCALE = "scale=%d:%d:flags=area,format=gray" % GRAB_SIZE
SINK = "bench"        # the null sink every path plays into
SHOW_SECONDS = 200    # longer than the show (127.7 s) and its start
PULSE_LATENCY = {"PULSE_LATENCY_MSEC": "100"}  # a server that buffers more (Bluetooth)
# No pulse server for the players: Debian's ALSA configuration (99-pulse.conf, from
# libasound2-plugins) makes the default device PulseAudio's ALSA plug-in whenever a pulse
# server answers, over any ~/.asoundrc, and the ALSA path would run through pipewire-pulse.
NO_PULSE = {"PULSE_SERVER": "unix:/nonexistent"}
CAGE_USER = pwd.getpwnam("nobody")  # who runs cage, which will not run as root


class Path:
    """One way from a player to the sink: the server to run, the environment a user would set
    for the show and for mpv, and mpv's output for the same path. `alsa`: the ALSA default
    device is PipeWire's ALSA plugin. `weston`: the players draw on a weston nested in the
    Xvfb, (its repaint window in ms, whether they get its Xwayland as DISPLAY or none).
    `cage`: they draw on a cage nested in the Xvfb (whether they get its Xwayland or none)."""

    def __init__(self, server, show_env, mpv_ao, env=None, alsa=False, weston=None, cage=None):
        self.server, self.show_env, self.mpv_ao = server, show_env, mpv_ao
        self.env, self.alsa, self.weston, self.cage = env or {}, alsa, weston, cage
        self.compositor = weston is not None or cage is not None


# The paths, in the order they are measured. The show's output is named the way a user
# would name it: SDL_AUDIODRIVER, read as SDL reads it; without it the show takes its default.
PATHS = {
    "pulseaudio": Path("pulseaudio", {}, "pulse"),
    "pipewire-pulse": Path("pipewire", {"SDL_AUDIODRIVER": "pulseaudio"}, "pulse"),
    "pipewire": Path("pipewire", {"SDL_AUDIODRIVER": "pipewire"}, "pipewire"),
    "pipewire-alsa": Path("pipewire", {"SDL_AUDIODRIVER": "alsa"}, "alsa", NO_PULSE, alsa=True),
    "pulseaudio-100ms": Path("pulseaudio", {}, "pulse", PULSE_LATENCY),
    "pipewire-pulse-100ms": Path("pipewire", {"SDL_AUDIODRIVER": "pulseaudio"}, "pulse",
                                 PULSE_LATENCY),
    "pipewire-4096": Path("pipewire", {"SDL_AUDIODRIVER": "pipewire"}, "pipewire",
                          {"PIPEWIRE_LATENCY": "4096/44100"}),
    # weston's X11 back end repaints on a timer, a repaint window before the refresh it states
    # (60 Hz) after its last report: 12 ms gives a real 69.8 to 70.4 Hz, 10 ms 61.3 to 61.7 Hz.
    "weston70-xwayland": Path("pulseaudio", {}, "pulse", weston=(12, True)),
    "weston70-no-x": Path("pulseaudio", {}, "pulse", weston=(12, False)),
    "weston61-xwayland": Path("pulseaudio", {}, "pulse", weston=(10, True)),
    "weston61-no-x": Path("pulseaudio", {}, "pulse", weston=(10, False)),
    # cage (wlroots) repaints only when a client's picture changes, each repaint put on its X
    # window at the Xvfb's next Present blank (60 Hz, the server's own timer): 8 to 27 ms from
    # commit to screen. It offers no presentation-time, and its frame callbacks come only with
    # such a repaint, which say nothing of its rate: the show's clock runs on its own there
    # (70 Hz, or Xwayland's 59.4 Hz).
    "cage-xwayland": Path("pulseaudio", {}, "pulse", cage=True),
    "cage-no-x": Path("pulseaudio", {}, "pulse", cage=False),
}


# The path whose mpv runs measure the method's own error on each server.
CALIBRATION = {"pulseaudio": "pulseaudio", "pipewire": "pipewire"}


class Failure(Exception):
    pass


FAILED = "failed: "  # a run's note when it could not be measured


def log(text):
    print(text, file=sys.stderr, flush=True)


class Processes:
    """Every process the bench starts, each in a process group of its own, so that each can
    be ended with all it started, and only those."""

    def __init__(self):
        self.running = []
        self.closers = []  # for what is started elsewhere: each ends its own

    def start(self, command, log=None, **kw):
        """Starts `command`, its output appended to the file `log` if given."""
        kw.setdefault("stdin", subprocess.DEVNULL)
        out = open(log, "ab") if log else None
        if out:
            kw.setdefault("stdout", out)
            kw.setdefault("stderr", out)
        try:
            proc = subprocess.Popen(command, start_new_session=True, **kw)
        finally:
            if out:
                out.close()
        self.running.append(proc)
        return proc

    def stop(self, proc, sig=signal.SIGTERM, wait=5.0):
        if proc.poll() is None:
            try:
                os.killpg(proc.pid, sig)
                proc.wait(wait)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
            except ProcessLookupError:
                pass
        try:  # whatever it left in its group
            os.killpg(proc.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        if proc in self.running:
            self.running.remove(proc)

    def stop_all(self):
        for proc in reversed(list(self.running)):
            self.stop(proc)
        while self.closers:
            self.closers.pop()()


def run(command, **kw):
    done = subprocess.run(command, capture_output=True, **kw)
    if done.returncode != 0:
        raise Failure("%s failed (%d): %s" % (command[0], done.returncode,
                                              done.stderr.decode(errors="replace").strip()))
    return done.stdout


def wait_for(condition, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.05)
    raise Failure("timed out waiting for " + what)


# --- the reference: the capture's frames, sound and cues ---------------------------------

class Reference:
    """The capture of the show: its sound, its frames scaled like the grabs, the frame each
    cue comes on screen in, and its MP4 for mpv."""

    def __init__(self, procs, build, folder):
        self.folder = folder
        grey = os.path.join(folder, "capture.gray")
        hashes = os.path.join(folder, "hashes.txt")
        if not os.path.exists(hashes):
            self.make(procs, build, folder, grey, hashes)
        self.mp4 = os.path.join(folder, "show.mp4")
        self.sound = read_wav_mono(os.path.join(folder, "frames", "audio.wav"))
        self.frames = load_grey(grey)
        changed = [line.split()[1] for line in open(hashes)]
        rows = run([os.path.join(build, "bench", "av_sync", "av_sync_cues"),
                    os.path.join(build, "music.xm")]).decode().split("\n")
        # A cue comes on screen in the first frame at or after its row's first sample. The
        # cues measured are those that draw and whose frame differs from the one before: the
        # first step of a fade alone changes the picture by a 64th of its brightness, less
        # than the MP4 keeps, so mpv's playback cannot tell when it came.
        self.cues = []
        for line in filter(None, rows):
            position, row, sample, draws = map(int, line.split())
            frame = -(-sample * FPS // RATE)
            if (draws and sample >= 0 and 0 < frame < len(changed) and
                    changed[frame] != changed[frame - 1]):
                self.cues.append((position, row, sample, frame))
        self.cues.sort(key=lambda c: c[2])

    @staticmethod
    def make(procs, build, folder, grey, hashes):
        capture = os.path.join(build, "capture")
        shutil.copy(os.path.join(build, "music.dat"), folder)
        log("capture: frames, sound and the MP4 ...")
        cap = procs.start([capture, "--raw", "-", "--hashes", hashes], cwd=folder,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt",
                 "rgb24", "-s", "640x480", "-r", str(FPS), "-i", "-", "-vf", SCALE, "-f",
                 "rawvideo", grey], stdin=cap.stdout)
            cap.stdout.close()
            if cap.wait() != 0:
                raise Failure("capture --raw failed")
        finally:
            procs.stop(cap)
        run([capture, "--frames-only", "--only", "0", "--output", "frames"], cwd=folder)
        run([capture, "--output", "show.mp4"], cwd=folder)

    def exact_ms(self, cue):
        """The capture's own picture minus sound for a cue: what mpv should show."""
        position, row, sample, frame = cue
        return (frame / FPS - sample / RATE) * 1000


def read_wav_mono(path):
    with open(path, "rb") as f:
        data = f.read()
    at = data.find(b"data") + 8
    pcm = np.frombuffer(data[at:at + (len(data) - at) // 4 * 4], dtype="<i2")
    return pcm.reshape(-1, 2).astype(np.float32).mean(axis=1)


def load_grey(path):
    w, h = GRAB_SIZE
    return np.fromfile(path, dtype=np.uint8).reshape(-1, h, w).astype(np.float32)


# --- a session: bus, sound server with a null sink, display ------------------------------

class Session:
    """A session bus, runtime folder and home of its own, the path's sound server with the
    null sink as the default output, and a 640x480 Xvfb (where the path says so, a weston or
    a cage on it that the players draw on). `env` is the session's, which the recording grabs
    the Xvfb with; `player_env` what the players get on top of it."""

    def __init__(self, procs, folder, path, alsa_plugin):
        self.procs, self.folder, self.path = procs, folder, path
        home, runtime = os.path.join(folder, "home"), os.path.join(folder, "run")
        os.makedirs(os.path.join(home, ".config", "pulse"))
        os.makedirs(runtime, mode=0o700)
        with open(os.path.join(home, ".config", "pulse", "client.conf"), "w") as f:
            f.write("autospawn = no\n")
        if path.alsa:
            write_alsa_config(os.path.join(home, ".asoundrc"), alsa_plugin)
        bus = "unix:path=" + os.path.join(runtime, "bus")
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
                    "XDG_RUNTIME_DIR": runtime, "DBUS_SESSION_BUS_ADDRESS": bus,
                    "LANG": "C.UTF-8", "TERM": "xterm"}
        self.log = lambda name: os.path.join(folder, name + ".log")
        procs.start(["dbus-daemon", "--session", "--nofork", "--address=" + bus],
                    env=self.env, log=self.log("dbus"))
        wait_for(lambda: os.path.exists(os.path.join(runtime, "bus")), 10, "the session bus")
        if path.server == "pulseaudio":
            self.start_pulseaudio()
        else:
            self.start_pipewire()
        server = driving.Server(640, 480)
        procs.closers.append(server.close)
        self.env["DISPLAY"] = server.display
        self.player_env = (self.start_weston() if path.weston else
                           self.start_cage() if path.cage is not None else {})

    def start_weston(self):
        """weston's X11 back end filling the Xvfb, its pixman renderer, no panel, its repaint
        window the path's, with Xwayland or without: the players' WAYLAND_DISPLAY and DISPLAY
        (Xwayland's, or none)."""
        window, xwayland = self.path.weston
        ini = os.path.join(self.folder, "weston.ini")
        write_file(ini, "[core]\nrepaint-window=%d\nidle-time=0\n"
                        "[shell]\npanel-position=none\nlocking=false\n"
                        "[output]\nname=X1\nmode=640x480\n" % window)
        socket = "bench-weston"
        log_path = self.log("weston")
        self.procs.start(["weston", "--backend=x11-backend.so", "--use-pixman",
                          "--socket=" + socket, "--config=" + ini, "--idle-time=0",
                          *(["--xwayland"] if xwayland else [])],
                         env=self.env, log=log_path)
        announced = r"xserver listening on display (:\d+)" if xwayland else r"launching"

        def ready():
            with open(log_path) as f:
                return (re.search(announced, f.read()) is not None and
                        os.path.exists(os.path.join(self.env["XDG_RUNTIME_DIR"], socket)))
        wait_for(ready, 15, "weston")
        time.sleep(1)  # its shell's first frames
        with open(log_path) as f:
            found = re.search(announced, f.read())
        return {"WAYLAND_DISPLAY": socket, "DISPLAY": found.group(1) if xwayland else None}

    def start_cage(self):
        """cage's X11 back end in the Xvfb, its pixman renderer, its window resized to fill the
        Xvfb (wlroots opens it at 1024x768, and its output takes the window's size), with
        Xwayland or without: the players' WAYLAND_DISPLAY (the socket's path) and DISPLAY.
        cage refuses to run as root, so it runs as nobody, in a runtime folder that nobody can
        reach; its own client only notes the socket and waits, so that cage outlives the
        players, each of which it shows full screen in turn."""
        runtime = tempfile.mkdtemp(prefix="av-sync-cage-")
        self.procs.closers.append(lambda: shutil.rmtree(runtime, ignore_errors=True))
        os.chown(runtime, CAGE_USER.pw_uid, CAGE_USER.pw_gid)
        noted = os.path.join(runtime, "players")
        env = {"PATH": self.env["PATH"], "HOME": runtime, "XDG_RUNTIME_DIR": runtime,
               "DISPLAY": self.env["DISPLAY"], "WLR_BACKENDS": "x11", "WLR_RENDERER": "pixman",
               "WLR_X11_OUTPUTS": "1"}
        as_cage = ["setpriv", "--reuid=%d" % CAGE_USER.pw_uid, "--regid=%d" % CAGE_USER.pw_gid,
                   "--clear-groups"]
        self.procs.start([*as_cage, "cage", "--", "sh", "-c",
                          'echo "$WAYLAND_DISPLAY ${DISPLAY:-}" > %s.new && mv %s.new %s && '
                          "exec sleep infinity" % (noted, noted, noted)],
                         env=env, log=self.log("cage"))
        wait_for(lambda: os.path.exists(noted) and self.x_windows(), 15, "cage")
        window = self.x_windows()[0].split()[0]
        run(["xdotool", "windowsize", window, "640", "480"], env=self.env)
        wait_for(lambda: self.x_windows() == [window + " 640x480"], 10, "cage's window to fill "
                 "the screen")
        time.sleep(1)  # its first frames at that size
        socket, *display = open(noted).read().split()
        if self.path.cage:
            if not display:
                raise Failure("cage gave its client no Xwayland")
            # Its Xwayland lets in only cage's own user: the players are root's.
            run([*as_cage, "xhost", "+si:localuser:root"], env=dict(env, DISPLAY=display[0]),
                timeout=15)
        return {"WAYLAND_DISPLAY": os.path.join(runtime, socket),
                "DISPLAY": display[0] if self.path.cage else None}

    def x_windows(self):
        """The Xvfb's top-level windows, each "id WIDTHxHEIGHT"."""
        tree = run(["xwininfo", "-root", "-children"], env=self.env).decode()
        return [" ".join(found) for found in
                re.findall(r"^\s+(0x[0-9a-f]+) .*?\s(\d+x\d+)[+-]", tree, re.M)]

    def start_pulseaudio(self):
        # The null sink never rewinds: where a sink can, PulseAudio holds the monitor's sound
        # back by as much as the sink could rewind, and ffmpeg stamps it late by about that
        # much. How much depends on the latency the player's stream asks of the sink: 10 to
        # 13 ms at 30 to 35 ms (the show with PULSE_LATENCY_MSEC=100, mpv with
        # --pulse-buffer=60), none at 17 or 50 ms, so that both players looked early there.
        script = os.path.join(self.folder, "server.pa")
        with open(script, "w") as f:
            f.write("load-module module-native-protocol-unix\n"
                    "load-module module-null-sink sink_name=%s norewinds=1\n"
                    "set-default-sink %s\n" % (SINK, SINK))
        self.procs.start(["pulseaudio", "-n", "-F", script, "--daemonize=no",
                          "--exit-idle-time=-1", "--log-target=stderr"],
                         env=self.env, log=self.log("pulseaudio"))
        wait_for(self.sink_ready, 15, "PulseAudio's null sink")

    def start_pipewire(self):
        for name in ("pipewire", "wireplumber", "pipewire-pulse"):
            self.procs.start([name], env=self.env, log=self.log(name))
            if name == "pipewire":
                wait_for(lambda: os.path.exists(os.path.join(self.env["XDG_RUNTIME_DIR"],
                                                             "pipewire-0")), 10, "PipeWire")
        # Its socket first: a client that looks earlier makes the folder pipewire-pulse
        # wants to make itself, and pipewire-pulse then gives up.
        wait_for(lambda: os.path.exists(os.path.join(self.env["XDG_RUNTIME_DIR"], "pulse",
                                                     "native")), 15, "pipewire-pulse")
        self.pactl("load-module", "module-null-sink", "sink_name=" + SINK)
        self.pactl("set-default-sink", SINK)
        wait_for(self.sink_ready, 15, "PipeWire's null sink")

    def pactl(self, *args):
        done = subprocess.run(["pactl", *args], env=self.env, capture_output=True, timeout=10)
        return done.stdout.decode() if done.returncode == 0 else None

    def sink_ready(self):
        info = self.pactl("info")
        return info is not None and ("Default Sink: %s\n" % SINK) in info

    def rate(self):
        """The server's own sample rate: the rate of its default sample format, on the line of
        `pactl info` that starts "Default Sample" and ends in the rate in Hz."""
        found = re.search(r"^Default Sample \w+: .* (\d+)Hz$", self.pactl("info") or "", re.M)
        return int(found.group(1)) if found else RATE


def write_alsa_config(path, plugin):
    with open(path, "w") as f:
        f.write('pcm_type.pipewire { lib "%s" }\n'
                'ctl_type.pipewire { lib "%s" }\n'
                'pcm.!default { type pipewire playback_node "-1" capture_node "-1" }\n'
                'ctl.!default { type pipewire }\n'
                % (os.path.join(plugin, "libasound_module_pcm_pipewire.so"),
                   os.path.join(plugin, "libasound_module_ctl_pipewire.so")))


def alsa_plugin(build):
    """PipeWire's ALSA plugin, unpacked from Debian's pipewire-alsa into the build tree (the
    package itself conflicts with PulseAudio's ALSA plugin)."""
    base = os.path.join(os.path.abspath(build), "bench", "av_sync", "pipewire-alsa")
    plugin = os.path.join(base, "usr", "lib", "x86_64-linux-gnu", "alsa-lib")
    if os.path.exists(os.path.join(plugin, "libasound_module_pcm_pipewire.so")):
        return plugin
    version = run(["dpkg-query", "-W", "-f=${Version}", "pipewire"]).decode()
    download = tempfile.mkdtemp(prefix="av-sync-deb-")
    try:
        run(["apt-get", "download", "pipewire-alsa=" + version], cwd=download)
        deb = [n for n in os.listdir(download) if n.endswith(".deb")][0]
        run(["dpkg-deb", "-x", os.path.join(download, deb), base])
    finally:
        shutil.rmtree(download)
    return plugin


# --- one recorded play ---------------------------------------------------------------------

class Recording:
    """Grabbed frames and the monitor's sound with their wall-clock times."""

    def __init__(self, folder):
        nut = os.path.join(folder, "recording.nut")
        self.grey_path = os.path.join(folder, "grabs.gray")
        pcm_path = os.path.join(folder, "monitor.s16")
        run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", nut,
             "-map", "0:v:0", "-c", "copy", "-f", "rawvideo", self.grey_path,
             "-map", "0:a:0", "-c", "copy", "-f", "s16le", pcm_path])
        packets = run(["ffprobe", "-v", "error", "-show_entries",
                       "packet=stream_index,pts_time,size", "-of", "csv=p=0", nut]).decode()
        video, audio = [], []
        for line in packets.split("\n"):
            if not line:
                continue
            index, pts, size = line.split(",")[:3]
            (video if index == "0" else audio).append((float(pts), int(size) // 4))
        self.frames = load_grey(self.grey_path)
        self.times = np.array([t for t, _ in video][:len(self.frames)])
        pcm = np.fromfile(pcm_path, dtype="<i2")
        self.sound = pcm[:len(pcm) // 2 * 2].reshape(-1, 2).astype(np.float32).mean(axis=1)
        # Each packet of the monitor is stamped with the time its first sample is heard, give
        # or take the jitter of its delivery: a straight line through the stamps against the
        # samples before each packet tells when each sample was heard. Its slope is the sink's
        # own rate, which is not quite the nominal one: PulseAudio's null sink counts its
        # clock in whole microseconds a block and so plays up to 0.005% fast, 6 ms over the
        # show, the amount depending on the blocks the player's stream makes it render. Where
        # the recording lost sound, the stamps step ahead of the samples and stay there: each
        # side of such a step has a line of its own.
        starts = np.cumsum([0] + [n for _, n in audio[:-1]]) / RATE
        stamps = np.array([t for t, _ in audio])
        self.lines = [(starts[first],) + robust_line(starts[first:end], stamps[first:end])
                      for first, end in sound_pieces(starts, stamps)]
        # (when, ms) of each loss: where it was and how far the lines on its sides are apart.
        self.lost = [(line[0], 1000 * (self.sound_time(line[0] * RATE, i) -
                                       self.sound_time(line[0] * RATE, i - 1)))
                     for i, line in enumerate(self.lines) if i]
        self.grab_interval = float(np.median(np.diff(self.times))) if len(self.times) > 1 else 0

    def sound_time(self, sample, line=None):
        """When `sample` of the monitor was heard, by the line of its piece (or `line`)."""
        at = sample / RATE
        if line is None:
            line = max(i for i, (first, _, _) in enumerate(self.lines) if first <= at or i == 0)
        first, slope, start = self.lines[line]
        return start + slope * at


def robust_line(x, y):
    """A straight line through (x, y) without the points far from it: slope, intercept."""
    keep = np.ones(len(y), dtype=bool)
    for _ in range(3):
        slope, start = np.polyfit(x[keep], y[keep], 1)
        away = np.abs(y - (start + slope * x))
        keep = away <= max(3 * away[keep].std(), 1e-4)
    return float(slope), float(start)


# A loss of sound in a recording: the stamps' level, against the samples, rises by more than
# this between the blocks on either side of it, each steady within STEADY_MS.
LOST_MS, STEADY_MS, BLOCK_S, BLOCKS = 3.0, 2.0, 2.0, 5


def sound_pieces(starts, stamps):
    """The recording cut where it lost sound: (first, end) packet indices of each piece. The
    stamps' level against the samples at the nominal rate is taken a block at a time (its
    median); a loss is a rise within a block between the BLOCKS blocks before and after it,
    each of them steady, so that the stamps' own wander at the start of a stream is not
    taken for one. The cut is at the first packet of that block past half the rise."""
    level = (stamps - stamps[0] - starts) * 1000
    edges = np.arange(0, starts[-1] + BLOCK_S, BLOCK_S)
    index = np.searchsorted(starts, edges)
    blocks = np.array([np.median(level[a:b]) if b > a else np.nan
                       for a, b in zip(index[:-1], index[1:])])
    cuts = []
    k = BLOCKS
    while k < len(blocks) - BLOCKS:
        # Block k holds the loss, if any; those on either side are to be steady.
        before, after = blocks[k - BLOCKS:k], blocks[k + 1:k + 1 + BLOCKS]
        rise = np.median(after) - np.median(before)
        if np.ptp(before) < STEADY_MS and np.ptp(after) < STEADY_MS and rise > LOST_MS:
            a, b = index[k], index[k + 1]
            above = np.nonzero(level[a:b] > np.median(before) + rise / 2)[0]
            cuts.append(int(a + above[0]) if len(above) else int(b))
            k += BLOCKS + 1
        else:
            k += 1
    bounds = [0] + cuts + [len(starts)]
    return list(zip(bounds[:-1], bounds[1:]))


def write_file(path, text):
    with open(path, "w") as f:
        f.write(text)


def record(session, folder, play):
    """Records the session's screen and sink while `play()` runs; returns the Recording and
    what `play()` said went wrong (None when nothing did)."""
    nut = os.path.join(folder, "recording.nut")
    wall = ["-use_wallclock_as_timestamps", "1", "-thread_queue_size", "4096"]
    # PipeWire runs its whole graph at the lowest latency any stream asks for, up to its most,
    # 2048 samples (43 ms at 48 kHz), and mpv's pulse output on pipewire-pulse is early by half
    # of that step: pipewire-pulse counts the samples a cycle takes from a stream as played as
    # it takes them, a step before they are heard, and answers a timing request with what it
    # knew at the last cycle, so each answer is ahead by up to a step, which libpulse's
    # interpolation averages. With the step forced to 64, 256, 512, 1024 and 2048 samples mpv's
    # pulse output came 0.4, 2.3, 4.6, 11.4 and 22.4 ms early, its pipewire output (which asks
    # 20 ms, 512 samples) 0.1 ms late at 256 and at 512. The monitor's recording asked 50 ms by
    # default, mpv 60: the graph ran at its most, and mpv's pulse output kept 4 or 5 cues of 61
    # within a frame. A recording that asks 10 ms holds every run at 256 samples, the step of a
    # desktop on which anything plays at 10 ms; mpv's pulse output is still about 2 ms early
    # there, its cues spread over the step.
    fragment = (["-fragment_size", str(RATE * 4 // 100)]
                if session.path.server == "pipewire" else [])
    ffmpeg = session.procs.start(
        ["ffmpeg", "-nostdin", "-loglevel", "error", "-y",
         *wall, "-f", "x11grab", "-framerate", str(GRAB_FPS), "-video_size", "640x480",
         "-draw_mouse", "0", "-i", session.env["DISPLAY"] + ".0+0,0",
         "-thread_queue_size", "4096", "-f", "pulse", *fragment, "-sample_rate", str(RATE),
         "-channels", "2", "-i", SINK + ".monitor",
         "-copyts", "-map", "0:v", "-vf", SCALE, "-c:v", "rawvideo", "-fps_mode", "passthrough",
         "-map", "1:a", "-c:a", "pcm_s16le", "-f", "nut", nut],
        env=session.env, log=os.path.join(folder, "ffmpeg.log"))
    wait_for(lambda: os.path.exists(nut) and os.path.getsize(nut) > 100000, 15,
             "ffmpeg's recording")
    time.sleep(0.5)
    # What plays into the sink a while after the start, for the record: the stream's client
    # and the interface it came through.
    streams = threading.Timer(8, lambda: write_file(os.path.join(folder, "streams.txt"),
                                                    session.pactl("list", "sink-inputs") or ""))
    streams.start()
    try:
        note = play()
        time.sleep(0.5)
    finally:
        streams.cancel()
        session.procs.stop(ffmpeg, signal.SIGINT, wait=20)
    return Recording(folder), note


def play_show(session, demo, folder, path, seconds):
    """The show in a pseudo-terminal, its prompt answered with a key, played to its end (or
    for `seconds`), in a folder of its own that holds its music."""
    show_folder = os.path.join(folder, "show")
    os.mkdir(show_folder)
    env = {name: None for name in os.environ}  # nothing from outside the session
    env.update(session.env)
    env["SDL_AUDIODRIVER"] = None
    env.update(session.player_env)
    env.update(path.env)
    env.update(path.show_env)
    show = driving.Show(argparse.Namespace(demo=demo, music=os.path.join(
        os.path.dirname(demo), "music.dat")), folder=show_folder, env=env)
    session.procs.closers.append(show.close)
    try:
        show.wait_for("hit anykey", 30)
        if show.proc.poll() is not None:
            raise Failure("the show ended before its prompt (%d): %s" %
                          (show.proc.returncode, show.console()))
        show.type(b" ")
        if seconds and show.running(seconds):
            show.type(b" ")
        # A show whose sound falls behind never gets to its last cue in time: a key ends it,
        # and what was recorded is measured all the same.
        try:
            late = False
            show.proc.wait(SHOW_SECONDS)
        except subprocess.TimeoutExpired:
            late = True
        if late:
            log("  the show has not ended after %d s: a key ends it" % SHOW_SECONDS)
            show.type(b" ")
        code = show.finish(20)
        if code != 0:
            raise Failure("the show failed (%d): %s" % (code, show.console()))
        return "did not end by itself in %d s" % SHOW_SECONDS if late else None
    except driving.Failure as failure:
        raise Failure(str(failure))
    finally:
        write_file(os.path.join(folder, "terminal.txt"), show.console())


def play_mpv(session, mp4, folder, path, seconds):
    """mpv playing the capture's MP4 full screen through the path's output, at the server's
    own rate: mpv leaves a server's resampler out of its timing. Where PipeWire resampled its
    44.1 kHz to 48 kHz, mpv looked 0.6 to 0.8 ms early through PipeWire's own output and its
    ALSA plug-in alike; resampled by mpv itself, or given 48 kHz sound, it did not. Through
    pipewire-pulse it makes no difference (mpv's pulse output 2.0 ms early given 48 kHz, 2.5
    given 44.1, in two runs of 60 s each, whose means differed by up to 1.3 ms). The
    output is named: mpv's own first choice on a PipeWire desktop is its pipewire output,
    the pipewire path's peer, and its pulse output is the one on the show's pulse paths."""
    env = dict(session.env, **session.player_env, **path.env)
    env = {k: v for k, v in env.items() if v is not None}
    # On a compositor mpv draws into shared memory, as the show does, and shows each frame when
    # its time comes rather than pacing itself by the compositor's frames.
    vo = ["--vo=wlshm", "--wayland-disable-vsync=yes"] if path.compositor else ["--vo=x11"]
    proc = session.procs.start(
        ["mpv", "--no-config", "--really-quiet", "--no-terminal", "--fs",
         "--geometry=640x480+0+0", "--osc=no", "--osd-level=0", "--hwdec=no", *vo,
         "--ao=" + path.mpv_ao, "--audio-samplerate=%d" % session.rate(),
         *(["--length=%g" % seconds] if seconds else []), mp4],
        env=env, log=os.path.join(folder, "mpv.log"))
    try:
        proc.wait(SHOW_SECONDS)
        if proc.returncode != 0:
            raise Failure("mpv failed (%d)" % proc.returncode)
    except subprocess.TimeoutExpired:
        return "did not end in %d s" % SHOW_SECONDS
    finally:
        session.procs.stop(proc)


# --- finding the cues in a recording ---------------------------------------------------------

def correlate(haystack, needle):
    """Normalised cross-correlation of `needle` at every place in `haystack`."""
    n = len(haystack) + len(needle)
    size = 1 << (n - 1).bit_length()
    corr = np.fft.irfft(np.fft.rfft(haystack, size) * np.conj(np.fft.rfft(needle, size)), size)
    corr = corr[:len(haystack) - len(needle) + 1]
    energy = np.concatenate(([0.0], np.cumsum(haystack.astype(np.float64) ** 2)))
    window = energy[len(needle):] - energy[:-len(needle)]
    return corr / np.sqrt(np.maximum(window, 1e-9) * np.sum(needle.astype(np.float64) ** 2))


def coarse_lag(reference, recorded):
    """Where the reference sound starts in the recording, to about 10 ms. The song repeats
    itself, so the onsets (rises of the level in 10 ms blocks) of the show's first 20 s are
    matched only within half a second of where the recording's sound begins."""
    block = RATE // 100

    def onsets(x):
        level = np.abs(x[:len(x) // block * block]).reshape(-1, block).mean(axis=1)
        return level, np.maximum(np.diff(level), 0)

    (ref_level, ref), (rec_level, rec) = onsets(reference[:20 * RATE]), onsets(recorded)
    loud = 0.01 * 32768
    if not (rec_level > loud).any():
        return 0
    start = int(np.argmax(rec_level > loud)) - int(np.argmax(ref_level > loud))
    best, lag = -1.0, max(0, start)
    for k in range(max(0, start - 50), start + 51):
        n = min(len(ref), len(rec) - k)
        if n > 0:
            score = float(np.dot(rec[k:k + n], ref[:n]))
            if score > best:
                best, lag = score, k
    return lag * block


def offsets(reference, recording):
    """Picture minus sound (ms) of every cue found, keyed by the cue, and for each the details
    that `save` writes."""
    found, details = {}, {}
    lag = coarse_lag(reference.sound, recording.sound)
    before, after = int(0.02 * RATE), int(0.25 * RATE)
    search = int(0.2 * RATE)
    cues = reference.cues
    for i, cue in enumerate(cues):
        position, row, sample, frame = cue
        needle = reference.sound[max(0, sample - before):sample + after]
        start = max(0, sample - before + lag - search)
        hay = recording.sound[start:start + len(needle) + 2 * search]
        if len(hay) <= len(needle):
            continue
        corr = correlate(hay, needle)
        best = int(np.argmax(corr))
        if corr[best] < 0.5:
            continue
        lag = start + best - (max(0, sample - before))
        heard = recording.sound_time(sample + lag)
        # The picture: the first grab nearer the cue's frame than the frame before it, after
        # one nearer the frame before, between the neighbouring cues.
        old, new = reference.frames[frame - 1], reference.frames[frame]
        gap_before = (sample - cues[i - 1][2]) / RATE if i else 1.0
        gap_after = (cues[i + 1][2] - sample) / RATE if i + 1 < len(cues) else 1.0
        lo = np.searchsorted(recording.times, heard - min(0.25, gap_before / 2))
        hi = np.searchsorted(recording.times, heard + min(0.25, gap_after / 2))
        grabs = recording.frames[lo:hi]
        if len(grabs) < 2:
            continue
        nearer_new = (((grabs - new) ** 2).sum(axis=(1, 2)) <
                      ((grabs - old) ** 2).sum(axis=(1, 2)))
        if nearer_new[0] or not nearer_new.any():
            continue
        # It came on screen between that grab and the one before: at the midpoint on average.
        first = lo + int(np.argmax(nearer_new))
        shown = (recording.times[first - 1] + recording.times[first]) / 2
        found[cue] = (shown - heard) * 1000
        details[cue] = (lag / RATE * 1000, corr[best], heard - recording.times[0],
                        shown - recording.times[0])
    return found, details


# --- figures ---------------------------------------------------------------------------------

def figures(found, total):
    values = np.array(list(found.values()))
    if not len(values):
        return None
    inside = int(((values >= 0) & (values < FRAME_MS)).sum())
    return {"mean": values.mean(), "min": values.min(), "max": values.max(),
            "inside": inside, "found": len(values), "total": total}


def drift(found, reference):
    """How fast picture minus sound moves away from the capture's own over the show, in ms a
    minute (a straight line through the differences against the cues' times): a clock of
    the heard sound that runs fast or slow."""
    if len(found) < 2:
        return float("nan")
    times = np.array([cue[2] / RATE for cue in found])
    away = np.array([ms - reference.exact_ms(cue) for cue, ms in found.items()])
    return float(np.polyfit(times, away, 1)[0]) * 60


def describe(f):
    if f is None:
        return "no cue found"
    return "%+6.1f (%+5.1f..%+5.1f) %2d/%d%s" % (
        f["mean"], f["min"], f["max"], f["inside"], f["found"],
        "" if f["found"] == f["total"] else " of %d" % f["total"])


def save(folder, name, reference, found, details):
    """One line a cue: the capture's own offset, the measured one, where the cue's sound was
    found (its lag in the recording and the correlation there) and when it was heard and
    shown (s from the first grab)."""
    with open(os.path.join(folder, name + ".csv"), "w") as f:
        f.write("position,row,sample,frame,exact_ms,measured_ms,lag_ms,correlation,heard_s,"
                "shown_s\n")
        for cue in reference.cues:
            if cue in found:
                value = "%.3f,%.3f,%.4f,%.5f,%.5f" % (found[cue], *details[cue])
            else:
                value = "missed,,,,"
            f.write("%d,%d,%d,%d,%.3f,%s\n" % (*cue, reference.exact_ms(cue), value))


def measure_path(name, path, args, procs, reference, scratch, plugin):
    """The show's and mpv's runs on one path, in a session of their own: for each, the
    offsets found and a note of what went wrong (None when nothing did)."""
    folder = os.path.join(scratch, name)
    os.mkdir(folder)
    results = {}
    try:
        session = Session(procs, os.path.join(folder, "session"), path, plugin)
        runs = [("show%d" % (k + 1),
                 lambda d: play_show(session, args.demo, d, path, args.seconds))
                for k in range(args.show_runs)]
        for k in range(args.mpv_runs):
            runs.append(("mpv%d" % (k + 1),
                         lambda d: play_mpv(session, reference.mp4, d, path, args.seconds)))
        for what, play in runs:
            log("%s: %s ..." % (name, what))
            run_folder = os.path.join(folder, what)
            os.mkdir(run_folder)
            try:
                recording, note = record(session, run_folder, lambda: play(run_folder))
            except Failure as failure:
                log("  " + str(failure))
                results[what] = ({}, FAILED + str(failure))
                continue
            for at, ms in recording.lost:
                log("  the recording lost %.1f ms of sound %.0f s in: timed on either side"
                    % (ms, at))
            found, details = offsets(reference, recording)
            save(folder, what, reference, found, details)
            os.remove(recording.grey_path)
            if not args.keep:  # the per-cue figures stay until the end, the recording not
                for raw in ("recording.nut", "monitor.s16"):
                    os.remove(os.path.join(run_folder, raw))
            results[what] = (found, note)
            log("  %s, uncorrected: %s; grabs every %.2f ms" % (
                what, describe(figures(found, len(reference.cues))),
                recording.grab_interval * 1000))
    except Failure as failure:
        log("  " + str(failure))
        results.setdefault("show1", ({}, FAILED + str(failure)))
    finally:
        procs.stop_all()
    return results


def method_errors(results, reference):
    """The method's own error on each server: the offsets of mpv through the server's own
    protocol minus the capture's, per cue, for each of its runs."""
    errors = {}
    for server, name in CALIBRATION.items():
        for what, (found, _) in results.get(name, {}).items():
            if what.startswith("mpv") and found:
                errors.setdefault(server, {})[what] = {
                    cue: ms - reference.exact_ms(cue) for cue, ms in found.items()}
    return errors


def correction(errors, server):
    runs = errors.get(server)
    if not runs:
        return 0.0
    return float(np.mean([np.mean(list(e.values())) for e in runs.values()]))


# The goal on each path: the show's mean within this of mpv's, at least as many cues within
# a frame as mpv's and never fewer than this share of them in any run.
GOAL_MS = 3.0
GOAL_INSIDE = 52 / 61


def verdict(shows, mpvs, total, fallback=None, floor=True):
    """Whether the show meets the goal on a path: the mean of its runs' means and counts
    against those of mpv's runs there, and each of its runs against the floor. Where mpv
    itself keeps fewer cues than the floor within a frame, it cannot be the peer: mpv through
    the server's own protocol is, when it was measured (`fallback`: its path and figures).
    On a compositor (`floor` False) mpv on the same compositor is the peer whatever it keeps:
    the compositor's repaint, not the sound path, sets what a player can do there.
    Returns the verdict line, with what falls short."""
    if not shows or not mpvs:
        return "goal: not measured"
    least = int(np.ceil(GOAL_INSIDE * total - 1e-9)) if floor else 0
    inside = float(np.mean([m["inside"] for m in mpvs]))
    against = ""
    if inside < least and fallback and fallback[1]:
        against = " against mpv on %s (mpv on this path: %g within a frame)" % (
            fallback[0], inside)
        mpvs = fallback[1]
        inside = float(np.mean([m["inside"] for m in mpvs]))
    mean = float(np.mean([m["mean"] for m in mpvs]))
    show_mean = float(np.mean([f["mean"] for f in shows]))
    show_inside = float(np.mean([f["inside"] for f in shows]))
    short = []
    if abs(show_mean - mean) > GOAL_MS:
        short.append("mean %+.1f ms from mpv's" % (show_mean - mean))
    if show_inside < inside:
        short.append("%g within a frame, mpv %g" % (show_inside, inside))
    fewest = min(f["inside"] for f in shows)
    if fewest < least:
        short.append("a run with %d within a frame, fewer than %d" % (fewest, least))
    if short and inside < least:
        short.append("mpv itself %g within a frame" % inside)
    return ("goal: met" if not short else
            "goal: not met (" + "; ".join(short) + ")") + against


def runs_named(fixed, prefix, total):
    """The figures of the runs whose names begin with `prefix`, in their order."""
    return [(w, figures(fixed[w], total)) for w in fixed if w.startswith(prefix)]


def print_table(results, reference):
    total = len(reference.cues)
    errors = method_errors(results, reference)
    exact = {cue: reference.exact_ms(cue) for cue in reference.cues}
    print("\nPicture minus sound, ms, over the %d cues that change the picture (one frame: "
          "%.1f ms):" % (total, FRAME_MS))
    print("mean (min..max) and the cues in [0, one frame) of those found; mpv plays the "
          "capture's MP4")
    print("on the same path, whose own offsets are %s. Figures are corrected by"
          % describe(figures(exact, total)))
    print("the method's own error on their server (below); show - mpv is the difference of "
          "the runs' means.\n")
    print("%-22s %-32s %-32s %-11s %s" % ("path", "show", "mpv", "show - mpv",
                                          "drift, ms/min: show, mpv"))
    table = {}
    for name, runs in results.items():
        fix = correction(errors, PATHS[name].server)
        fixed = {what: {c: v - fix for c, v in found.items()}
                 for what, (found, _) in runs.items()}
        table[name] = (fixed, runs_named(fixed, "show", total), runs_named(fixed, "mpv", total))
    for name, (fixed, shows, mpvs) in table.items():
        found_shows = [f for _, f in shows if f]
        found_mpvs = [f for _, f in mpvs if f]
        diff = ("%+5.1f" % (np.mean([f["mean"] for f in found_shows]) -
                            np.mean([f["mean"] for f in found_mpvs]))
                if found_shows and found_mpvs else "-")
        for i in range(max(len(shows), len(mpvs), 1)):
            show = shows[i] if i < len(shows) else None
            mpv = mpvs[i] if i < len(mpvs) else None
            cells = [describe(run[1]) if run else "" for run in (show, mpv)]
            drifts = ", ".join("%+5.1f" % drift(fixed[run[0]], reference) if run else "    -"
                               for run in (show, mpv))
            print("%-22s %-32s %-32s %-11s %s" % (name if i == 0 else "", cells[0], cells[1],
                                                  diff if i == 0 else "", drifts))
        calibration = CALIBRATION[PATHS[name].server]
        fallback = None
        on_compositor = PATHS[name].compositor
        if calibration != name and calibration in table and not on_compositor:
            fallback = (calibration, [f for _, f in table[calibration][2] if f])
        print("%-22s %s" % ("", verdict(found_shows, found_mpvs, total, fallback,
                                        floor=not on_compositor)))
    notes = [(name, what, note) for name, runs in results.items()
             for what, (_, note) in runs.items() if note]
    for name, what, note in notes:
        print("%s, %s: %s" % (name, what, note))
    print("\nThe method's own error: mpv through the server's own protocol, its offsets minus "
          "the capture's:")
    for server in CALIBRATION:
        runs = errors.get(server)
        if not runs:
            if any(PATHS[n].server == server for n in results):
                print("%-12s not measured (path %s not run): figures uncorrected"
                      % (server, CALIBRATION[server]))
            continue
        for what, e in runs.items():
            v = np.array(list(e.values()))
            print("%-12s %-5s %+5.1f (%+4.1f..%+4.1f)" % (server, what, v.mean(), v.min(),
                                                          v.max()))
        if len(runs) > 1:
            first, second = list(runs.values())[:2]
            both = [c for c in first if c in second]
            d = np.array([second[c] - first[c] for c in both])
            print("%-12s runs 2 - 1: mean %+.2f, per cue %+.1f..%+.1f (standard deviation %.1f) "
                  "over %d cues" % (server, d.mean(), d.min(), d.max(), d.std(), len(both)))
    sys.stdout.flush()


def kept_results(folders):
    """The per-cue figures that earlier runs kept (--keep), path by path, in the paths' order.
    Paths measured side by side, each in a process of its own, so make one table with its
    calibration; a path kept in several folders has the runs of each, those of its second
    folder on named with a letter (show1b, mpv2c)."""
    results, kept = {}, {}
    for folder in folders:
        for name in PATHS:
            path_folder = os.path.join(folder, name)
            if not os.path.isdir(path_folder):
                continue
            runs = results.setdefault(name, {})
            place = kept[name] = kept.get(name, -1) + 1
            for what in sorted(f[:-4] for f in os.listdir(path_folder) if f.endswith(".csv")):
                found = {}
                with open(os.path.join(path_folder, what + ".csv")) as f:
                    for row in csv.DictReader(f):
                        if row["measured_ms"] != "missed":
                            cue = tuple(int(row[k]) for k in ("position", "row", "sample", "frame"))
                            found[cue] = float(row["measured_ms"])
                runs[what + ("bcdefghijklmnopqrstuvwxyz"[place - 1] if place else "")] = (found,
                                                                                         None)
    # The show's runs first on each path, as a measurement makes them.
    return {name: dict(sorted(runs.items(), key=lambda run: not run[0].startswith("show")))
            for name, runs in sorted(results.items(), key=lambda item: list(PATHS).index(item[0]))}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build", help="the build tree (capture, music)")
    parser.add_argument("--demo", help="the show to measure (default BUILD/demo)")
    parser.add_argument("--paths", default=",".join(PATHS),
                        help="comma-separated sound paths (default all): " + ", ".join(PATHS))
    parser.add_argument("--show-runs", type=int, default=1,
                        help="runs of the show a path (default 1)")
    parser.add_argument("--mpv-runs", type=int, default=1, help="mpv runs a path (default 1)")
    parser.add_argument("--seconds", type=float,
                        help="play only this much of the show, for a quick look (default all)")
    parser.add_argument("--keep", help="keep the raw figures and logs in this new folder")
    parser.add_argument("--table", nargs="+", metavar="KEPT",
                        help="measure nothing: print the table of the runs kept in these "
                             "folders (--keep), such as one for each path run side by side")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    args.demo = os.path.abspath(args.demo or os.path.join(args.build, "demo"))
    for program in (args.demo, os.path.join(args.build, "capture"),
                    os.path.join(args.build, "bench", "av_sync", "av_sync_cues")):
        if not (os.path.isfile(program) and os.access(program, os.X_OK)):
            parser.error("%s is missing: build the show first (make build)" % program)
    if not os.path.exists(os.path.join(os.path.dirname(args.demo), "music.dat")):
        parser.error("no music.dat beside %s" % args.demo)
    for folder in args.table or []:
        if not os.path.exists(os.path.join(folder, "reference", "hashes.txt")):
            parser.error("%s holds no runs kept with --keep" % folder)
    names = [n for n in args.paths.split(",") if n]
    for n in names:
        if n not in PATHS:
            parser.error("unknown path %s (known: %s)" % (n, ", ".join(PATHS)))

    def end(signum, frame):
        raise SystemExit(128 + signum)

    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, end)

    procs = Processes()
    if args.table:
        try:
            reference = Reference(procs, args.build, os.path.join(args.table[0], "reference"))
            print_table(kept_results(args.table), reference)
        except Failure as failure:
            log("av_sync: " + str(failure))
            return 1
        finally:
            procs.stop_all()
        return 0
    if args.keep:
        os.makedirs(args.keep)
        scratch = os.path.abspath(args.keep)
    else:
        scratch = tempfile.mkdtemp(prefix="av-sync-")
    try:
        plugin = alsa_plugin(args.build) if any(PATHS[n].alsa for n in names) else None
        os.mkdir(os.path.join(scratch, "reference"))
        reference = Reference(procs, args.build, os.path.join(scratch, "reference"))
        if args.seconds:
            reference.cues = [c for c in reference.cues if c[2] < (args.seconds - 0.5) * RATE]
        results = {}
        for name in names:
            results[name] = measure_path(name, PATHS[name], args, procs, reference, scratch,
                                         plugin)
        print_table(results, reference)
        if any(note and note.startswith(FAILED) for runs in results.values()
               for _, note in runs.values()):
            return 1
    except Failure as failure:
        log("av_sync: " + str(failure))
        return 1
    finally:
        procs.stop_all()
        if not args.keep:
            shutil.rmtree(scratch, ignore_errors=True)
        else:
            log("raw figures and logs kept in " + scratch)
    return 0


if __name__ == "__main__":
    sys.exit(main())
