#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages, only where something is missing.
set -euo pipefail
need=()
have() { command -v "$1" >/dev/null 2>&1; }
pkg_ok() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for p in cmake make g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 wine wine64 xvfb xauth \
         x11-utils imagemagick python3-pytest clang googletest wixl zip unzip socat; do
    pkg_ok "$p" || need+=("$p")
done
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    need+=(wine32:i386)
elif ! pkg_ok wine32:i386; then
    need+=(wine32:i386)
fi
if ((${#need[@]})); then
    echo "Installing: ${need[*]}"
    apt-get update -q >/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}" >/dev/null
fi
