#!/usr/bin/env bash
# Adds up the architectures' CTest runs into test.sh's report:
#   test-totals.sh <arch> <ctest's exit code> <ctest's output> <its LastTest.log> <tests listed|-> ...
# (five arguments per architecture; "tests listed" is what its programs and scripts list, "-" when
# unknown). Each architecture ends with its counts or with "did not run: <why>"; the last line
# begins with FAILED whenever anything failed, did not run, or ran fewer or more tests than listed,
# and counts what did not run. Exits 1 then.
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
passed=0 failed=0 skipped=0 not_run=() problems=()

# The first line of CTest's output that says what went wrong, for an architecture that stopped early.
why_stopped() {
    local output=$1 rc=$2 line
    line=$(grep -m1 -E 'Error|error|ListingFailed|No tests were found' "$output" 2>/dev/null | sed 's/^[[:space:]]*//') || true
    echo "CTest stopped before its summary (exit $rc)${line:+: $line}"
}

while [ $# -ge 5 ]; do
    arch=$1 rc=$2 output=$3 last_log=$4 listed=$5
    shift 5
    if ! summary=$("$here/ctest-summary.sh" "$output" "$last_log" 2>/dev/null); then
        why=$(why_stopped "$output" "$rc")
        [ "$listed" = - ] || why="$why; $listed tests listed"
        echo "test: $arch did not run: $why"
        if [ "$listed" = - ]; then not_run+=("$arch"); else not_run+=("$arch ($listed tests)"); fi
        continue
    fi
    counts=${summary%%$'\n'*}
    read -r arch_passed _ arch_failed _ arch_skipped _ <<<"$counts"
    echo "test: $arch: $counts"
    while IFS= read -r line; do
        [ -n "$line" ] && echo "test: $arch $line"
    done < <(sed 1d <<<"$summary")
    passed=$((passed + arch_passed)) failed=$((failed + arch_failed)) skipped=$((skipped + arch_skipped))
    ran=$((arch_passed + arch_failed + arch_skipped))
    if [ "$listed" != - ] && [ "$ran" -ne "$listed" ]; then
        problems+=("$arch ran $ran tests, its programs and scripts list $listed")
    fi
    if [ "$arch_failed" -eq 0 ] && [ "$rc" -ne 0 ]; then
        problems+=("CTest ended with $rc in $arch")
    fi
done
[ $# -eq 0 ] || { echo "test-totals: arguments come in fives per architecture" >&2; exit 2; }

counts="$passed passed, $failed failed, $skipped skipped"
for p in "${problems[@]}"; do echo "test: $p"; done
if [ "$failed" -ne 0 ] || [ ${#not_run[@]} -ne 0 ] || [ ${#problems[@]} -ne 0 ]; then
    line="test: FAILED: $counts"
    [ ${#not_run[@]} -eq 0 ] || line="$line; ${#not_run[@]} architecture(s) did not run: ${not_run[*]}"
    [ ${#problems[@]} -eq 0 ] || line="$line; $(IFS=';'; echo "${problems[*]}" | sed 's/;/; /g')"
    echo "$line"
    exit 1
fi
echo "test: $counts"
