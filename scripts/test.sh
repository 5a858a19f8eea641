#!/usr/bin/env bash
# Sets up, builds both presets and runs both test sets under Wine in a private virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
here=$(pwd)
./scripts/setup.sh
./scripts/build.sh x86 x64

. scripts/wine-env.sh
. scripts/xvfb.sh
trap orva_stop_all EXIT
orva_require_32bit
orva_start_display

arches=(x86 x64)
failed=()
passed=0 failed_count=0
for arch in "${arches[@]}"; do
    echo "== test $arch"
    start=$SECONDS
    "$here/scripts/wine-prefix.sh" "$arch"  # also starts the prefix's server for the whole run
    log="build/$arch/ctest-last.log"
    ctest --preset "$arch" -j2 2>&1 | tee "$log" || failed+=("$arch")
    echo "== test $arch took $((SECONDS - start)) s"
    # "100% tests passed, 0 tests failed out of 57"
    read -r arch_failed arch_total < <(sed -n 's/.* \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' "$log") || true
    passed=$((passed + ${arch_total:-0} - ${arch_failed:-0})); failed_count=$((failed_count + ${arch_failed:-0}))
done
echo "test: ran ${arches[*]}"
summary="test: $passed passed, $failed_count failed"
if [ ${#failed[@]} -ne 0 ]; then
    echo "test: FAILED in ${failed[*]}"
    echo "$summary"
    exit 1
fi
echo "$summary"
