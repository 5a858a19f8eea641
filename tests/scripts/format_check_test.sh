#!/usr/bin/env bash
# scripts/format.sh --check fails on a file that drifted from .clang-format and names it, passes once
# format.sh has formatted the tree, leaves files alone while checking, and names a config that
# clang-format cannot read.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
mkdir -p "$t/scripts" "$t/src"
cp "$root/scripts/format.sh" "$t/scripts/"
cp "$root/.clang-format" "$t/"
printf 'namespace orva {\n\nint one()\n{\n    return 1;\n}\n\n} // namespace orva\n' >"$t/src/kept.cpp"
printf 'int   drifted( ) { if (true) return 2; return 3; }\n' >"$t/src/drifted.cpp"
git -C "$t" init -q && git -C "$t" add -A
fails=0
if out=$("$t/scripts/format.sh" --check 2>&1); then
    echo "FAILED: a drifted file passed the check: $out"; fails=1
fi
grep -qx '  src/drifted.cpp' <<<"$out" || { echo "FAILED: the drifted file is not named: $out"; fails=1; }
grep -q 'src/kept.cpp' <<<"$out" && { echo "FAILED: a file as formatted is named: $out"; fails=1; }
grep -q 'int   drifted' "$t/src/drifted.cpp" || { echo "FAILED: the check changed a file"; fails=1; }
"$t/scripts/format.sh"
out=$("$t/scripts/format.sh" --check 2>&1) || { echo "FAILED: the formatted tree fails the check: $out"; fails=1; }
printf 'NoSuchOption: 3\n' >>"$t/.clang-format"
if out=$("$t/scripts/format.sh" --check 2>&1); then
    echo "FAILED: a config clang-format cannot read passed the check: $out"; fails=1
fi
grep -q "cannot read $t/.clang-format: .*NoSuchOption" <<<"$out" ||
    { echo "FAILED: the config it cannot read is not named: $out"; fails=1; }
[ "$fails" -eq 0 ] && echo ok
exit "$fails"
