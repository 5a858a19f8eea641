#!/usr/bin/env bash
# scripts/setup.sh removes no package (it refuses, naming what would go, and undoes what it did),
# says each change in one line, and says nothing when there is nothing to do. Runs in a scratch
# apt and dpkg whose installs are only simulated; the machine's packages are not touched.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$root/tests/scripts/scratch_apt.sh"
scratch_test

packages=$(sed -n '/^packages=(/,/)/p' "$root/scripts/setup.sh" | tr -d '()' | sed 's/packages=//')
{
    for p in $packages; do
        case $p in
            *:i386) fake_stanza "${p%:i386}" i386 ;;
            wine) fake_stanza wine amd64 'Conflicts: wine-other' ;;
            cmake) fake_stanza cmake amd64 'Depends: libc6 (>= 1.0)' ;;
            *) fake_stanza "$p" amd64 ;;
        esac
    done
    fake_stanza libc6 amd64
} | fake_suite "$t/debian" bookworm Debian
printf 'Types: deb\nURIs: file:%s\nSuites: bookworm\nComponents: main\nTrusted: yes\n' "$t/debian" \
    >"$t/apt/etc/sources.list.d/debian.sources"
status=$t/apt/dpkg/status

# Another packaging of Wine is installed: refuse, name it, and take back the i386 architecture.
fake_installed wine-other >"$status"
if out=$("$root/scripts/setup.sh" 2>&1); then bad "setup.sh went on although wine-other would go: $out"; fi
[[ $out == *"would remove wine-other; nothing was changed"* ]] || bad "wine-other's removal was not named: $out"
[ -z "$(dpkg --print-foreign-architectures)" ] || bad "the i386 architecture stayed after the refusal"
[ "$(fake_installed wine-other)" = "$(cat "$status")" ] || bad "the package state changed"

# Missing packages, one of which needs a newer version of an installed one: one line per change,
# the upgrade apart from the installs, with both versions.
fake_installed libc6 | sed 's/^Version: 1.0$/Version: 0.9/' >"$status"
out=$("$root/scripts/setup.sh" 2>&1) || bad "setup.sh failed: $out"
sorted() { tr ' ' '\n' | sort | tr '\n' ' '; }
[ "$(head -n1 <<<"$out")" = "setup: added the i386 architecture to dpkg (for wine32)" ] &&
    [ "$(sed -n 's/^setup: installed //p' <<<"$out" | sorted)" = "$(echo $packages | sorted)" ] &&
    [ "$(grep -c '^setup: upgraded ' <<<"$out")" -eq 1 ] &&
    grep -qx 'setup: upgraded libc6 (0.9 -> 1.0)' <<<"$out" &&
    [ "$(wc -l <<<"$out")" -eq 3 ] || bad "setup.sh said, for a fresh machine:
$out"

# Nothing to do: nothing said.
fake_installed $packages >"$status"
out=$("$root/scripts/setup.sh" 2>&1) || bad "setup.sh failed with everything installed: $out"
[ -z "$out" ] || bad "setup.sh, with nothing to do, said: $out"

[ "$failures" -eq 0 ] && echo "setup.sh: removes nothing, says each change, silent when set up"
[ "$failures" -eq 0 ]
