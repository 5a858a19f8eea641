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
orva_start_display

arches=(x64)
if orva_can_run_32bit; then
    arches=(x86 x64)
else
    echo "!!!!! SKIPPING THE x86 TESTS: this machine's kernel cannot run 32-bit programs" \
         "(/usr/lib/wine/wine: exec format error); the x86 build was compiled but not run !!!!!"
fi

failed=()
for arch in "${arches[@]}"; do
    echo "== test $arch"
    "$here/scripts/wine-prefix.sh" "$arch"
    ( orva_wine_env "$arch" && "$ORVA_WINESERVER" -p ) || true  # keep one server for the whole run
    # A Wine process very rarely hangs on its way out; a hung test runs once more, a failed one never.
    ctest --preset "$arch" -j2 --repeat after-timeout:2 || failed+=("$arch")
done
if [ ${#failed[@]} -ne 0 ]; then
    echo "test: FAILED in ${failed[*]}"
    exit 1
fi
echo "test: all passed (${arches[*]})"
