#!/usr/bin/env bash
# `make dist`: the release package from the 32-bit build, dist/Halvernik-<version>-win32.zip and .msi, signed when a
# certificate is given, with dist/SHA256SUMS.
#
#   SIGN_PFX, SIGN_PASSWORD_FILE   sign the programs and the MSI (Authenticode, SHA-256) with this PKCS#12 file,
#                                  whose password is the first line of that file
#   SIGN_TIMESTAMP_URL             an RFC 3161 timestamp server for the signatures (none without it)
#   SOURCE_DATE_EPOCH              every time stamp in the packages (default: the time of the commit)
#   SOURCE_COMMIT                  what the MSI's product and package codes derive from (default: the commit)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}/win32
bin=$build/bin
out=${DIST_DIR:-$root/dist}
version=$("$root/packaging/version.sh" "$build")
name=Halvernik-$version-win32
files=(Halvernik.exe Halvernik.com Pendrill.exe KVX3Link.dll Nimbrel.dll Ostivar.exe Halvernik.xml)
programs=(Halvernik.exe Halvernik.com Pendrill.exe KVX3Link.dll Nimbrel.dll Ostivar.exe)
policy_files=(PolicyDefinitions/Halvernik.admx PolicyDefinitions/en-US/Halvernik.adml)

die() {
    echo "dist.sh: $*" >&2
    exit 1
}

for f in "${files[@]}"; do
    [[ -f $bin/$f ]] || die "$bin/$f is missing; build first (make build-win32)"
done
for tool in zip wixl msibuild faketime sha256sum; do
    command -v "$tool" >/dev/null || die "$tool is missing (make deps)"
done
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 315532800)}
export SOURCE_COMMIT=${SOURCE_COMMIT:-$(git -C "$root" rev-parse HEAD 2>/dev/null || echo unknown)}
[[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || die "SOURCE_DATE_EPOCH '$SOURCE_DATE_EPOCH' is not a number of seconds"

# Nothing of this version stays in dist/ until the new packages are whole: a failure below leaves none.
mkdir -p "$out"
rm -f "$out/$name.zip" "$out/$name.msi" "$out/SHA256SUMS"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sign_log=$build/dist-signing.log

if [[ -n ${SIGN_PFX:-} ]]; then
    command -v osslsigncode >/dev/null || die "osslsigncode is missing (make deps)"
    command -v openssl >/dev/null || die "openssl is missing (make deps)"
    [[ -n ${SIGN_PASSWORD_FILE:-} ]] || die "SIGN_PFX is given without SIGN_PASSWORD_FILE (the file holding its password)"
    [[ -r $SIGN_PFX ]] || die "the certificate $SIGN_PFX cannot be read"
    [[ -r $SIGN_PASSWORD_FILE ]] || die "the password file $SIGN_PASSWORD_FILE cannot be read"
    # The password goes from its file to the tools by name of that file, never on a command line or in the
    # environment, where other users of the computer could read it (ps, /proc).
    head -n 1 "$SIGN_PASSWORD_FILE" | tr -d '\r\n' >"$work/password"
    chmod 600 "$work/password"
    # The signer's certificates, to check every signature against: the system's roots for a certificate from a
    # public authority, the file's own for one of a company's own authority or a self-signed one.
    if ! openssl pkcs12 -in "$SIGN_PFX" -passin "file:$work/password" -nokeys -out "$work/signer.pem" \
        >"$sign_log" 2>&1 &&
        ! openssl pkcs12 -legacy -in "$SIGN_PFX" -passin "file:$work/password" -nokeys -out "$work/signer.pem" \
            >>"$sign_log" 2>&1; then
        die "the certificate $SIGN_PFX cannot be opened with the password in $SIGN_PASSWORD_FILE (wrong password or not a PKCS#12 file); no package was made"
    fi
    cat /etc/ssl/certs/ca-certificates.crt "$work/signer.pem" >"$work/trusted.pem" 2>/dev/null ||
        cp "$work/signer.pem" "$work/trusted.pem"
    timestamp=()
    [[ -n ${SIGN_TIMESTAMP_URL:-} ]] && timestamp=(-ts "$SIGN_TIMESTAMP_URL")
    signing=1
else
    signing=0
fi

# Signs a file in place and checks the signature; any failure ends dist.sh before a package reaches dist/.
sign() {
    local file=$1
    if ! osslsigncode sign -pkcs12 "$SIGN_PFX" -readpass "$work/password" -h sha256 -n Halvernik \
        "${timestamp[@]}" -in "$file" -out "$file.signed" >>"$sign_log" 2>&1; then
        die "$(basename "$file") could not be signed (details in $sign_log); no package was made"
    fi
    mv -f "$file.signed" "$file"
    osslsigncode verify -CAfile "$work/trusted.pem" -in "$file" >>"$sign_log" 2>&1 ||
        die "the signature of $(basename "$file") does not verify (details in $sign_log); no package was made"
}

mkdir -p "$work/$name" "$work/packages"

for f in "${files[@]}"; do cp "$bin/$f" "$work/$name/"; done
sed 's/\r*$/\r/' "$root/packaging/OPERATOR-GUIDE.txt" >"$work/$name/OPERATOR-GUIDE.txt"
# The group policy template and its texts, in the folder layout of a policy store (OPERATOR-GUIDE.txt).
for f in "${policy_files[@]}"; do
    mkdir -p "$(dirname "$work/$name/$f")"
    cp "$root/packaging/$f" "$work/$name/$f"
done
if ((signing)); then
    for f in "${programs[@]}"; do sign "$work/$name/$f"; done
fi

# Same bytes for the same inputs: fixed times (zip keeps local times: UTC), modes, order, no extra attributes.
find "$work/$name" -type d -exec chmod 755 {} +
find "$work/$name" -type f -exec chmod 644 {} +
find "$work/$name" -exec touch -d "@$SOURCE_DATE_EPOCH" {} +
mapfile -t entries < <(cd "$work" && find "$name" -type f | LC_ALL=C sort)
(cd "$work" && TZ=UTC zip -q -X -D "packages/$name.zip" "${entries[@]}")
"$root/packaging/build-msi.sh" "$work/$name" "$version" "$work/packages/$name.msi"
if ((signing)); then
    sign "$work/packages/$name.msi"
fi

mv -f "$work/packages/$name.zip" "$work/packages/$name.msi" "$out/"
# This release's files only: dist/ may still hold older releases, which the list must not vouch for.
(cd "$out" && sha256sum "$name.msi" "$name.zip" >"$work/SHA256SUMS")
mv -f "$work/SHA256SUMS" "$out/SHA256SUMS"

for f in "$out/$name.zip" "$out/$name.msi"; do
    printf '%-40s %8d bytes\n' "${f#"$root"/}" "$(stat -c %s "$f")"
done
if ((signing)); then
    echo "dist.sh: programs and MSI signed with $SIGN_PFX${SIGN_TIMESTAMP_URL:+, timestamped by $SIGN_TIMESTAMP_URL}"
else
    echo "dist.sh: the files are not signed (give SIGN_PFX and SIGN_PASSWORD_FILE to sign them)"
fi
