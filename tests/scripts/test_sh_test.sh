#!/usr/bin/env bash
# scripts/test.sh in a toy tree: its real counting scripts and CTest, with stand-ins for setup,
# build, Wine and the display whose failures are chosen per case. Whatever fails (setup, a build, the
# 32-bit check, a prefix, the display), the run ends with a FAILED last line, and an architecture
# that can still run runs. --repeat N runs the suites N times and lists each test that failed even
# once, with its count and its first failure's output.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
fails=0
fail() { echo "FAILED: $*"; fails=1; }

tree="$t/a tree"  # test.sh may not depend on where the checkout lives
mkdir -p "$tree/scripts" "$tree/toy"
for script in test.sh test-totals.sh ctest-summary.sh listed-tests.sh repeat-tally.py; do
    cp "$root/scripts/$script" "$tree/scripts/"
done
# The stand-ins: FAIL names what fails ("setup", "build-x86", "32bit", "prefix-x64", "display").
cat >"$tree/scripts/setup.sh" <<'EOF'
#!/usr/bin/env bash
[[ " ${FAIL:-} " != *" setup "* ]] || exit 100
EOF
cat >"$tree/scripts/build.sh" <<'EOF'
#!/usr/bin/env bash
cd "$(dirname "$0")/.."
for p in "$@"; do
    [[ " ${FAIL:-} " != *" build-$p "* ]] || exit 1
    [ -f "build/$p/CMakeCache.txt" ] || cmake --preset "$p" >/dev/null
done
EOF
cat >"$tree/scripts/wine-prefix.sh" <<'EOF'
#!/usr/bin/env bash
[[ " ${FAIL:-} " != *" prefix-$1 "* ]] || exit 3
EOF
cat >"$tree/scripts/wine-env.sh" <<'EOF'
orva_require_32bit() {
    [[ " ${FAIL:-} " != *" 32bit "* ]] || { echo "FAILED: 32-bit programs do not run here" >&2; return 1; }
}
EOF
cat >"$tree/scripts/xvfb.sh" <<'EOF'
orva_start_display() { [[ " ${FAIL:-} " != *" display "* ]]; }
orva_stop_all() { :; }
EOF
chmod +x "$tree/scripts/"*.sh
# Toy suites: one test passes, one skips, one fails in every second run of its build tree.
cat >"$tree/CMakePresets.json" <<'EOF'
{
  "version": 3,
  "configurePresets": [
    { "name": "x86", "generator": "Ninja", "binaryDir": "${sourceDir}/build/x86" },
    { "name": "x64", "generator": "Ninja", "binaryDir": "${sourceDir}/build/x64" }
  ],
  "testPresets": [
    { "name": "x86", "configurePreset": "x86", "output": { "outputOnFailure": true } },
    { "name": "x64", "configurePreset": "x64", "output": { "outputOnFailure": true } }
  ]
}
EOF
cat >"$tree/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.21)
project(toy NONE)
enable_testing()
add_test(NAME Toy.Passes COMMAND true)
add_test(NAME Toy.Skips COMMAND sh -c "echo 'SKIPPED: a toy reason'; exit 77")
set_tests_properties(Toy.Skips PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME Toy.Flaky COMMAND sh ${CMAKE_SOURCE_DIR}/toy/flaky.sh ${CMAKE_BINARY_DIR}/flaky-runs)
EOF
cat >"$tree/toy/flaky.sh" <<'EOF'
runs=$(( $(cat "$1" 2>/dev/null || echo 0) + 1 ))
echo "$runs" >"$1"
[ $((runs % 2)) -eq 1 ] || { echo "toy: failed in its run $runs"; exit 1; }
EOF

# Each case: what fails, the exit wanted, the last line wanted, and a line the output must hold.
while IFS='|' read -r failing want_rc want_last want_line; do
    rm -rf "$tree/build/"*/{flaky-runs,Testing}
    rc=0
    said=$(cd "$t" && FAIL=$failing "$tree/scripts/test.sh" 2>&1) || rc=$?
    case="FAIL='$failing'"
    [ "$rc" -eq "$want_rc" ] || fail "$case: exit $rc, wanted $want_rc"
    [ "$(tail -n 1 <<<"$said")" = "$want_last" ] ||
        fail "$(printf '%s: the last line is\n%s\ninstead of\n%s\n' "$case" "$(tail -n 1 <<<"$said")" "$want_last")"
    grep -qxF "$want_line" <<<"$said" || fail "$case: no line '$want_line' in:"$'\n'"$said"
done <<'CASES'
|0|test: 4 passed, 0 failed, 2 skipped|test: x64 skipped: Toy.Skips: a toy reason
setup|1|test: FAILED: 4 passed, 0 failed, 2 skipped; setup.sh failed (exit 100)|test: x86: 2 passed, 0 failed, 1 skipped
build-x86|1|test: FAILED: 2 passed, 0 failed, 1 skipped; 1 architecture(s) did not run: x86|test: x86 did not run: its build failed (build.sh exit 1)
32bit|1|test: FAILED: 2 passed, 0 failed, 1 skipped; 1 architecture(s) did not run: x86|test: x86 did not run: 32-bit programs do not run here
prefix-x64|1|test: FAILED: 2 passed, 0 failed, 1 skipped; 1 architecture(s) did not run: x64|test: x64 did not run: its Wine prefix could not be made (wine-prefix.sh exit 3)
display|1|test: FAILED: 0 passed, 0 failed, 0 skipped; 2 architecture(s) did not run: x86 x64; no virtual display could be started|test: x64 did not run: there is no display
CASES

# Four runs of x64's built suite: the flaky test failed in runs 2 and 4 and is the only one named.
rm -rf "$tree/build/"*/{flaky-runs,Testing}
rc=0
said=$(cd "$t" && "$tree/scripts/test.sh" --repeat 4 x64 -- -E Skips 2>&1) || rc=$?
[ "$rc" -eq 1 ] || fail "--repeat: exit $rc, wanted 1"
for line in "test: x64: 4 runs of 2 tests" \
    "test: x64 Toy.Flaky failed in 2 of 4 runs (2, 4); its first failure (run 2, Failed):" \
    "    toy: failed in its run 2" \
    "test: FAILED: 1 failure(s) in 4 runs: x64 Toy.Flaky (2 of 4)"; do
    grep -qxF "$line" <<<"$said" || fail "--repeat: no line '$line' in:"$'\n'"$said"
done
grep -q 'Toy.Passes' <<<"$said" && fail "--repeat named a test that never failed:"$'\n'"$said"
# A filter that leaves only tests that pass: no failure, and a last line that says how much ran.
said=$(cd "$t" && "$tree/scripts/test.sh" --repeat 2 x64 -- -R Passes 2>&1) ||
    fail "--repeat of a passing test failed:"$'\n'"$said"
[ "$(tail -n 1 <<<"$said")" = "test: 0 tests failed in 2 runs (x64 1 tests)" ] || fail "--repeat of a passing test said:"$'\n'"$said"
# A tree that was never built is no pass.
rm -rf "$tree/build"
said=$(cd "$t" && "$tree/scripts/test.sh" --repeat 2 x64 2>&1) && fail "--repeat of nothing built passed:"$'\n'"$said"
[[ "$(tail -n 1 <<<"$said")" == "test: FAILED: "* ]] || fail "--repeat of nothing built said:"$'\n'"$said"

[ "$fails" -eq 0 ] && echo ok
exit "$fails"
