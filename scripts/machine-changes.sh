# Sourced: changes to the machine (packages, apt sources, binfmt_misc handlers), each said in one
# line and recorded with its undo. A script sets orva_who, calls orva_undo_changes from its EXIT
# trap and orva_keep_changes once its work has succeeded: a failed script leaves the machine as
# it found it.

orva_who=${orva_who:-setup}
orva_sudo=""; [ "$(id -u)" -ne 0 ] && orva_sudo="sudo"
orva_undo=()

orva_fail() {
    echo "$orva_who: FAILED: $*" >&2
    exit 1
}

# orva_changed <what was done> <command that undoes it...>
orva_changed() {
    echo "$orva_who: $1"
    shift
    orva_undo+=("$(printf '%q ' "$@")")
}

orva_keep_changes() { orva_undo=(); }

orva_undo_changes() {
    local i
    for ((i = ${#orva_undo[@]} - 1; i >= 0; i--)); do
        echo "$orva_who: undoing: ${orva_undo[i]}" >&2
        eval "${orva_undo[i]}" >/dev/null 2>&1 || echo "$orva_who: could not undo: ${orva_undo[i]}" >&2
    done
    orva_undo=()
}

orva_remove_file() { $orva_sudo rm -f "$1"; }

# The first line of apt's output (on stdin) that says what went wrong.
orva_apt_error() {
    local out; out=$(cat)
    grep -m1 -E '^(E|W): ' <<<"$out" || tail -n1 <<<"$out"
}

# orva_apt_install [apt-get option...] -- <package...>: installs without removing anything. A
# package that would have to go (another packaging of Wine, say) stops it before any change.
# Says which packages were installed and, apart, which installed ones were upgraded (with their
# versions): an upgrade of the C library or the init system is what a machine's owner most wants
# to know of. Only the new ones are removed on undo; an upgrade is not taken back.
orva_apt_install() {
    local options=() plan out new upgraded removed
    while [ "$1" != -- ]; do options+=("$1"); shift; done
    shift
    plan=$(DEBIAN_FRONTEND=noninteractive apt-get install -s --no-install-recommends "${options[@]}" "$@" 2>&1) ||
        orva_fail "apt cannot install $*: $(orva_apt_error <<<"$plan")"
    removed=$(awk '/^Remv / { printf "%s%s", sep, $2; sep = " " }' <<<"$plan")
    [ -z "$removed" ] || orva_fail "installing $* would remove $removed; nothing was changed"
    # "Inst <package> [<installed version>] (<new version> …)": the bracket marks an upgrade.
    new=$(awk '/^Inst / && $3 !~ /^\[/ { printf "%s%s", sep, $2; sep = " " }' <<<"$plan")
    upgraded=$(awk '/^Inst / && $3 ~ /^\[/ {
                        old = substr($3, 2, length($3) - 2); to = substr($4, 2)
                        printf "%s%s (%s -> %s)", sep, $2, old, to; sep = ", " }' <<<"$plan")
    out=$(DEBIAN_FRONTEND=noninteractive $orva_sudo apt-get install -y -qq --no-remove --no-install-recommends \
            "${options[@]}" "$@" 2>&1) || orva_fail "apt-get install $* failed: $(orva_apt_error <<<"$out")"
    [ -z "$new" ] || orva_changed "installed $new" $orva_sudo apt-get remove -y -qq $new
    [ -z "$upgraded" ] || echo "$orva_who: upgraded $upgraded"
}

# "<URI>|<sources entry>" of the first source of Debian's own bookworm (its Release file says
# Origin: Debian), not another vendor's repository that calls its suite bookworm too.
orva_debian_bookworm_source() {
    apt-get indextargets --format '$(ORIGIN)|$(CODENAME)|$(REPO_URI)|$(SOURCESENTRY)' 'Created-By: Packages' |
        awk -F'|' '$1 == "Debian" && $2 == "bookworm" { print $3 "|" $4; exit }'
}

# The Signed-By of a sources entry ("file:N": the Nth paragraph of a .sources file, line N of a
# .list file), as the lines to put in a .sources file; nothing when the entry has none.
orva_signed_by_of() {
    local file=${1%:*} n=${1##*:}
    case $file in
        *.sources)
            awk -v n="$n" '
                /^[ \t]*#/ { next }
                /^[ \t]*$/ { inside = 0; next }
                !inside { inside = 1; paragraph++ }
                paragraph != n { next }
                /^Signed-By:/ { taking = 1; print; next }
                taking && /^[ \t]/ { print; next }
                { taking = 0 }' "$file" ;;
        *)
            sed -n "${n}s/^[^[]*\[[^]]*signed-by=\([^] ]*\).*/Signed-By: \1/p" "$file" ;;
    esac
}

# orva_backports_install <package...>: installs the packages from Debian's bookworm-backports,
# adding that suite (from the same mirror and with the same key as the machine's Debian bookworm
# source) when apt has no source for it yet.
orva_backports_install() {
    local parts file source uri out empty
    eval "$(apt-config shell parts Dir::Etc::sourceparts/d)"
    file=${parts%/}/orva-bookworm-backports.sources
    if ! apt-get indextargets --format '$(ORIGIN)|$(CODENAME)' 'Created-By: Packages' |
            grep -qx 'Debian Backports|bookworm-backports'; then
        if [ ! -f "$file" ]; then
            source=$(orva_debian_bookworm_source)
            if [ -z "$source" ]; then
                # Lists never fetched (a fresh machine): fetch them once, then look again.
                $orva_sudo apt-get update -qq >/dev/null 2>&1 || true
                source=$(orva_debian_bookworm_source)
            fi
            [ -n "$source" ] ||
                orva_fail "apt has no source of Debian's own bookworm (origin Debian) to take bookworm-backports from"
            uri=${source%%|*}
            { printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\n' "$uri"
              orva_signed_by_of "${source#*|}"; } | $orva_sudo tee "$file" >/dev/null
            orva_changed "added Debian's bookworm-backports from $uri as $file" orva_remove_file "$file"
        fi
        # Only the new suite's lists are fetched: a broken source elsewhere is none of ours.
        empty=$(mktemp -d)
        out=$($orva_sudo apt-get update -qq -o Dir::Etc::sourcelist="$file" -o Dir::Etc::sourceparts="$empty" \
                -o APT::Get::List-Cleanup=0 -o APT::Update::Error-Mode=any 2>&1) ||
            { rmdir "$empty"; orva_fail "apt-get update of bookworm-backports failed: $(orva_apt_error <<<"$out")"; }
        rmdir "$empty"
    fi
    orva_apt_install -t bookworm-backports -- "$@"
}
