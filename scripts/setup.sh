#!/usr/bin/env bash
# Installs the cross toolchains, Wine (32- and 64-bit), Xvfb, GoogleTest sources, Python 3 with
# pefile, xmllint, clang-format and clang-tidy when missing, and makes 32-bit programs runnable
# (scripts/setup-32bit.sh).
# Removes no package; says each change in one line, and nothing when there is nothing to do.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
orva_who=setup
. "$here/machine-changes.sh"
trap orva_undo_changes EXIT

packages=(cmake ninja-build g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64 wine32:i386
          xvfb googletest python3 python3-pefile libxml2-utils clang-format clang-tidy)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $orva_sudo dpkg --add-architecture i386
        orva_changed "added the i386 architecture to dpkg (for wine32)" $orva_sudo dpkg --remove-architecture i386
    fi
    export DEBIAN_FRONTEND=noninteractive
    out=$($orva_sudo apt-get update -qq 2>&1) || orva_fail "apt-get update failed: $(orva_apt_error <<<"$out")"
    orva_apt_install -- "${missing[@]}"
    orva_keep_changes
fi
"$here/setup-32bit.sh"
