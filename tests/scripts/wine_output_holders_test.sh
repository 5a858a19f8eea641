#!/usr/bin/env bash
# Checks that none of Wine's own long-lived processes of a prefix (server, services, desktop)
# holds a pipe as its output: such a process keeps the output of the test that started it open,
# and CTest then waits for it as if the test hung. Usage: wine_output_holders_test.sh <x86|x64>
set -euo pipefail
arch=$1
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-env.sh"
orva_wine_env "$arch"
orva_wine_up  # as every test's start does

found=0 holders=0
for p in /proc/[0-9]*; do
    grep -qz "^WINEPREFIX=$WINEPREFIX\$" "$p/environ" 2>/dev/null || continue
    command=$(tr '\0' ' ' <"$p/cmdline" 2>/dev/null) || continue
    case $command in
        *wineserver*|*'\system32\'*) ;;
        *) continue ;;
    esac
    found=$((found + 1))
    for fd in 1 2; do
        target=$(readlink "$p/fd/$fd" 2>/dev/null) || continue
        if [[ $target == pipe:* ]]; then
            echo "FAILED: ${p#/proc/} ($command) has a pipe as its fd $fd"
            holders=$((holders + 1))
        fi
    done
done
echo "$found Wine processes of the prefix checked, $holders hold a pipe"
[ "$found" -gt 0 ] && [ "$holders" -eq 0 ]
