#!/usr/bin/env bash
# scripts/setup-32bit.sh probes from the build folder (a noexec temporary folder does not fool it), changes
# nothing when no program can run there, and leaves other i386 binfmt_misc handlers enabled: its
# own, registered last, takes precedence. Each case runs in a user namespace of its own with a
# private binfmt_misc instance (Linux >= 6.7), so the machine's handlers are never touched.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
binfmt=/proc/sys/fs/binfmt_misc
magic='\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
other=orva-test-older-i386-$$

register() { echo ":$1:M::$magic:$mask:$2:$3" >"$binfmt/register"; }
handlers() {
    local h
    for h in "$binfmt"/*; do
        case ${h##*/} in register | status) continue ;; esac
        echo "${h##*/} $(head -n1 "$h") $(sed -n 's/^interpreter //p' "$h")"
    done | sort
}
runs_32bit() { /usr/lib/wine/wine --version >/dev/null 2>&1; }
setup_32bit() { "$root/scripts/setup-32bit.sh" 2>&1; }
noexec() { mount -t tmpfs -o noexec,size=1m orva-noexec "$1"; }
# The scripts' temporary folder, made noexec: a folder of the test's own with TMPDIR pointing at
# it, not /tmp itself, which may hold the checkout.
noexec_temp() {
    mkdir -p "$t/temp"
    noexec "$t/temp"
    export TMPDIR=$t/temp
}
# An older i386 handler that cannot run the programs (as bookworm's qemu 7.2 cannot run Wine).
older_handler() {
    printf '#!/bin/sh\necho used >>%s.used\nexit 1\n' "$1" >"$1"
    chmod +x "$1"
    register "$other" "$1" ""
}

case ${1:-} in
--case)  # inside a fresh user and mount namespace
    mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || exit 77
    t=$2 name=$3
    case $name in
    noexec-tmp)  # the temporary folder cannot execute; the build folder can, and 32-bit programs run there
        runs_32bit || register orva-qemu-i386 /usr/bin/qemu-i386 FP
        before=$(handlers)
        noexec_temp
        out=$(setup_32bit) || { echo "FAILED: with a noexec temporary folder: $out"; exit 1; }
        [ -z "$out" ] || { echo "FAILED: with a noexec temporary folder it said: $out"; exit 1; }
        [ "$(handlers)" = "$before" ] || { echo "FAILED: with a noexec temporary folder the handlers changed: $(handlers)"; exit 1; }
        ;;
    noexec-everywhere)  # neither /tmp nor the build folder can execute: say so, change nothing
        before=$(handlers)
        mkdir -p "$root/build"
        noexec_temp
        noexec "$root/build"
        if out=$(setup_32bit); then echo "FAILED: no program can run, yet it succeeded: $out"; exit 1; fi
        [[ $out == *"no program can run from $root/build (mounted noexec?)"*"nothing was changed" ]] ||
            { echo "FAILED: no clear line when nothing can run: $out"; exit 1; }
        [ "$(handlers)" = "$before" ] || { echo "FAILED: the handlers changed: $(handlers)"; exit 1; }
        ;;
    older-before-ours | older-after-ours)  # another i386 handler stays enabled; ours is used
        [ "$name" = older-after-ours ] && register orva-qemu-i386 /usr/bin/qemu-i386 FP
        older_handler "$t/older"
        out=$(setup_32bit) || { echo "FAILED: $out"; exit 1; }
        [[ $out == *"registered /usr/bin/qemu-i386 for i386 programs"* ]] || { echo "FAILED: it said: $out"; exit 1; }
        grep -qx enabled "$binfmt/$other" || { echo "FAILED: the other handler was disabled: $out"; exit 1; }
        rm -f "$t/older.used"
        runs_32bit && [ ! -e "$t/older.used" ] || { echo "FAILED: 32-bit programs do not run through ours"; exit 1; }
        ;;
    esac
    exit 0
    ;;
esac

t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
cases=(noexec-tmp noexec-everywhere)
# Where the CPU runs 32-bit code itself, no handler is registered and there is nothing to order.
if unshare --user --map-root-user --mount bash -c "mount -t binfmt_misc binfmt_misc $binfmt && ! /usr/lib/wine/wine --version" \
        >/dev/null 2>&1; then
    cases+=(older-before-ours older-after-ours)
fi
failures=0
for name in "${cases[@]}"; do
    rc=0
    unshare --user --map-root-user --mount bash "$0" --case "$t" "$name" || rc=$?
    case $rc in
        0) echo "ok: $name" ;;
        77) echo "SKIPPED: binfmt_misc cannot be mounted in a user namespace here (Linux < 6.7)"; exit 77 ;;
        *) echo "FAILED: $name"; failures=$((failures + 1)) ;;
    esac
done
[ "$failures" -eq 0 ]
