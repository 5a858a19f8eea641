#!/usr/bin/env bash
# bookworm-backports is added from Debian's own source (origin Debian, its Signed-By kept), never
# from another vendor's repository that names its suite bookworm too, and a failure leaves apt's
# sources as they were. Runs in a scratch apt; the machine's apt is not touched.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$root/tests/scripts/scratch_apt.sh"
scratch_test

fake_key "Stand-in Debian" "$t/debian.gpg"
fake_key "Stand-in impostor" "$t/other.gpg"
fake_stanza orva-tool amd64 | fake_suite "$t/vendor" bookworm Vendor
fake_stanza base-tool amd64 | fake_suite "$t/debian" bookworm Debian "Stand-in Debian"
backports=$t/apt/etc/sources.list.d/orva-bookworm-backports.sources

# The vendor's source comes first, as it would in a sources.list.d sorted by name.
printf 'Types: deb\nURIs: file:%s\nSuites: bookworm\nComponents: main\nTrusted: yes\n' "$t/vendor" \
    >"$t/apt/etc/sources.list.d/00-vendor.sources"
printf '# Debian\nTypes: deb\nURIs: file:%s\nSuites: bookworm\nComponents: main\nSigned-By: %s\n' \
    "$t/debian" "$t/debian.gpg" >"$t/apt/etc/sources.list.d/debian.sources"
apt-get update -qq 2>/dev/null || { echo "FAILED: the scratch apt does not update"; exit 1; }

# install_tool: what setup-32bit.sh does to get qemu-user, for a stand-in package.
install_tool() {
    bash -c '. "$1/scripts/machine-changes.sh"; trap orva_undo_changes EXIT
             orva_backports_install orva-tool; orva_keep_changes' _ "$root" 2>&1
}

# A failure: apt-get update of the new suite fails (its signature is not Debian's key's).
fake_stanza orva-tool amd64 | fake_suite "$t/debian" bookworm-backports Debian "Stand-in impostor"
if out=$(install_tool); then bad "installed from a badly signed bookworm-backports: $out"; fi
[[ $out == *"FAILED: apt-get update of bookworm-backports failed"* ]] || bad "no clear line for a failed update: $out"
[ ! -e "$backports" ] || bad "the failed run left $backports"
apt-get update -qq >/dev/null 2>&1 || bad "apt-get update fails after the failed run"

# Success: Debian's address and key, not the vendor's.
fake_stanza orva-tool amd64 | fake_suite "$t/debian" bookworm-backports Debian "Stand-in Debian"
out=$(install_tool) || bad "the install failed: $out"
expected="Types: deb
URIs: file:$t/debian/
Suites: bookworm-backports
Components: main
Signed-By: $t/debian.gpg"
[ "$(cat "$backports" 2>/dev/null)" = "$expected" ] || bad "$backports holds: $(cat "$backports" 2>&1)"
[[ $out == *"added Debian's bookworm-backports from file:$t/debian/"*"installed orva-tool"* ]] ||
    bad "the changes were not said: $out"
fake_installed orva-tool >>"$t/apt/dpkg/status"  # installs are simulated
out=$(install_tool) || bad "the second run failed: $out"
[ -z "$out" ] || bad "the second run, with nothing to do, said: $out"

# No source of Debian's own: refuse, add nothing.
rm "$t/apt/etc/sources.list.d/debian.sources" "$backports"
apt-get update -qq 2>/dev/null
if out=$(install_tool); then bad "installed without a Debian source: $out"; fi
[[ $out == *"no source of Debian's own bookworm"* ]] || bad "no clear line without a Debian source: $out"
[ -z "$(ls "$t/apt/etc/sources.list.d" | grep -v 00-vendor)" ] || bad "a source was added without a Debian source"

[ "$failures" -eq 0 ] && echo "bookworm-backports: Debian's own source and key, nothing left behind on failure"
[ "$failures" -eq 0 ]
