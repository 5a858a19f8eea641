#!/usr/bin/env python3
"""Tells what test.sh --repeat found: repeat-tally.py <runs> <arch>=<folder>...

Each folder holds run-1 ... run-<runs>, each with CTest's JUnit report (junit.xml) and its output.
Every test that failed in any run is listed with how many runs it failed in, which, and its first
failure's output (the last lines here, all of it in <folder>/first-failures/<test>.txt); a run that
left no report is a failure of its own. The last line begins with FAILED when anything failed, and
the exit code is 1 then.
"""
import re
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

SHOWN_LINES = 40


def failure_reasons(output):
    """CTest's own word for each failed test ("Failed", "Timeout", ...), from its closing list."""
    reasons, in_list = {}, False
    for line in output.splitlines():
        if line.startswith("The following tests "):
            in_list = line == "The following tests FAILED:"
            continue
        match = re.match(r"^\s+\d+ - (.+) \(([^()]+)\)$", line)
        if in_list and match:
            reasons[match.group(1)] = match.group(2)
    return reasons


def read_run(folder):
    """(tests that ran, {failed test: (reason, output)}), or None when the run left no report."""
    report = folder / "junit.xml"
    if not report.is_file():
        return None
    output_file = folder / "output"
    reasons = failure_reasons(output_file.read_text(errors="replace") if output_file.is_file() else "")
    ran, failed = 0, {}
    for case in ElementTree.parse(report).getroot().iter("testcase"):
        status = case.get("status")
        if status in ("notrun", "disabled"):
            continue
        ran += 1
        if status == "fail":
            name = case.get("name")
            failed[name] = (reasons.get(name, "Failed"), case.findtext("system-out") or "")
    return ran, failed


def last_line(path):
    lines = [line for line in path.read_text(errors="replace").splitlines() if line.strip()] if path.is_file() else []
    return lines[-1].strip() if lines else "nothing"


def tally_arch(arch, folder, runs):
    """Prints one architecture's findings; returns its failures as short words for the last line."""
    failures = {}  # test -> [runs it failed in], first failure's (reason, output)
    found, ran_most = [], 0
    for run in range(1, runs + 1):
        result = read_run(folder / f"run-{run}")
        if result is None:
            print(f"test: {arch} run {run} did not finish: no JUnit report; CTest said last: "
                  f"{last_line(folder / f'run-{run}' / 'output')}")
            found.append(f"{arch} run {run} did not finish")
            continue
        ran, failed = result
        ran_most = max(ran_most, ran)
        for name, first in failed.items():
            failures.setdefault(name, [[], first])[0].append(run)
    print(f"test: {arch}: {runs} runs of {ran_most} tests")
    if ran_most == 0:
        found.append(f"{arch} ran no test")
    for name, (failed_runs, (reason, output)) in sorted(failures.items()):
        kept = folder / "first-failures" / (re.sub(r"[^\w.-]", "_", name) + ".txt")
        kept.parent.mkdir(parents=True, exist_ok=True)
        kept.write_text(output)
        print(f"test: {arch} {name} failed in {len(failed_runs)} of {runs} runs "
              f"({', '.join(map(str, failed_runs))}); its first failure (run {failed_runs[0]}, {reason}):")
        for line in output.splitlines()[-SHOWN_LINES:]:
            print(f"    {line}")
        print(f"    (all of it: {kept})")
        found.append(f"{arch} {name} ({len(failed_runs)} of {runs})")
    return found, ran_most


def main(arguments):
    if len(arguments) < 2 or not arguments[0].isdigit() or not all("=" in a for a in arguments[1:]):
        print("test: FAILED: usage: repeat-tally.py <runs> <arch>=<folder>...")
        return 2
    runs = int(arguments[0])
    found, sizes = [], []
    for argument in arguments[1:]:
        arch, folder = argument.split("=", 1)
        arch_found, ran = tally_arch(arch, Path(folder), runs)
        found += arch_found
        sizes.append(f"{arch} {ran} tests")
    if found:
        print(f"test: FAILED: {len(found)} failure(s) in {runs} runs: {'; '.join(found)}")
        return 1
    print(f"test: 0 tests failed in {runs} runs ({', '.join(sizes)})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
