#!/usr/bin/env python3
"""Benchmark of KVX3Link against the box simulator: time of search + status + version + mode set per cycle,
against the time the exchanged bytes take on the wire at the protocol's 38400 baud (8N1: 10 bits a byte).

    python3 tools/kvxbench/bench.py [--bin build/win64/bin] [--cycles 200] [--prefix P] [--noise N] [--delay-ms MS]

Prints figures only; it passes or fails nothing. Without --prefix a temporary Wine prefix is made (about 6 s).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tools" / "boxsim"))
from simcontrol import BoxSimulator  # noqa: E402
sys.path.insert(0, str(REPO / "tools" / "winelayout"))
from winelayout import fix_address_layout  # noqa: E402

# The Wine programs measured start without address-space randomisation, as in the tests: with it, about one
# start in a few thousand ends before the program runs (tools/winelayout/winelayout.py).
fix_address_layout()

BAUD = 38400
BITS_PER_BYTE = 10
WINE = os.environ.get("WINE", "/usr/lib/wine/wine64")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--bin", default=os.environ.get("HALVERNIK_BIN", str(REPO / "build" / "win64" / "bin")))
    p.add_argument("--cycles", type=int, default=200)
    p.add_argument("--prefix")
    p.add_argument("--noise", type=int, default=0)
    p.add_argument("--delay-ms", type=int, default=0)
    a = p.parse_args()

    work = Path(tempfile.mkdtemp(prefix="kvxbench-"))
    prefix = Path(a.prefix) if a.prefix else work / "prefix"
    env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all")
    env.pop("WINEDLLOVERRIDES", None)
    try:
        if not a.prefix:
            subprocess.run([WINE, "wineboot", "-i"], env=dict(env, WINEDLLOVERRIDES="mscoree,mshtml="),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=180)
        folder = work / "app"
        folder.mkdir()
        for name in ("KVX3Link.dll", "kvxdriver.exe"):
            shutil.copy2(Path(a.bin) / name, folder / name)
        (folder / "KVX3Link.ports").write_text("0403:6001=COM9\n")
        with BoxSimulator(prefix, com=9, workdir=work, kind=1, mode=0, noise=a.noise, delay_ms=a.delay_ms) as box:
            # One warm-up cycle keeps process start and first port open out of the figures.
            subprocess.run([WINE, str(folder / "kvxdriver.exe"), "bench", "1", "1"], env=env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
            before = box.counts()
            out = subprocess.run([WINE, str(folder / "kvxdriver.exe"), "bench", str(a.cycles), "1"], env=env,
                                 check=True, capture_output=True, text=True, timeout=600).stdout
            after = box.counts()
        line = next(l for l in out.splitlines() if l.startswith("bench "))
        fields = dict(kv.split("=") for kv in line.split()[1:])
        wire_bytes = (after["bytes_in"] - before["bytes_in"]) + (after["bytes_out"] - before["bytes_out"])
        per_cycle_bytes = wire_bytes / a.cycles
        wire_ms = per_cycle_bytes * BITS_PER_BYTE * 1000.0 / BAUD
        cycle_ms = float(fields["cycle_ms"])
        print(f"cycles {a.cycles}, ok {fields['ok']}, noise {a.noise} bytes, reply delay {a.delay_ms} ms")
        print(f"per cycle (ms): search {fields['find_ms']}  status {fields['status_ms']}  "
              f"version {fields['version_ms']}  set {fields['set_ms']}  total {cycle_ms:.3f}")
        print(f"bytes on the line per cycle: {per_cycle_bytes:.1f} "
              f"(host->box {(after['bytes_in'] - before['bytes_in']) / a.cycles:.1f}, "
              f"box->host {(after['bytes_out'] - before['bytes_out']) / a.cycles:.1f})")
        print(f"wire time at {BAUD} baud: {wire_ms:.3f} ms per cycle")
        print(f"measured / wire time: {cycle_ms / wire_ms:.2f}" if wire_ms > 0 else "no bytes exchanged")
        print("(a pty does not pace bytes at the baud rate: on a real line a cycle takes at least the wire time)")
    finally:
        if not a.prefix:
            subprocess.run([str(Path(WINE).with_name("wineserver")), "-k"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
