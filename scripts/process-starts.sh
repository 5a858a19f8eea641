#!/usr/bin/env bash
# Says how many processes an architecture's tests started in its last CTest run, and every start
# that failed: process-starts.sh <arch> [build folder]. tests/support/process.cpp counts them, one
# file per test program, in build/<arch>/process-starts/; the run's reset empties it first.
set -euo pipefail
arch=$1
folder=${2:-build/$arch}/process-starts
[ -d "$folder" ] || { echo "test: $arch: no process starts counted"; exit 0; }
shopt -s nullglob
files=("$folder"/*.txt)
starts=0 failed=0
for f in "${files[@]}"; do
    read -r _ n < <(sed -n 1p "$f") || n=0
    read -r _ m < <(sed -n 2p "$f") || m=0
    starts=$((starts + ${n:-0})) failed=$((failed + ${m:-0}))
done
echo "test: $arch: $starts process starts by tests, $failed failed"
for f in "${files[@]}"; do
    sed -n '3,$p' "$f" | sed "s/^/test: $arch failed start: /"
done
