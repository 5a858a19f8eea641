# Sourced by the script tests: a scratch apt and dpkg in a folder of their own (APT_CONFIG,
# DPKG_ADMINDIR), with local repositories; installs are only simulated, and the machine's own
# sources, lists and packages are never read or changed.

# scratch_apt <folder>: sets up an empty scratch apt there and exports its environment.
scratch_apt() {
    local t=$1
    mkdir -p "$t/etc/apt.conf.d" "$t/etc/sources.list.d" "$t/etc/preferences.d" "$t/etc/trusted.gpg.d" \
             "$t/lists/partial" "$t/cache/archives/partial" "$t/dpkg/updates" "$t/dpkg/info" "$t/log"
    : >"$t/etc/sources.list"
    : >"$t/dpkg/status"
    cat >"$t/apt.conf" <<CONF
Dir::Etc "$t/etc";
Dir::State::lists "$t/lists";
Dir::State::status "$t/dpkg/status";
Dir::Cache "$t/cache";
Dir::Log "$t/log";
APT::Get::Simulate "true";
APT::Sandbox::User "root";
CONF
    export APT_CONFIG=$t/apt.conf DPKG_ADMINDIR=$t/dpkg GNUPGHOME=$t/gnupg
    mkdir -p -m 700 "$GNUPGHOME"
}

# fake_stanza <package> <architecture> [field line...]: one package's entry in a Packages file.
fake_stanza() {
    local name=$1 arch=$2 line
    shift 2
    printf 'Package: %s\nVersion: 1.0\nArchitecture: %s\nMaintainer: Test <test@example.org>\n' "$name" "$arch"
    printf 'Filename: pool/%s_1.0_%s.deb\nSize: 1\nDescription: stand-in\n' "$name" "$arch"
    for line in "$@"; do printf '%s\n' "$line"; done
    echo
}

# fake_suite <repository folder> <suite> <origin> [key name]: a suite whose amd64 and i386
# Packages files are read from stdin (the Architecture field picks the file); signed with the
# key when one is named (see fake_key), else to be used with Trusted: yes.
fake_suite() {
    local repo=$1 suite=$2 origin=$3 key=${4:-} dist arch stanzas file
    dist=$repo/dists/$suite
    stanzas=$(cat)
    for arch in amd64 i386; do
        mkdir -p "$dist/main/binary-$arch"
        awk -v RS= -v ORS='\n\n' -v arch="$arch" '$0 ~ "\nArchitecture: (" arch "|all)\n"' <<<"$stanzas" \
            >"$dist/main/binary-$arch/Packages"
    done
    {
        printf 'Origin: %s\nLabel: %s\nSuite: %s\nCodename: %s\n' "$origin" "$origin" "$suite" "$suite"
        printf 'Date: Sat, 01 Jan 2000 00:00:00 UTC\nArchitectures: amd64 i386\nComponents: main\nSHA256:\n'
        for file in main/binary-amd64/Packages main/binary-i386/Packages; do
            printf ' %s %s %s\n' "$(sha256sum <"$dist/$file" | cut -d' ' -f1)" "$(stat -c %s "$dist/$file")" "$file"
        done
    } >"$dist/Release"
    if [ -n "$key" ]; then
        gpg --batch -q --yes --local-user "$key" --clearsign -o "$dist/InRelease" "$dist/Release"
    fi
}

# fake_key <name> <keyring file>: a signing key, exported as a keyring for Signed-By.
fake_key() {
    gpg --batch -q --passphrase '' --quick-gen-key "$1" ed25519 sign never 2>/dev/null
    gpg --batch -q --export "$1" >"$2"
}

# fake_installed <package[:architecture]...>: status entries of installed packages (dpkg's
# status file), amd64 unless named.
fake_installed() {
    local p arch
    for p in "$@"; do
        arch=amd64; [[ $p == *:* ]] && arch=${p#*:}
        printf 'Package: %s\nStatus: install ok installed\nVersion: 1.0\nArchitecture: %s\n' "${p%:*}" "$arch"
        printf 'Maintainer: Test <test@example.org>\nDescription: stand-in\n\n'
    done
}

# scratch_test: what each test script starts with: a temporary folder $t, removed on exit with its
# gpg agent; a scratch apt in $t/apt; $failures, counted by bad.
scratch_test() {
    t=$(mktemp -d)
    trap 'gpgconf --kill all 2>/dev/null || true; rm -rf "$t"' EXIT
    scratch_apt "$t/apt"
    failures=0
}
bad() { echo "FAILED: $*"; failures=$((failures + 1)); }
