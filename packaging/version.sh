#!/usr/bin/env bash
# Prints the release version: the project() VERSION of the top CMakeLists.txt, as the given build configured it.
# Usage: version.sh [build-dir]   (without a configured build, read from CMakeLists.txt itself)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${1:-$root/build/win32}/CMakeCache.txt
if [[ -f $cache ]] && v=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$cache") && [[ -n $v ]]; then
    echo "$v"
    exit 0
fi
v=$(tr '\n' ' ' <"$root/CMakeLists.txt" | sed -n 's/.*project([[:space:]]*Halvernik[[:space:]][[:space:]]*VERSION[[:space:]][[:space:]]*\([0-9.]*\).*/\1/p')
[[ -n $v ]] || { echo "version.sh: no project(Halvernik VERSION ...) in $root/CMakeLists.txt" >&2; exit 1; }
echo "$v"
