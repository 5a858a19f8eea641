#!/usr/bin/env bash
# Runs a Windows exe under Wine with the build tree's prefix: wine-run.sh <x86|x64> <exe> [args...]
set -euo pipefail
arch=$1; shift
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
orva_wine_env "$arch"
[ -f "$WINEPREFIX/.orva-ready" ] || "$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh" "$arch" >&2
orva_wine_up
# Any GoogleTest program (shipped_package_test.exe too) runs whole: no filter or repeat from outside.
for variable in $(compgen -e | grep '^GTEST_' || true); do unset "$variable"; done
# CTest's listing and runs of GoogleTest programs (see gtest-run.sh); anything else as it is.
case " $* " in
    *" --gtest_list_tests "*) exec "$(dirname "${BASH_SOURCE[0]}")/gtest-run.sh" list "$ORVA_WINE_LOADER" "$@" ;;
    *" --gtest_filter="*) exec "$(dirname "${BASH_SOURCE[0]}")/gtest-run.sh" test "$ORVA_WINE_LOADER" "$@" ;;
esac
exec "$ORVA_WINE_LOADER" "$@"
