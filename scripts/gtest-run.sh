#!/usr/bin/env bash
# Runs one GoogleTest program for CTest: gtest-run.sh <list|test> <loader> <exe> [args...]
# (scripts/wine-run.sh calls it with Wine's loader).
#
# list: CTest's test discovery (--gtest_list_tests). GTEST_* variables from outside are dropped, so
#   no exported filter shortens the list CTest caches. Wine's loader output (WINEDEBUG=+process) is
#   kept. A start that printed nothing and ended with 1, which a GoogleTest program that started
#   never does, is Wine's failure: that one start is tried once more, said on stderr. A listing that
#   still fails does not cost the other programs their tests (CTest drops the whole test list when
#   one discovery fails): it is listed as one test, ListingFailed.<exe>, that fails with the report.
# test: runs one test. A skip counts as a skip only when the program then ended cleanly: the line
#   CTest's SKIP_REGULAR_EXPRESSION matches ("skipped-and-ended-cleanly") is printed only then, and
#   GoogleTest's own mark, which CTest would also match whatever the exit code, passes lowercased.
set -uo pipefail
mode=$1 loader=$2 exe=$3
shift 3
name=$(basename "$exe" .exe)
reports=$(dirname "$exe")/../test-listings
report=$reports/$name.failed

list() {
    local rc attempt
    mkdir -p "$reports"
    # Not local: the trap runs at the script's exit, after this function has returned.
    out=$(mktemp) err=$(mktemp)
    trap 'rm -f "$out" "$err"' EXIT
    for attempt in 1 2; do
        rc=0
        env $(compgen -e | grep '^GTEST_' | sed 's/^/-u /') WINEDEBUG="${WINEDEBUG:+$WINEDEBUG,}+process" \
            "$loader" "$exe" "$@" >"$out" 2>"$err" || rc=$?
        if [ "$rc" -eq 0 ] && grep -q '^  ' "$out"; then
            rm -f "$report"
            cat "$out"
            return 0
        fi
        {
            echo "listing: $name --gtest_list_tests ended with $rc after $(wc -l <"$out") lines of output" \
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
    "$loader" "$exe" "$@" |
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
