#!/usr/bin/env bash
# scripts/check_rooms.py passes this checkout, and in a small tree of its own names each include
# that breaks a wall: a lower room that includes a higher one, a file in no room, the setup tool
# that includes a room it does not link. An include down or within a room passes.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
fails=0
out=$(python3 "$root/scripts/check_rooms.py" "$root" 2>&1) || { echo "FAILED: this checkout breaks a wall: $out"; fails=1; }

mkdir -p "$t/platform/basics" "$t/platform/window" "$t/setup"
printf '#pragma once\n' >"$t/platform/basics/low.h"
printf '#include "platform/window/high.h"\n#include "platform/basics/low.h"\n' >"$t/platform/window/kit.cpp"
printf '#include "platform/basics/low.h"\n' >"$t/platform/window/high.h"
printf '#include "platform/basics/low.h"\n' >"$t/setup/tool.cpp"
out=$(python3 "$root/scripts/check_rooms.py" "$t" 2>&1) || { echo "FAILED: walls kept, yet: $out"; fails=1; }

printf '#include "platform/window/high.h"\n' >"$t/platform/basics/up.cpp"
printf '#pragma once\n' >"$t/platform/loose.h"
printf '#include "platform/window/high.h"\n' >"$t/setup/reach.cpp"
if out=$(python3 "$root/scripts/check_rooms.py" "$t" 2>&1); then
    echo "FAILED: broken walls passed: $out"; fails=1
fi
for expected in 'platform/basics/up.cpp: includes platform/window/high.h, but basics/ stands below window/' \
    'platform/loose.h: stands in no room' \
    'setup/reach.cpp: includes platform/window/high.h'; do
    grep -qF "$expected" <<<"$out" || { echo "FAILED: not named: $expected in: $out"; fails=1; }
done
[ "$(wc -l <<<"$out")" -eq 3 ] || { echo "FAILED: more than the three faults named: $out"; fails=1; }
[ "$fails" -eq 0 ] && echo ok
exit "$fails"
