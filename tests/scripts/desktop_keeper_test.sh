#!/usr/bin/env bash
# The desktop keeper gets ready from a checkout whose path holds spaces, a quote and letters beyond
# ASCII, started as every prefix start starts it (orva_start_desktop_keeper, scripts/wine-env.sh).
# (Not a double quote: no Windows name holds one, and Wine starts no program from such a path.)
# Usage: desktop_keeper_test.sh <x86|x64> <the built desktop_keeper.exe>
set -euo pipefail
arch=$1 built=$2
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-env.sh"
orva_wine_env "$arch"
orva_wine_up  # as every test's start does

t=$(mktemp -d)
ORVA_KEEPER_PID=
trap '[ -n "$ORVA_KEEPER_PID" ] && kill "$ORVA_KEEPER_PID" 2>/dev/null; rm -rf "$t"' EXIT
checkout="$t/my add-on's checkout été Ω"
mkdir -p "$checkout/build/bin"
cp "$built" "$checkout/build/bin/desktop_keeper.exe"
# Within the wait every prefix start allows, as that start would; no time is asserted.
if ! orva_start_desktop_keeper "$checkout/build/bin/desktop_keeper.exe" "$checkout/build/desktop-keeper.ready"; then
    echo "FAILED: the keeper in $checkout did not get ready"
    exit 1
fi
echo "ok: the keeper got ready in $checkout"
