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

# Keeps the prefix's wineserver running for good and starts Wine's own processes (services,
# rpcss, the desktop) from processes whose output goes nowhere. Every Wine process keeps the
# stderr of whoever started it, and CTest waits until every holder of a test's output has gone:
# a test that happened to start the server or the desktop "hung" on its way out until its
# timeout. The desktop is held by tests/tools/desktop_keeper.exe of the build tree, when built.
# Call after orva_wine_env; cheap when the server runs already.
orva_wine_up() {
    # flock -o: the server must not inherit the lock, or it would hold it for good.
    # A server that already runs keeps its keeper, unless the keeper has gone (it cannot live
    # without a display, so a run without one leaves a server with no keeper): then start one.
    flock -o "$WINEPREFIX.up.lock" bash -c '
        . "$1/wine-env.sh"
        keeper_runs() {
            local f
            for f in $(grep -l "desktop_keeper\.exe" /proc/[0-9]*/cmdline 2>/dev/null); do
                grep -qz "^WINEPREFIX=$WINEPREFIX\$" "${f%/cmdline}/environ" 2>/dev/null && return 0
            done
            return 1
        }
        if ! "$ORVA_WINESERVER" -p </dev/null >/dev/null 2>&1; then
            [ -n "${DISPLAY:-}" ] && ! keeper_runs || exit 0
        fi
        "$ORVA_WINE_LOADER" cmd /c exit </dev/null >/dev/null 2>&1 || true
        keeper=$(dirname "$WINEPREFIX")/bin/desktop_keeper.exe
        [ -f "$keeper" ] || exit 0
        orva_start_desktop_keeper "$keeper" "$WINEPREFIX/desktop-keeper.ready" || true' _ "$(dirname "${BASH_SOURCE[0]}")"
}

# Starts `keeper` (tests/tools/desktop_keeper.exe) in the prefix, in a session of its own and with
# its output in `ready_file`, and waits until it says the desktop is up: orva_start_desktop_keeper
# <keeper> <ready_file>; its process id is then in ORVA_KEEPER_PID. The keeper takes no path: the
# file is the shell's, so no quoting or conversion of letters can get between them, wherever the
# checkout lies.
orva_start_desktop_keeper() {
    local keeper=$1 ready=$2
    rm -f "$ready"
    setsid "$ORVA_WINE_LOADER" "$keeper" </dev/null >"$ready" 2>/dev/null &
    ORVA_KEEPER_PID=$!
    for _ in $(seq 600); do [ -s "$ready" ] && return 0; sleep 0.1; done
    echo "wine: the desktop keeper did not start" >&2
    return 1
}

# Fails with one line that says why when the 32-bit Wine loader cannot run; setup.sh makes it
# runnable (scripts/setup-32bit.sh).
orva_require_32bit() {
    local out
    out=$("/usr/lib/wine/wine" --version 2>&1) && return 0
    out=${out##*$'\n'}
    echo "FAILED: 32-bit programs do not run here (/usr/lib/wine/wine: ${out:-no answer}), so the x86" \
         "build cannot run; run ./scripts/setup.sh as root (it registers qemu-i386 >= 9 with binfmt_misc)" >&2
    return 1
}
