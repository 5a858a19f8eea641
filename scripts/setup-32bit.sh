#!/usr/bin/env bash
# Makes 32-bit x86 Linux programs (32-bit Wine) runnable: natively when the CPU can, else
# through qemu's user-mode emulator (>= 9, from bookworm-backports) registered with binfmt_misc.
# Idempotent; needs root or sudo only when it has something to change.
set -euo pipefail

handler_name=orva-qemu-i386
magic=7f454c4601010100000000000000000002000300
mask=fffffffffffefe00fffffffffffffffffeffffff
binfmt=/proc/sys/fs/binfmt_misc
sources=/etc/apt/sources.list.d/orva-bookworm-backports.sources
qemu_minimum=9

sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
say() { echo "setup-32bit: $*"; }
fail() { echo "setup-32bit: FAILED: $*" >&2; exit 1; }

# A 96-byte static i386 program that exits with code 42: runs only where 32-bit code does.
probe_runs() {
    local probe rc=0
    probe=$(mktemp /tmp/orva-i386-probe.XXXXXX)
    printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00'`
          `'\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00'`
          `'\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x28\x00'`
          `'\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08'`
          `'\x00\x80\x04\x08\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00'`
          `'\x00\x10\x00\x00\xbb\x2a\x00\x00\x00\xb8\x01\x00\x00\x00\xcd\x80' >"$probe"
    chmod +x "$probe"
    "$probe" 2>/dev/null || rc=$?
    rm -f "$probe"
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

# bookworm-backports from the same mirror that the machine's apt sources name for bookworm.
install_backports_qemu() {
    local mirror
    mirror=$(apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 'Created-By: Packages' |
             awk '$1 == "bookworm" { print $2; exit }')
    [ -n "$mirror" ] || fail "no Debian bookworm source in the apt configuration to take bookworm-backports from"
    if [ ! -f "$sources" ]; then
        say "adding bookworm-backports from $mirror ($sources)"
        printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\n' "$mirror" |
            $sudo tee "$sources" >/dev/null
    fi
    say "installing qemu-user from bookworm-backports (static binaries, no other package changes)"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
        -t bookworm-backports qemu-user >/dev/null
}

# Disables every enabled i386 handler that is not ours (an older qemu would take the files).
disable_other_handlers() {
    local entry
    for entry in "$binfmt"/*; do
        case $(basename "$entry") in register|status|"$handler_name") continue ;; esac
        grep -qx enabled "$entry" 2>/dev/null || continue
        grep -q "^magic $magic\$" "$entry" || continue
        say "disabling the binfmt_misc handler $(basename "$entry") ($(sed -n 's/^interpreter //p' "$entry"))"
        echo 0 | $sudo tee "$entry" >/dev/null
    done
}

# Hex digits as binfmt_misc wants them: \x7f\x45...
escaped() { sed 's/../\\x&/g' <<<"$1"; }

register_handler() {
    local qemu=$1 entry=$binfmt/$handler_name
    [ -e "$binfmt/register" ] || $sudo mount -t binfmt_misc binfmt_misc "$binfmt" ||
        fail "cannot mount binfmt_misc on $binfmt"
    if [ -e "$entry" ] && ! grep -qx "interpreter $qemu" "$entry"; then
        echo -1 | $sudo tee "$entry" >/dev/null
    fi
    if [ ! -e "$entry" ]; then
        say "registering $qemu for i386 programs (binfmt_misc handler $handler_name)"
        # F: the interpreter is opened now, so it also serves other mount namespaces;
        # P: argv[0] is kept, as Wine's loader needs.
        echo ":$handler_name:M::$(escaped "$magic"):$(escaped "$mask"):$qemu:FP" |
            $sudo tee "$binfmt/register" >/dev/null
    fi
    grep -qx enabled "$entry" || echo 1 | $sudo tee "$entry" >/dev/null
    disable_other_handlers
}

probe_runs && exit 0
qemu=$(find_qemu) || { install_backports_qemu; qemu=$(find_qemu) ||
    fail "no qemu-i386 >= $qemu_minimum after installing qemu-user from bookworm-backports"; }
register_handler "$qemu"
probe_runs || fail "32-bit programs still do not run through $qemu; see README, '32-bit programs'"
say "32-bit programs now run through $qemu"
