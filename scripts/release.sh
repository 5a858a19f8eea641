#!/usr/bin/env bash
# Makes dist/ORVALauncher-<version>.zip from Release builds for x86 and x64 and checks what it holds;
# --check also builds the commit in two other folders, compares the bytes, and runs the unpacked
# x86 package end to end under Wine; --sign signs every exe (Authenticode, SHA-256) before the
# sums are written. The certificate's password comes from --password-file or ORVA_SIGN_PASSWORD.
set -euo pipefail
shopt -s inherit_errexit  # a failing step inside $(...) stops the script too
cd "$(dirname "$0")/.."
here=$(pwd)

usage() {
    echo "usage: scripts/release.sh [--check] [--sign <certificate.pfx> [--password-file <file>]" \
         "[--timestamp <url>]] [--dist <folder>]" >&2
    exit 2
}
check=false certificate="" password_file="" timestamp="" dist=$here/dist
while [ $# -gt 0 ]; do
    case $1 in
        --check) check=true ;;
        --sign) certificate=${2:-}; shift ;;
        --password-file) password_file=${2:-}; shift ;;
        --timestamp) timestamp=${2:-}; shift ;;
        --dist) dist=${2:-}; shift ;;
        *) usage ;;
    esac
    shift
done
if [ -n "$certificate" ]; then
    [ -f "$certificate" ] || { echo "release: FAILED: no certificate file $certificate" >&2; exit 1; }
    if [ -n "$password_file" ]; then
        [ -f "$password_file" ] || { echo "release: FAILED: no password file $password_file" >&2; exit 1; }
    elif [ -z "${ORVA_SIGN_PASSWORD+set}" ]; then
        echo "release: FAILED: --sign needs the certificate's password: --password-file <file> or ORVA_SIGN_PASSWORD" >&2
        exit 1
    fi
elif [ -n "$password_file$timestamp" ]; then
    usage
fi

./scripts/setup.sh
if [ -n "$certificate" ] && ! command -v osslsigncode >/dev/null; then
    # Only for those who sign; bookworm's own osslsigncode is older than the one in backports.
    (orva_who=release; . scripts/machine-changes.sh; trap orva_undo_changes EXIT
     orva_backports_install osslsigncode; orva_keep_changes)
fi
. scripts/wine-env.sh
. scripts/xvfb.sh

# Zip entry times come from the commit, not from the clock.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
entries=(ORVALauncher.exe ORVALauncherSetup.exe x64/ORVALauncher.exe INSTALL.md TROUBLESHOOTING.md exe.xml add-on.xml CHANGELOG.md
    SHA256SUMS)
exes=(ORVALauncher.exe ORVALauncherSetup.exe x64/ORVALauncher.exe)

work=$(mktemp -d /tmp/orva-release.XXXXXX)
display_started=false
cleanup() {
    if $display_started; then orva_stop_all; fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "release: FAILED: $*" >&2
    exit 1
}

# sign_exe <exe> <signed copy>: Authenticode with SHA-256, optionally time-stamped (RFC 3161).
sign_exe() {
    local out password=("-readpass" "$password_file")
    [ -n "$password_file" ] || password=("-readpass" "-")
    out=$(printf '%s' "${ORVA_SIGN_PASSWORD:-}" |
          osslsigncode sign -pkcs12 "$certificate" "${password[@]}" -h sha256 -n ORVALauncher \
              ${timestamp:+-ts "$timestamp"} -in "$1" -out "$2" 2>&1) || {
        rm -f "$2"
        case $out in
            *"Wrong password"*) fail "cannot sign $1: wrong password for $certificate" ;;
            *) fail "cannot sign $1: $(grep -v '^[0-9A-F]*:error:' <<<"$out" | head -n1)" ;;
        esac
    }
}

quiet_build() {
    cmake --build --preset "$1" ${2:+--target "$2"} -- -j2 2>&1 | { grep -vE '^\[[0-9]+/[0-9]+\] ' || true; } ||
        fail "the $1 build failed"
}

# Builds both release presets of the sources in $1 and packages them into folder $2; prints the zip.
# With "signed" as $3 the exes are signed first; a failed signing leaves no zip in $2 at all.
make_release() {
    local src=$1 out=$2 sign=${3:-} arch version x86 x64 setup
    for arch in x86 x64; do
        echo "== release build $arch ($src/build/release-$arch)" >&2
        (cd "$src" && cmake --preset "release-$arch" >/dev/null && quiet_build "release-$arch" >&2)
    done
    version=$(<"$src/build/release-x86/version.txt")
    x86=$src/build/release-x86/bin/ORVALauncher.exe x64=$src/build/release-x64/bin/ORVALauncher.exe
    setup=$src/build/release-x86/bin/ORVALauncherSetup.exe
    rm -f "$out/ORVALauncher-$version.zip"
    if [ "$sign" = signed ]; then
        mkdir -p "$work/signed/x64"
        sign_exe "$x86" "$work/signed/ORVALauncher.exe"
        sign_exe "$setup" "$work/signed/ORVALauncherSetup.exe"
        sign_exe "$x64" "$work/signed/x64/ORVALauncher.exe"
        x86=$work/signed/ORVALauncher.exe x64=$work/signed/x64/ORVALauncher.exe
        setup=$work/signed/ORVALauncherSetup.exe
        echo "release: signed the three exes with $certificate${timestamp:+, time-stamped by $timestamp}" >&2
    fi
    python3 "$src/scripts/make_package.py" --version "$version" --epoch "$SOURCE_DATE_EPOCH" \
        --x86 "$x86" --setup "$setup" --x64 "$x64" --packaging "$src/packaging" \
        --changelog "$src/CHANGELOG.md" "$out/ORVALauncher-$version.zip"
    echo "$out/ORVALauncher-$version.zip"
}

zip_names() {
    python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$1"
}

unpack() {
    mkdir -p "$2"
    python3 -m zipfile -e "$1" "$2"
}

# xml_value <file> <xpath>: the text at the path, or nothing.
xml_value() {
    xmllint --xpath "string($2)" "$1" 2>/dev/null || true
}

# Checks the zip $1 (of version $2): exactly the shipped files, their sums, the exes, both XML files.
check_package() {
    local zip=$1 version=$2 dir
    [ "$(zip_names "$zip")" = "$(printf '%s\n' "${entries[@]}")" ] ||
        fail "$zip holds $(zip_names "$zip" | tr '\n' ' '); expected ${entries[*]}"
    dir=$(mktemp -d "$work/check.XXXXXX")
    unpack "$zip" "$dir"
    (cd "$dir" && sha256sum --quiet -c SHA256SUMS) || fail "the files of $zip do not match its SHA256SUMS"
    /usr/bin/python3 scripts/check_exe.py --arch x86 --version "$version" "$dir/ORVALauncher.exe" ||
        fail "the x86 exe does not pass the checks"
    /usr/bin/python3 scripts/check_exe.py --arch x64 --version "$version" "$dir/x64/ORVALauncher.exe" ||
        fail "the x64 exe does not pass the checks"
    /usr/bin/python3 scripts/check_exe.py --arch x86 --version "$version" --kind setup "$dir/ORVALauncherSetup.exe" ||
        fail "the setup tool does not pass the checks"
    xmllint --noout "$dir/exe.xml" "$dir/add-on.xml" || fail "exe.xml or add-on.xml is not well-formed XML"
    [[ $(xml_value "$dir/exe.xml" /SimBase.Document/Launch.Addon/Path) == *'\ORVALauncher.exe' ]] ||
        fail "exe.xml's Launch.Addon has no Path to ORVALauncher.exe"
    [ "$(xml_value "$dir/add-on.xml" '/SimBase.Document[@Type="AddOnXml"]/AddOn.Component/Category')" = EXE ] &&
        [ "$(xml_value "$dir/add-on.xml" /SimBase.Document/AddOn.Component/Path)" = ORVALauncher.exe ] ||
        fail "add-on.xml has no EXE component with the Path ORVALauncher.exe"
    grep -q "^## ${version//./\\.}"$'\r'"\?$" "$dir/CHANGELOG.md" || fail "CHANGELOG.md has no section for $version"
    echo "release: $zip holds the ${#entries[@]} files; sums, exes and XML files pass"
}

# Builds the committed sources in two folders of different paths; fails unless the zips are the same.
check_reproducible() {
    local dist_zip=$1 copy zip zips=() name
    for copy in one second-copy-elsewhere; do
        mkdir -p "$work/$copy/src"
        git archive HEAD | tar -x -C "$work/$copy/src"
        zip=$(make_release "$work/$copy/src" "$work/$copy/dist")
        zips+=("$zip")
        unpack "$zip" "$work/$copy/files"
    done
    echo "== SHA-256 of the two builds of commit $(git rev-parse --short HEAD)"
    for name in "${entries[@]}"; do
        cmp -s "$work/one/files/$name" "$work/second-copy-elsewhere/files/$name" ||
            fail "$name differs between the two builds"
        echo "$(sha256sum <"$work/one/files/$name" | cut -d' ' -f1)  $name (same in both)"
    done
    cmp -s "${zips[0]}" "${zips[1]}" || fail "the two zips differ"
    echo "$(sha256sum <"${zips[0]}" | cut -d' ' -f1)  $(basename "${zips[0]}") (same in both)"
    if [ -n "$(git status --porcelain)" ]; then
        echo "release: NOTE the work tree has changes: $dist_zip is not the commit's and was not compared"
    elif [ -n "$certificate" ]; then
        # Signing adds the signature's table and changes nothing else: without it, each exe is the clean one.
        unpack "$dist_zip" "$work/dist-files"
        for name in "${exes[@]}"; do
            osslsigncode remove-signature -in "$work/dist-files/$name" -out "$work/unsigned.exe" >/dev/null 2>&1 &&
                cmp -s "$work/unsigned.exe" "$work/one/files/$name" ||
                fail "the signed $name of $dist_zip, its signature removed, differs from the clean builds'"
            rm -f "$work/unsigned.exe"
        done
        echo "release: $dist_zip holds the clean builds' exes, signed"
    else
        cmp -s "$dist_zip" "${zips[0]}" || fail "$dist_zip differs from the clean builds of its commit"
        echo "release: $dist_zip is byte for byte the zip of both clean builds"
    fi
}

# Unpacks the zip into a folder with spaces and non-ANSI letters and runs it end to end under Wine.
test_as_shipped() {
    local zip=$1 arch=x86 folder
    folder="$work/Sim Tools/Add On Ωλé"
    unpack "$zip" "$folder"
    orva_require_32bit
    echo "== the unpacked $arch package end to end ($folder)"
    [ -f "build/$arch/CMakeCache.txt" ] || cmake --preset "$arch" >/dev/null
    quiet_build "$arch" shipped_package_test
    orva_start_display
    display_started=true
    ./scripts/wine-prefix.sh "$arch"
    LC_ALL=C.UTF-8 ORVA_SHIPPED_FOLDER="Z:${folder//\//\\}" \
        ./scripts/wine-run.sh "$arch" "build/$arch/bin/shipped_package_test.exe" ||
        fail "the unpacked $arch package did not pass the end-to-end start"
}

zip=$(make_release "$here" "$dist" ${certificate:+signed})
version=$(<build/release-x86/version.txt)
check_package "$zip" "$version"
if $check; then
    check_reproducible "$zip"
    test_as_shipped "$zip"
fi
echo "release: $zip ($(sha256sum <"$zip" | cut -d' ' -f1))"
