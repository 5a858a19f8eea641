#!/usr/bin/env bash
# Sets up, builds, and shows the launcher's whole job under Wine with the stand-ins.
set -euo pipefail
cd "$(dirname "$0")/.."
here=$(pwd)
./scripts/setup.sh
. scripts/wine-env.sh
. scripts/xvfb.sh

arch=x86  # the build users run: the maker's control is a 32-bit in-process server
orva_require_32bit
./scripts/build.sh "$arch"

trap orva_stop_all EXIT
orva_start_display
"$here/scripts/wine-prefix.sh" "$arch"

shot="$here/build/$arch/demo-message-box.png"
rm -f "$shot"
echo "== demo ($arch build, virtual display $DISPLAY)"
"$here/scripts/wine-run.sh" "$arch" "build/$arch/bin/orva_demo.exe" --screenshot "Z:${shot//\//\\}"
[ -f "$shot" ] && echo "demo: the message box as a picture: $shot"
