#!/usr/bin/env bash
# scripts/ctest-summary.sh counts a skipped test as skipped, not passed, and names each skip with
# the reason its test gave: GoogleTest's GTEST_SKIP message, or a script's "SKIPPED: " line. It
# reads only CTest's own lines: what a failing test printed (a nested CTest run's summary and skip
# list, a header of another test) counts for nothing, and a run that broke off is no count at all.
set -euo pipefail
summary=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/ctest-summary.sh
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
fails=0
fail() { echo "FAILED: $*"; fails=1; }

. "$(dirname "${BASH_SOURCE[0]}")/ctest_log_fixture.sh"
block() { ctest_log_block "$@"; }
# What a failing test printed: a whole nested CTest run, and a header as CTest writes its own.
nested=("60% tests passed, 2 tests failed out of 5" "" "The following tests did not run:"
        "	  1 - Nested.One (Skipped)" "	  2 - Nested.Two (Skipped)" "	  3 - Unit.Passes (Skipped)")
{
    block Unit.Passes "Test Passed." "[ RUN      ] Unit.Passes" "[       OK ] Unit.Passes (1 ms)"
    block Field.OldThunk "Test Skipped." "[ RUN      ] Field.OldThunk" "tests/e2e/field_controls_test.cpp:192: Skipped" \
        "the thunks of older libraries are 32-bit code" "" "[  SKIPPED ] Field.OldThunk (0 ms)"
    block Unit.Fails "Test Failed." "[ RUN      ] Unit.Fails" "1/5 Test: Unit.SkipsSilently" "SKIPPED: not the reason" \
        "${nested[@]}" "[  FAILED  ] Unit.Fails (2 ms)"
    block SetupScripts.setup_32bit "Test Skipped." "ok: noexec-tmp" \
        "SKIPPED: binfmt_misc cannot be mounted in a user namespace here (Linux < 6.7)"
    block Unit.SkipsSilently "Test Skipped." "[  SKIPPED ] Unit.SkipsSilently (0 ms)"
} >"$t/unclosed.log"
{ cat "$t/unclosed.log"; ctest_log_end; } >"$t/LastTest.log"
{
    printf '%s\n' "    Start 3: Unit.Fails" "3/5 Test #3: Unit.Fails ..........***Failed    0.50 sec" "${nested[@]}" ""
    cat <<'OUT'
5/5 Test #5: Unit.SkipsSilently ..........   Skipped    0.50 sec

60% tests passed, 1 tests failed out of 5

Total Test time (real) =  12.34 sec

The following tests did not run:
	  2 - Field.OldThunk (Skipped)
	  4 - SetupScripts.setup_32bit (Skipped)
	  5 - Unit.SkipsSilently (Skipped)

The following tests FAILED:
	  3 - Unit.Fails (Failed)
Errors while running CTest
OUT
} >"$t/output"
expected='1 passed, 1 failed, 3 skipped
skipped: Field.OldThunk: the thunks of older libraries are 32-bit code
skipped: SetupScripts.setup_32bit: binfmt_misc cannot be mounted in a user namespace here (Linux < 6.7)
skipped: Unit.SkipsSilently: no reason given'
said=$("$summary" "$t/output" "$t/LastTest.log") || fail "it failed on a whole run: $said"
[ "$said" = "$expected" ] || fail "$(printf 'it said\n%s\ninstead of\n%s\n' "$said" "$expected")"

# Runs that broke off are no count at all: before CTest's summary; after a failing test printed a
# nested run's summary (CTest's own output goes on after it, or CTest never closed its log); a
# finished output with a log CTest did not close.
head -n 1 "$t/output" >"$t/before-summary"
head -n 9 "$t/output" >"$t/ends-in-nested"
head -n 10 "$t/output" >"$t/after-nested"
while read -r case output last_log; do
    if said=$("$summary" "$t/$output" "$t/$last_log" 2>&1); then
        fail "$case was counted: $said"
    fi
done <<'CASES'
before-summary before-summary LastTest.log
nested-summary-then-more-output after-nested LastTest.log
nested-summary-last ends-in-nested unclosed.log
unclosed-log output unclosed.log
CASES

[ "$fails" -eq 0 ] && echo ok
exit "$fails"
