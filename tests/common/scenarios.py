"""How a script of scenarios runs: `SCRIPT SCENARIO PROGRAM` runs one, inside
tests/with-desktop.sh; `SCRIPT --list` names them all, one a line, for CMake to make a test of
each."""

import os
import shutil
import sys

from drive import Failure

# Faults that let the scenario go on, reported together at its end.
lapses = []


def recording_systemctl_first():
    record_dir = os.environ.get("DORVANE_RECORD_DIR")
    found = shutil.which("systemctl")
    if not record_dir or not found:
        return False
    with open(found, errors="replace") as program:
        return record_dir in program.read()


def main(scenarios):
    """Runs the scenario named on the command line with the program given there, or names them
    all for --list. `scenarios` maps each name to a function of the program's path."""
    if sys.argv[1:] == ["--list"]:
        print("\n".join(scenarios))
        return 0
    if len(sys.argv) != 3 or sys.argv[1] not in scenarios:
        print(f"usage: {sys.argv[0]} {'|'.join(scenarios)} PROGRAM", file=sys.stderr)
        return 2
    if not recording_systemctl_first():
        print("refusing to run without a recording systemctl first on PATH", file=sys.stderr)
        return 2
    try:
        scenarios[sys.argv[1]](sys.argv[2])
    except Failure as failure:
        print("FAILED:", failure, flush=True)
        return 1
    for lapse in lapses:
        print("FAILED:", lapse, flush=True)
    return 1 if lapses else 0
