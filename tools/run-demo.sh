#!/usr/bin/env bash
# Runs Halvernik under Wine against the box simulator: on the desktop when DISPLAY answers (until you close it),
# otherwise under Xvfb, where it takes screenshots into build/screenshots/ and prints their paths.
# Environment: BUILD (default ./build), RUN_ARCH (win64 here), BOX_KIND (0 hinge, 1 lite; default 1),
# BOX_MODE (0 non-roaming, 1 roaming; default 0), BOX_ARGS (more simulator flags), KEEP=1 keeps the settings
# and log of the last run.
set -euo pipefail
source "$(dirname "$0")/winelayout/fixed-layout.sh"  # Wine without address-space randomisation
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
RUN_ARCH=${RUN_ARCH:-win64}
WINE=${WINE:-/usr/lib/wine/wine64}
WINESERVER=$(dirname "$WINE")/wineserver
BIN=$BUILD/$RUN_ARCH/bin
TESTBIN=$BUILD/$RUN_ARCH/testbin
PREFIX=$BUILD/demo-prefix
WORK=$BUILD/demo
SHOTS=$BUILD/screenshots
BOX_KIND=${BOX_KIND:-1}
BOX_MODE=${BOX_MODE:-0}
COM=5
TITLE="Halvernik v1.6.0.0"
export WINEPREFIX=$PREFIX WINEDEBUG=${WINEDEBUG:--all}

[[ -f $BIN/Halvernik.exe ]] || { echo "no $BIN/Halvernik.exe: run make build first" >&2; exit 1; }
mkdir -p "$WORK" "$SHOTS"
bash "$ROOT/tools/wine-prefix.sh" "$PREFIX"

XVFB_PID= BOX_PID=
cleanup() {
    "$WINESERVER" -k >/dev/null 2>&1 || true
    [[ -n $BOX_PID ]] && kill "$BOX_PID" 2>/dev/null
    [[ -n $XVFB_PID ]] && kill "$XVFB_PID" 2>/dev/null
    return 0
}
trap cleanup EXIT

# ----- display: the desktop if there is one, else a private Xvfb
HEADLESS=0
if [[ -z ${DISPLAY:-} ]] || ! xdpyinfo >/dev/null 2>&1; then
    HEADLESS=1
    fdfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 100); do [[ -s $fdfile ]] && break; sleep 0.1; done
    [[ -s $fdfile ]] || { echo "Xvfb did not start" >&2; exit 1; }
    export DISPLAY=:$(head -1 "$fdfile")
    rm -f "$fdfile"
fi

# ----- the installation: C:\Halvernik as an operator's machine would have it
APP=$PREFIX/drive_c/Halvernik
if [[ ${KEEP:-0} != 1 ]]; then rm -rf "$APP"; fi
mkdir -p "$APP"
for f in Halvernik.exe Pendrill.exe KVX3Link.dll Nimbrel.dll Ostivar.exe Halvernik.xml; do
    [[ -f $BIN/$f ]] && cp "$BIN/$f" "$APP/"
done
"$WINESERVER" -p

# ----- the box simulator on COM5, and the port map that sends the library there
if [[ -f $ROOT/tools/boxsim/boxsim.py ]]; then
    rm -f "$WORK/box.json" "$WORK/box.sock"
    # shellcheck disable=SC2086
    python3 "$ROOT/tools/boxsim/boxsim.py" --prefix "$PREFIX" --com $COM --kind "$BOX_KIND" --mode "$BOX_MODE" \
        --state "$WORK/box.json" --control "$WORK/box.sock" ${BOX_ARGS:-} >"$WORK/boxsim.log" 2>&1 &
    BOX_PID=$!
    for _ in $(seq 50); do [[ -s $WORK/box.json ]] && break; sleep 0.1; done
    printf '0403:6001=COM%s\r\n' $COM >"$APP/KVX3Link.ports"
    echo "box simulator: COM$COM, kind $BOX_KIND, mode $BOX_MODE (state $WORK/box.json, control $WORK/box.sock)"
else
    echo "box simulator not found (tools/boxsim): Halvernik will find no box"
fi

# ----- a USB Ethernet adapter, presented by the test IP helper
OVERRIDES=
# Halvernik takes the IP helper from the system folder only: the stand-in goes there, Wine's own beside it under the
# name the stand-in forwards to (copied once: a kept prefix already has the stand-in in its place).
if [[ -f $TESTBIN/iphlpapi.dll ]]; then
    SYS=$PREFIX/drive_c/windows/system32
    [[ $RUN_ARCH == win32 ]] && SYS=$PREFIX/drive_c/windows/syswow64
    [[ -f $SYS/iphlpapi_wine.dll ]] || cp "$SYS/iphlpapi.dll" "$SYS/iphlpapi_wine.dll"
    cp "$TESTBIN/iphlpapi.dll" "$SYS/iphlpapi.dll"
    rm -f "$APP/iphlpapi.dll" "$APP/iphlpapi_wine.dll" "$APP/iphlpapi-adapters.ini"
    printf '[Adapter1]\r\nDescription=ASIX AX88179 USB 3.0 to Gigabit Ethernet Adapter\r\nAddress=00-0E-C6-12-34-56\r\nIpAddress=192.168.10.5\r\nIpMask=255.255.255.0\r\n' \
        >"$SYS/iphlpapi-adapters.ini"
    OVERRIDES="iphlpapi=n,b"
    echo "network: USB Ethernet adapter 00-0E-C6-12-34-56, 192.168.10.5"
fi

# ----- the client service stub, registered once per prefix
if [[ -f $BIN/vhclient.exe ]]; then
    mkdir -p "$PREFIX/drive_c/vhclient"
    cp "$BIN/vhclient.exe" "$PREFIX/drive_c/vhclient/"
    if ! "$WINE" sc query vhclient >/dev/null 2>&1; then
        "$WINE" sc create vhclient binPath= 'C:\vhclient\vhclient.exe' >/dev/null 2>&1 || true
    fi
fi

cd "$APP"
if ((HEADLESS == 0)); then
    echo "Halvernik on $DISPLAY; close it to end the demo"
    WINEDLLOVERRIDES=$OVERRIDES "$WINE" 'C:\Halvernik\Halvernik.exe' || true
    exit 0
fi

ui() { "$WINE" "$BIN/uidriver.exe" "$@"; }
shot() {
    local png
    png=$SHOTS/demo-$(date +%Y%m%d-%H%M%S)-$1.png
    import -window root "$png"
    echo "screenshot: $png"
}
WINEDLLOVERRIDES=$OVERRIDES "$WINE" 'C:\Halvernik\Halvernik.exe' >"$WORK/halvernik.out" 2>&1 &
APP_PID=$!

# A fresh run asks for the box kind first; a resumed run goes straight to the main window.
if ui wait "Module choose" 15000 >/dev/null 2>&1; then
    shot module-choice
    ui click "Module choose" $((BOX_KIND == 0 ? 1006 : 1007)) >/dev/null
fi
if ! ui wait "$TITLE" 15000 >/dev/null; then
    shot no-window
    echo "the main window did not appear; windows on the screen:"
    ui windows
    exit 1
fi
# The port search runs every 3 seconds; the group box shows the version once the box answered.
for _ in $(seq 40); do
    ui text "$TITLE" 1001 2>/dev/null | grep -q '^Version' && break
    sleep 0.5
done
shot main
echo "status line: $(ui text "$TITLE" 1000 2>/dev/null || true)"
echo "find port:   $(ui text "$TITLE" 1001 2>/dev/null || true)"
echo "log: $APP/Halvernik.Log"
kill "$APP_PID" 2>/dev/null || true
