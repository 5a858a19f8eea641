#!/usr/bin/env bash
# Runs Debian's clang-tidy with .clang-tidy's checks over the shipped code of the x64 MinGW build
# (platform/, launcher/, connection/, setup/, from its compile_commands.json), or over the files
# named: tidy.sh [files...]. Fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-tidy >/dev/null || { echo "tidy: clang-tidy is not installed (./scripts/setup.sh)" >&2; exit 1; }
[ -f build/x64/compile_commands.json ] || cmake --preset x64 >/dev/null
# clang knows the MinGW target and its Windows headers, but not where Debian keeps its C++ library.
cxx=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++ | tail -n 1)
args=(-p build/x64 --quiet --extra-arg=--target=x86_64-w64-mingw32
      "--extra-arg=-isystem$cxx" "--extra-arg=-isystem$cxx/x86_64-w64-mingw32")
if [ $# -eq 0 ]; then
    # The shipped code's sources that the build compiles (tests, stand-ins and benchmarks would
    # triple the time; name them to check them).
    mapfile -t files < <(python3 -c '
import json, os, sys
root = os.getcwd() + "/"
for entry in json.load(open("build/x64/compile_commands.json")):
    f = entry["file"]
    shipped = ("platform/", "launcher/", "connection/", "setup/")
    if f.startswith(root) and f[len(root):].startswith(shipped) and f.endswith(".cpp"):
        print(f[len(root):])' | sort -u)
else
    files=("$@")
fi
start=$SECONDS
if ! printf '%s\0' "${files[@]}" | xargs -0 -n 4 -P "$(nproc)" clang-tidy "${args[@]}" >build/tidy.log 2>&1; then
    grep -E 'error:|warning:' build/tidy.log | sort -u >&2 || cat build/tidy.log >&2
    echo "tidy: FAILED: $(grep -cE '(error|warning):' build/tidy.log) findings in ${#files[@]} files (build/tidy.log)" >&2
    exit 1
fi
echo "tidy: ${#files[@]} files clean in $((SECONDS - start)) s"
