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

# A GTEST_FILTER (or any GTEST_*) from outside would shorten every program's run unseen.
for variable in $(compgen -e | grep '^GTEST_' || true); do
    echo "test: ignoring $variable=${!variable}, set outside the test run"
    unset "$variable"
done

arches=(x86 x64)
totals=()  # five per architecture, for test-totals.sh
for arch in "${arches[@]}"; do
    echo "== test $arch"
    start=$SECONDS
    "$here/scripts/wine-prefix.sh" "$arch"  # also starts the prefix's server for the whole run
    log="build/$arch/ctest-last.log"
    rc=0
    ctest --preset "$arch" -j2 2>&1 | tee "$log" || rc=${PIPESTATUS[0]}
    echo "== test $arch took $((SECONDS - start)) s"
    scripts/process-starts.sh "$arch"  # how many processes its tests started, and each start that failed
    # Kept aside before the listing below: any later ctest call writes LastTest.log anew.
    last_test="build/$arch/ctest-last-test.log"
    cp "build/$arch/Testing/Temporary/LastTest.log" "$last_test" 2>/dev/null || : >"$last_test"
    listed=$(scripts/listed-tests.sh "$arch") || listed=-
    totals+=("$arch" "$rc" "$log" "$last_test" "$listed")
done
echo "test: ran ${arches[*]}"
scripts/test-totals.sh "${totals[@]}"
