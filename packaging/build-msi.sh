#!/usr/bin/env bash
# Builds the Windows Installer package from a folder of built programs.
# Usage: build-msi.sh <bin-dir> <version> <output.msi>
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
for f in Halvernik.exe Pendrill.exe KVX3Link.dll Nimbrel.dll Ostivar.exe Halvernik.xml; do
    [[ -f $bin/$f ]] || { echo "build-msi.sh: $bin/$f is missing" >&2; exit 1; }
done
case $out in /*) ;; *) out=$PWD/$out ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# wixl takes Source paths relative to the current folder only: stage everything in one.
mkdir -p "$work/files" "$(dirname "$out")"
for f in Halvernik.exe Pendrill.exe KVX3Link.dll Nimbrel.dll Ostivar.exe Halvernik.xml; do
    cp "$bin/$f" "$work/files/"
done
# Notepad on Windows 7 shows only CRLF line ends.
sed 's/\r*$/\r/' "$here/OPERATOR-GUIDE.txt" >"$work/files/OPERATOR-GUIDE.txt"
(cd "$work" && wixl -a x86 -D "Version=$version" -D "UpgradeBelow=$upgrade_below" -D SourceDir=files -D GuideFile=files/OPERATOR-GUIDE.txt \
    -o "$out" "$here/Halvernik.wxs")
