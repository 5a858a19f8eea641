#!/usr/bin/env bash
# Installs the cross toolchains, Wine (32- and 64-bit), Xvfb, GoogleTest sources, Python 3 and
# xmllint when missing, and makes 32-bit programs runnable (scripts/setup-32bit.sh).
set -euo pipefail
here=$(dirname "$0")

packages=(cmake ninja-build g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64 wine32:i386
          xvfb googletest python3 python3-pefile libxml2-utils)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
    echo "setup: installing ${missing[*]}"
    sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $sudo dpkg --add-architecture i386
    fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    echo "setup: done"
fi
"$here/setup-32bit.sh"
