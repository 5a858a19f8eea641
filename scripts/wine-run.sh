#!/usr/bin/env bash
# Runs a Windows exe under Wine with the build tree's prefix: wine-run.sh <x86|x64> <exe> [args...]
set -euo pipefail
arch=$1; shift
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
orva_wine_env "$arch"
[ -f "$WINEPREFIX/.orva-ready" ] || "$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh" "$arch" >&2
orva_wine_up
exec "$ORVA_WINE_LOADER" "$@"
