# Sourced: sets the Wine environment for one architecture's build tree ("x86" or "x64").
# Each build tree has its own prefix; each architecture runs with its own loader, because
# once wine32 is installed plain "wine" picks the 32-bit loader.
orva_wine_env() {
    local arch=$1 root
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml=d;winemenubuilder.exe=d"
    export WINEPREFIX=${ORVA_WINEPREFIX:-$root/build/$arch/wineprefix}
    case $arch in
        x86) export WINEARCH=win32; ORVA_WINE_LOADER=/usr/lib/wine/wine ;;
        x64) export WINEARCH=win64; ORVA_WINE_LOADER=/usr/lib/wine/wine64 ;;
        *) echo "wine-env: unknown architecture '$arch'" >&2; return 2 ;;
    esac
    ORVA_WINESERVER=/usr/lib/wine/wineserver
    [ -x "$ORVA_WINESERVER" ] || ORVA_WINESERVER=$(command -v wineserver)
    export ORVA_WINE_LOADER ORVA_WINESERVER
}
