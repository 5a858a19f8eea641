#!/usr/bin/env bash
# Makes 32-bit x86 Linux programs (32-bit Wine) runnable: natively when the CPU can, else
# through qemu's user-mode emulator (>= 9, from bookworm-backports) registered with binfmt_misc.
# Idempotent; changes nothing where 32-bit programs run; says each change and undoes them all
# when it fails. Needs root or sudo only when it has something to change.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
orva_who=setup-32bit
. "$root/scripts/machine-changes.sh"

handler_name=orva-qemu-i386
magic=7f454c4601010100000000000000000002000300
mask=fffffffffffefe00fffffffffffffffffeffffff
binfmt=/proc/sys/fs/binfmt_misc
qemu_minimum=9
# The probe runs from the build folder: the temporary folder is often mounted noexec.
probe_home=$root/build

probe_dir=""
cleanup() {
    orva_undo_changes
    [ -z "$probe_dir" ] || rm -rf "$probe_dir"
}
trap cleanup EXIT

# A 96-byte static i386 program that exits with code 42: runs only where 32-bit code does. Fails
# the script, changing nothing, when no program at all can run from the probe's folder.
probe_runs() {
    local rc=0
    if [ -z "$probe_dir" ]; then
        mkdir -p "$probe_home"
        probe_dir=$(mktemp -d "$probe_home/.orva-probe.XXXXXX")
        printf '#!/bin/sh\nexit 0\n' >"$probe_dir/native"
        printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00'`
              `'\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00'`
              `'\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x28\x00'`
              `'\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08'`
              `'\x00\x80\x04\x08\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00'`
              `'\x00\x10\x00\x00\xbb\x2a\x00\x00\x00\xb8\x01\x00\x00\x00\xcd\x80' >"$probe_dir/i386"
        chmod +x "$probe_dir/native" "$probe_dir/i386"
        "$probe_dir/native" 2>/dev/null ||
            orva_fail "no program can run from $probe_home (mounted noexec?), so 32-bit support cannot be probed; nothing was changed"
    fi
    "$probe_dir/i386" 2>/dev/null || rc=$?
    [ "$rc" -eq 42 ]
}

# The major version of a qemu-i386 binary, or 0.
qemu_major() {
    "$1" --version 2>/dev/null | sed -n 's/^qemu-i386 version \([0-9]*\)\..*/\1/p' | head -n1 | grep . || echo 0
}

# A qemu-i386 of version >= 9 on this machine, if any.
find_qemu() {
    local q
    for q in /usr/bin/qemu-i386 /usr/bin/qemu-i386-static /usr/local/bin/qemu-i386; do
        [ -x "$q" ] && [ "$(qemu_major "$q")" -ge "$qemu_minimum" ] && { echo "$q"; return 0; }
    done
    return 1
}

# Hex digits as binfmt_misc wants them: \x7f\x45...
escaped() { sed 's/../\\x&/g' <<<"$1"; }

# register_entry <interpreter> <flags>; unregister_entry
register_entry() {
    echo ":$handler_name:M::$(escaped "$magic"):$(escaped "$mask"):$1:$2" | $orva_sudo tee "$binfmt/register" >/dev/null
}
unregister_entry() { echo -1 | $orva_sudo tee "$binfmt/$handler_name" >/dev/null; }

# binfmt_misc tries the most recently registered handler first. Ours, registered last, takes
# precedence over any other i386 handler (an older qemu, another container's), which therefore
# stays as it is. Ours is made anew when it exists but did not serve the probe (a handler
# registered later took over, or ours is stale).
register_handler() {
    local qemu=$1 entry=$binfmt/$handler_name old_interpreter old_flags
    if [ ! -e "$binfmt/register" ]; then
        $orva_sudo mount -t binfmt_misc binfmt_misc "$binfmt" || orva_fail "cannot mount binfmt_misc on $binfmt"
        orva_changed "mounted binfmt_misc on $binfmt" $orva_sudo umount "$binfmt"
    fi
    if [ -e "$entry" ]; then
        old_interpreter=$(sed -n 's/^interpreter //p' "$entry")
        old_flags=$(sed -n 's/^flags: //p' "$entry")
        unregister_entry
        orva_changed "removed the binfmt_misc handler $handler_name ($old_interpreter), to register it anew" \
            register_entry "$old_interpreter" "$old_flags"
    fi
    # F: the interpreter is opened now, so it also serves other mount namespaces;
    # P: argv[0] is kept, as Wine's loader needs.
    register_entry "$qemu" FP
    orva_changed "registered $qemu for i386 programs (binfmt_misc handler $handler_name, tried before older ones)" \
        unregister_entry
}

probe_runs && exit 0
if ! qemu=$(find_qemu); then
    orva_backports_install qemu-user
    qemu=$(find_qemu) || orva_fail "no qemu-i386 >= $qemu_minimum after installing qemu-user from bookworm-backports"
fi
register_handler "$qemu"
probe_runs || orva_fail "32-bit programs still do not run through $qemu; see docs/build-machine.md, '32-bit programs on a 64-bit-only machine'"
orva_keep_changes
