#!/usr/bin/env bash
# scripts/test-totals.sh, test.sh's report: two architectures added up, a skip named with its
# reason, and a last line that begins with FAILED whenever an architecture stopped early or never
# reached CTest, ran another number of tests than its programs list, the listed count is not one
# number, the run as a whole had a problem, or CTest failed with no failed test.
set -euo pipefail
totals=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/test-totals.sh
. "$(dirname "${BASH_SOURCE[0]}")/ctest_log_fixture.sh"
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
fails=0
fail() { echo "FAILED: $*"; fails=1; }

# x86: 2 passed and a skip with its reason.
{
    ctest_log_block Field.OldThunk "Test Skipped." "[ RUN      ] Field.OldThunk" "field_controls_test.cpp:192: Skipped" \
        "the thunks of older libraries are 32-bit code" "" "[  SKIPPED ] Field.OldThunk (0 ms)"
    ctest_log_end
} >"$t/x86.last"
printf '%s\n' "67% tests passed, 0 tests failed out of 3" "" "The following tests did not run:" \
    "	  2 - Field.OldThunk (Skipped)" >"$t/x86.out"
# x64: 4 passed, 1 failed.
ctest_log_end >"$t/x64.last"
printf '%s\n' "80% tests passed, 1 tests failed out of 5" "" "The following tests FAILED:" "	  3 - Unit.Fails (Failed)" \
    >"$t/x64.out"
# x64 stopped while CTest read its list, as when one program's listing failed.
printf '%s\n' "CMake Error at host_tests[1]_tests.cmake:12 (message):" "  Error running test executable." \
    "Errors while running CTest" >"$t/stopped.out"
# x64 stopped in the middle of its tests: the last one that started is the one to look at.
printf '%s\n' "    Start 1: Unit.Passes" "    Start 2: Unit.Hangs" "1/9 Test #1: Unit.Passes ....   Passed    0.10 sec" \
    "error: a line of the test's own output" "    Start 3: Unit.Last" >"$t/cut.out"

x86=(arch=x86 rc=0 "output=$t/x86.out" "last-log=$t/x86.last")
x64=(arch=x64 rc=8 "output=$t/x64.out" "last-log=$t/x64.last")
skip_line='test: x86 skipped: Field.OldThunk: the thunks of older libraries are 32-bit code'
# Each case: its name, the exit wanted, the last line wanted, and test-totals.sh's arguments.
check() {
    local case=$1 want_rc=$2 want_last=$3 said rc=0
    shift 3
    said=$("$totals" "$@") || rc=$?
    [ "$rc" -eq "$want_rc" ] || fail "$case: exit $rc, wanted $want_rc"
    [ "$(tail -n 1 <<<"$said")" = "$want_last" ] ||
        fail "$(printf '%s: the last line is\n%s\ninstead of\n%s\n' "$case" "$(tail -n 1 <<<"$said")" "$want_last")"
    grep -qxF "$skip_line" <<<"$said" || fail "$case: no '$skip_line' in: $said"
}
check "two arches that passed" 0 "test: 4 passed, 0 failed, 2 skipped" \
    "${x86[@]}" listed=3 arch=x64 rc=0 "output=$t/x86.out" "last-log=$t/x86.last" listed=3
check "a failed test" 1 "test: FAILED: 6 passed, 1 failed, 1 skipped" "${x86[@]}" listed=3 "${x64[@]}" listed=5
check "an arch that stopped early" 1 "test: FAILED: 2 passed, 0 failed, 1 skipped; 1 architecture(s) did not run: x64 (170 tests)" \
    "${x86[@]}" listed=3 arch=x64 rc=8 "output=$t/stopped.out" last-log=/nonexistent listed=170
check "an arch that never reached CTest" 1 "test: FAILED: 2 passed, 0 failed, 1 skipped; 1 architecture(s) did not run: x64" \
    "${x86[@]}" listed=3 arch=x64 "not-run=its build failed (exit 1)"
check "a problem of the whole run" 1 "test: FAILED: 2 passed, 0 failed, 1 skipped; setup.sh failed (exit 100)" \
    "problem=setup.sh failed (exit 100)" "${x86[@]}" listed=3
check "fewer tests than listed" 1 "test: FAILED: 2 passed, 0 failed, 1 skipped; x86 ran 3 tests, its programs and scripts list 9" \
    "${x86[@]}" listed=9
check "CTest failed with no failed test" 1 "test: FAILED: 2 passed, 0 failed, 1 skipped; CTest ended with 8 in x86" \
    arch=x86 rc=8 "output=$t/x86.out" "last-log=$t/x86.last" listed=3
# A listed count that is not one number cannot be compared: the run cannot be called a pass.
for listed in - '' $'3\n3' 3x; do
    check "listed '$listed'" 1 \
        "test: FAILED: 2 passed, 0 failed, 1 skipped; how many tests x86's programs and scripts list is unknown ('${listed//$'\n'/\\n}')" \
        "${x86[@]}" "listed=$listed"
done

said=$("$totals" "${x86[@]}" listed=3 arch=x64 rc=8 "output=$t/stopped.out" last-log=/nonexistent listed=170) || true
grep -qx 'test: x64 did not run: CTest stopped before its summary (exit 8): CMake Error at host_tests\[1\]_tests.cmake:12 (message):; 170 tests listed' <<<"$said" ||
    fail "the arch that stopped in its listing does not say why: $said"
said=$("$totals" "${x86[@]}" listed=3 arch=x64 rc=8 "output=$t/cut.out" last-log=/nonexistent listed=9) || true
grep -qx 'test: x64 did not run: CTest stopped before its summary (exit 8): the last test that started: Unit.Last; 9 tests listed' <<<"$said" ||
    fail "the arch that stopped among its tests does not name the last one that started: $said"

# Arguments it cannot read, or none, still end with a FAILED line.
for arguments in "" "rc=0" "arch=x86 colour=blue" "arch=x86 listed=3"; do
    rc=0
    said=$("$totals" $arguments) || rc=$?
    [ "$rc" -ne 0 ] && [[ "$(tail -n 1 <<<"$said")" == "test: FAILED: "* ]] ||
        fail "arguments '$arguments': exit $rc, last line: $(tail -n 1 <<<"$said")"
done

[ "$fails" -eq 0 ] && echo ok
exit "$fails"
