#!/usr/bin/env bash
# `make dist`: the release package from the 32-bit build, dist/Halvernik-<version>-win32.zip and .msi.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}/win32
bin=$build/bin
out=${DIST_DIR:-$root/dist}
version=$("$root/packaging/version.sh" "$build")
name=Halvernik-$version-win32
files=(Halvernik.exe Pendrill.exe KVX3Link.dll Nimbrel.dll Ostivar.exe Halvernik.xml)

for f in "${files[@]}"; do
    [[ -f $bin/$f ]] || { echo "dist.sh: $bin/$f is missing; build first (make build-win32)" >&2; exit 1; }
done
command -v zip >/dev/null || { echo "dist.sh: zip is missing (make deps)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/$name" "$out"
for f in "${files[@]}"; do cp "$bin/$f" "$work/$name/"; done
sed 's/\r*$/\r/' "$root/packaging/OPERATOR-GUIDE.txt" >"$work/$name/OPERATOR-GUIDE.txt"
# Same bytes for the same inputs: fixed times, no extra attributes.
touch -d "@${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 315532800)}" \
    "$work/$name" "$work/$name"/*
rm -f "$out/$name.zip"
(cd "$work" && zip -q -X -r "$out/$name.zip" "$name")
"$root/packaging/build-msi.sh" "$bin" "$version" "$out/$name.msi"

for f in "$out/$name.zip" "$out/$name.msi"; do
    printf '%-40s %8d bytes\n' "${f#"$root"/}" "$(stat -c %s "$f")"
done
