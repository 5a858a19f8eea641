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
passed=0 failed_count=0 skipped_count=0 skips=()
for arch in "${arches[@]}"; do
    echo "== test $arch"
    start=$SECONDS
    "$here/scripts/wine-prefix.sh" "$arch"  # also starts the prefix's server for the whole run
    log="build/$arch/ctest-last.log"
    ctest --preset "$arch" -j2 2>&1 | tee "$log" || failed+=("$arch")
    echo "== test $arch took $((SECONDS - start)) s"
    # "N passed, N failed, N skipped", then "skipped: <test>: <reason>" for each skip
    if summary=$(scripts/ctest-summary.sh "$log" "build/$arch/Testing/Temporary/LastTest.log"); then
        read -r arch_passed _ arch_failed _ arch_skipped _ <<<"${summary%%$'\n'*}"
        passed=$((passed + arch_passed)) failed_count=$((failed_count + arch_failed))
        skipped_count=$((skipped_count + arch_skipped))
        echo "== test $arch: ${summary%%$'\n'*}"
        while IFS= read -r line; do skips+=("$arch $line"); echo "   $line"; done < <(sed 1d <<<"$summary")
    else
        [[ " ${failed[*]} " == *" $arch "* ]] || failed+=("$arch")
    fi
done
echo "test: ran ${arches[*]}"
for line in "${skips[@]}"; do echo "test: $line"; done
summary="test: $passed passed, $failed_count failed, $skipped_count skipped"
if [ ${#failed[@]} -ne 0 ]; then
    echo "test: FAILED in ${failed[*]}"
    echo "$summary"
    exit 1
fi
echo "$summary"
