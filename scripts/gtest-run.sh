#!/usr/bin/env bash
# Runs one GoogleTest program for CTest: gtest-run.sh <list|test> <loader> <exe> [args...]
# (scripts/wine-run.sh calls it with Wine's loader).
#
# In both modes the GTEST_* variables from outside are dropped (an exported filter would shorten the
# list CTest caches and every run unseen, GTEST_REPEAT or GTEST_SHUFFLE change what a run is, a
# coloured mark is no skip to CTest), colour is off, and the stand-ins' ORVA_* variables are cleared:
# each test sets the ones it means for the processes it starts.
#
# list: CTest's test discovery (--gtest_list_tests). Wine's loader output (WINEDEBUG=+process) is
#   kept. A start that does not end within ORVA_LISTING_TIMEOUT_S seconds (default 50; two starts
#   stay within CTest's discovery timeout) is ended and fails the listing. A start that printed
#   nothing and ended with 1, which a GoogleTest program that started never does, is Wine's failure:
#   that one start is tried once more, said on stderr. A listing that still fails does not cost the
#   other programs their tests (CTest drops the whole test list when one discovery fails): it is
#   listed as one test, ListingFailed.<exe>, that fails with the report of this run's starts.
# test: runs one test. A skip counts as a skip only when the program then ended cleanly: the line
#   CTest's SKIP_REGULAR_EXPRESSION matches ("skipped-and-ended-cleanly") is printed only then, and
#   GoogleTest's own mark, which CTest would also match whatever the exit code, passes lowercased.
set -uo pipefail
mode=$1 loader=$2 exe=$3
shift 3
name=$(basename "$exe" .exe)
reports=$(dirname "$exe")/../test-listings
report=$reports/$name.failed
listing_timeout=${ORVA_LISTING_TIMEOUT_S:-50}

# Read by the stand-in control, simulator and add-on (stand_ins/); a test's own setting reaches
# them through the environment the test's process passes on.
stand_in_variables=(ORVA_STAND_IN_MODES ORVA_RECORD ORVA_STAY_S ORVA_NEVER_READY ORVA_READY_AFTER_MS)
for variable in $(compgen -e | grep '^GTEST_') "${stand_in_variables[@]}"; do
    unset "$variable"
done

list() {
    local rc attempt ended
    mkdir -p "$reports"
    rm -f "$report"  # what an earlier run left would read as this run's
    # Not local: the trap runs at the script's exit, after this function has returned.
    out=$(mktemp) err=$(mktemp)
    trap 'rm -f "$out" "$err"' EXIT
    for attempt in 1 2; do
        rc=0
        WINEDEBUG="${WINEDEBUG:+$WINEDEBUG,}+process" timeout -k 5 "$listing_timeout" \
            "$loader" "$exe" "$@" --gtest_color=no >"$out" 2>"$err" || rc=$?
        if [ "$rc" -eq 0 ] && grep -q '^  ' "$out"; then
            rm -f "$report"
            cat "$out"
            return 0
        fi
        ended="ended with $rc"
        [ "$rc" -ne 124 ] && [ "$rc" -ne 137 ] || ended="did not end within $listing_timeout s and was ended ($rc)"
        {
            echo "listing: $name --gtest_list_tests $ended after $(wc -l <"$out") lines of output" \
                 "(start $attempt of at most 2); the loader said:"
            sed 's/^/    /' "$err" | tail -n 60
            [ -s "$out" ] && { echo "  the program printed:"; sed 's/^/    /' "$out" | tail -n 20; }
        } | tee -a "$report" >&2
        if [ "$attempt" -eq 1 ] && [ "$rc" -eq 1 ] && [ ! -s "$out" ]; then
            echo "listing: starting $name once more: it printed nothing and ended with 1, which a" \
                 "GoogleTest program that started never does, so Wine's start failed" | tee -a "$report" >&2
            continue
        fi
        break
    done
    printf 'ListingFailed.\n  %s\n' "$name"
}

run_test() {
    local rc skipped
    case " $* " in
        *" --gtest_filter=ListingFailed.$name "*)
            echo "the tests of $name could not be listed, so none of them ran:"
            cat "$report" 2>/dev/null || echo "(no report left in $report)"
            touch "$exe"  # newer than CTest's cached list: the next run lists it again
            return 1 ;;
    esac
    # The program's output passes through as it comes; awk says whether a test was skipped.
    "$loader" "$exe" "$@" --gtest_color=no |
        awk '/^\[  SKIPPED \]/ { s = 1; sub(/^\[  SKIPPED \]/, "[  skipped ]") } { print; fflush() } END { exit !s }'
    rc=${PIPESTATUS[0]} skipped=${PIPESTATUS[1]}
    [ "$rc" -eq 0 ] && [ "$skipped" -eq 0 ] && echo "wine-run: skipped-and-ended-cleanly"
    return "$rc"
}

case $mode in
    list) list "$@" ;;
    test) run_test "$@" ;;
    *) echo "gtest-run: unknown mode '$mode'" >&2; exit 2 ;;
esac
