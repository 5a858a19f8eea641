#!/usr/bin/env bash
# Adds up the architectures' CTest runs into test.sh's report:
#   test-totals.sh [problem=<text>]... arch=<arch> <field>=<value>... [arch=<arch> ...]
# Each arch= begins that architecture's fields:
#   rc=<ctest's exit code> output=<ctest's output> last-log=<its LastTest.log>
#   listed=<how many tests its programs and scripts list>
# or, for one that never reached CTest, not-run=<why>. A problem= is a failure of the run as a whole
# (setup, the display). Each architecture ends with its counts or with "did not run: <why>"; the
# last line begins with FAILED whenever anything failed, did not run, ran fewer or more tests than
# listed, or the listed count is not one number, and counts what did not run. Exits 1 then, 2 on
# arguments it cannot read (with a FAILED line too: the last line is never a pass by mistake).
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
passed=0 failed=0 skipped=0 arches=0 not_run=() problems=()

usage_failure() {
    echo "test: FAILED: test-totals.sh: $*"
    exit 2
}

# What CTest said last before it stopped: the last test that started, else its own first error.
why_stopped() {
    local output=$1 rc=$2 line
    line=$(sed -n 's/^ *Start \{1,\}[0-9]\{1,\}: \(.*\)$/\1/p' "$output" 2>/dev/null | tail -n 1) || true
    if [ -n "$line" ]; then
        line="the last test that started: $line"
    else
        line=$(grep -m1 -E '^(CMake Error|No tests were found|Errors while running CTest)' "$output" 2>/dev/null) || true
    fi
    echo "CTest stopped before its summary (exit $rc)${line:+: $line}"
}

# One architecture: its fields as "name=value" words.
add_arch() {
    local arch=$1 rc='' output='' last_log='' listed='' why='' field summary counts line ran
    local arch_passed arch_failed arch_skipped
    shift
    arches=$((arches + 1))
    for field in "$@"; do
        case $field in
            rc=*) rc=${field#rc=} ;;
            output=*) output=${field#output=} ;;
            last-log=*) last_log=${field#last-log=} ;;
            listed=*) listed=${field#listed=} ;;
            not-run=*) why=${field#not-run=} ;;
            *) usage_failure "unknown field '$field' for $arch" ;;
        esac
    done
    if [ -n "$why" ]; then
        echo "test: $arch did not run: $why"
        not_run+=("$arch")
        return
    fi
    [[ "$rc" =~ ^[0-9]+$ ]] && [ -n "$output" ] || usage_failure "$arch needs rc=<number> and output=<file>"
    # A count that is not one number would make the comparison below meaningless.
    if ! [[ "$listed" =~ ^[0-9]+$ ]]; then
        problems+=("how many tests $arch's programs and scripts list is unknown ('${listed//$'\n'/\\n}')")
        listed=-
    fi
    if ! summary=$("$here/ctest-summary.sh" "$output" "$last_log" 2>/dev/null); then
        why=$(why_stopped "$output" "$rc")
        [ "$listed" = - ] || why="$why; $listed tests listed"
        echo "test: $arch did not run: $why"
        if [ "$listed" = - ]; then not_run+=("$arch"); else not_run+=("$arch ($listed tests)"); fi
        return
    fi
    counts=${summary%%$'\n'*}
    read -r arch_passed _ arch_failed _ arch_skipped _ <<<"$counts"
    echo "test: $arch: $counts"
    while IFS= read -r line; do
        [ -n "$line" ] && echo "test: $arch $line"
    done < <(sed 1d <<<"$summary")
    passed=$((passed + arch_passed)) failed=$((failed + arch_failed)) skipped=$((skipped + arch_skipped))
    ran=$((arch_passed + arch_failed + arch_skipped))
    if [ "$listed" != - ] && [ "$ran" -ne "$listed" ]; then
        problems+=("$arch ran $ran tests, its programs and scripts list $listed")
    fi
    if [ "$arch_failed" -eq 0 ] && [ "$rc" -ne 0 ]; then
        problems+=("CTest ended with $rc in $arch")
    fi
}

# Split the arguments into the run's problems and one group per architecture.
group=()
for argument in "$@" end; do
    case $argument in
        arch=* | end)
            [ ${#group[@]} -eq 0 ] || add_arch "${group[@]}"
            group=("${argument#arch=}") ;;
        problem=*) problems+=("${argument#problem=}") ;;
        *) [ ${#group[@]} -ne 0 ] || usage_failure "'$argument' before any arch="
           group+=("$argument") ;;
    esac
done

counts="$passed passed, $failed failed, $skipped skipped"
for p in "${problems[@]}"; do echo "test: $p"; done
[ "$arches" -ne 0 ] || problems+=("no architecture ran")
if [ "$failed" -ne 0 ] || [ ${#not_run[@]} -ne 0 ] || [ ${#problems[@]} -ne 0 ]; then
    line="test: FAILED: $counts"
    [ ${#not_run[@]} -eq 0 ] || line="$line; ${#not_run[@]} architecture(s) did not run: ${not_run[*]}"
    [ ${#problems[@]} -eq 0 ] || { joined=$(printf '%s; ' "${problems[@]}"); line="$line; ${joined%; }"; }
    echo "$line"
    exit 1
fi
echo "test: $counts"
