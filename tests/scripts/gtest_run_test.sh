#!/usr/bin/env bash
# scripts/gtest-run.sh, with a fake loader in Wine's place: a skip counts only when the program ended
# cleanly; a listing is tried twice only for a silent exit 1, keeps the loader's output, is ended
# when it hangs, reports only this run's starts, and a listing that fails becomes one failing test
# instead of none; neither mode passes on GTEST_* from outside, colour, or the stand-ins' variables.
set -euo pipefail
run=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/gtest-run.sh
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
mkdir -p "$t/bin"
touch "$t/bin/some_tests.exe"
fails=0
fail() { echo "FAILED: $*"; fails=1; }

# The fake loader: <exe> [args]; FAKE says what the program does. Each start is counted.
cat >"$t/loader" <<'EOF'
#!/usr/bin/env bash
echo start >>"$STARTS"
echo "trace:process:fake loader line" >&2
# GoogleTest colours its marks when GTEST_COLOR=yes, unless told --gtest_color=no.
mark='[  SKIPPED ]'
[ "${GTEST_COLOR:-}" != yes ] || [[ " $* " == *" --gtest_color=no "* ]] || mark=$'\e[0;33m[  SKIPPED ]\e[m'
case $FAKE in
    pass) echo "[       OK ] A.b (0 ms)" ;;
    skip) echo "$mark A.b (0 ms)" ;;
    skip-crash) echo "$mark A.b (0 ms)"; exit 3 ;;
    list) printf 'A.\n  b\n'; [ -n "${GTEST_FILTER:-}" ] || printf '  c\n' ;;
    silent) exit 1 ;;
    silent-once) [ "$(wc -l <"$STARTS")" -gt 1 ] || exit 1; printf 'A.\n  b\n' ;;
    crash) echo "partial"; exit 5 ;;
    hang) exec sleep 60 ;;
    environment) printf 'A.\n  b\n'; env | grep -E '^(GTEST_|ORVA_)' | sort; echo "args: $*" ;;
esac
EOF
chmod +x "$t/loader"
export STARTS=$t/starts
exe=$t/bin/some_tests.exe

# A test's outcome: exit code, and whether a line CTest takes for a skip is printed (the test's
# SKIP_REGULAR_EXPRESSION holds GoogleTest's mark and ours; CTest looks at them before the exit code).
while read -r fake want_rc want_mark; do
    : >"$STARTS"
    rc=0
    out=$(FAKE=$fake GTEST_COLOR=yes "$run" test "$t/loader" "$exe" --gtest_filter=A.b 2>/dev/null) || rc=$?
    mark=no
    grep -qE '\[  SKIPPED \]|skipped-and-ended-cleanly' <<<"$out" && mark=yes
    [ "$rc/$mark" = "$want_rc/$want_mark" ] || fail "test $fake: exit $rc, skip mark $mark; wanted $want_rc, $want_mark"
done <<'CASES'
pass 0 no
skip 0 yes
skip-crash 3 no
CASES

# CTest itself, with the skip patterns a discovered test ends up with (GoogleTest's mark, which
# CTest's discovery sets, and ours): a skip whose program then failed is a failure.
mkdir -p "$t/project"
cat >"$t/project/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.21)
project(skips NONE)
enable_testing()
foreach(fake skip skip-crash)
    add_test(NAME \${fake} COMMAND env FAKE=\${fake} STARTS=$STARTS "$run" test "$t/loader" "$exe" --gtest_filter=A.b)
    set_tests_properties(\${fake} PROPERTIES SKIP_REGULAR_EXPRESSION "\\\\[  SKIPPED \\\\];skipped-and-ended-cleanly")
endforeach()
EOF
cmake -S "$t/project" -B "$t/project/build" >/dev/null
ctest_said=$(cd "$t/project/build" && ctest 2>&1) || true
grep -qE 'Test +#1: skip \.+\*+Skipped' <<<"$ctest_said" || fail "CTest did not take a clean skip for one: $ctest_said"
grep -qE 'Test +#2: skip-crash \.+\*+Failed' <<<"$ctest_said" || fail "CTest did not fail a skip that crashed: $ctest_said"

# A listing: what CTest reads, how many starts, and whether a report is left. An earlier run's
# report is there to begin with.
mkdir -p "$t/test-listings"
while read -r fake want_starts want_list; do
    : >"$STARTS"
    echo "listing: a report of an earlier run" >"$t/test-listings/some_tests.failed"
    rc=0
    out=$(FAKE=$fake GTEST_FILTER=A.b ORVA_LISTING_TIMEOUT_S=1 "$run" list "$t/loader" "$exe" --gtest_list_tests 2>"$t/err") ||
        rc=$?
    starts=$(wc -l <"$STARTS")
    said=$(tr '\n' '|' <<<"$out")
    [ "$rc" -eq 0 ] || fail "list $fake: exit $rc (CTest would drop every test of the build)"
    [ "$starts" -eq "$want_starts" ] || fail "list $fake: $starts starts, wanted $want_starts"
    [ "$said" = "$want_list" ] || fail "list $fake: listed '$said', wanted '$want_list'"
    if [ "$fake" != list ]; then
        grep -q 'trace:process:fake loader line' "$t/err" || fail "list $fake: the loader's output was not kept"
        grep -q 'some_tests.*ended' "$t/err" || fail "list $fake: the failed program is not named"
        grep -qs 'earlier run' "$t/test-listings/some_tests.failed" && fail "list $fake: the earlier run's report was kept"
    fi
    if [ "$fake" = hang ]; then
        grep -q 'did not end within 1 s' "$t/err" || fail "list hang: the report does not say it hung: $(cat "$t/err")"
    fi
    if [ "$want_starts" -eq 2 ]; then
        grep -q 'starting some_tests once more: .*Wine' "$t/err" || fail "list $fake: the retry gives no reason"
    fi
done <<'CASES'
list 1 A.|  b|  c|
silent-once 2 A.|  b|
silent 2 ListingFailed.|  some_tests|
hang 1 ListingFailed.|  some_tests|
crash 1 ListingFailed.|  some_tests|
CASES

# The test that stands for a failed listing fails, shows the report, and makes the next run list again.
touch -d '2000-01-01' "$exe"
rc=0
out=$("$run" test "$t/loader" "$exe" --gtest_filter=ListingFailed.some_tests --gtest_also_run_disabled_tests) || rc=$?
[ "$rc" -ne 0 ] || fail "ListingFailed passed"
grep -q 'ended with 5' <<<"$out" || fail "ListingFailed does not show the listing's report: $out"
[ "$(find "$exe" -newermt '2001-01-01')" ] || fail "ListingFailed left the cached list in place"

# What reaches the program in either mode: no GTEST_* and no stand-in variable from outside (those
# the stand-ins read, as their sources name them), and colour off.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
mapfile -t stand_in_variables < <(grep -rhoE 'L"ORVA_[A-Z_]+"' "$root/stand_ins" | tr -d 'L"' | sort -u)
[ ${#stand_in_variables[@]} -ge 4 ] || fail "found only ${#stand_in_variables[@]} stand-in variables in stand_ins/"
outside=(GTEST_COLOR=yes GTEST_REPEAT=3 GTEST_SHUFFLE=1 GTEST_FILTER=A.b)
for variable in "${stand_in_variables[@]}"; do outside+=("$variable=from-outside"); done
for mode in "list --gtest_list_tests" "test --gtest_filter=A.b"; do
    : >"$STARTS"
    out=$(env "${outside[@]}" ORVA_CORPUS_SEED=7 FAKE=environment "$run" ${mode%% *} "$t/loader" "$exe" ${mode#* } 2>/dev/null) || true
    leaked=$(grep -E '^(GTEST_|ORVA_)' <<<"$out" | grep -v '^ORVA_CORPUS_SEED=7$' || true)
    [ -z "$leaked" ] || fail "${mode%% *}: passed on from outside: $leaked"
    grep -q '^ORVA_CORPUS_SEED=7$' <<<"$out" || fail "${mode%% *}: a variable meant for the tests was dropped too"
    grep -q '^args: .* --gtest_color=no' <<<"$out" || fail "${mode%% *}: colour is not turned off: $(grep '^args' <<<"$out")"
done

[ "$fails" -eq 0 ] && echo ok
exit "$fails"
