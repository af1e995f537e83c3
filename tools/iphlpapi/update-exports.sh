#!/usr/bin/env bash
# Regenerates wine-exports.txt, the export names of Wine's own iphlpapi.dll that the stand-in forwards.
# Usage: update-exports.sh [path/to/iphlpapi.dll]   (default: Wine's 64-bit builtin, or a prefix's system32 copy)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dll=${1:-/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/iphlpapi.dll}
{
    echo "# Export names of Wine's iphlpapi.dll ($(basename "$dll"), read with objdump -p); regenerate with update-exports.sh."
    x86_64-w64-mingw32-objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p'
} >"$here/wine-exports.txt"
echo "$(grep -vc '^#' "$here/wine-exports.txt") names written to $here/wine-exports.txt"
