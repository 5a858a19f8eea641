#!/usr/bin/env bash
# scripts/ctest-summary.sh counts a skipped test as skipped, not passed, and names each skip with
# the reason its test gave: GoogleTest's GTEST_SKIP message, or a script's "SKIPPED: " line.
set -euo pipefail
summary=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/ctest-summary.sh
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT

. "$(dirname "${BASH_SOURCE[0]}")/ctest_log_fixture.sh"
block() { ctest_log_block "$@"; }
{
    block Unit.Passes "Test Passed." "[ RUN      ] Unit.Passes" "[       OK ] Unit.Passes (1 ms)"
    block Field.OldThunk "Test Skipped." "[ RUN      ] Field.OldThunk" "tests/e2e/field_controls_test.cpp:192: Skipped" \
        "the thunks of older libraries are 32-bit code" "" "[  SKIPPED ] Field.OldThunk (0 ms)"
    block Unit.Fails "Test Failed." "[ RUN      ] Unit.Fails" "[  FAILED  ] Unit.Fails (2 ms)"
    block SetupScripts.setup_32bit "Test Skipped." "ok: noexec-tmp" \
        "SKIPPED: binfmt_misc cannot be mounted in a user namespace here (Linux < 6.7)"
    block Unit.SkipsSilently "Test Skipped." "[  SKIPPED ] Unit.SkipsSilently (0 ms)"
} >"$t/LastTest.log"
cat >"$t/output" <<'OUT'
5/5 Test #5: Unit.SkipsSilently ..........   Skipped    0.50 sec

60% tests passed, 1 tests failed out of 5

The following tests did not run:
	  2 - Field.OldThunk (Skipped)
	  4 - SetupScripts.setup_32bit (Skipped)
	  5 - Unit.SkipsSilently (Skipped)

The following tests FAILED:
	  3 - Unit.Fails (Failed)
OUT
expected='1 passed, 1 failed, 3 skipped
skipped: Field.OldThunk: the thunks of older libraries are 32-bit code
skipped: SetupScripts.setup_32bit: binfmt_misc cannot be mounted in a user namespace here (Linux < 6.7)
skipped: Unit.SkipsSilently: no reason given'
said=$("$summary" "$t/output" "$t/LastTest.log") || { echo "FAILED: it failed on a whole run: $said"; exit 1; }
[ "$said" = "$expected" ] || { printf 'FAILED: it said\n%s\ninstead of\n%s\n' "$said" "$expected"; exit 1; }

# A run that broke off before CTest's summary is no count at all.
head -n 1 "$t/output" >"$t/broken"
if said=$("$summary" "$t/broken" "$t/LastTest.log" 2>&1); then
    echo "FAILED: a run without CTest's summary was counted: $said"
    exit 1
fi
echo "ok"
