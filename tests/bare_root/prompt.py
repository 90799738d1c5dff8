#!/usr/bin/env python3
"""Runs a command in a pseudo-terminal, as a user at a terminal would, until the show's prompt
appears; answers it with ESC and expects the show's closing line and exit status 0. What the
terminal shows (a build first, for `make run`) is copied to standard output as it comes.

Usage: prompt.py TIMEOUT_SECONDS COMMAND...
"""

import os
import pty
import select
import signal
import sys
import time

PROMPT = b"All done - hit anykey (or press ESC)!"
CLOSING = b"Thanks for watching Daybreak."


def main():
    timeout = float(sys.argv[1])
    command = sys.argv[2:]
    pid, master = pty.fork()
    if pid == 0:
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    out = b""
    answered = False
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the terminal's last writer is gone
                chunk = b""
            if not chunk:
                break
            out += chunk
            sys.stdout.buffer.write(chunk)
            sys.stdout.buffer.flush()
        if not answered and PROMPT in out:
            os.write(master, b"\x1b")
            answered = True
    else:
        os.killpg(pid, signal.SIGKILL)  # pty.fork made the child a session (and group) leader
    _, status = os.waitpid(pid, 0)
    code = os.waitstatus_to_exitcode(status)
    if not answered:
        sys.exit(f"\nprompt.py: no prompt within {timeout:.0f} s (exit {code})")
    if code != 0 or CLOSING not in out.split(PROMPT, 1)[1]:
        sys.exit(f"\nprompt.py: after ESC at the prompt: exit {code}, the closing line "
                 f"{'shown' if CLOSING in out.split(PROMPT, 1)[1] else 'missing'}")


if __name__ == "__main__":
    main()
