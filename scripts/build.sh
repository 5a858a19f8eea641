#!/usr/bin/env bash
# Configures and builds the given presets (default: x86 and x64): build.sh [x86] [x64]
set -euo pipefail
cd "$(dirname "$0")/.."
presets=("$@"); [ ${#presets[@]} -eq 0 ] && presets=(x86 x64)
for p in "${presets[@]}"; do
    echo "== build $p"
    [ -f "build/$p/CMakeCache.txt" ] || cmake --preset "$p" >/dev/null
    # Ninja's progress lines are dropped; with pipefail a failed build still fails the script.
    cmake --build --preset "$p" -- -j"$(nproc)" 2>&1 | { grep -vE '^\[[0-9]+/[0-9]+\] ' || true; }
done
