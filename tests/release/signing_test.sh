#!/usr/bin/env bash
# scripts/release.sh --sign with a throw-away self-signed certificate: all three exes carry an
# Authenticode SHA-256 signature that verifies, signing changes nothing but what the signature's
# table needs, the password also comes from the environment, and a wrong password fails with one
# clear line and leaves no zip. Builds the release trees of this work tree when needed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
failures=0
bad() { echo "FAILED: $*"; failures=$((failures + 1)); }
release() { "$root/scripts/release.sh" "$@" >"$t/log" 2>&1; }
unpack() { mkdir -p "$2" && /usr/bin/python3 -m zipfile -e "$1" "$2"; }
start=$SECONDS

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$t/key.pem" -out "$t/cert.pem" -days 2 \
    -subj "/CN=Throw-away ORVALauncher test signer" 2>/dev/null
printf 'not on the command line %s\n' "$$" >"$t/password"
openssl pkcs12 -export -inkey "$t/key.pem" -in "$t/cert.pem" -out "$t/cert.pfx" -passout "file:$t/password"

release --dist "$t/unsigned" || { cat "$t/log"; echo "FAILED: the unsigned release"; exit 1; }
release --sign "$t/cert.pfx" --password-file "$t/password" --dist "$t/signed" ||
    { cat "$t/log"; echo "FAILED: the signed release"; exit 1; }
unpack "$t"/unsigned/*.zip "$t/u"
unpack "$t"/signed/*.zip "$t/s"

for exe in ORVALauncher.exe ORVALauncherSetup.exe x64/ORVALauncher.exe; do
    # The self-signed root is trusted here, so the whole chain and the signature verify.
    verdict=$(osslsigncode verify -CAfile "$t/cert.pem" -in "$t/s/$exe" 2>&1) || true
    grep -q '^Signature verification: ok' <<<"$verdict" && grep -q 'Message digest algorithm  : SHA256' <<<"$verdict" ||
        bad "$exe: the signature does not verify: $(grep -m1 -iE 'error|failed' <<<"$verdict")"
    rm -f "$t/removed.exe"
    osslsigncode remove-signature -in "$t/s/$exe" -out "$t/removed.exe" >/dev/null 2>&1 || bad "$exe: cannot remove the signature"
    # What signing changed, and what is left once the signature is removed again.
    /usr/bin/python3 - "$t/u/$exe" "$t/s/$exe" "$t/removed.exe" <<'PY' || bad "$exe: signing changed more than the signature's table"
import struct, sys
unsigned, signed, removed = (open(p, "rb").read() for p in sys.argv[1:])
pe = struct.unpack_from("<I", unsigned, 0x3C)[0]
wide = struct.unpack_from("<H", unsigned, pe + 24)[0] == 0x20B
checksum = range(pe + 24 + 64, pe + 24 + 68)
table_entry = range(pe + 24 + (144 if wide else 128), pe + 24 + (152 if wide else 136))
allowed = set(checksum) | set(table_entry)
ok = True
for name, other in (("signed", signed), ("signature removed", removed)):
    common = min(len(unsigned), len(other))
    diff = [i for i in range(common) if unsigned[i] != other[i]]
    tail = other[len(unsigned):]
    where = sorted({"checksum" if i in checksum else "certificate table entry" if i in table_entry else "elsewhere" for i in diff})
    print(f"{sys.argv[1].split('/u/')[-1]}: {name}: {len(diff)} bytes differ ({', '.join(where) or 'none'}), "
          f"{len(tail)} bytes appended, {max(0, len(unsigned) - len(other))} missing")
    ok &= set(diff) <= allowed and len(other) >= len(unsigned)
    if name == "signature removed":
        ok &= not tail.strip(b"\0") and len(tail) < 8  # at most the table's alignment padding
sys.exit(0 if ok else 1)
PY
done
for file in INSTALL.md TROUBLESHOOTING.md exe.xml add-on.xml CHANGELOG.md; do
    cmp -s "$t/u/$file" "$t/s/$file" || bad "$file differs between the signed and the unsigned zip"
done
grep -q "$(sha256sum <"$t/s/ORVALauncher.exe" | cut -d' ' -f1)  ORVALauncher.exe" "$t/s/SHA256SUMS" ||
    bad "SHA256SUMS does not hold the signed exe's sum"

ORVA_SIGN_PASSWORD=$(<"$t/password") release --sign "$t/cert.pfx" --dist "$t/from-environment" ||
    bad "the password from ORVA_SIGN_PASSWORD did not sign: $(tail -n1 "$t/log")"

printf 'wrong\n' >"$t/wrong"
if release --sign "$t/cert.pfx" --password-file "$t/wrong" --dist "$t/signed"; then
    bad "a wrong password made a release"
fi
[[ $(tail -n1 "$t/log") == "release: FAILED: cannot sign "*": wrong password for $t/cert.pfx" ]] ||
    bad "no clear line for a wrong password: $(tail -n1 "$t/log")"
[ -z "$(ls "$t/signed")" ] || bad "a wrong password left $(ls "$t/signed")"

echo "signing: $((SECONDS - start)) s"
[ "$failures" -eq 0 ]
