"""Adapter address and hub entry, end to end: Halvernik under Wine with the stand-in iphlpapi.dll (in the prefix's
system folder, where the program takes the IP helper from) and a real vhui.ini.

The 64-bit build runs here, for which the utility library reports a 64-bit system, so the program uses the
SysNative path of the client's settings file; the test creates that folder in the prefix.
"""

from __future__ import annotations

import re
import shutil
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

from harness import REPO_ROOT, bin_dir, keep_screen, poll

sys.path.insert(0, str(REPO_ROOT / "tools" / "boxsim"))
from simcontrol import BoxSimulator  # noqa: E402

MODULE = "Module choose"
IDC_HINGE_BOX, IDC_LITE_BOX = 1006, 1007
IDCANCEL = 2

# Every test sets up its own scenario on the module's machine, so parallel workers share them out, each worker with
# a machine of its own (conftest.py).
SPLIT_ACROSS_WORKERS = True
IDC_ROAMING, IDC_MAC, IDC_IP, IDC_SET_DHCP = 1002, 1003, 1006, 1007
BOX_COM = 9
HUB_DIR = "drive_c/windows/sysnative/config/systemprofile/AppData/Roaming"
ASIX = "ASIX AX88179 USB 3.0 to Gigabit Ethernet Adapter"


def caption() -> str:
    version = re.search(r"project\(\s*Halvernik\s+VERSION\s+([0-9.]+)", (REPO_ROOT / "CMakeLists.txt").read_text())
    return f"Halvernik v{version.group(1)}"


def standin_dir() -> Path:
    return bin_dir().parent / "testbin"


@pytest.fixture(scope="module")
def machine(prefix):
    if not (standin_dir() / "iphlpapi.dll").exists():
        pytest.skip("the stand-in iphlpapi.dll is not built")
    folder = prefix.install()
    prefix.adapters_ini = prefix.install_ip_helper()
    (prefix.path / HUB_DIR).mkdir(parents=True, exist_ok=True)
    # The client service is not what these tests look at, but a Roaming change needs it to follow: the stub service,
    # configured and started by the recording sc (Wine's own sc has no "config").
    service_dir = prefix.unix_path("C:\\vhclient")
    service_dir.mkdir(parents=True, exist_ok=True)
    shutil.copy2(bin_dir() / "vhclient.exe", service_dir / "vhclient.exe")
    prefix.run(["sc", "create", "vhclient", "binPath=", "C:\\vhclient\\vhclient.exe"], check=True)
    shutil.copy2(bin_dir() / "cmdrec.exe", prefix.path / "drive_c/windows/system32/sc.exe")
    prefix.folder = folder
    return prefix


def adapters_ini(*sections: str, fail: int | None = None) -> str:
    text = "".join(f"[Adapter{i}]\n{textwrap.dedent(s).strip()}\n" for i, s in enumerate(sections, 1))
    if fail is not None:
        text += f"[GetAdaptersInfo]\nFail={fail}\n"
    return text


def asix(ip="192.168.10.5", mac="0A-1B-2C-3D-4E-5F", description=ASIX, extra="") -> str:
    return f"Description={description}\nAddress={mac}\nType=6\nIpAddress={ip}\nIpMask=255.255.255.0\n{extra}"


class Run:
    """One start of Halvernik: module chosen, main window up; leaves with Exit."""

    def __init__(self, machine, adapters: str, hub: str | None, module: int = IDC_HINGE_BOX):
        self.m = machine
        folder = machine.folder
        machine.adapters_ini.write_text(adapters)
        for name in ("Halvernik.ini", "Halvernik.Log"):
            (folder / name).unlink(missing_ok=True)
        self.hub_file = machine.path / HUB_DIR / "vhui.ini"
        if hub is None:
            self.hub_file.unlink(missing_ok=True)
        else:
            self.hub_file.write_text(hub)
        self.proc = machine.start([folder / "Halvernik.exe"], cwd=folder,
                                  env={"WINEDLLOVERRIDES": "iphlpapi=n,b;sc.exe=n", "CMDREC_LOG": "C:\\cmdrec.log"})
        machine.wait_window(MODULE, 20000)
        machine.click(MODULE, module)
        machine.wait_window(caption(), 20000)

    def text(self, ctrl):
        return self.m.text(caption(), ctrl)

    def dhcp_enabled(self):
        return self.m.enabled(caption(), IDC_SET_DHCP)

    def log(self) -> str:
        path = self.m.folder / "Halvernik.Log"
        return path.read_text(errors="replace") if path.exists() else ""

    def close(self):
        if self.proc.poll() is None:
            # A confirmed change closes the program by itself 5 s later: its window may already be gone, with
            # nothing left to press, while the process is still ending.
            clicked = self.m.ui_result("click", caption(), IDCANCEL)
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                evidence = keep_screen(self.m, "network-exit")
                self.m.kill()
                tail = "\n".join(self.log().splitlines()[-15:])
                raise AssertionError(f"Exit (driver: exit {clicked.returncode} {clicked.stderr.strip()} "
                                     f"{clicked.wine_lines.strip()}) did not end Halvernik within 30 s; evidence "
                                     f"(the program's threads and Wine's lines too): {evidence}; log:\n{tail}")


@pytest.fixture
def run(machine):
    runs = []

    def start(adapters, hub=None, **kw):
        r = Run(machine, adapters, hub, **kw)
        runs.append(r)
        return r

    yield start
    for r in runs:
        r.close()


def test_standin_answers_in_two_calls_and_forwards_the_rest(machine):
    probe = standin_dir() / "iphlpprobe.exe"
    if not probe.exists():
        pytest.skip("iphlpprobe.exe is not built")
    shutil.copy2(probe, machine.folder / probe.name)
    machine.adapters_ini.write_text(
        adapters_ini(asix(), "Description=Realtek PCIe GbE\nAddress=00-11-22-33-44-55"))

    def answer(overrides):
        result = machine.run([machine.folder / probe.name], cwd=machine.folder,
                             env={"WINEDLLOVERRIDES": overrides}, timeout=60)
        assert result.returncode == 0, result.stderr
        lines = [line.split(" ", 1) for line in result.stdout.splitlines()]
        return {k: v for k, v in lines if k != "adapter"}, [v for k, v in lines if k == "adapter"]

    ours, adapters = answer("iphlpapi=n,b")
    record = int(ours["size"])
    assert ours["first"] == f"111 {2 * record}"  # ERROR_BUFFER_OVERFLOW with the size of both records
    assert ours["second"] == "0"
    assert adapters == [f"{ASIX}|6|192.168.10.5|255.255.255.0", "Realtek PCIe GbE|6|0.0.0.0|0.0.0.0"]
    wine, _ = answer("")
    assert ours["forwarded"] == wine["forwarded"]  # Wine's own answer, through iphlpapi_wine.dll


# The hub key's states at window show, with an adapter present: only a non-empty value enables "Set to DHCP".
@pytest.mark.parametrize("hub, enabled", [
    pytest.param(None, True, id="file-missing"),
    pytest.param("[Settings]\nOther=1\n", True, id="key-missing"),
    pytest.param("[Settings]\nManualHubs=0\n", True, id="zero"),
    pytest.param("[Settings]\nManualHubs=10.0.0.1:7575\n", True, id="earlier-address"),
    pytest.param("[Settings]\nManualHubs=\n", False, id="empty"),
])
def test_window_shows_ip_and_mac_and_set_to_dhcp_follows_the_hub_key(run, hub, enabled):
    r = run(adapters_ini(asix()), hub)
    assert r.text(IDC_IP) == "192.168.10.5"
    assert r.text(IDC_MAC) == "0a-1b-2c-3d-4e-5f"
    assert r.dhcp_enabled() is enabled
    if hub is None:
        assert not r.hub_file.exists()  # reading never creates the file


def test_set_to_dhcp_empties_the_key_and_keeps_it_present(run):
    r = run(adapters_ini(asix()), "[Settings]\nManualHubs=10.0.0.1:7575\nOther=keep\n")
    assert r.dhcp_enabled()
    r.m.click(caption(), IDC_SET_DHCP)
    assert poll(lambda: not r.dhcp_enabled(), timeout=5)
    text = poll(lambda: "ManualHubs=\n" in r.hub_file.read_text().replace("\r\n", "\n") and r.hub_file.read_text())
    assert re.search(r"(?m)^ManualHubs=\r?$", text)
    assert "Other=keep" in text


def test_two_matching_adapters_the_last_wins_and_each_logs_its_group(run):
    r = run(adapters_ini(asix(), "Description=Realtek PCIe GbE\nAddress=00-11-22-33-44-55\nIpAddress=10.0.0.2",
                         asix(ip="172.16.0.7", mac="DE:AD:BE:EF:00:01",
                              description="ASIX AX88179A USB Ethernet")), "[Settings]\nManualHubs=0\n")
    assert (r.text(IDC_IP), r.text(IDC_MAC)) == ("172.16.0.7", "de-ad-be-ef-00-01")
    log = poll(lambda: r.log().count("IP Mask:") == 2 and r.log())
    assert log, r.log()
    groups = re.findall(r"Adapter Desc: \t(.*)\r?\n.*Adapter Addr: \t(\w+)\r?\n.*Adapter Type: \t(\d+)\r?\n"
                        r".*IP Address: \t([\d.]+)\r?\n.*IP Mask: \t([\d.]+)", log)
    assert groups == [(ASIX, "0a1b2c3d4e5f", "6", "192.168.10.5", "255.255.255.0"),
                      ("ASIX AX88179A USB Ethernet", "deadbeef0001", "6", "172.16.0.7", "255.255.255.0")]
    assert "Realtek" not in log


@pytest.mark.parametrize("adapters, logged", [
    pytest.param(adapters_ini(asix(description="asix ax88179 usb")), None, id="other-letter-case"),
    pytest.param(adapters_ini(), "Call to GetAdaptersInfo failed.", id="no-adapter-at-all"),
    pytest.param(adapters_ini(asix(), fail=50), "Call to GetAdaptersInfo failed.", id="call-fails"),
])
def test_without_an_adapter_texts_stay_empty_and_the_key_is_left_alone(run, adapters, logged):
    r = run(adapters, "[Settings]\nManualHubs=0\n")
    assert (r.text(IDC_IP), r.text(IDC_MAC)) == ("", "")
    assert not r.dhcp_enabled()
    log = poll(lambda: "vhui.ini" in r.log() and r.log())
    assert "Adapter Desc" not in log
    assert log.count("Call to GetAdaptersInfo failed.") == (1 if logged else 0)
    assert re.search(r"c:\\Windows\\SysNative\\config\\systemprofile\\AppData\\Roaming\\vhui\.ini", log)
    assert r.hub_file.read_text() == "[Settings]\nManualHubs=0\n"


def test_overlong_record_fields_are_cut_at_their_arrays(run):
    long_description = "ASIX AX88179 " + "x" * 200  # fills the record's field without a terminator
    r = run(adapters_ini(asix(mac="01-02-03-04-05-06-07-08", description=long_description,
                              extra="AddressLength=200")), "[Settings]\nManualHubs=0\n")
    assert r.text(IDC_MAC) == "01-02-03-04-05-06-07-08"
    assert r.text(IDC_IP) == "192.168.10.5"
    log = poll(lambda: "IP Mask" in r.log() and r.log())
    assert f"Adapter Desc: \t{long_description[:132]}\n" in log.replace("\r\n", "\n")


# "Roaming" with a lite box that the simulator presents as non-roaming: the hub step runs before the mode change.
@pytest.mark.parametrize("hub, after, logged", [
    pytest.param("[Settings]\nManualHubs=\n", "192.168.10.5:7575", True, id="empty-gets-the-address"),
    pytest.param("[Settings]\nManualHubs=0\n", "0", False, id="zero-stays"),
])
def test_roaming_gives_the_client_the_adapter_address_only_over_an_empty_key(machine, run, tmp_path, hub, after,
                                                                               logged):
    (machine.folder / "KVX3Link.ports").write_text(f"0403:6001=COM{BOX_COM}\r\n")
    (machine.folder / "Halvernik.ini").unlink(missing_ok=True)
    box = BoxSimulator(machine.path, com=BOX_COM, workdir=tmp_path, kind=1, mode=0)
    try:
        r = run(adapters_ini(asix()), hub, module=IDC_LITE_BOX)
        assert poll(lambda: r.m.enabled(caption(), IDC_ROAMING), timeout=20), "the box was not found"
        assert r.dhcp_enabled() is not logged
        r.m.click(caption(), IDC_ROAMING)
        # The program closes itself five seconds after the box confirms: read the button before that.
        assert poll(lambda: not r.dhcp_enabled(), timeout=5) if logged else r.dhcp_enabled()
        assert poll(lambda: box.state()["mode_sets"] == [1], timeout=20)
        value = re.search(r"(?m)^ManualHubs=(.*?)\r?$", r.hub_file.read_text()).group(1)
        assert value == after
        assert r.log().count("192.168.10.5:7575") == (1 if logged else 0)
    finally:
        box.stop()
        (machine.folder / "KVX3Link.ports").unlink(missing_ok=True)
