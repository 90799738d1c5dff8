#!/usr/bin/env python3
"""The web page's figures, printed: its size, its time to the prompt, the browser's processor
share over 30 s of the show against the native show's in the same run, and the live run's cue
log, each picture-changing cue's picture on screen against the sound heard then.

web_bench.py [--site build-web/site] [--demo build/demo] [--music build/music.dat]
About 3.5 minutes: five loads of the page, the whole show live in headless Chromium (127.7 s),
then 30 s of the native show on an Xvfb of its own with SDL's silent sound device.
"""

import argparse
import gzip
import os
import statistics
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.join(here, "..", "..")
sys.path.insert(0, os.path.join(root, "tests", "web"))
sys.path.insert(0, os.path.join(root, "tests", "support"))
import browser  # noqa: E402
import show  # noqa: E402

LOADS = 5
SHARE_FROM, SHARE_SECONDS = 5, 30  # the share is measured from 5 s into the show for 30 s
RATE = 44100


def process_tree_cpu(pid):
    """The processor time, in seconds, of `pid` and every process below it."""
    children, times = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
        times[int(entry)] = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    total, todo = 0.0, [pid]
    while todo:
        current = todo.pop()
        total += times.get(current, 0.0)
        todo.extend(children.get(current, []))
    return total


def share(pid, seconds):
    """The share of one processor that the tree of `pid` takes over the next `seconds`."""
    start_cpu, start = process_tree_cpu(pid), time.monotonic()
    time.sleep(seconds)
    return (process_tree_cpu(pid) - start_cpu) / (time.monotonic() - start)


def page_size(site):
    sizes = {name: os.path.getsize(os.path.join(site, name)) for name in sorted(os.listdir(site))}
    for name, size in sizes.items():
        print(f"  {name:14} {size / 1000:9.1f} kB")
    code = sum(sizes[n] for n in ("daybreak.wasm", "daybreak.js", "page.js", "index.html"))
    packed = sum(len(gzip.compress(open(os.path.join(site, n), "rb").read()))
                 for n in ("daybreak.wasm", "daybreak.js", "page.js", "index.html"))
    print(f"page size: {sum(sizes.values()) / 1e6:.2f} MB in all; the code {code / 1000:.0f} kB "
          f"({packed / 1000:.0f} kB gzipped), the show's data {(sizes['music.dat'] + sizes['show.dat']) / 1e6:.2f} MB")


def time_to_prompt(site):
    times = []
    for _ in range(LOADS):
        page = browser.Browser(site)
        try:
            page.open()
            page.wait_for("window.Daybreak && Daybreak.state() === 'prompt'")
            times.append(page.evaluate("Daybreak.times.prompt"))
        finally:
            page.close()
    print(f"time to the prompt: median {statistics.median(times):.0f} ms from the page's request "
          f"(min {min(times):.0f}, max {max(times):.0f}, {LOADS} fresh browsers)")


def live_run(site):
    """The whole show live; the browser's share over 30 s of it, and the cue log."""
    page = browser.Browser(site)
    try:
        page.open()
        page.wait_for("window.Daybreak && Daybreak.state() === 'prompt'")
        page.press()
        page.wait_for("Daybreak.state() === 'show'", timeout=5)
        time.sleep(SHARE_FROM)
        cpu = share(page.proc.pid, SHARE_SECONDS)
        page.wait_for("Daybreak.state() === 'ended'", timeout=140)
        log = page.evaluate("Daybreak.cueLog")
        check_errors = page.errors
    finally:
        page.close()
    browser.check(not check_errors, f"console errors: {check_errors}")
    return cpu, log


def native_share(opts):
    server = show.Server()
    try:
        run = show.Show(opts, server=server)
        try:
            run.wait_for("hit anykey")
            run.type(b" ")
            time.sleep(SHARE_FROM)
            start_x = process_tree_cpu(server.proc.pid)
            cpu = share(run.proc.pid, SHARE_SECONDS)
            x_share = (process_tree_cpu(server.proc.pid) - start_x) / SHARE_SECONDS
        finally:
            run.close()
    finally:
        server.close()
    return cpu, x_share


def print_log(log):
    print("cue log (live, real time): position/row, picture on screen at (ms), sound heard then "
          "less the row's first sample (ms)")
    within = clear = clear_within = 0
    frame_ms = statistics.median(cue["frameMs"] for cue in log)
    for cue in log:
        late = (cue["heard"] - cue["rowStart"]) * 1000 / RATE
        ok = cue["rowStart"] >= 0 and cue["heard"] >= 0 and abs(late) <= cue["frameMs"]
        within += ok
        clear += not cue["fadeOnly"]
        clear_within += ok and not cue["fadeOnly"]
        print(f"  {cue['position']:2}/{cue['row']:<2}  {cue['shownMs']:9.1f}  {late:+7.1f}"
              f"{'  (a fade alone)' if cue['fadeOnly'] else ''}"
              f"{'' if ok else '  (off by more than a frame)'}")
    print(f"cues within a frame ({frame_ms:.1f} ms) of their sound: {within} of the {len(log)} "
          f"that change the picture; {clear_within} of the {clear} that change it beyond a "
          f"fade's first step, 1/64 darker (goal: 58 of 61)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", default=os.path.join(root, "build-web", "site"))
    parser.add_argument("--demo", default=os.path.join(root, "build", "demo"))
    parser.add_argument("--music", default=os.path.join(root, "build", "music.dat"))
    opts = parser.parse_args()
    for path in (opts.site, opts.demo, opts.music):
        if not os.path.exists(path):
            print(f"web_bench.py: {path} is missing: make build web first", file=sys.stderr)
            return 1
    page_size(opts.site)
    time_to_prompt(opts.site)
    web_cpu, log = live_run(opts.site)
    native_cpu, x_cpu = native_share(opts)
    print(f"processor share over {SHARE_SECONDS} s of the show (100% = one core): the browser "
          f"{100 * web_cpu:.1f}%, the native show {100 * native_cpu:.1f}% "
          f"({100 * (native_cpu + x_cpu):.1f}% with its X server); "
          f"browser / native {web_cpu / max(native_cpu + x_cpu, 1e-9):.1f}x")
    print_log(log)
    return 0


if __name__ == "__main__":
    sys.exit(main())
