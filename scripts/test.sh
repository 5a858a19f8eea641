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
for arch in "${arches[@]}"; do
    echo "== test $arch"
    start=$SECONDS
    "$here/scripts/wine-prefix.sh" "$arch"  # also starts the prefix's server for the whole run
    ctest --preset "$arch" -j2 || failed+=("$arch")
    echo "== test $arch took $((SECONDS - start)) s"
done
if [ ${#failed[@]} -ne 0 ]; then
    echo "test: FAILED in ${failed[*]}"
    exit 1
fi
echo "test: all passed (${arches[*]})"
