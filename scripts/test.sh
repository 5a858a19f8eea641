#!/usr/bin/env bash
# Sets up, builds both presets and runs both test sets under Wine in a private virtual display:
#   test.sh                         the gate: ends with the line scripts/test-totals.sh prints
#   test.sh --repeat N [x86|x64]... [-- <ctest arguments>]
#                                   runs the suites as built N times (no setup, no build) and lists
#                                   every test that failed even once (scripts/repeat-tally.py)
# No step stops the script early: a failed setup, build, prefix or display ends in a FAILED last
# line, and an architecture that can still run runs.
set -uo pipefail
cd "$(dirname "$0")/.." || { echo "test: FAILED: cannot enter the checkout"; exit 1; }
here=$(pwd)

problems=()             # problem=<text> for test-totals.sh: the run as a whole
declare -A not_run=()   # architecture -> why it cannot run

# The display and Wine, shared by both modes. The 32-bit check and each prefix cost only their arch.
prepare_wine() {
    local arch why rc
    . scripts/wine-env.sh
    . scripts/xvfb.sh
    trap orva_stop_all EXIT
    if [[ " $* " == *" x86 "* ]] && [ -z "${not_run[x86]:-}" ]; then
        why=$(orva_require_32bit 2>&1) || not_run[x86]=${why#FAILED: }
    fi
    if ! orva_start_display; then
        problems+=("problem=no virtual display could be started")
        for arch in "$@"; do not_run[$arch]=${not_run[$arch]:-there is no display}; done
        return
    fi
    # A GTEST_FILTER (or any GTEST_*) from outside would shorten every program's run unseen; the
    # runner drops them anyway (gtest-run.sh), this says so.
    for variable in $(compgen -e | grep '^GTEST_' || true); do
        echo "test: ignoring $variable=${!variable}, set outside the test run"
        unset "$variable"
    done
    for arch in "$@"; do
        [ -z "${not_run[$arch]:-}" ] || continue
        rc=0
        "$here/scripts/wine-prefix.sh" "$arch" || rc=$?  # also starts the prefix's server for the whole run
        [ "$rc" -eq 0 ] || not_run[$arch]="its Wine prefix could not be made (wine-prefix.sh exit $rc)"
    done
}

gate() {
    local arches=(x86 x64) fields=() arch rc start log last_test listed
    rc=0
    ./scripts/setup.sh || rc=$?
    [ "$rc" -eq 0 ] || problems+=("problem=setup.sh failed (exit $rc)")
    for arch in "${arches[@]}"; do
        rc=0
        ./scripts/build.sh "$arch" || rc=$?
        [ "$rc" -eq 0 ] || not_run[$arch]="its build failed (build.sh exit $rc)"
    done
    prepare_wine "${arches[@]}"
    for arch in "${arches[@]}"; do
        if [ -n "${not_run[$arch]:-}" ]; then
            fields+=("arch=$arch" "not-run=${not_run[$arch]}")
            continue
        fi
        echo "== test $arch"
        start=$SECONDS
        log="build/$arch/ctest-last.log"
        # A LastTest.log of an earlier run must not stand for this one if CTest writes none.
        rm -f "build/$arch/Testing/Temporary/LastTest.log"
        rc=0
        ctest --preset "$arch" -j2 2>&1 | tee "$log" || rc=${PIPESTATUS[0]}
        echo "== test $arch took $((SECONDS - start)) s"
        scripts/process-starts.sh "$arch"  # how many processes its tests started, and each start that failed
        # Kept aside before the listing below: any later ctest call writes LastTest.log anew.
        last_test="build/$arch/ctest-last-test.log"
        cp "build/$arch/Testing/Temporary/LastTest.log" "$last_test" 2>/dev/null || : >"$last_test"
        listed=$(scripts/listed-tests.sh "$arch") || listed=-
        fields+=("arch=$arch" "rc=$rc" "output=$log" "last-log=$last_test" "listed=$listed")
    done
    echo "test: ran ${arches[*]}"
    scripts/test-totals.sh "${problems[@]}" "${fields[@]}"
}

repeat_usage() {
    echo "test: FAILED: usage: test.sh --repeat N [x86|x64]... [-- <ctest arguments>]"
    exit 2
}

repeat() {
    local times=$1 arches=() ctest_args=() folders=() arch run folder rc summary
    shift
    [[ "$times" =~ ^[1-9][0-9]*$ ]] || repeat_usage
    while [ $# -gt 0 ]; do
        case $1 in
            x86 | x64) arches+=("$1") ;;
            --) shift; ctest_args=("$@"); break ;;
            *) repeat_usage ;;
        esac
        shift
    done
    [ ${#arches[@]} -ne 0 ] || arches=(x86 x64)
    for arch in "${arches[@]}"; do
        [ -f "build/$arch/CTestTestfile.cmake" ] || not_run[$arch]="it is not built (./scripts/build.sh $arch)"
    done
    prepare_wine "${arches[@]}"
    for arch in "${arches[@]}"; do
        rm -rf "build/$arch/repeat"
        if [ -n "${not_run[$arch]:-}" ]; then
            echo "test: FAILED: $arch cannot run: ${not_run[$arch]}"
            exit 1
        fi
    done
    [ ${#problems[@]} -eq 0 ] || { echo "test: FAILED: ${problems[*]#problem=}"; exit 1; }
    for run in $(seq "$times"); do
        for arch in "${arches[@]}"; do
            folder=$here/build/$arch/repeat/run-$run
            mkdir -p "$folder"
            rc=0
            ctest --preset "$arch" -j2 --output-junit "$folder/junit.xml" "${ctest_args[@]}" >"$folder/output" 2>&1 || rc=$?
            summary=$(grep -E '^[0-9]+% tests passed' "$folder/output" | tail -n 1)
            echo "test: run $run of $times, $arch: ${summary:-CTest stopped before its summary (exit $rc)}"
        done
    done
    for arch in "${arches[@]}"; do folders+=("$arch=build/$arch/repeat"); done
    python3 scripts/repeat-tally.py "$times" "${folders[@]}"
}

case ${1:-} in
    --repeat) shift; [ $# -ge 1 ] || repeat_usage; repeat "$@" ;;
    "") gate ;;
    *) echo "test: FAILED: unknown argument '$1' (test.sh, or test.sh --repeat N ...)"; exit 2 ;;
esac
