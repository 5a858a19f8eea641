#!/usr/bin/env bash
# Reads one CTest run: ctest-summary.sh <ctest's output> <its Testing/Temporary/LastTest.log>
# Prints "N passed, N failed, N skipped" (CTest counts a skipped test among the passed ones), then
# one line per skipped test: "skipped: <test>: <reason>", the reason as the test gave it
# (GoogleTest's GTEST_SKIP message, or a script's "SKIPPED: <reason>" line). Exits 1 when the run
# did not finish: no CTest summary at the end of the output, or a LastTest.log CTest did not close.
#
# Only CTest's own lines count. A failing test's output (outputOnFailure) may hold anything, a nested
# CTest run's summary included, but it comes before CTest's summary: the summary is the last such
# line, and only CTest's closing lines may follow it; the skips are the "(Skipped)" lines of its
# "did not run" list there.
set -euo pipefail
output=$1 last_log=$2

closing=$(awk '
    /^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+$/ { start = NR; n = 0; next }
    start { tail[++n] = $0 }
    END {
        if (!start) exit 1
        for (i = 1; i <= n; i++) {
            line = tail[i]
            if (line == "" || line ~ /^Total Test time \(real\) = / || line ~ /^Errors while running CTest$/ ||
                line ~ /^The following tests (did not run|FAILED):$/ || line ~ /^[ \t]+[0-9]+ - .+ \([^()]+\)$/ ||
                line ~ /^(Label|Subproject) Time Summary:$/ || line ~ /^[^ \t].* += +[0-9.]+ sec\*proc \([0-9]+ tests?\)$/ ||
                line ~ /^Output from these tests are in: / || line ~ /^Use "--rerun-failed --output-on-failure"/)
                continue
            exit 1
        }
        print start
    }' "$output") || { echo "no CTest summary at the end of $output" >&2; exit 1; }
# CTest closes its log last; a test's output cannot come after that line.
[[ "$(awk 'NF { last = $0 } END { print last }' "$last_log" 2>/dev/null)" == "End testing: "* ]] ||
    { echo "CTest did not close $last_log" >&2; exit 1; }

read -r failed total < <(sed -n "${closing}s/.* \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)\$/\1 \2/p" "$output")
mapfile -t skipped < <(awk -v start="$closing" '
    NR <= start { next }
    /^The following tests / { in_list = ($0 == "The following tests did not run:"); next }
    in_list && /^[ \t]+[0-9]+ - .+ \(Skipped\)$/ { sub(/^[ \t]+[0-9]+ - /, ""); sub(/ \(Skipped\)$/, ""); print }' "$output")
echo "$((total - failed - ${#skipped[@]})) passed, $failed failed, ${#skipped[@]} skipped"

# The reason, from the test's block in LastTest.log: its header lines are CTest's, its output lies
# between "Output:" and "<end of output>", and the header of another test is not looked for there.
for name in "${skipped[@]}"; do
    reason=$(awk -v name="$name" '
        !in_output && /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); mine = ($0 == name); next }
        !in_output && /^Output:$/ { in_output = 1; getline; next }
        in_output && /^<end of output>$/ { in_output = 0; if (mine) exit; next }
        !in_output || !mine { next }
        after_mark && NF { print; exit }
        /: Skipped$/ { after_mark = 1; next }
        /^SKIPPED: / { sub(/^SKIPPED: /, ""); print; exit }' "$last_log" 2>/dev/null)
    echo "skipped: $name: ${reason:-no reason given}"
done
