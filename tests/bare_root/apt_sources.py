#!/usr/bin/env python3
"""Prints the package sources of a Debian release for a bare root of it, as one-line apt
entries of the main component ("deb URI SUITE main"), made from this machine's own Debian
sources (sources.list and sources.list.d, one-line and deb822 files alike): its release's
suites (bookworm, bookworm-updates, bookworm-security) become the wanted release's
(trixie, trixie-updates, trixie-security), so that the root reaches the archive through the
same mirrors as the machine. The first line's URI is the one debootstrap uses.

Usage: apt_sources.py SUITE [APT_ETC [OS_RELEASE]]   (default /etc/apt, /etc/os-release)
"""

import glob
import os
import sys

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


def machine_release(os_release):
    """The machine's release name (VERSION_CODENAME), or None."""
    for line in open(os_release).read().splitlines():
        key, _, value = line.partition("=")
        if key == "VERSION_CODENAME":
            return value.strip().strip('"') or None
    return None


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: apt_sources.py SUITE [APT_ETC [OS_RELEASE]]")
    suite = sys.argv[1]
    etc = sys.argv[2] if len(sys.argv) > 2 else "/etc/apt"
    os_release = sys.argv[3] if len(sys.argv) > 3 else "/etc/os-release"
    release = machine_release(os_release)
    if not release:
        sys.exit(f"apt_sources.py: {os_release} names no release (VERSION_CODENAME)")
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
        for own in suites:
            if (own != release and not own.startswith(release + "-")) or "main" not in components:
                continue
            line = f"deb {uri} {suite}{own[len(release):]} main"
            if line not in lines:
                lines.append(line)
    # The base suite first: debootstrap takes its mirror from the first line.
    lines.sort(key=lambda line: line.split()[2] != suite)
    if not lines or lines[0].split()[2] != suite:
        sys.exit(f"apt_sources.py: no '{release} main' source in {etc} to make '{suite}' of")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
