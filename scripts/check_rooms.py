#!/usr/bin/env python3
"""Fails on an include that crosses a wall between platform/'s rooms the wrong way.

The rooms stand in one order, the lowest first: a file may include the files of its own room
and of the rooms below it, never of a room above. A few programs may use only some rooms
(their CMake targets link no more). Prints one line per include that breaks a rule and exits 1;
prints nothing and exits 0 when every wall holds.

    check_rooms.py [ROOT]    ROOT: the checkout (the one this script stands in by default)
"""
import os
import re
import sys

# Lowest first. A new room takes its place here, above every room it includes.
ROOMS = ["basics", "trace", "report", "end", "window", "ole_host"]
# Folders outside platform/ that may use only some rooms.
LIMITED_USERS = {"setup": {"basics", "trace", "report"}}

INCLUDE = re.compile(r'^\s*#\s*include\s+"(platform/[^"]+)"', re.M)
SOURCE_SUFFIXES = (".h", ".cpp", ".rc")


def room_of(path):
    """The room a path under platform/ names, or None when it stands in no room."""
    parts = path.split("/")
    return parts[1] if len(parts) > 2 else None


def sources(root, folder):
    for dirpath, _, names in os.walk(os.path.join(root, folder)):
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")


def faults_of_platform_file(path, includes):
    room = room_of(path)
    if room is None:
        return [f"{path}: stands in no room (move it into the room of what it serves)"]
    if room not in ROOMS:
        return [f"{path}: {room}/ is no known room (give it its place in ROOMS in scripts/check_rooms.py)"]
    faults = []
    for included in includes:
        target = room_of(included)
        if target not in ROOMS:
            faults.append(f"{path}: includes {included}, which stands in no known room")
        elif ROOMS.index(target) > ROOMS.index(room):
            faults.append(f"{path}: includes {included}, but {room}/ stands below {target}/")
    return faults


def faults_of_user_file(path, includes, allowed):
    faults = []
    for included in includes:
        target = room_of(included)
        if target not in allowed:
            faults.append(f"{path}: includes {included}; {path.split('/')[0]}/ uses only "
                          + ", ".join(r + "/" for r in ROOMS if r in allowed))
    return faults


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(here)
    faults = []
    for folder in ["platform", *LIMITED_USERS]:
        for path in sources(root, folder):
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                includes = INCLUDE.findall(f.read())
            if folder == "platform":
                faults += faults_of_platform_file(path, includes)
            else:
                faults += faults_of_user_file(path, includes, LIMITED_USERS[folder])
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
