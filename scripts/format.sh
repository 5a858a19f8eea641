#!/usr/bin/env bash
# Formats the C++ sources by .clang-format (Debian's clang-format): format.sh [--check]
# --check changes nothing and fails, naming the files, when any file differs from its formatting.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "format: clang-format is not installed (./scripts/setup.sh)" >&2; exit 1; }
mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
if [ "${1:-}" != --check ]; then
    clang-format -i -- "${files[@]}"
    exit 0
fi
# One clang-format process for the whole tree: --dry-run names every line it would change.
if ! out=$(clang-format --dry-run -Werror -- "${files[@]}" 2>&1); then
    # A config it cannot read fails every file alike: name the config and clang-format's complaint.
    config=$(sed -n 's/^Error reading \(.*\): .*/\1/p' <<<"$out" | head -n 1)
    if [ -n "$config" ]; then
        echo "format: clang-format cannot read $config: $(grep -m1 ': error: ' <<<"$out" || head -n 1 <<<"$out")" >&2
        exit 1
    fi
    drifted=$(grep -oE '^[^:]+\.(cpp|h):[0-9]+' <<<"$out" | cut -d: -f1 | sort -u)
    if [ -z "$drifted" ]; then
        echo "format: clang-format failed without naming a file that differs:" >&2
        head -n 20 <<<"$out" | sed 's/^/  /' >&2
        exit 1
    fi
    echo "format: $(wc -l <<<"$drifted") files differ from .clang-format (./scripts/format.sh fixes them):" >&2
    sed 's/^/  /' <<<"$drifted" >&2
    exit 1
fi
echo "format: ${#files[@]} files as .clang-format says"
