"""Halvernik's main window against the box simulator: the box is found, its mode, version and port are shown, and
the mode buttons follow the reported mode."""

from __future__ import annotations

import sys
import time

import pytest

from harness import REPO_ROOT, bin_dir, poll
from test_startup import IDC_LITE_BOX, IDC_STATUS, IDCANCEL, TITLE, Halvernik, read_ini, shot, status

sys.path.insert(0, str(REPO_ROOT / "tools" / "boxsim"))
from simcontrol import BoxSimulator  # noqa: E402

IDC_FIND_PORT, IDC_ROAMING, IDC_MAC, IDC_NON_ROAMING, IDC_IP = 1001, 1002, 1003, 1005, 1006
COM = 6
VERSION = "KVX3-2.14.007"

pytestmark = pytest.mark.skipif(not (bin_dir() / "Halvernik.exe").exists(), reason="Halvernik.exe not built")


@pytest.fixture
def box_app(prefix, tmp_path, request):
    """Halvernik in its own folder with the port map pointing at a simulated lite box on COM6."""
    mode = request.param
    h = Halvernik(prefix, f"C:\\Box{mode}")
    (h.folder / "KVX3Link.ports").write_text(f"0403:6001=COM{COM}\n")
    box = BoxSimulator(prefix.path, com=COM, workdir=tmp_path, kind=1, mode=mode, version=VERSION)
    try:
        yield h, box
    finally:
        h.stop()
        box.stop()


@pytest.mark.parametrize("box_app, text, roaming_enabled", [
    (0, " Non Roaming Mode", True),
    (1, " Roaming Mode", False),
], indirect=["box_app"])
def test_box_found_shows_mode_version_and_port(box_app, prefix, text, roaming_enabled):
    h, box = box_app
    # With the test's adapter stand-in (when built) the window shows a USB Ethernet adapter too.
    adapter = with_adapter(prefix, h)
    h.start(env={"WINEDLLOVERRIDES": "iphlpapi=n,b"} if adapter else None)
    h.choose(IDC_LITE_BOX)
    # The port search runs every 3 s; the first tick comes 3 s after the window shows.
    assert poll(lambda: status(prefix) == text, timeout=20), status(prefix)
    assert prefix.text(TITLE, IDC_FIND_PORT) == f"Version : {VERSION[5:]}     Port : COM{COM}"
    assert prefix.enabled(TITLE, IDC_ROAMING) == roaming_enabled
    assert prefix.enabled(TITLE, IDC_NON_ROAMING) == (not roaming_enabled)
    log = h.log.read_text(errors="replace")
    assert f"Find COM{COM}" in log
    assert f"Device Version : {VERSION}" in log
    assert box.counts()["status"] >= 1
    if adapter:
        assert prefix.text(TITLE, IDC_IP) == "192.168.10.5"
        assert prefix.text(TITLE, IDC_MAC) == "0a-1b-2c-3d-4e-5f"
    if text == " Non Roaming Mode":
        time.sleep(1)  # let every control finish painting before the picture
        shot(prefix, "main-window.png")
    prefix.click(TITLE, IDCANCEL)
    assert h.ended()
    assert read_ini(h.ini)["Status"] == {"Module": "2"}


@pytest.mark.parametrize("box_app", [0], indirect=True)
def test_unplugged_box_is_searched_until_the_scan_limit(box_app, prefix):
    h, box = box_app
    box.set(absent=True)
    (h.folder / "Halvernik.ini").write_text("[Setting]\nScanTime=2\n")
    h.start()
    h.choose(IDC_LITE_BOX)
    assert poll(lambda: status(prefix) == "Cannot found device", timeout=15), status(prefix)
    assert prefix.text(TITLE, IDC_FIND_PORT) == "Find Port"
    assert not prefix.enabled(TITLE, IDC_ROAMING)
    assert not prefix.enabled(TITLE, IDC_NON_ROAMING)


def with_adapter(prefix, h) -> bool:
    """Places the stand-in iphlpapi.dll (which forwards to Wine's own) in the system folder with one adapter."""
    if not (bin_dir().parent / "testbin" / "iphlpapi.dll").exists():
        return False
    prefix.install_ip_helper(
        "[Adapter1]\nDescription=ASIX AX88179 USB 3.0 to Gigabit Ethernet Adapter\nAddress=0A-1B-2C-3D-4E-5F\n"
        "Type=6\nIpAddress=192.168.10.5\nIpMask=255.255.255.0\n")
    return True
