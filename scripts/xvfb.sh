# Sourced: starts a private Xvfb display for this script and stops it (and each build tree's
# wineserver) on exit.
orva_start_display() {
    local n
    for n in $(seq 91 140); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        ORVA_XVFB_PID=$!
        export DISPLAY=":$n"
        for _ in $(seq 50); do
            [ -e "/tmp/.X11-unix/X$n" ] && return 0
            kill -0 "$ORVA_XVFB_PID" 2>/dev/null || break
            sleep 0.1
        done
    done
    echo "xvfb: could not start a virtual display" >&2
    return 1
}

orva_stop_all() {
    local arch
    for arch in x86 x64; do
        ( orva_wine_env "$arch" && [ -d "$WINEPREFIX" ] && "$ORVA_WINESERVER" -k ) >/dev/null 2>&1 || true
    done
    [ -n "${ORVA_XVFB_PID:-}" ] && kill "$ORVA_XVFB_PID" 2>/dev/null && wait "$ORVA_XVFB_PID" 2>/dev/null
    return 0
}
