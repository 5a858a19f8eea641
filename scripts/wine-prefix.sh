#!/usr/bin/env bash
# Creates (once) and checks the Wine prefix of one build tree, and leaves its server running:
# wine-prefix.sh <x86|x64>
set -euo pipefail
arch=$1
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
orva_wine_env "$arch"
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9

works() { "$ORVA_WINE_LOADER" cmd /c echo ok 2>/dev/null </dev/null | tr -d '\r' | grep -qx ok; }
server_down() { "$ORVA_WINESERVER" -k >/dev/null 2>&1 || true; "$ORVA_WINESERVER" -w; }

if [ ! -f "$WINEPREFIX/.orva-ready" ]; then
    echo "wine-prefix: creating the $arch prefix in $WINEPREFIX"
    server_down
    rm -rf "$WINEPREFIX"
    "$ORVA_WINE_LOADER" wineboot -i </dev/null >/dev/null 2>&1
    # Without a window manager Wine waits ~2 s whenever a window closes unless it manages none.
    "$ORVA_WINE_LOADER" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
    "$ORVA_WINESERVER" -w
    touch "$WINEPREFIX/.orva-ready"
fi
orva_wine_up 9>&-  # the server must not inherit this script's lock
# A program that crashes ends at once with its exception code (0xC0000005...), as a test wants
# to see it, instead of waiting for Wine's crash debugger, which takes minutes under emulation.
if [ ! -f "$WINEPREFIX/.orva-no-crash-debugger" ]; then
    "$ORVA_WINE_LOADER" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' /f \
        </dev/null >/dev/null 2>&1
    touch "$WINEPREFIX/.orva-no-crash-debugger"
fi
# A 64-bit prefix made before wine32 was installed fails with c0000135 until it is updated.
if ! works; then
    echo "wine-prefix: updating the $arch prefix"
    server_down
    "$ORVA_WINE_LOADER" wineboot -u </dev/null >/dev/null 2>&1 || true
    "$ORVA_WINESERVER" -w
    orva_wine_up 9>&-
    works || { echo "wine-prefix: the $arch prefix does not run programs" >&2; exit 1; }
fi
