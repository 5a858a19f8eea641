#!/usr/bin/env bash
# Prints how many tests one build tree should run: listed-tests.sh <x86|x64>. Each GoogleTest
# program is asked for its list now (through wine-run.sh and gtest-run.sh, so with no GTEST_* from
# outside, and ended when its start hangs: it then lists its one ListingFailed test, as in the run),
# and CTest's own tests that are no such program are added: a test list that CTest cached short, or
# a program that could not be listed, shows as a different number from the run's.
set -euo pipefail
cd "$(dirname "$0")/.."
arch=$1
total=0
json=$(ctest --preset "$arch" --show-only=json-v1 2>/dev/null)
# One line per GoogleTest program (its path), then "others N" for the other tests.
while IFS= read -r line; do
    case $line in
        "others "*) total=$((total + ${line#others })) ;;
        *) n=$(scripts/wine-run.sh "$arch" "$line" --gtest_list_tests 2>/dev/null | grep -c '^  ') || true
           total=$((total + n)) ;;
    esac
done < <(python3 -c '
import json, sys
programs, others = [], 0
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command", [])
    if any(arg.startswith("--gtest_filter=") for arg in command):
        exe = next(arg for arg in command if arg.lower().endswith(".exe"))
        if exe not in programs:
            programs.append(exe)
    else:
        others += 1
print("\n".join(programs + ["others %d" % others]))' <<<"$json")
echo "$total"
