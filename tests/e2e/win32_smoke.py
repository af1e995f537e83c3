"""The shipped 32-bit files end to end, run only by the win32 stage (natively where the 32-bit Wine loader runs,
else emulated by tools/win32-stage.sh): its name keeps it out of the ordinary e2e run.

In a 64-bit prefix the product runs as on 64-bit Windows: the utility library reports a 64-bit system, so the hub
entry goes through the SysNative path into the 64-bit system folder; the system folder the program asks for is
SysWOW64, where the recording sc stands in. The test tools (UI driver, sc stand-in, service stub, task runner) are
the 64-bit builds from HALVERNIK_TOOLS_BIN: each 32-bit process start costs about a minute of emulation.

Every wait is many times the ordinary run's: emulated, the programs are 50-100 times slower, and a wait that ends
early costs nothing when the program is on time.
"""

from __future__ import annotations

import datetime
import re
import shutil
import sys

import pytest

from harness import REPO_ROOT, bin_dir, poll, tools_dir

sys.path.insert(0, str(REPO_ROOT / "tools" / "boxsim"))
from simcontrol import BoxSimulator  # noqa: E402

MODULE = "Module choose"
IDCANCEL = 2
IDC_LITE_BOX = 1007
IDC_STATUS, IDC_FIND_PORT, IDC_ROAMING, IDC_MAC, IDC_IP, IDC_SET_DHCP = 1000, 1001, 1002, 1003, 1006, 1007
APP = "C:\\Halvernik"
COM = 5
VERSION = "KVX3-2.14.007"
ASIX = "ASIX AX88179 USB 3.0 to Gigabit Ethernet Adapter"
PROFILE = "config/systemprofile/AppData/Roaming/vhui.ini"
START_MS = 900_000  # the first window of an emulated program: a process start and a dialog
STEP_S = 300  # anything after that: a timer tick, a serial exchange, a child process

pytestmark = pytest.mark.skipif(
    not all((bin_dir() / n).exists() for n in ("Halvernik.exe", "Pendrill.exe", "KVX3Link.dll", "Nimbrel.dll"))
    or not all((tools_dir() / n).exists() for n in ("uidriver.exe", "cmdrec.exe", "vhclient.exe", "taskrun.exe"))
    or not all((bin_dir().parent / "testbin" / n).exists() for n in ("iphlpapi.dll", "loadmark.dll")),
    reason="the 32-bit build or the test tools are not built")


# Libraries that only record being loaded lie under these names beside the programs, and Wine is told to prefer
# them: the programs must take them from the system folder (tests/e2e/test_system_libraries.py has the 64-bit run,
# and why version.dll is not among them under Wine).
PLANTED = ("comctl32", "wtsapi32", "iphlpapi")


def caption() -> str:
    version = re.search(r"project\(\s*Halvernik\s+VERSION\s+([0-9.]+)", (REPO_ROOT / "CMakeLists.txt").read_text())
    return f"Halvernik v{version.group(1)}"


def ini_text(sections: dict) -> str:
    return "".join(f"[{name}]\r\n" + "".join(f"{k}={v}\r\n" for k, v in keys.items()) + "\r\n"
                   for name, keys in sections.items())


def ini_value(path, section: str, key: str) -> str | None:
    current = None
    for line in path.read_text(errors="replace").splitlines():
        line = line.strip()
        if line.startswith("["):
            current = line.strip("[]").lower()
        elif current == section.lower() and line.lower().startswith(key.lower() + "="):
            return line.split("=", 1)[1]
    return None


@pytest.fixture(scope="module")
def machine(prefix):
    """The shipped files in C:\\Halvernik with the adapter stand-in, the box on COM5, the client service registered
    and sc recorded; returns the prefix."""
    folder = prefix.install(APP)
    (folder / "KVX3Link.ports").write_text(f"0403:6001=COM{COM}\r\n")
    windows = prefix.path / "drive_c/windows"
    # The 32-bit stand-in goes into SysWOW64, the system folder of a 32-bit program on 64-bit Windows, and forwards
    # what it does not answer to the IP helper of the same bitness.
    prefix.install_ip_helper(
        f"[Adapter1]\nDescription={ASIX}\nAddress=0A-1B-2C-3D-4E-5F\nType=6\nIpAddress=192.168.10.5\n"
        "IpMask=255.255.255.0\n")
    service = prefix.unix_path("C:\\vhclient")
    service.mkdir(parents=True, exist_ok=True)
    shutil.copy2(tools_dir() / "vhclient.exe", service / "vhclient.exe")
    prefix.run(["sc", "create", "vhclient", "binPath=", "C:\\vhclient\\vhclient.exe"], check=True, timeout=STEP_S)
    shutil.copy2(tools_dir() / "cmdrec.exe", windows / "syswow64/sc.exe")
    (prefix.path / "drive_c/users/Default").mkdir(parents=True, exist_ok=True)
    for name in PLANTED:
        shutil.copy2(bin_dir().parent / "testbin" / "loadmark.dll", folder / f"{name}.dll")
    prefix.folder = folder
    return prefix


def env() -> dict:
    return {"WINEDLLOVERRIDES": f"{','.join(PLANTED)}=n,b;sc.exe=n", "CMDREC_LOG": "C:\\cmdrec.log"}


def planted_loaded(p) -> list[str]:
    return sorted(path.name for path in p.folder.glob("*.loaded"))


def status(p) -> str:
    result = p.ui_result("text", caption(), IDC_STATUS, timeout=STEP_S)
    return result.stdout.rstrip("\r\n") if result.returncode == 0 else ""


def wait_status(p, text: str) -> None:
    assert poll(lambda: status(p) == text, timeout=STEP_S, interval=1), f"status {status(p)!r}, expected {text!r}"


def log(p) -> str:
    path = p.folder / "Halvernik.Log"
    return path.read_bytes().decode("cp1252", "replace") if path.exists() else ""


def test_roaming_without_restart_on_the_shipped_files(machine, tmp_path):
    p = machine
    windows = p.path / "drive_c/windows"
    hub64, hub32 = windows / "system32" / PROFILE, windows / "syswow64" / PROFILE
    hub64.parent.mkdir(parents=True, exist_ok=True)
    hub64.write_text("[Settings]\nManualHubs=\n")
    (p.folder / "Halvernik.ini").write_text(ini_text({"Setting": {"Reboot": 0, "ScanTime": 30}}))
    box = BoxSimulator(p.path, com=COM, workdir=tmp_path / "box", kind=1, mode=0, version=VERSION)
    proc = p.start([p.folder / "Halvernik.exe"], cwd=p.folder, env=env())
    try:
        p.wait_window(MODULE, START_MS)
        p.click(MODULE, IDC_LITE_BOX)
        p.wait_window(caption(), START_MS)
        # Found through the 32-bit KVX3Link.dll on the simulated port.
        wait_status(p, " Non Roaming Mode")
        assert p.text(caption(), IDC_FIND_PORT) == f"Version : {VERSION[5:]}     Port : COM{COM}"
        # The adapter through the 32-bit IP helper's record layout.
        assert (p.text(caption(), IDC_IP), p.text(caption(), IDC_MAC)) == ("192.168.10.5", "0a-1b-2c-3d-4e-5f")
        assert p.enabled(caption(), IDC_SET_DHCP) is False  # the hub key is empty
        assert p.enabled(caption(), IDC_ROAMING)

        p.click(caption(), IDC_ROAMING)
        wait_status(p, "Mode successful changed to Roaming, exiting")
        assert proc.wait(timeout=STEP_S) == 0
        assert box.state()["mode_sets"] == [1]
    finally:
        if proc.poll() is None:
            p.ui_result("click", caption(), IDCANCEL, timeout=STEP_S)
        box.stop()

    text = log(p)
    assert f"Device Version : {VERSION}" in text
    assert "c:\\Windows\\SysNative\\config\\systemprofile\\AppData\\Roaming\\vhui.ini" in text
    # Through SysNative into the 64-bit system folder, not the 32-bit one a WOW64 program's system32 names.
    assert ini_value(hub64, "Settings", "ManualHubs") == "192.168.10.5:7575"
    assert not hub32.exists()
    recorded = (p.path / "drive_c/cmdrec.log").read_text(errors="replace").splitlines()
    assert [re.sub(r'^"[^"]*"\s*|^\S+\s*', "", line) for line in recorded if line] == [
        'config "vhclient" start= auto', 'start "vhclient"']
    assert "RUNNING" in p.run(["sc", "query", "vhclient"], timeout=STEP_S).stdout
    assert ini_value(p.folder / "Halvernik.ini", "Status", "Run") in (None, "0")
    assert planted_loaded(p) == []


def test_pendrill_starts_the_resumed_run_as_the_task_does(machine, tmp_path):
    p = machine
    # The change of the first run done and the system restarted: the box reports Roaming, the settings a resumed
    # run whose change was just now.
    now = datetime.datetime.now()
    (p.folder / "Halvernik.ini").write_text(ini_text({
        "Setting": {"Reboot": 1, "ScanTime": 30},
        "Status": {"Module": 2, "Run": 1},
        "Time": {"Year": now.year, "Month": now.month, "Day": now.day, "Hour": now.hour, "Minute": now.minute,
                 "Second": now.second}}))
    (p.folder / "Halvernik.Log").unlink(missing_ok=True)
    box = BoxSimulator(p.path, com=COM, workdir=tmp_path / "box", kind=1, mode=1, version=VERSION)
    line = f'"{APP}\\Pendrill.exe" /file:"{APP}\\Halvernik.exe"'
    try:
        result = p.run([tools_dir() / "taskrun.exe", "C:\\windows\\system32"],
                       env={**env(), "TASKRUN_COMMAND_LINE": line}, timeout=START_MS / 1000)
        assert result.returncode == 0, result.stderr
        p.wait_window(caption(), START_MS)
        assert p.ui_result("wait", MODULE, 1, timeout=STEP_S).returncode != 0, "a resumed run asks no module"
        wait_status(p, "Mode successful changed to Roaming, exiting")
        assert p.ui_result("gone", caption(), STEP_S * 1000, timeout=STEP_S + 30).returncode == 0
        assert box.state()["mode_sets"] == []
    finally:
        p.ui_result("click", caption(), IDCANCEL, timeout=STEP_S)
        box.stop()
    assert poll(lambda: ini_value(p.folder / "Halvernik.ini", "Status", "Run") == "0", timeout=STEP_S)
    assert planted_loaded(p) == []
