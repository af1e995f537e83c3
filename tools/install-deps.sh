#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages, only where something is missing.
set -euo pipefail
need=()
pkg_ok() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
SUDO=
if [[ $(id -u) != 0 ]]; then SUDO=sudo; fi
for p in cmake make g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 \
         wine wine64 fonts-wine xvfb xauth x11-utils imagemagick python3 python3-pytest python3-pytest-xdist clang \
         googletest wixl zip unzip socat qemu-user-static msitools osslsigncode faketime openssl; do
    pkg_ok "$p" || need+=("$p")
done
# The 32-bit Wine loader runs the shipped build directly where the kernel can execute 32-bit programs; elsewhere
# the tests use the 64-bit build and the win32 stage runs the loader through qemu-user-static (registered by the
# stage itself, privately: binfmt-support is not needed), so a failure to install it is not fatal.
want32=0
if ! pkg_ok wine32:i386; then
    want32=1
fi
# Wine takes its code pages and its tools' language from the Linux locale: the end-to-end tests run scenarios under
# Japanese (code page 932) and German (tests/e2e/test_locales.py). A fresh system has only C and POSIX; the locales'
# sources come with Debian's locales package, localedef compiles them.
want_locales=()
for l in ja_JP de_DE; do
    locale -a 2>/dev/null | grep -qix "$l\.utf-\?8" || want_locales+=("$l")
done
if ((${#want_locales[@]})) && ! pkg_ok locales; then
    need+=(locales)
fi
((${#need[@]} || want32 || ${#want_locales[@]})) || exit 0
export DEBIAN_FRONTEND=noninteractive
if ((${#need[@]} || want32)); then
    if ((want32)) && ! dpkg --print-foreign-architectures | grep -qx i386; then
        $SUDO dpkg --add-architecture i386
    fi
    echo "Installing: ${need[*]} $( ((want32)) && echo wine32:i386)"
    $SUDO apt-get update -q >/dev/null
    if ((${#need[@]})); then
        $SUDO apt-get install -y -q --no-install-recommends "${need[@]}" >/dev/null
    fi
    if ((want32)); then
        $SUDO apt-get install -y -q --no-install-recommends wine32:i386 >/dev/null 2>&1 ||
            echo "note: wine32:i386 not installed; tests run the 64-bit build under wine64"
    fi
fi
for l in "${want_locales[@]}"; do
    echo "Making the locale $l.UTF-8"
    $SUDO localedef -i "$l" -f UTF-8 "$l.UTF-8"
done
