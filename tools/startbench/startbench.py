#!/usr/bin/env python3
"""Start-up benchmark of Halvernik against the smallest dialog program, under Wine and Xvfb with the box simulator.

    python3 tools/startbench/startbench.py [--runs 7] [--bin build/win64/bin] [--prefix P] [--keep-cold]
                                           [--details] [--no-click]

Prints, for the build in --bin (the x86_64 build by default):
  - start-up: from the process start (the moment the Wine loader is started) to the first visible window with the
    expected caption ("Module choose" for Halvernik, "Smallest Dialog" for the yardstick), seen from outside by
    startwatch.exe, which polls every 2 ms; the programs take turns in every round, so all see the same load;
    besides the yardstick, smallcc.exe: the same dialog after the common control classes are registered as
    Halvernik's start-up registers them first, which shows what that one step costs and what is Halvernik's own;
  - peak memory: VmHWM of the Wine process that runs the exe (found by the exe's name in /proc/<pid>/cmdline),
    read every 20 ms until the process is gone, the last value counting: the run is start, first window, a
    short settle, close;
  - click to confirmation: "Roaming" clicked by startwatch.exe (a posted BM_CLICK, as the UI driver does) on a
    box in Non-Roaming mode, the status line read every 5 ms until "Mode successful changed to Roaming, exiting",
    against the floor that the program's own timers set (the first 3000 ms search tick plus the 500 ms pause),
    with a recording sc (cmdrec.exe over system32\\sc.exe, which configures and starts the stub client service) and
    that stub, as the end-to-end tests run it; the peak memory of that whole run is shown too.
Each figure is the median of --runs runs with the spread (min-max). One wineserver is kept alive (-p) for all
runs; the first round of each kind warms caches and is dropped unless --keep-cold. --details adds where the time
goes: the modules each program has loaded at its first window, the log lines of one change with their time after
the click, and what starting the recording sc costs inside Wine. Figures only: nothing passes or fails.
"""
from __future__ import annotations

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tools" / "boxsim"))
from simcontrol import BoxSimulator  # noqa: E402
sys.path.insert(0, str(REPO / "tools" / "winelayout"))
from winelayout import fix_address_layout  # noqa: E402

# The Wine programs measured start without address-space randomisation, as in the tests: with it, about one
# start in a few thousand ends before the program runs (tools/winelayout/winelayout.py).
fix_address_layout()

WINE = os.environ.get("WINE", "/usr/lib/wine/wine64")
WINESERVER = str(Path(WINE).with_name("wineserver"))
PROGRAM_FILES = ("Halvernik.exe", "Pendrill.exe", "KVX3Link.dll", "Nimbrel.dll", "Ostivar.exe", "Halvernik.xml")
COM = 5
MODULE = "Module choose"
SMALL = "Smallest Dialog"
IDC_LITE_BOX = 1007
IDC_STATUS, IDC_ROAMING = 1000, 1002
CONFIRMED = "Mode successful changed to Roaming, exiting"
FLOOR_MS = 3000 + 500  # the first search tick after the change, then the pause before the status is shown
MEMORY_POLL_S = 0.02
SETTLE_S = 0.3  # how long the first window stays up before it is closed


def caption() -> str:
    version = re.search(r"project\(\s*Halvernik\s+VERSION\s+([0-9.]+)", (REPO / "CMakeLists.txt").read_text())
    return f"Halvernik v{version.group(1)}"


class Rig:
    """One Wine prefix with Halvernik in C:\\Halvernik, the yardstick in C:\\Smallest, the box on COM5, the stub
    client service and the recording sc; an X server of its own unless --display."""

    def __init__(self, bin_dir: Path, work: Path, prefix: Path | None, display: str | None):
        self.bin = bin_dir
        self.work = work
        self.prefix = prefix or work / "prefix"
        self.xvfb = self.box = self.holder = None
        self.display = display or self._start_xvfb()
        self.env = dict(os.environ, WINEPREFIX=str(self.prefix), WINEDEBUG="-all", DISPLAY=self.display)
        self.env.pop("WINEDLLOVERRIDES", None)
        try:
            self._prepare()
        except BaseException:
            # What was started so far ends with the failed set-up: no X server or simulator left behind.
            self.close(remove_prefix=False)
            raise

    def _prepare(self):
        bin_dir = self.bin
        subprocess.run(["bash", str(REPO / "tools" / "wine-prefix.sh"), str(self.prefix)], env=self.env, check=True,
                       timeout=300)
        # The server's own output (a dump of its objects when it is told to end) is of no interest here.
        # A server left running on a kept prefix (an interrupted run) answers 2 and serves all the same.
        kept = subprocess.run([WINESERVER, "-p"], env=self.env, timeout=30, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        if kept.returncode not in (0, 2):
            raise RuntimeError(f"wineserver -p ended with {kept.returncode}")
        self.app = self.prefix / "drive_c" / "Halvernik"
        self.small = self.prefix / "drive_c" / "Smallest"
        self.app.mkdir(parents=True, exist_ok=True)
        self.small.mkdir(parents=True, exist_ok=True)
        for name in PROGRAM_FILES:
            if (bin_dir / name).exists():
                shutil.copy2(bin_dir / name, self.app / name)
        shutil.copy2(bin_dir / "smalldlg.exe", self.small / "smalldlg.exe")
        shutil.copy2(bin_dir / "smallcc.exe", self.small / "smallcc.exe")
        (self.app / "KVX3Link.ports").write_text(f"0403:6001=COM{COM}\r\n")
        (self.prefix / "drive_c/users/Default").mkdir(parents=True, exist_ok=True)
        service = self.prefix / "drive_c" / "vhclient"
        service.mkdir(parents=True, exist_ok=True)
        shutil.copy2(bin_dir / "vhclient.exe", service / "vhclient.exe")
        if "SERVICE_NAME" not in self.wine(["sc", "query", "vhclient"]).stdout:
            self.wine(["sc", "create", "vhclient", "binPath=", "C:\\vhclient\\vhclient.exe"])
        # Without WINEDLLOVERRIDES a Wine process still gets Wine's own sc: the rig reads the real state with it.
        sc = self.prefix / "drive_c/windows/system32/sc.exe"
        if not sc.with_name("sc.exe.orig").exists():
            shutil.copy2(sc, sc.with_name("sc.exe.orig"))
        shutil.copy2(bin_dir / "cmdrec.exe", sc)
        self.box = BoxSimulator(self.prefix, com=COM, workdir=self.work / "box", kind=1, mode=0)
        # The desktop stays up for every run, as on Windows (startwatch.cpp says why).
        self.holder = subprocess.Popen([WINE, str(self.bin / "startwatch.exe"), "hold"], env=self.env,
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                       text=True)
        if self.holder.stdout.readline().strip() != "holding":
            raise RuntimeError("the desktop holder did not start")

    def _start_xvfb(self) -> str:
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        return f":{number}"

    def close(self, remove_prefix: bool):
        if self.holder:
            self.holder.stdin.close()
            try:
                self.holder.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.holder.kill()
        if self.box:
            self.box.stop()
        sc = self.prefix / "drive_c/windows/system32/sc.exe"
        if sc.with_name("sc.exe.orig").exists():
            shutil.move(str(sc.with_name("sc.exe.orig")), str(sc))
        subprocess.run([WINESERVER, "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait(timeout=10)
        if remove_prefix:
            shutil.rmtree(self.prefix, ignore_errors=True)

    # ----- Wine processes
    def wine(self, args, env=None, timeout=60) -> subprocess.CompletedProcess:
        # Output through files: Wine's helper processes inherit the handles and outlive the program.
        with tempfile.TemporaryFile() as out:
            proc = subprocess.run([WINE, *map(str, args)], env=dict(self.env, **(env or {})), stdin=subprocess.DEVNULL,
                                  stdout=out, stderr=subprocess.DEVNULL, timeout=timeout)
            out.seek(0)
            return subprocess.CompletedProcess(proc.args, proc.returncode, out.read().decode("utf-8", "replace"))

    def ui(self, *args, timeout=60) -> subprocess.CompletedProcess:
        return self.wine([self.bin / "uidriver.exe", *args], timeout=timeout)

    def watcher(self, *args) -> subprocess.Popen:
        return subprocess.Popen([WINE, str(self.bin / "startwatch.exe"), *map(str, args)], env=self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

    def halvernik_env(self) -> dict:
        return {"WINEDLLOVERRIDES": "sc.exe=n", "CMDREC_LOG": "C:\\cmdrec.log"}

    def fresh_settings(self):
        """A first start's settings (box kind to be asked) and an empty log, the same for every run."""
        (self.app / "Halvernik.ini").write_text("[Setting]\r\nReboot=0\r\nScanTime=30\r\n\r\n")
        for name in ("Halvernik.Log",):
            (self.app / name).unlink(missing_ok=True)
        (self.prefix / "drive_c/cmdrec.log").unlink(missing_ok=True)


# ----- memory of a Wine process, from outside

def wine_pids(exe_name: str, prefix: Path) -> list[int]:
    """Unix processes of this prefix whose command line names the exe (Wine shows the Windows path there). The
    machine is shared: other prefixes may run a program of the same name at the same time."""
    pids = []
    needle = exe_name.lower().encode()
    mine = b"WINEPREFIX=" + str(prefix).encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmdline = f.read().lower()
            if needle not in cmdline or b"startwatch" in cmdline or b"uidriver" in cmdline:
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if mine not in f.read().split(b"\0"):
                    continue
        except OSError:
            continue
        pids.append(int(entry))
    return pids


def vm_hwm_kib(pid: int) -> int | None:
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


def resident_by_file(exe_name: str, prefix: Path) -> dict[str, int]:
    """Resident KiB of the exe's process per mapped file ("[anonymous]" for the rest), from /proc/<pid>/smaps."""
    totals: dict[str, int] = {}
    for pid in wine_pids(exe_name, prefix):
        try:
            with open(f"/proc/{pid}/smaps") as f:
                name = "[anonymous]"
                for line in f:
                    head = line.split()
                    if head and re.match(r"^[0-9a-f]+-[0-9a-f]+$", head[0]):
                        name = head[5] if len(head) > 5 and head[5].startswith("/") else "[anonymous]"
                    elif head and head[0] == "Rss:":
                        totals[name] = totals.get(name, 0) + int(head[1])
        except OSError:
            pass
    return totals


class MemoryWatch:
    """Reads VmHWM of every process running the exe until the launched process has ended; keeps the highest."""

    def __init__(self, exe_name: str, prefix: Path):
        self.exe = exe_name
        self.prefix = prefix
        self.peak: dict[int, int] = {}

    def sample(self):
        for pid in wine_pids(self.exe, self.prefix):
            value = vm_hwm_kib(pid)
            if value is not None:
                self.peak[pid] = max(self.peak.get(pid, 0), value)

    def until_exit(self, proc: subprocess.Popen, timeout: float):
        deadline = time.monotonic() + timeout
        while proc.poll() is None and time.monotonic() < deadline:
            self.sample()
            time.sleep(MEMORY_POLL_S)
        if proc.poll() is None:
            proc.kill()
            proc.wait()
            raise RuntimeError(f"{self.exe} did not end within {timeout} s")

    def kib(self) -> int:
        return max(self.peak.values()) if self.peak else 0


# ----- one run of each kind

def startup_run(rig: Rig, program: str) -> dict:
    """Start to first window, and the peak memory of a run that closes that window after SETTLE_S."""
    if program == "halvernik":
        rig.fresh_settings()
        exe, folder, title, env = "Halvernik.exe", rig.app, MODULE, rig.halvernik_env()
    else:  # smalldlg or smallcc
        exe, folder, title, env = f"{program}.exe", rig.small, SMALL, {}
    watch = rig.watcher("window", title, 30000)
    try:
        if watch.stdout.readline().strip() != "ready":
            raise RuntimeError("startwatch did not start")
        start = time.monotonic()
        proc = subprocess.Popen([WINE, f"C:\\{folder.name}\\{exe}"], cwd=folder, env=dict(rig.env, **env),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        seen = watch.stdout.readline().strip()
        shown = time.monotonic()
        if seen != "seen":
            proc.kill()
            raise RuntimeError(f"{title!r} did not show ({seen!r})")
        modules = [line[len("module "):].strip() for line in iter(watch.stdout.readline, "")
                   if line.startswith("module ")]
    finally:
        watch.wait(timeout=30)
    memory = MemoryWatch(exe, rig.prefix)
    end = time.monotonic() + SETTLE_S
    while time.monotonic() < end:
        memory.sample()
        time.sleep(MEMORY_POLL_S)
    resident = resident_by_file(exe, rig.prefix)
    # Closing the box-kind question ends Halvernik, as the operator's Cancel does; the yardstick ends alike.
    rig.ui("close", title)
    try:
        memory.until_exit(proc, 30)
    except RuntimeError as error:
        log_path = rig.app / "Halvernik.Log"
        tail = log_path.read_bytes().decode("cp1252", "replace").splitlines()[-25:] if log_path.exists() else []
        raise RuntimeError(f"{error}; log:\n" + "\n".join(tail)) from None
    return {"startup_ms": (shown - start) * 1000.0, "peak_kib": memory.kib(), "modules": modules,
            "resident": resident}


def reset_for_change(rig: Rig):
    """Box in Non-Roaming, client service stopped and on demand start, fresh settings and log."""
    rig.box.set(mode=0)
    overrides = rig.halvernik_env()
    rig.wine(["C:\\windows\\system32\\sc.exe", "config", "vhclient", "start=", "demand"], env=overrides)
    if "RUNNING" in rig.wine(["sc", "query", "vhclient"]).stdout:
        rig.wine(["C:\\windows\\system32\\sc.exe", "stop", "vhclient"], env=overrides)
        deadline = time.monotonic() + 15
        while "STOPPED" not in rig.wine(["sc", "query", "vhclient"]).stdout:
            if time.monotonic() > deadline:
                raise RuntimeError("the client service did not stop")
            time.sleep(0.2)
    rig.fresh_settings()


def click_run(rig: Rig) -> dict:
    reset_for_change(rig)
    title = caption()
    proc = subprocess.Popen([WINE, "C:\\Halvernik\\Halvernik.exe"], cwd=rig.app, env=dict(rig.env, **rig.halvernik_env()),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    memory = MemoryWatch("Halvernik.exe", rig.prefix)
    try:
        if rig.ui("wait", MODULE, 30000).returncode != 0:
            raise RuntimeError("no box-kind question")
        rig.ui("click", MODULE, IDC_LITE_BOX)
        if rig.ui("wait", title, 30000).returncode != 0:
            raise RuntimeError("no main window")
        deadline = time.monotonic() + 30
        while rig.ui("text", title, IDC_STATUS).stdout.rstrip("\r\n") != " Non Roaming Mode":
            if time.monotonic() > deadline:
                raise RuntimeError("the box was not found")
            memory.sample()
            time.sleep(0.1)
        watch = rig.watcher("click", title, IDC_ROAMING, IDC_STATUS, CONFIRMED, 60000, 5)
        while watch.poll() is None:
            memory.sample()
            time.sleep(MEMORY_POLL_S)
        out = watch.stdout.read()
        found = re.search(r"elapsed_ms ([0-9.]+) polls (\d+)", out)
        clicked = re.search(r"clicked (\S+)", out)
        if not found:
            # What the program last logged and whether it still runs say why; the prefix is often gone afterwards.
            ended = proc.poll()
            log_path = rig.app / "Halvernik.Log"
            tail = log_path.read_bytes().decode("cp1252", "replace").splitlines()[-25:] if log_path.exists() else []
            raise RuntimeError(f"no confirmation: {out.strip()}; Halvernik "
                               f"{'ended with ' + str(ended) if ended is not None else 'still runs'}; log:\n"
                               + "\n".join(tail))
        # The program ends by itself 5 s after the confirmation.
        memory.until_exit(proc, 30)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    log = (rig.app / "Halvernik.Log").read_bytes().decode("cp1252", "replace")
    return {"click_ms": float(found.group(1)), "polls": int(found.group(2)), "clicked": clicked.group(1),
            "peak_kib": memory.kib(), "log": log}


# ----- figures

def spread(values) -> str:
    return f"{statistics.median(values):8.1f}  ({min(values):.1f}-{max(values):.1f})"


def ratio_spread(a, b) -> str:
    ratios = [x / y for x, y in zip(a, b)]
    return (f"{statistics.median(a) / statistics.median(b):.3f} x  "
            f"(per round {min(ratios):.3f}-{max(ratios):.3f})")


def log_times(log: str, clicked: str) -> list[tuple[float, str]]:
    """(ms after the click, message) for every log line from the click on."""
    def ms(hms: str) -> float:
        h, m, s = hms.split(":")
        return (int(h) * 3600 + int(m) * 60 + float(s)) * 1000.0
    base = ms(clicked)
    rows = []
    for line in log.splitlines():
        m = re.match(r"\d{4}-\d\d-\d\d (\d\d:\d\d:\d\d\.\d{3}) (.*)", line)
        if m and ms(m.group(1)) >= base - 1:
            rows.append((ms(m.group(1)) - base, m.group(2)))
    return rows


def load_average() -> str:
    try:
        return " ".join(Path("/proc/loadavg").read_text().split()[:3])
    except OSError:
        return "?"


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--bin", default=os.environ.get("HALVERNIK_BIN", str(REPO / "build" / "win64" / "bin")))
    p.add_argument("--runs", type=int, default=7, help="measured runs of each kind (default 7)")
    p.add_argument("--prefix", help="a Wine prefix to use (made when missing, kept afterwards)")
    p.add_argument("--display", help="an X display to use instead of a private Xvfb")
    p.add_argument("--keep-cold", action="store_true", help="count the first round too")
    p.add_argument("--no-click", action="store_true", help="start-up and memory only")
    p.add_argument("--details", action="store_true", help="modules, the log of one change, sc start costs")
    a = p.parse_args()
    bin_dir = Path(a.bin)
    for name in ("Halvernik.exe", "smalldlg.exe", "smallcc.exe", "startwatch.exe", "uidriver.exe", "cmdrec.exe", "vhclient.exe"):
        if not (bin_dir / name).exists():
            sys.exit(f"{bin_dir / name} is missing: run make build first")

    work = Path(tempfile.mkdtemp(prefix="startbench-"))
    loads = [load_average()]
    print(f"startbench: {bin_dir}, {a.runs} runs each, Wine {subprocess.run([WINE, '--version'], capture_output=True, text=True).stdout.strip()}, "
          f"{os.cpu_count()} CPUs, load average {loads[0]}")
    rig = None
    try:
        t = time.monotonic()
        rig = Rig(bin_dir, work, Path(a.prefix) if a.prefix else None, a.display)
        print(f"prefix ready in {time.monotonic() - t:.1f} s ({rig.prefix}), wineserver kept alive")
        skip = 0 if a.keep_cold else 1

        rounds = []
        for i in range(a.runs + skip):
            # Rotate which program goes first, so that none always runs right after the same other one.
            order = [("smalldlg", "halvernik", "smallcc"), ("halvernik", "smallcc", "smalldlg"),
                     ("smallcc", "smalldlg", "halvernik")][i % 3]
            result = {name: startup_run(rig, name) for name in order}
            rounds.append(result)
            brief = ", ".join(f"{label} {result[name]['startup_ms']:.0f} ms {result[name]['peak_kib'] / 1024:.1f} MiB"
                              for label, name in (("Halvernik", "halvernik"), ("smallest", "smalldlg"),
                                                  ("with common controls", "smallcc")))
            print(f"  start-up round {i + 1}{' (cold, dropped)' if i < skip else ''}: {brief}", flush=True)
        rounds = rounds[skip:]
        loads.append(load_average())

        clicks = []
        if not a.no_click:
            for i in range(a.runs + skip):
                result = click_run(rig)
                clicks.append(result)
                print(f"  click round {i + 1}{' (cold, dropped)' if i < skip else ''}: {result['click_ms']:.0f} ms, "
                      f"peak {result['peak_kib'] / 1024:.1f} MiB", flush=True)
            clicks = clicks[skip:]
            loads.append(load_average())

        hs = [r["halvernik"]["startup_ms"] for r in rounds]
        ss = [r["smalldlg"]["startup_ms"] for r in rounds]
        hm = [r["halvernik"]["peak_kib"] / 1024 for r in rounds]
        sm = [r["smalldlg"]["peak_kib"] / 1024 for r in rounds]
        ccs = [r["smallcc"]["startup_ms"] for r in rounds]
        ccm = [r["smallcc"]["peak_kib"] / 1024 for r in rounds]
        print()
        print(f"== figures: median of {len(rounds)} (min-max){'' if skip == 0 else ', first round dropped'}; "
              f"load average seen: {' / '.join(loads)}")
        print(f"start-up to first window (ms)   Halvernik {spread(hs)}   smallest dialog {spread(ss)}")
        print(f"    ratio                       {ratio_spread(hs, ss)}")
        print(f"    smallest with common controls {spread(ccs)}: to the smallest {ratio_spread(ccs, ss)}; "
              f"Halvernik to it {ratio_spread(hs, ccs)}")
        print(f"peak memory, VmHWM (MiB)        Halvernik {spread(hm)}   smallest dialog {spread(sm)}")
        print(f"    ratio                       {ratio_spread(hm, sm)}")
        print(f"    smallest with common controls {spread(ccm)}: to the smallest {ratio_spread(ccm, sm)}; "
              f"Halvernik to it {ratio_spread(hm, ccm)}")
        if clicks:
            cs = [c["click_ms"] for c in clicks]
            excess = [c - FLOOR_MS for c in cs]
            cm = [c["peak_kib"] / 1024 for c in clicks]
            polls = statistics.median(c["polls"] for c in clicks)
            print(f"click 'Roaming' to confirmation (ms) {spread(cs)}   floor {FLOOR_MS}")
            print(f"    excess over the floor (ms)  {spread(excess)}")
            print(f"    (status read every 5 ms, {polls:.0f} reads a run: the time is late by 0-5 ms plus one Wine "
                  f"server round trip)")
            print(f"peak memory of a whole change run (MiB) {spread(cm)}")
        if a.details:
            details(rig, rounds, clicks)
    finally:
        if rig:
            rig.close(remove_prefix=not a.prefix)
        shutil.rmtree(work, ignore_errors=True)


def details(rig: Rig, rounds, clicks):
    print()
    small = {Path(m.replace("\\", "/")).name.lower() for m in rounds[-1]["smalldlg"]["modules"]}
    halv = [m for m in rounds[-1]["halvernik"]["modules"]]
    print(f"== modules at the first window: smallest dialog {len(small)}, Halvernik {len(halv)}; "
          f"Halvernik's beyond the yardstick's:")
    print("    both: " + ", ".join(sorted(small)))
    for m in halv:
        if Path(m.replace("\\", "/")).name.lower() not in small:
            print(f"    {m}")
    hr = rounds[-1]["halvernik"]["resident"]
    for label, key in (("smallest dialog", "smalldlg"), ("smallest dialog with common controls", "smallcc")):
        sr = rounds[-1][key]["resident"]
        print()
        print(f"== resident memory at the first window (KiB, /proc/<pid>/smaps): Halvernik {sum(hr.values())}, "
              f"{label} {sum(sr.values())}; where they differ by 64 KiB or more:")
        rows = sorted(((hr.get(k, 0) - sr.get(k, 0), k) for k in set(hr) | set(sr)), reverse=True)
        for diff, name in rows:
            if abs(diff) >= 64:
                print(f"  {diff:+7d}  {name}  ({hr.get(name, 0)} against {sr.get(name, 0)})")
    if clicks:
        ordered = sorted(clicks, key=lambda c: c["click_ms"])
        shown = [ordered[len(ordered) // 2]]
        # A run far slower than the median gets its own listing: where its time went is the interesting part.
        if ordered[-1]["click_ms"] > shown[0]["click_ms"] + 500:
            shown.append(ordered[-1])
        for c in shown:
            print()
            print(f"== one change (the run of {c['click_ms']:.0f} ms): log lines, ms after the click "
                  f"(the log's clock has 1 ms steps)")
            previous = 0.0
            for at, text in log_times(c["log"], c["clicked"]):
                print(f"  {at:8.0f}  (+{at - previous:5.0f})  {text}")
                previous = at
    print()
    print("== starting the recording sc inside Wine, one process after the other (ms, median (min-max) of 7)")
    overrides = rig.halvernik_env()
    ways = {"shell": "ShellExecuteEx          ", "create": "CreateProcess, no window",
            "detached": "CreateProcess, detached "}
    for how, params in (("shell", 'config "vhclient" start= demand'), ("detached", 'config "vhclient" start= demand'),
                        ("create", 'query "vhclient"'), ("detached", 'query "vhclient"')):
        out = rig.wine([rig.bin / "startwatch.exe", "spawn", 7, how, "C:\\windows\\system32\\sc.exe", params],
                       env=overrides).stdout
        times = [float(x) for x in re.findall(r"spawn_ms ([0-9.]+)", out)]
        if times:
            print(f"  sc {params:34} via {ways[how]} {spread(times)}")
    out = rig.wine([rig.bin / "startwatch.exe", "spawn", 7, "create", "C:\\windows\\system32\\sc.exe",
                    "query vhclient"]).stdout
    times = [float(x) for x in re.findall(r"spawn_ms ([0-9.]+)", out)]
    if times:
        print(f"  Wine's own sc query                    via {ways['create']} {spread(times)}")


if __name__ == "__main__":
    main()
