#!/usr/bin/env python3
"""The web page in headless Chromium, served from this machine.

virtual: the test hook runs the show on the capture's virtual clock; the canvas at chosen frames
equals the capture's PNG frames pixel for pixel, and the page's sound for its first 10 s equals
the capture's audio.wav sample for sample. scaled: at twice the size, each pixel a 2x2 block. live: a key starts the show (its picture on the
canvas, its cues logged against the sound), a key ends it with the closing line. escape: ESC at
the prompt ends the page there. damaged: a damaged music.dat stops the page with the decoder's
message. No case may leave a console error.

page_test.py --site build-web/site --capture build/capture --music build/music.dat [CASE...]
"""

import argparse
import functools
import os
import shutil
import subprocess
import sys
import tempfile
import wave

import browser
from browser import check

# Frames of the show at 70 fps: the title, a story strip, the credits, the pulse fading and
# the greetings wall.
FRAMES = [300, 1000, 2900, 3266, 7820]
SOUND_FRAMES = 10 * 44100
PROMPT = ("--[ Daybreak: a music demo for Linux, 640x480 in 256 colours.\n"
          "    Initializing MIDAS 'n' Stuff....\n"
          "    Loading music & graphics.....\n"
          "    All done - hit anykey (or press ESC)!\n")
CLOSING = "Thanks for watching Daybreak.\n"
CONSOLE = "document.getElementById('console').textContent"


@functools.cache
def captured(capture, music):
    """The capture's PNG frames as RGB bytes by frame, and its audio.wav's first 10 s."""
    with tempfile.TemporaryDirectory(prefix="web-test-") as folder:
        return capture_frames(capture, music, folder)


def capture_frames(capture, music, folder):
    shutil.copy(music, os.path.join(folder, "music.dat"))
    duration = (max(FRAMES) + 2) / 70
    subprocess.run([capture, "--frames-only", "--only", ",".join(map(str, FRAMES)),
                    "--duration", f"{duration:.3f}", "--output", "frames"], cwd=folder,
                   check=True, stdout=subprocess.DEVNULL)
    frames = {}
    for frame in FRAMES:
        png = os.path.join(folder, "frames", f"frame-{frame:06d}.png")
        frames[frame] = subprocess.run(["ffmpeg", "-v", "error", "-i", png, "-f", "rawvideo",
                                        "-pix_fmt", "rgb24", "-"], check=True,
                                       capture_output=True).stdout
    with wave.open(os.path.join(folder, "frames", "audio.wav")) as audio:
        sound = audio.readframes(SOUND_FRAMES)
    return frames, sound


def at_prompt(page):
    page.open()
    page.wait_for("window.Daybreak && Daybreak.state() === 'prompt'")
    check(page.evaluate(CONSOLE) == PROMPT, f"the console shows {page.evaluate(CONSOLE)!r}")


def case_virtual(page, opts):
    expected, sound = captured(opts.capture, opts.music)
    at_prompt(page)
    shown = page.evaluate(f"Daybreak.runFrames({FRAMES})", timeout=120)
    check(shown is not None, "the test hook could not run the show")
    for frame in FRAMES:
        check(shown[str(frame)], f"frame {frame} never came on the canvas")
        rgba = browser.decode(shown[str(frame)])
        check(len(rgba) == 640 * 480 * 4, f"frame {frame}: the canvas is not 640x480")
        check(set(rgba[3::4]) == {255}, f"frame {frame}: pixels not opaque")
        rgb = bytes(b for i, b in enumerate(rgba) if i % 4 != 3)
        differ = sum(1 for i in range(0, len(rgb), 3) if rgb[i:i + 3] != expected[frame][i:i + 3])
        check(differ == 0, f"frame {frame}: {differ} pixels differ from the capture's")
    played = browser.decode(page.evaluate(f"Daybreak.runSound({SOUND_FRAMES})", timeout=120))
    check(len(played) == len(sound), f"{len(played)} bytes of sound, the capture has {len(sound)}")
    first = next((i // 4 for i in range(0, len(sound), 4) if played[i:i + 4] != sound[i:i + 4]),
                 None)
    check(first is None, f"the sound differs from the capture's from sample {first} on")


def case_scaled(page, opts):
    """In a window of 1280x960 device pixels the picture is at twice its size, each pixel a 2x2
    block of the capture's pixel, as the show's on a monitor of that size."""
    expected, _ = captured(opts.capture, opts.music)
    page.call("Emulation.setDeviceMetricsOverride", width=640, height=480, deviceScaleFactor=2,
              mobile=False)
    at_prompt(page)
    frame = FRAMES[0]
    rgba = browser.decode(page.evaluate(f"Daybreak.runFrames([{frame}])", timeout=120)[str(frame)])
    check(len(rgba) == 1280 * 960 * 4, f"the canvas is not 1280x960 ({len(rgba) // 4} pixels)")
    source = expected[frame]
    differ = sum(1 for y in range(960) for x in range(1280)
                 if rgba[4 * (y * 1280 + x):4 * (y * 1280 + x) + 3] !=
                 source[3 * ((y // 2) * 640 + x // 2):3 * ((y // 2) * 640 + x // 2) + 3])
    check(differ == 0, f"{differ} of the doubled picture's pixels differ from the capture's")


def case_live(page, opts):
    at_prompt(page)
    page.press()
    page.wait_for("Daybreak.state() === 'show' && Daybreak.cueLog.length > 0", timeout=10)
    check(page.evaluate("Daybreak.audioPosition() !== null"), "the sound never started")
    lit = page.evaluate("""(() => { const c = document.getElementById('screen');
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let lit = 0; for (let i = 0; i < d.length; i += 4) lit += d[i] + d[i + 1] + d[i + 2] > 0;
        return lit; })()""")
    check(lit > 640 * 480 / 2, f"the title's picture is not on the canvas ({lit} pixels lit)")
    page.press("Enter", "Enter")
    page.wait_for("Daybreak.state() === 'ended'", timeout=5)
    check(page.evaluate(CONSOLE) == CLOSING, f"the console shows {page.evaluate(CONSOLE)!r}")


def case_escape(page, opts):
    at_prompt(page)
    page.press("Escape", "Escape")
    page.wait_for("Daybreak.state() === 'ended'", timeout=5)
    check(page.evaluate(CONSOLE) == CLOSING, f"the console shows {page.evaluate(CONSOLE)!r}")
    check(page.evaluate("Daybreak.cueLog.length") == 0, "the show ran after ESC at the prompt")


def case_damaged(page, opts):
    """A damaged music.dat: the decoder's message on the console, and the page stops there."""
    page.open("damaged/")
    page.wait_for("window.Daybreak && Daybreak.state() === 'failed'", timeout=20)
    text = page.evaluate(CONSOLE)
    check(text.startswith(PROMPT.split("\n")[0]) and "--[ Error !! Loading aborted" in text
          and "hit anykey" not in text, f"the console shows {text!r}")


def served_site(site, folder):
    """A copy of the page in `folder`, with another under damaged/ whose music.dat stops after
    1000 bytes and goes on with bytes that are no LZW codes."""
    served = os.path.join(folder, "site")
    shutil.copytree(site, served)
    shutil.copytree(site, os.path.join(served, "damaged"))
    path = os.path.join(served, "damaged", "music.dat")
    with open(path, "rb") as f:
        good = f.read(1000)
    with open(path, "wb") as f:
        f.write(good + b"\xff" * 4000)
    return served


CASES = {"virtual": case_virtual, "scaled": case_scaled, "live": case_live,
         "escape": case_escape, "damaged": case_damaged}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--capture", required=True)
    parser.add_argument("--music", required=True)
    parser.add_argument("cases", nargs="*", default=list(CASES))
    opts = parser.parse_args()
    if not os.path.exists(os.path.join(opts.site, "daybreak.wasm")):
        print(f"FAILED: no page in {opts.site}: build it with make web", file=sys.stderr)
        return 1
    failed = 0
    with tempfile.TemporaryDirectory(prefix="web-test-") as folder:
        site = served_site(opts.site, folder)
        for name in opts.cases:
            page = browser.Browser(site)
            try:
                CASES[name](page, opts)
                check(not page.errors, f"console errors: {page.errors}")
                print(f"{name}: passed")
            except browser.Failure as failure:
                print(f"{name}: FAILED: {failure}", file=sys.stderr)
                failed += 1
            finally:
                page.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
