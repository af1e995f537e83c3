#!/usr/bin/env bash
# Makes a Wine prefix for tests once: booted without Mono/Gecko prompts, unmanaged windows (no stall on close).
# Usage: tools/wine-prefix.sh <prefix-folder>     (does nothing when the prefix is already there)
set -euo pipefail
source "$(dirname "$0")/winelayout/fixed-layout.sh"  # Wine without address-space randomisation
prefix=${1:?usage: wine-prefix.sh <prefix-folder>}
WINE=${WINE:-/usr/lib/wine/wine64}
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all}
[[ -f $prefix/.halvernik-ready ]] && exit 0
rm -rf "$prefix"
mkdir -p "$prefix"
WINEDLLOVERRIDES="mscoree,mshtml=" "$WINE" wineboot -i >/dev/null 2>&1
"$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
"$(dirname "$WINE")/wineserver" -w
touch "$prefix/.halvernik-ready"
