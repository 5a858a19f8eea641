#!/usr/bin/env bash
# scripts/test-totals.sh, test.sh's report: two architectures added up, a skip named with its
# reason, and a last line that begins with FAILED whenever an architecture stopped early, ran another
# number of tests than its programs list, or CTest failed with no failed test.
set -euo pipefail
totals=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/test-totals.sh
. "$(dirname "${BASH_SOURCE[0]}")/ctest_log_fixture.sh"
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
fails=0

# x86: 2 passed and a skip with its reason.
ctest_log_block Field.OldThunk "Test Skipped." "[ RUN      ] Field.OldThunk" "field_controls_test.cpp:192: Skipped" \
    "the thunks of older libraries are 32-bit code" "" "[  SKIPPED ] Field.OldThunk (0 ms)" >"$t/x86.last"
printf '%s\n' "67% tests passed, 0 tests failed out of 3" "" "The following tests did not run:" \
    "	  2 - Field.OldThunk (Skipped)" >"$t/x86.out"
# x64: 4 passed, 1 failed.
: >"$t/x64.last"
printf '%s\n' "80% tests passed, 1 tests failed out of 5" "" "The following tests FAILED:" "	  3 - Unit.Fails (Failed)" \
    >"$t/x64.out"
# x64 stopped while CTest read its list, as when one program's listing failed.
printf '%s\n' "CMake Error at host_tests[1]_tests.cmake:12 (message):" "  Error running test executable." \
    "Errors while running CTest" >"$t/stopped.out"

skip_line='test: x86 skipped: Field.OldThunk: the thunks of older libraries are 32-bit code'
# Each case: its name, the exit wanted, the last line wanted, and test-totals.sh's arguments.
check() {
    local case=$1 want_rc=$2 want_last=$3 said rc=0
    shift 3
    said=$("$totals" "$@") || rc=$?
    [ "$rc" -eq "$want_rc" ] || { echo "FAILED: $case: exit $rc, wanted $want_rc"; fails=1; }
    [ "$(tail -n 1 <<<"$said")" = "$want_last" ] ||
        { printf 'FAILED: %s: the last line is\n%s\ninstead of\n%s\n' "$case" "$(tail -n 1 <<<"$said")" "$want_last"; fails=1; }
    grep -qxF "$skip_line" <<<"$said" || { echo "FAILED: $case: no '$skip_line' in: $said"; fails=1; }
}
check "two arches that passed" 0 "test: 4 passed, 0 failed, 2 skipped" \
    x86 0 "$t/x86.out" "$t/x86.last" 3 x64 0 "$t/x86.out" "$t/x86.last" -
check "a failed test" 1 "test: FAILED: 6 passed, 1 failed, 1 skipped" \
    x86 0 "$t/x86.out" "$t/x86.last" 3 x64 8 "$t/x64.out" "$t/x64.last" 5
check "an arch that stopped early" 1 "test: FAILED: 2 passed, 0 failed, 1 skipped; 1 architecture(s) did not run: x64 (170 tests)" \
    x86 0 "$t/x86.out" "$t/x86.last" 3 x64 8 "$t/stopped.out" /nonexistent 170
check "fewer tests than listed" 1 "test: FAILED: 2 passed, 0 failed, 1 skipped; x86 ran 3 tests, its programs and scripts list 9" \
    x86 0 "$t/x86.out" "$t/x86.last" 9
check "CTest failed with no failed test" 1 "test: FAILED: 2 passed, 0 failed, 1 skipped; CTest ended with 8 in x86" \
    x86 8 "$t/x86.out" "$t/x86.last" 3

said=$("$totals" x86 0 "$t/x86.out" "$t/x86.last" 3 x64 8 "$t/stopped.out" /nonexistent 170) || true
grep -qx 'test: x64 did not run: CTest stopped before its summary (exit 8): CMake Error at host_tests\[1\]_tests.cmake:12 (message):; 170 tests listed' <<<"$said" ||
    { echo "FAILED: the arch that stopped does not say why: $said"; fails=1; }

[ "$fails" -eq 0 ] && echo ok
exit "$fails"
