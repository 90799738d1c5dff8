#!/usr/bin/env python3
"""Prints this machine's Debian 12 package sources, as one-line apt entries of the main
component ("deb URI SUITE main"), read from its own apt configuration (sources.list and
sources.list.d, one-line and deb822 files alike): the bare root then reaches the archive
through the same mirror as the machine. The first line's URI is the one debootstrap uses.

Usage: apt_sources.py [APT_ETC]   (default /etc/apt)
"""

import glob
import os
import sys

SUITE = "bookworm"


def one_line_entries(text):
    for line in text.splitlines():
        words = line.split("#", 1)[0].split()
        if not words or words[0] != "deb":
            continue
        words = words[1:]
        if words and words[0].startswith("["):  # options: [arch=amd64 signed-by=...]
            while words and not words[0].endswith("]"):
                words = words[1:]
            words = words[1:]
        if len(words) >= 3:
            yield words[0], [words[1]], words[2:]


def deb822_entries(text):
    for stanza in text.split("\n\n"):
        fields, key = {}, None
        for line in stanza.splitlines():
            if line.startswith("#") or not line.strip():
                continue
            if line[0] in " \t" and key:
                fields[key] += " " + line.strip()
                continue
            key, _, value = line.partition(":")
            key = key.strip().lower()
            fields[key] = value.strip()
        if "deb" not in fields.get("types", "").split():
            continue
        if fields.get("enabled", "yes").lower() == "no":
            continue
        for uri in fields.get("uris", "").split():
            yield uri, fields.get("suites", "").split(), fields.get("components", "").split()


def main():
    etc = sys.argv[1] if len(sys.argv) > 1 else "/etc/apt"
    entries = []
    files = [os.path.join(etc, "sources.list")] + sorted(
        glob.glob(os.path.join(etc, "sources.list.d", "*.list")))
    for path in files:
        if os.path.isfile(path):
            entries += one_line_entries(open(path).read())
    for path in sorted(glob.glob(os.path.join(etc, "sources.list.d", "*.sources"))):
        entries += deb822_entries(open(path).read())
    lines = []
    for uri, suites, components in entries:
        for suite in suites:
            line = f"deb {uri} {suite} main"
            if (suite == SUITE or suite.startswith(SUITE + "-")) and "main" in components \
                    and line not in lines:
                lines.append(line)
    # The base suite first: debootstrap takes its mirror from the first line.
    lines.sort(key=lambda line: line.split()[2] != SUITE)
    if not lines or lines[0].split()[2] != SUITE:
        sys.exit(f"apt_sources.py: no '{SUITE} main' source in {etc}")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
