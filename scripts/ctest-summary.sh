#!/usr/bin/env bash
# Reads one CTest run: ctest-summary.sh <ctest's output> <its Testing/Temporary/LastTest.log>
# Prints "N passed, N failed, N skipped" (CTest counts a skipped test among the passed ones), then
# one line per skipped test: "skipped: <test>: <reason>", the reason as the test gave it
# (GoogleTest's GTEST_SKIP message, or a script's "SKIPPED: <reason>" line). Exits 1 when the
# output holds no CTest summary (the run broke off).
set -euo pipefail
output=$1 last_log=$2

# "100% tests passed, 0 tests failed out of 57"
read -r failed total < <(sed -n 's/.* \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' "$output") || true
[ -n "${total:-}" ] || { echo "no CTest summary in $output" >&2; exit 1; }
# "The following tests did not run:" then "	 12 - Name (Skipped)"
mapfile -t skipped < <(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$output")
echo "$((total - failed - ${#skipped[@]})) passed, $failed failed, ${#skipped[@]} skipped"

for name in "${skipped[@]}"; do
    reason=$(awk -v name="$name" '
        $0 ~ /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); mine = ($0 == name); next }
        !mine { next }
        after_mark && NF { print; exit }
        /: Skipped$/ { after_mark = 1; next }
        /^SKIPPED: / { sub(/^SKIPPED: /, ""); print; exit }
        /^<end of output>$/ { exit }' "$last_log" 2>/dev/null)
    echo "skipped: $name: ${reason:-no reason given}"
done
