"""Libraries planted beside the programs under the names of the system libraries they load: none is loaded.

Halvernik and Pendrill take comctl32, version, wtsapi32 and iphlpapi from the system folder only. Here a library
that only records being loaded (tools/loadmark: it leaves "<its path>.loaded") lies under those names beside
Halvernik.exe and in c:\\Users\\Default\\, where the restart puts the launcher copy, and Wine is told to prefer such
copies to its own (WINEDLLOVERRIDES "<name>=n,b"), as Windows would prefer the program's folder. The programs run on
the command-line rig (the box simulator, the recording sc, the test IP helper in system32 presenting an adapter).

version.dll cannot be planted under Wine: Wine's own user32.dll imports it at load time and, told to prefer a
native copy, takes the one beside the program before any code of ours runs (and fails at its first call into it). On
Windows user32 is a KnownDLL and takes its imports from the system folder. That the programs do not import it at
load time but delay-load it is checked statically (test_binaries.py); its load goes through the same hook as the
other three's.
"""

from __future__ import annotations

import shutil
from html import unescape

import pytest

from harness import bin_dir
from test_command_line import ADAPTER_LINE, CommandMachine, command_machine  # noqa: F401
from test_mode_change import ARGUMENTS, COMMAND, IDC_ROAMING, caption, machine  # noqa: F401

PLANTED = ("comctl32", "wtsapi32", "iphlpapi")
IDC_MAC, IDC_IP = 1003, 1006
LOADMARK = bin_dir().parent / "testbin" / "loadmark.dll"
PROBE = bin_dir().parent / "testbin" / "loadprobe.exe"

pytestmark = pytest.mark.skipif(
    not all((bin_dir() / n).exists() for n in ("Halvernik.exe", "Pendrill.exe", "taskrun.exe", "cmdrec.exe"))
    or not LOADMARK.exists(), reason="the programs or the test tools are not built")


class PlantedMachine(CommandMachine):
    """The command-line machine with a recording library under each name beside Halvernik and in the default
    profile's folder."""

    def __init__(self, prefix, tmp_path, **options):
        super().__init__(prefix, tmp_path, **options)
        self.folders = [self.folder, self.launcher_copy.parent]
        for folder in self.folders:
            for marker in folder.glob("*.loaded"):
                marker.unlink()
            for name in PLANTED:
                shutil.copy2(LOADMARK, folder / f"{name}.dll")

    def env(self) -> dict:
        env = super().env()
        env["WINEDLLOVERRIDES"] += f";{','.join(PLANTED)}=n,b"
        return env

    def loaded(self) -> list[str]:
        return sorted(str(p) for folder in self.folders for p in folder.glob("*.loaded"))

    def close(self):
        super().close()
        for folder in self.folders:
            for name in PLANTED:
                (folder / f"{name}.dll").unlink(missing_ok=True)


@pytest.fixture
def planted(closing_factory, command_machine, tmp_path):
    """planted(**options) -> PlantedMachine, closed after the test."""
    return closing_factory(PlantedMachine, command_machine, tmp_path)


def test_window_change_with_restart_and_the_launcher_load_none(planted):
    m = planted(box_mode=0)
    m.start(reboot=1)
    m.wait_status(" Non Roaming Mode")
    assert (m.p.text(caption(), IDC_IP), m.p.text(caption(), IDC_MAC)) == ("192.168.10.5", "0a-1b-2c-3d-4e-5f")
    # The restart asks who is signed in (wtsapi32), registers the task and copies the launcher beside the planted
    # libraries in c:\Users\Default\.
    m.p.click(caption(), IDC_ROAMING)
    m.wait_status(" Reboot system...", timeout=40)
    m.wait_exit(timeout=60)
    assert m.launcher_copy.exists() and m.task.exists()
    assert m.loaded() == []

    # The logon: the task starts the launcher copy, which starts the resumed run.
    text = m.definition.read_text()
    line = f'"{unescape(COMMAND.search(text).group(1))}" {unescape(ARGUMENTS.search(text).group(1))}'
    assert "\\default\\pendrill.exe" in line.lower(), line
    result = m.p.run([bin_dir() / "taskrun.exe", "C:\\windows\\system32"],
                     env={**m.env(), "TASKRUN_COMMAND_LINE": line}, timeout=60)
    assert result.returncode == 0, result.stderr
    m.p.wait_window(caption(), 30000)
    m.wait_status("Mode successful changed to Roaming, exiting", timeout=60)
    assert m.p.ui_result("gone", caption(), 30000).returncode == 0
    assert m.loaded() == []


def test_command_line_status_loads_none(planted):
    m = planted(box_mode=1)
    m.settings()
    code, lines = m.command("/status")
    assert code == 0, lines
    assert lines[-5:] == ["Mode: Roaming", "Version: 2.14.007", "Port: COM5", ADAPTER_LINE, "Exit code 0: done"]
    assert m.loaded() == []


@pytest.mark.skipif(not PROBE.exists(), reason="loadprobe.exe is not built")
def test_a_later_load_by_name_gets_the_system_folders_copy(prefix):
    """The programs load each of the libraries at its first call, so a system library may ask for one by name
    before they do (the shell loads the common controls when it first needs them). After the programs' start-up
    step such a load gets the system folder's copy, whatever lies beside the program; without the step it gets the
    planted one, so the rig tells the two apart."""
    folder = prefix.unix_path("C:\\probe")
    folder.mkdir(parents=True, exist_ok=True)
    shutil.copy2(PROBE, folder / "loadprobe.exe")
    for name in PLANTED:
        shutil.copy2(LOADMARK, folder / f"{name}.dll")
    env = {"WINEDLLOVERRIDES": f"{','.join(PLANTED)}=n,b"}

    def loaded_file(*args) -> str:
        result = prefix.run([folder / "loadprobe.exe", *args], cwd=folder, env=env)
        assert result.returncode == 0, (args, result.stdout, result.stderr)
        return result.stdout.strip().lower()

    for name in PLANTED:
        assert loaded_file("--restricted", f"{name}.dll") == f"c:\\windows\\system32\\{name}.dll"
    assert sorted(p.name for p in folder.glob("*.loaded")) == []
    for name in PLANTED:
        assert loaded_file(f"{name}.dll") == f"c:\\probe\\{name}.dll"
