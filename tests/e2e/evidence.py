"""What a failed end-to-end test leaves behind, so that a failure is explained by its first occurrence.

    save(name, note="") -> Path
        A new folder build/test-logs/failures/<name>-<worker>-<pid>-<time>/ (unique across pytest-xdist workers and
        repeated runs) holding:
          screen.png        the whole X screen
          report.txt        the note (pytest's failure text), then per live prefix the visible windows (as the UI
                            driver sees them) and the prefix's processes with their state
          prefix<N>/...     from each live prefix, at their paths under drive_c: every Halvernik.Log* and
                            Halvernik.ini, the recording sc/schtasks log (cmdrec.log), the stub service's
                            vhclient.log, out.txt of a command line, and tasks.txt (the registered task names)
          prefix<N>/wine/   the prefix's logs of what Wine itself said (WinePrefix.wine_logs(): the wineserver,
                            the helper processes, Wine's err lines of each program run, the template's boot)
          box<N>/...        of each box simulator started since the last test ended: box-calls.log (every request
                            and its answer, plug changes, control commands), box.json, boxsim.log
        Returns the folder. Never raises: evidence that cannot be taken is named in report.txt instead.
    for_report(item, report) -> Path | None
        conftest's report hook: save() for a failed set-up, call or tear-down of a test that used Wine.
"""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import time
import traceback
from pathlib import Path

import harness

sys.path.insert(0, str(harness.REPO_ROOT / "tools" / "boxsim"))
from simcontrol import BoxSimulator  # noqa: E402

FAILURES = harness.REPO_ROOT / "build" / "test-logs" / "failures"
# Files a scenario's programs and the rig write inside a prefix's drive C (the Windows folder is not searched).
KEPT_NAMES = ("Halvernik.ini", "cmdrec.log", "vhclient.log", "out.txt")
KEPT_PREFIXES = ("Halvernik.Log",)

_box_mark = 0  # BoxSimulator.started[_box_mark:] are the simulators of the running test


def _stamp() -> str:
    now = time.time()
    return time.strftime("%Y%m%d-%H%M%S", time.localtime(now)) + f"{now % 1:.3f}"[1:].replace(".", "-")


def _folder(name: str) -> Path:
    safe = "".join(c if c.isalnum() or c in "-_." else "_" for c in name)[:140]
    worker = os.environ.get("PYTEST_XDIST_WORKER", "main")
    folder = FAILURES / f"{safe}-{worker}-{os.getpid()}-{_stamp()}"
    folder.mkdir(parents=True, exist_ok=True)
    return folder


def _screenshot(folder: Path) -> str:
    if not os.environ.get("DISPLAY"):
        return "no screenshot: no DISPLAY"
    png = folder / "screen.png"
    try:
        subprocess.run(["import", "-window", "root", str(png)], timeout=30, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
        return str(png)
    except (OSError, subprocess.SubprocessError) as error:
        return f"no screenshot ({error})"


def _prefix_processes(prefix) -> list[str]:
    """The Linux processes of this prefix (WINEPREFIX in their environment): pid, state, waiting channel, command,
    and each thread's waiting channel."""
    lines = []
    for entry in prefix.processes():
        try:
            stat = (entry / "stat").read_text()
            state = stat[stat.rindex(")") + 2:].split()[0]
            wchan = (entry / "wchan").read_text().strip() or "-"
            command = (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode("utf-8", "replace").strip()
            # Every thread's waiting channel: a Wine thread blocked in a Windows wait reads a pipe from the
            # wineserver; one in a system call shows where it is.
            threads = []
            for task in sorted((entry / "task").iterdir(), key=lambda t: int(t.name)):
                try:
                    threads.append(f"{task.name}:{(task / 'wchan').read_text().strip() or '-'}")
                except OSError:
                    continue
            lines.append(f"{entry.name} {state} {wchan} {command}  [threads {' '.join(threads)}]")
        except (OSError, ValueError):
            continue
    return lines


def _copy_prefix_files(prefix, target: Path) -> list[str]:
    drive_c = prefix.path / "drive_c"
    copied = []
    # No link is followed: a prefix links to / (dosdevices) and a walk through it would not end.
    for root, dirs, files in os.walk(drive_c, followlinks=False):
        if Path(root) == drive_c and "windows" in dirs:
            dirs.remove("windows")
        for name in files:
            if name in KEPT_NAMES or name.startswith(KEPT_PREFIXES):
                source = Path(root) / name
                destination = target / source.relative_to(drive_c)
                destination.parent.mkdir(parents=True, exist_ok=True)
                try:
                    shutil.copy2(source, destination)
                    copied.append(str(source.relative_to(drive_c)))
                except OSError:
                    pass
    for log in prefix.wine_logs():
        (target / "wine").mkdir(parents=True, exist_ok=True)
        try:
            shutil.copy2(log, target / "wine" / log.name)
            copied.append("wine/" + log.name)
        except OSError:
            pass
    tasks = drive_c / "windows/system32/tasks"
    names = sorted(p.name for p in tasks.iterdir()) if tasks.is_dir() else []
    target.mkdir(parents=True, exist_ok=True)
    (target / "tasks.txt").write_text("".join(f"{n}\n" for n in names))
    return copied


def save(name: str, note: str = "", prefixes=None) -> Path:
    folder = _folder(name)
    lines = [note.rstrip(), "", f"screen: {_screenshot(folder)}"]
    for index, prefix in enumerate(harness.live_prefixes if prefixes is None else prefixes):
        lines += ["", f"== prefix{index}: {prefix.path}"]
        try:
            lines += ["files kept: " + ", ".join(_copy_prefix_files(prefix, folder / f"prefix{index}"))]
            try:
                windows = prefix.ui_result("windows", timeout=20)
                lines += ["visible windows (uidriver windows, exit %d):" % windows.returncode,
                          windows.stdout.rstrip(), windows.stderr.rstrip()]
            except subprocess.TimeoutExpired:
                lines += ["visible windows: uidriver did not answer within 20 s"]
            lines += ["processes (pid, state, waiting in, command):", *_prefix_processes(prefix)]
        except Exception:  # evidence is best effort: what failed is written down instead
            lines += ["evidence of this prefix failed:", traceback.format_exc()]
    for index, box in enumerate(BoxSimulator.started[_box_mark:]):
        target = folder / f"box{index}"
        target.mkdir(parents=True, exist_ok=True)
        for path in (box.calls_path, box.state_path, box.log_path):
            try:
                shutil.copy2(path, target / path.name)
            except OSError:
                pass
        lines += ["", f"== box{index}: {box.workdir} (ended: {box.proc.poll() is not None})"]
    (folder / "report.txt").write_text("\n".join(lines) + "\n", errors="replace")
    return folder


def for_report(item, report) -> Path | None:
    global _box_mark
    folder = None
    uses_wine = any(name in item.fixturenames for name in ("prefix", "new_prefix"))
    if report.failed and uses_wine:
        note = f"{item.nodeid} failed in its {report.when}\n\n{report.longreprtext}"
        folder = save(f"{item.module.__name__}-{report.when}-{item.name}", note)
        report.sections.append(("evidence", str(folder)))
    if report.when == "teardown":
        _box_mark = len(BoxSimulator.started)
    return folder
