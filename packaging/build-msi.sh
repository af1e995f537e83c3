#!/usr/bin/env bash
# Builds the Windows Installer package from a folder of built programs.
# Usage: build-msi.sh <bin-dir> <version> <output.msi>
# Environment: WXS, the package's source (default Halvernik.wxs beside this script; the tests build an earlier
# version's package from its own).
# The shipped package comes from the 32-bit build (dist.sh); the end-to-end tests also build one from the 64-bit
# build, which is the one this machine can run under Wine, and one of a lower version to try the upgrade.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[[ $# -eq 3 ]] || { echo "usage: $0 <bin-dir> <version> <output.msi>" >&2; exit 2; }
bin=$(cd "$1" && pwd)
version=$2
out=$3
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+(\.[0-9]+)?$ ]] || { echo "build-msi.sh: bad version '$version'" >&2; exit 2; }
IFS=. read -r major minor build _ <<<"$version"
# The highest version Windows Installer can tell apart in three fields: 255.255.65535.
(( 10#$major <= 255 && 10#$minor <= 255 && 10#$build < 65535 )) ||
    { echo "build-msi.sh: version '$version' is beyond what Windows Installer compares (255.255.65534)" >&2; exit 2; }
# Windows Installer ignores the fourth field: this package replaces every installed version below the next
# three-field one (Halvernik.wxs).
upgrade_below=$((10#$major)).$((10#$minor)).$((10#$build + 1))
command -v wixl >/dev/null || { echo "build-msi.sh: wixl is missing (Debian package wixl)" >&2; exit 1; }
for f in Halvernik.exe Halvernik.com Pendrill.exe KVX3Link.dll Nimbrel.dll Ostivar.exe Halvernik.xml; do
    [[ -f $bin/$f ]] || { echo "build-msi.sh: $bin/$f is missing" >&2; exit 1; }
done
case $out in /*) ;; *) out=$PWD/$out ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# wixl takes Source paths relative to the current folder only: stage everything in one.
mkdir -p "$work/files" "$(dirname "$out")"
for f in Halvernik.exe Halvernik.com Pendrill.exe KVX3Link.dll Nimbrel.dll Ostivar.exe Halvernik.xml; do
    cp "$bin/$f" "$work/files/"
done
# Notepad on Windows 7 shows only CRLF line ends.
sed 's/\r*$/\r/' "$here/OPERATOR-GUIDE.txt" >"$work/files/OPERATOR-GUIDE.txt"
# The group policy template and its texts, as committed.
mkdir -p "$work/files/PolicyDefinitions/en-US"
cp "$here/PolicyDefinitions/Halvernik.admx" "$work/files/PolicyDefinitions/"
cp "$here/PolicyDefinitions/en-US/Halvernik.adml" "$work/files/PolicyDefinitions/en-US/"

# The same bytes from the same inputs (dist.sh sets both; a package built alone takes the commit's): the cabinet
# keeps the files' times, the summary its creation time, and the product and package codes are derived from the
# version and the commit instead of drawn at random. A new version or commit still gets a new product code, and the
# upgrade range (Halvernik.wxs) replaces an installed one of the same three-field version.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct 2>/dev/null || echo 315532800)}
commit=${SOURCE_COMMIT:-$(git -C "$here" rev-parse HEAD 2>/dev/null || echo unknown)}
command -v faketime >/dev/null || { echo "build-msi.sh: faketime is missing (Debian package faketime)" >&2; exit 1; }
command -v msibuild >/dev/null || { echo "build-msi.sh: msibuild is missing (Debian package msitools)" >&2; exit 1; }
# A name-based GUID (version 5 layout) from a text.
guid_of() {
    local h
    h=$(printf '%s' "$1" | sha256sum | tr a-f A-F)
    printf '%s-%s-5%s-%X%s-%s\n' "${h:0:8}" "${h:8:4}" "${h:13:3}" $((0x${h:16:1} & 3 | 8)) "${h:17:3}" "${h:20:12}"
}
product_code=$(guid_of "Halvernik product $version $commit")
# The package code names these bytes: it follows the content as well, so two different packages never share one.
content=$(cd "$work/files" && find . -type f | LC_ALL=C sort | xargs -d '\n' sha256sum -- | sha256sum | cut -c1-64)
package_code=$(guid_of "Halvernik package $version $commit $content")
find "$work/files" -mindepth 1 -exec touch -d "@$epoch" {} +
# A stopped clock (no "@"): the summary's times are the same however long the tools take.
frozen=$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
(cd "$work" && TZ=UTC faketime -f "$frozen" wixl -a x86 -D "Version=$version" -D "UpgradeBelow=$upgrade_below" \
    -D "ProductCode=$product_code" -D SourceDir=files -D GuideFile=files/OPERATOR-GUIDE.txt \
    -o "$out" "${WXS:-$here/Halvernik.wxs}")
# wixl draws the package code itself; msibuild rewrites the summary with the derived one.
TZ=UTC faketime -f "$frozen" msibuild "$out" -s "Halvernik $version" Halvernik "Intel;1033" "{$package_code}"
