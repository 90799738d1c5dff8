#!/usr/bin/env python3
"""No two of our libraries define one name: each external function or variable, without its
namespace and parameters, is defined by one library only, so a reader never meets one name
with two meanings (such as two clock_start, one of the sound kit and one of the capture).
The exception is the seam: names a --seam library uses and leaves to the program (the globals
the timeline reads, which the show and the capture each define).

Usage: unique_names.py [--seam LIBRARY]... LIBRARY...
"""

import argparse
import os
import subprocess
import sys


def plain_name(demangled):
    """`ns::name(int)` -> `name`; the name alone, as a reader would call it."""
    depth, end = 0, len(demangled)
    for i, c in enumerate(demangled):
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif c == "(" and depth == 0:
            end = i
            break
    head = demangled[:end]
    depth, start = 0, 0
    for i, c in enumerate(head):
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif c == ":" and depth == 0 and head[i + 1:i + 2] == ":":
            start = i + 2
    return head[start:]


def symbols(library):
    """(names defined, names used but not defined) by a static library. Weak definitions
    (inline functions, templates) belong to no one library and are left out."""
    listing = subprocess.run(["nm", "-g", "--format=posix", library], check=True,
                             capture_output=True, text=True).stdout
    kinds = {}
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) >= 2 and not line.endswith(":"):  # NAME TYPE [VALUE SIZE]
            kinds[fields[0]] = kinds.get(fields[0], "") + fields[1]
    mangled = sorted(kinds)
    demangled = subprocess.run(["c++filt"], input="\n".join(mangled), check=True,
                               capture_output=True, text=True).stdout.splitlines()
    defined, undefined = set(), set()
    for name, readable in zip(mangled, demangled):
        if any(kind in "TDBR" for kind in kinds[name]):
            defined.add(plain_name(readable))
        elif "U" in kinds[name]:
            undefined.add(plain_name(readable))
    return defined, undefined


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seam", action="append", default=[])
    parser.add_argument("libraries", nargs="+")
    opts = parser.parse_args()
    seam = set()
    for library in opts.seam:
        seam |= symbols(library)[1]
    owners = {}
    for library in opts.libraries:
        for name in symbols(library)[0]:
            owners.setdefault(name, []).append(os.path.basename(library))
    clashes = {name: libs for name, libs in owners.items() if len(libs) > 1 and name not in seam}
    for name, libs in sorted(clashes.items()):
        print(f"{name}: defined in {', '.join(sorted(libs))}", file=sys.stderr)
    if clashes:
        return 1
    print(f"{len(owners)} names, each defined by one library ({len(seam)} seam names left to "
          f"the programs)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
