"""The unattended command line end to end: Halvernik.exe /status, /mode:, /? under Wine with the box simulator, the
stub client service and the recording sc of the mode-change rig (test_mode_change.Machine), plus the stand-in
iphlpapi.dll that presents a USB Ethernet adapter.

The lines are read as IT reads them: through `cmd /c Halvernik.exe ... > file`, where cmd waits for the program,
hands its exit code on and the program writes to the inherited file; elsewhere through the standard output that
`wine` gives the program (a file as well). Wine's cmd refuses a quoted program path passed through wine's own
argument quoting ("Path not found"), so the installed folder here has no blank.
"""

from __future__ import annotations

import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import time

import pytest

from harness import REPO_ROOT, bin_dir, poll, program_text, tools_dir
from test_startup import START_LINE
from test_mode_change import (AUTO_START, DISABLED, MODULE, MSGBOX, Machine, caption, machine,  # noqa: F401
                              saved_time, write_ini)

pytestmark = pytest.mark.skipif(
    not all((bin_dir() / n).exists() for n in ("Halvernik.exe", "vhclient.exe", "cmdrec.exe")),
    reason="Halvernik and the test tools are not built")

HUB_DIR = "drive_c/windows/sysnative/config/systemprofile/AppData/Roaming"
ADAPTER = ("[Adapter1]\nDescription=ASIX AX88179 USB 3.0 to Gigabit Ethernet Adapter\nAddress=0A-1B-2C-3D-4E-5F\n"
           "Type=6\nIpAddress=192.168.10.5\nIpMask=255.255.255.0\n")
ADAPTER_LINE = "Adapter: 192.168.10.5 0a-1b-2c-3d-4e-5f"
COM = r'"%ProgramFiles(x86)%\Halvernik\Halvernik.com"'
USAGE = [
    "Usage (cmd; on 32-bit Windows %ProgramFiles% instead of %ProgramFiles(x86)%):",
    f"  {COM} /status [/kind:hinge|lite] [/wait:SECONDS] [/json]",
    f"  {COM} /mode:roaming|nonroaming [/kind:hinge|lite] [/wait:SECONDS] [/json]",
    f"  {COM} /check [/kind:hinge|lite] [/wait:SECONDS] [/json]",
    f"  {COM} /collect[:FILE] [/kind:hinge|lite] [/wait:SECONDS] [/json]",
    f"  {COM} /version [/json]",
    f"  {COM} /?",
    r'PowerShell: & "${env:ProgramFiles(x86)}\Halvernik\Halvernik.com" /status (and so on)',
]
QUERY = 'query "vhclient"'
ROAMING_SC = ['config "vhclient" start= auto', 'start "vhclient"']
NON_ROAMING_SC = ['stop "vhclient"', 'config "vhclient" start= disabled']

# Every test sets up its own scenario on the module's machine, so parallel workers share them out, each worker with
# a machine of its own (conftest.py).
SPLIT_ACROSS_WORKERS = True


class CommandMachine(Machine):
    """The mode-change machine with the adapter presented and the client's hub file in place."""

    def __init__(self, prefix, tmp_path, hub="[Settings]\nManualHubs=\n", **options):
        super().__init__(prefix, tmp_path, **options)
        self.hub_file = prefix.path / HUB_DIR / "vhui.ini"
        self.hub_file.write_text(hub)

    def env(self) -> dict:
        env = super().env()
        env["WINEDLLOVERRIDES"] += ";iphlpapi=n,b"
        return env

    def settings(self, module=2, reboot=0, scan_time=5) -> None:
        write_ini(self.ini_path, {"Setting": {"Reboot": reboot, "ScanTime": scan_time},
                                  **({"Status": {"Module": module}} if module else {})})

    def command(self, *args, timeout=240):
        """Halvernik.exe args, its standard output a file; (exit code, lines)."""
        started = time.monotonic()
        result = self.p.run([self.folder / "Halvernik.exe", *args], cwd=self.folder, env=self.env(), timeout=timeout)
        print(f"Halvernik {' '.join(args)}: exit {result.returncode} after {time.monotonic() - started:.1f} s")
        # Shown by pytest only when the test fails: why a step failed is in the log, not in the printed lines.
        print("log's end:\n" + "\n".join(self.log().splitlines()[-30:]))
        return result.returncode, result.stdout.replace("\r\n", "\n").splitlines()

    def command_through_cmd(self, *args, timeout=240):
        """`cmd /c Halvernik.exe args > out.txt`, as a management agent's shell runs it; (exit code, file lines)."""
        out = self.folder / "out.txt"
        out.unlink(missing_ok=True)
        line = f'{self.win_folder}\\Halvernik.exe {" ".join(args)} > {self.win_folder}\\out.txt'
        result = self.p.run(["cmd", "/c", line], cwd=self.folder, env=self.env(), timeout=timeout)
        if not out.exists():
            # Nothing was redirected: cmd itself did not get to start the program. What it and Wine said, and the
            # log's end, go into the lines so that the failing assertion shows them.
            log = self.log().splitlines()[-8:]
            return result.returncode, ["<no out.txt>", "cmd stdout: " + result.stdout.strip(),
                                       "cmd stderr: " + result.stderr.strip()[-2000:],
                                       "Wine said: " + result.wine_lines.strip()[-3000:], *log]
        text = out.read_bytes().decode("cp1252")
        return result.returncode, text.replace("\r\n", "\n").splitlines()

    def command_log(self) -> list[str]:
        """The log lines from the command line's first line on, without the library's time stamps."""
        return [re.sub(r"^.*?(Command line: )", r"\1", l) for l in self.log().splitlines()]


@pytest.fixture(scope="module")
def command_machine(machine):
    machine.install_ip_helper(ADAPTER)
    (machine.path / HUB_DIR).mkdir(parents=True, exist_ok=True)
    return machine


@pytest.fixture
def scenario(closing_factory, command_machine, tmp_path):
    """scenario(**options) -> CommandMachine, closed after the test."""
    return closing_factory(CommandMachine, command_machine, tmp_path)


def result_lines(m: CommandMachine) -> list[str]:
    return [l for l in m.command_log() if l.startswith("Command line: ")]


# ---------------------------------------------------------------------------------------------------------------
# /status

@pytest.mark.parametrize("box_mode, shown", [(0, "Non-Roaming"), (1, "Roaming")])
def test_status_prints_mode_version_port_and_adapter_and_changes_nothing(scenario, box_mode, shown):
    m = scenario(box_mode=box_mode)
    m.settings()
    before = m.ini_path.read_bytes()
    code, lines = m.command_through_cmd("/status")
    assert code == 0, lines
    assert lines[-5:] == [f"Mode: {shown}", "Version: 2.14.007", "Port: COM5", ADAPTER_LINE, "Exit code 0: done"]
    assert "Box found on COM5" in lines
    log = m.log()
    for step in ("Dll Version : ", "Adapter Addr: ", "Check lock try 0", "Find COM5", "Device Version : "):
        assert step in log
    assert result_lines(m) == ["Command line: /status", "Command line: Exit code 0: done"]
    assert m.log().splitlines()[-1].endswith("Command line: Exit code 0: done")
    assert m.ini_path.read_bytes() == before
    assert m.sc_commands() == [] and m.box.state()["mode_sets"] == []


POLICY_KEY = r"HKLM\SOFTWARE\Policies\Halvernik"


def set_policy(m: CommandMachine, name: str, kind: str, data) -> None:
    """A policy value as group policy writes it: in the 64-bit registry view."""
    result = m.p.run(["reg", "add", POLICY_KEY, "/v", name, "/t", kind, "/d", str(data), "/f", "/reg:64"])
    assert result.returncode == 0, result.stdout + result.stderr


def test_policy_values_win_over_the_settings_file_and_show_with_their_source(scenario):
    m = scenario(box_mode=0)
    m.settings(reboot=1, scan_time=5)
    before = m.ini_path.read_bytes()
    try:
        set_policy(m, "ScanTime", "REG_DWORD", 7)
        set_policy(m, "Reboot", "REG_SZ", "0")  # not a REG_DWORD: ignored, the file decides
        code, lines = m.command_through_cmd("/status")
        assert code == 0, lines
        assert lines[:3] == ["Reboot: 1 (Halvernik.ini)", "ScanTime: 7 (policy)",
                             "Looking for the lite version I/O box for up to 7 s"], lines
        assert lines[-2:] == [ADAPTER_LINE, "Exit code 0: done"]
        log = m.log()
        assert re.search(r"1: Policy HKLM\\SOFTWARE\\Policies\\Halvernik\\Reboot is REG_SZ of \d+ bytes, not REG_DWORD: "
                         r"ignored, Halvernik\.ini decides\r?$", log, re.M), log[-2000:]
        assert "1: Settings: Reboot 1 (Halvernik.ini), ScanTime 7 (policy)" in log
        # A script reads the same from /json.
        code, lines = m.command_through_cmd("/status", "/json")
        assert code == 0, lines
        settings = json.loads("".join(lines))["settings"]
        assert settings == {"Reboot": {"value": 1, "source": "Halvernik.ini"},
                            "ScanTime": {"value": 7, "source": "policy"}}, settings
        assert m.ini_path.read_bytes() == before, "a policy value is never written into the operator's file"
    finally:
        m.p.run(["reg", "delete", POLICY_KEY, "/f", "/reg:64"])
    # Without the policy the file decides again.
    code, lines = m.command_through_cmd("/status")
    assert code == 0 and lines[:2] == ["Reboot: 1 (Halvernik.ini)", "ScanTime: 5 (Halvernik.ini)"], lines


def test_given_kind_is_used_and_not_saved_and_no_kind_at_all_is_a_usage_error(scenario):
    m = scenario(box_mode=0)
    m.settings(module=0)
    code, lines = m.command("/status", "/KIND:lite")
    assert code == 0 and lines[-1] == "Exit code 0: done", lines
    assert ("status", "module") not in m.ini()

    code, lines = m.command("-status")
    assert code == 1
    assert lines[0] == "No box kind chosen yet: give /kind:hinge or /kind:lite"
    assert lines[1:1 + len(USAGE)] == USAGE and lines[-1] == "Exit code 1: usage"
    assert "Check lock try" not in m.log().split("Command line: -status")[1]


@pytest.mark.parametrize("args, box, code, line", [
    pytest.param(["/status", "/wait:2"], {"absent": True}, 2, "The box was not found", id="status-no-box"),
    pytest.param(["/mode:roaming", "/wait:2"], {"absent": True}, 2, "The box was not found", id="mode-no-box"),
    pytest.param(["/status", "/wait:2"], {"status_error": True}, 7, "The box's status could not be read",
                 id="status-unreadable"),
])
def test_box_absent_or_unreadable_within_the_wait(scenario, args, box, code, line):
    m = scenario(box_mode=0, **box)
    m.settings(scan_time=60)  # /wait: wins over ScanTime
    started = time.monotonic()
    got, lines = m.command(*args)
    print(f"gave up after {time.monotonic() - started:.1f} s")
    assert got == code, lines
    assert lines[-2:] == [line, f"Exit code {code}: " + {2: "no box", 7: "status unreadable"}[code]]
    assert m.log().count("Check lock try 0") >= 2, "searched again once a second"
    assert m.sc_commands() == [] and saved_time(m.ini()) is None


# ---------------------------------------------------------------------------------------------------------------
# /mode:

@pytest.mark.parametrize("box_mode, running, args, reboot, commands, start_type, success", [
    pytest.param(0, False, "/mode:roaming", 0, ROAMING_SC, AUTO_START, "Mode successful changed to Roaming",
                 id="to-roaming"),
    pytest.param(1, True, "/Mode:NonRoaming", 1, NON_ROAMING_SC, DISABLED, "Mode successful changed to Non-Roaming",
                 id="to-non-roaming-with-reboot-set"),
])
def test_change_both_ways(scenario, box_mode, running, args, reboot, commands, start_type, success):
    m = scenario(box_mode=box_mode, service_running=running)
    m.settings(reboot=reboot)
    code, lines = m.command(args, "/wait:30")
    assert code == 0, lines
    # "Mode:" is the mode the box reports now, as in /status; the one before has a line of its own.
    new_mode = "Roaming" if box_mode == 0 else "Non-Roaming"
    assert lines[-3:] == [success, f"Mode: {new_mode}", "Exit code 0: done"]
    assert f"Mode before: {'Non-Roaming' if box_mode == 0 else 'Roaming'}" in lines
    assert m.sc_commands() == commands and m.start_type() == start_type
    state = m.box.state()
    assert state["mode"] == 1 - box_mode and state["mode_sets"] == [1 - box_mode]
    ini = m.ini()
    assert saved_time(ini) is not None
    assert ini.get(("status", "run"), 0) == 0 and ini.get(("setting", "reboot")) == reboot
    log = m.log()
    if box_mode == 0:
        assert "ManualHubs=192.168.10.5:7575" in m.hub_file.read_text()
        assert "Hub entry of the client service set to 192.168.10.5:7575" in lines
    else:
        assert "ManualHubs=\n" in m.hub_file.read_text().replace("\r\n", "\n")
    restart_note = "Reboot is 1, but the command line does not restart the computer: going on without"
    assert (restart_note in lines) is (reboot == 1) and (restart_note in log) is (reboot == 1)
    assert "System restart requested" not in log and "Schedule create" not in log
    assert not m.task.exists()
    assert result_lines(m)[-1] == "Command line: Exit code 0: done"


@pytest.mark.parametrize("box_mode, running, args, answer, commands, line, code", [
    # Running and set to start automatically: the service manager says so, and no command runs.
    pytest.param(1, True, "/mode:roaming", None, [], "Client service already running and set to start automatically",
                 0, id="roaming"),
    pytest.param(1, "on demand", "/mode:roaming", None, ROAMING_SC,
                 "Client service set to start automatically and running", 0, id="roaming-running-on-demand"),
    pytest.param(0, False, "/mode:nonroaming", None, NON_ROAMING_SC, "Client service stopped and disabled", 0,
                 id="non-roaming"),
    pytest.param(0, "disabled", "/mode:nonroaming", None, [], "Client service already stopped and disabled", 0,
                 id="non-roaming-already-disabled"),
    # The retry after a change that ended with 8: the box switched, the service did not follow.
    pytest.param(1, False, "/mode:roaming", "start=5", ROAMING_SC,
                 "The client service could not be changed. See Halvernik.Log.", 8, id="roaming-service-refuses"),
    pytest.param(0, True, "/mode:nonroaming", None, NON_ROAMING_SC, "Client service stopped and disabled", 0,
                 id="non-roaming-service-left-running"),
])
def test_already_in_the_asked_mode_brings_only_the_service_in_line(scenario, box_mode, running, args, answer,
                                                                   commands, line, code):
    m = scenario(box_mode=box_mode, service_running=running in (True, "on demand"))
    if running == "on demand":
        m.sc("config", "vhclient", "start=", "demand")
    elif running == "disabled":
        m.sc("config", "vhclient", "start=", "disabled")
    m.recorded.unlink(missing_ok=True)
    m.answer = answer
    m.settings()
    before, hub_before = m.ini_path.read_bytes(), m.hub_file.read_bytes()
    got, lines = m.command(args)
    assert got == code, lines
    mode = "Roaming" if box_mode else "Non-Roaming"
    assert lines[-4:] == ["Already " + mode, line, f"Mode: {mode}",
                          f"Exit code {code}: " + ("done" if code == 0 else "client service could not be changed")]
    assert m.sc_commands() == commands and m.box.state()["mode_sets"] == []
    if code == 0:
        assert m.service_running() is (box_mode == 1)
        assert m.start_type() == (AUTO_START if box_mode else DISABLED)
    # Nothing saved: no time, no hub entry.
    assert m.ini_path.read_bytes() == before and m.hub_file.read_bytes() == hub_before


@pytest.mark.parametrize("box_mode, args, box, answer, code, line, commands, switched", [
    pytest.param(0, "/mode:roaming", {"refuse": True}, None, 3,
                 "The box refused Roaming: nothing saved; the client service stays set to start automatically and "
                 "running", ROAMING_SC, False, id="refused-by-the-box"),
    pytest.param(0, "/mode:roaming", {}, "start=5", 8,
                 "The client service could not be set to start and started: the box was not switched. See "
                 "Halvernik.Log.", ROAMING_SC, False, id="service-not-started"),
    pytest.param(1, "/mode:nonroaming", {}, "stop=5", 8, "Mode successful changed to Non-Roaming",
                 NON_ROAMING_SC, True, id="service-not-stopped-box-switched"),
])
def test_change_that_cannot_finish(scenario, box_mode, args, box, answer, code, line, commands, switched):
    m = scenario(box_mode=box_mode, service_running=box_mode == 1, **box)
    m.answer = answer
    m.settings()
    got, lines = m.command(args, "/wait:20")
    assert got == code, lines
    assert lines[-3] == line
    now = 1 - box_mode if switched else box_mode
    assert lines[-2] == f"Mode: {'Roaming' if now == 1 else 'Non-Roaming'}"
    assert lines[-1].startswith(f"Exit code {code}: ")
    assert m.sc_commands() == commands
    assert m.box.state()["mode"] == (1 - box_mode if switched else box_mode)
    assert (saved_time(m.ini()) is not None) is switched
    if switched:
        assert "The client service could not be changed. See Halvernik.Log." in lines
    assert result_lines(m)[-1] == f"Command line: {lines[-1]}"


def test_not_confirmed_in_time(scenario):
    # The box takes its new mode only after a reboot that outlasts the wait.
    m = scenario(box_mode=0, reboot=30.0)
    m.settings()
    code, lines = m.command("/mode:roaming", "/wait:3")
    assert code == 4, lines
    assert lines[-3] == "The box did not report Roaming in time", lines
    assert lines[-1] == "Exit code 4: not confirmed: run /status", lines
    # The simulated box unplugs for its restart some milliseconds after its echo has gone out; a search read in that
    # gap gets its old mode (seen in box-calls.log: IDENTIFY, STATUS 00, VERSION, then "unplugged"), and "Mode:"
    # then says what the box reported. Otherwise the box was not read after the change and its mode is not known.
    assert lines[-2] in ("Mode: not known: run /status", "Mode: Non-Roaming"), lines
    assert saved_time(m.ini()) is not None and m.sc_commands() == ROAMING_SC


@pytest.mark.parametrize("box_mode, args, first, later", [
    # Roaming's service is set before the box is asked: the later run finds it right and runs nothing.
    pytest.param(0, "/mode:roaming", ROAMING_SC, [], id="roaming"),
    # Non-Roaming's service step waits for the box's acceptance: the first run leaves the service running.
    pytest.param(1, "/mode:nonroaming", [], NON_ROAMING_SC, id="non-roaming"),
])
def test_box_silent_after_the_mode_command_past_the_wait_is_not_confirmed_and_a_later_run_finishes(
        scenario, box_mode, args, first, later):
    """The box applies the mode and restarts behind a USB bridge that stays up: no echo, no answer for 5 s, the
    port present all along, longer than the command waits."""
    name = "Non-Roaming" if box_mode else "Roaming"
    m = scenario(box_mode=box_mode, service_running=box_mode == 1, silent_after_set=5)
    m.settings()
    code, lines = m.command(args, "/wait:1")
    assert code == 4, lines
    assert any(l.startswith(f"The box did not confirm {name}: it did not answer the mode command") for l in lines)
    assert lines[-3].startswith("Run Halvernik /status to see its mode"), lines
    assert lines[-2:] == ["Mode: not known: run /status", "Exit code 4: not confirmed: run /status"]
    assert not any("refused" in l for l in lines), lines
    assert m.box.state()["mode_sets"] == [1 - box_mode], "the mode command goes out once"
    assert m.sc_commands() == first and saved_time(m.ini()) is not None
    assert m.service_running() is True

    m.box.wait_for(lambda s: not s["silent"], timeout=15)
    m.recorded.unlink(missing_ok=True)
    code, lines = m.command(args)
    assert code == 0, lines
    assert f"Already {name}" in lines
    assert m.box.state()["mode_sets"] == [1 - box_mode], "the box is sent nothing the second time"
    assert m.sc_commands() == later
    assert m.service_running() is (box_mode == 0)


@pytest.mark.parametrize("box_mode, args, commands", [
    pytest.param(0, "/mode:roaming", ROAMING_SC, id="roaming"),
    pytest.param(1, "/mode:nonroaming", NON_ROAMING_SC, id="non-roaming"),
])
def test_mode_command_whose_echo_is_lost_is_waited_for_and_done(scenario, box_mode, args, commands):
    """The box takes the mode command, its echo is lost, it answers the library's status read in its old mode and
    restarts into the new mode 1.5 s later (as seen on the test rig): never "refused" (3); the command waits for the
    box, and Non-Roaming's service step runs once the box reports that mode."""
    name = "Non-Roaming" if box_mode else "Roaming"
    m = scenario(box_mode=box_mode, service_running=box_mode == 1, lose_echo=1.5, reboot=1.0)
    m.settings()
    code, lines = m.command(args, "/wait:30")
    assert code == 0, lines
    assert any(l.startswith(f"The box did not confirm {name}: it did not answer the mode command") for l in lines)
    assert lines[-3:] == [f"Mode successful changed to {name}", f"Mode: {name}", "Exit code 0: done"], lines
    assert not any("refused" in l for l in lines), lines
    state = m.box.state()
    assert state["mode_sets"] == [1 - box_mode] and state["counts"]["reboots"] == 1
    # The library's status read came while the box still reported its old mode: the case this test is about.
    calls = m.box.calls_path.read_text()
    after_set = calls[calls.index("echo lost"):calls.index("unplugged")]
    assert f"-> STATUS {box_mode:02d}" in after_set, calls
    assert m.sc_commands() == commands and saved_time(m.ini()) is not None
    assert m.service_running() is (box_mode == 0)
    assert m.start_type() == (AUTO_START if box_mode == 0 else DISABLED)


def prompt(m: CommandMachine, typed: str, errors: list | None = None) -> list[str]:
    """What a cmd prompt in the program's folder shows for the typed line, then `echo rc=%errorlevel%`; the error
    output's lines go to errors."""
    result = m.p.run(["cmd", "/c", f"cd /d {m.win_folder} & {typed} & echo rc=%errorlevel%"], cwd=m.folder,
                     env=m.env(), timeout=240)
    if errors is not None:
        errors.extend(l for l in result.stderr.replace("\r\n", "\n").splitlines() if l.startswith("Halvernik"))
    return result.stdout.replace("\r\n", "\n").splitlines()


def test_typed_at_a_prompt_the_console_twin_waits_and_hands_the_exit_code_on(scenario):
    m = scenario(box_mode=1)
    m.settings()
    # cmd tries Halvernik.com before Halvernik.exe: it waits for it, so every step comes before the next line.
    lines = prompt(m, "Halvernik /status")
    assert lines[-1] == "rc=0", lines
    assert lines[-6:-1] == ["Mode: Roaming", "Version: 2.14.007", "Port: COM5", ADAPTER_LINE, "Exit code 0: done"]
    assert lines.index("Box found on COM5") < lines.index("Mode: Roaming")

    # /json comes through the twin's relay as it left Halvernik.exe: one line that a script parses.
    lines = prompt(m, "Halvernik /status /json")
    assert lines[-1] == "rc=0" and len(lines) == 2, lines
    status = json.loads(lines[0])
    assert status["exitCode"] == 0 and status["lines"][-1] == "Exit code 0: done", status

    lines = prompt(m, "Halvernik /status /kind:big")
    assert lines[0] == 'Invalid value in "/kind:big"' and lines[-2:] == ["Exit code 1: usage", "rc=1"], lines

    # Without arguments it is the window program: started, not waited for.
    started = time.monotonic()
    lines = prompt(m, "Halvernik")
    assert lines == ["rc=0"]
    m.p.wait_window(MODULE, 30000)
    print(f"prompt back after {time.monotonic() - started:.1f} s, the window's question up")
    m.p.ui("close", MODULE)

    # Without Halvernik.exe beside it: one line and a code of its own.
    (m.folder / "Halvernik.exe").rename(m.folder / "Halvernik.exe.away")
    errors = []
    try:
        lines = prompt(m, "Halvernik /status", errors)
    finally:
        (m.folder / "Halvernik.exe.away").rename(m.folder / "Halvernik.exe")
    assert lines == ["rc=11"]
    assert errors == ["Halvernik.exe is not beside Halvernik.com: reinstall Halvernik (exit code 11)"]


def terminal(m: CommandMachine, line: str) -> str:
    """What a cmd started in a terminal shows for line: under a terminal Wine gives cmd a console of its own, as a
    person's prompt has one (started by a test without one, cmd has no console and `chcp` says 0). Wine's cursor
    codes are left out."""
    wine = shlex.join(str(a) for a in m.p._cmd(["cmd", "/c", line]))
    result = subprocess.run(["script", "-qec", wine, "/dev/null"], cwd=m.folder, env=m.p._env(m.env()),
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=240)
    return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", result.stdout.decode("utf-8", "replace")).replace("\r", "")


PROBE_LINE = "Bericht-\u00e9 \u20ac \U0001F600"
PROBE_LONG = "x" * 69995 + "<end>"


def test_console_twin_relays_through_its_own_pipe_and_halvernik_gets_no_console(scenario):
    """A window program of the tests stands in for Halvernik.exe beside the twin (tools/relayprobe): it says what it
    was handed and writes a character cut into single bytes, a line longer than the relay keeps, and a last line
    without a line end. Once it leaves a process behind that holds the twin's pipe for minutes: the twin ends with
    the probe all the same (else the terminal's run outlasts its limit)."""
    if not (tools_dir() / "relayprobe.exe").exists():
        pytest.skip("relayprobe.exe is not built")
    m = scenario(box_mode=0)
    folder = m.folder / "relay"
    folder.mkdir()
    shutil.copy(m.folder / "Halvernik.com", folder / "Halvernik.com")
    shutil.copy(tools_dir() / "relayprobe.exe", folder / "Halvernik.exe")
    # What the probe leaves behind runs under the tool's own name: no copy of Halvernik for later tests to find.
    shutil.copy(tools_dir() / "relayprobe.exe", folder / "relayprobe.exe")
    win = f"{m.win_folder}\\relay"
    shown = terminal(m, f"chcp & {win}\\Halvernik.exe /attach 0 > {win}\\attached.txt & "
                        f"{win}\\Halvernik.com /probe 7 hold > {win}\\file.txt & echo rc=%errorlevel% & "
                        f"{win}\\Halvernik.com /probe 0 & echo. & "
                        f"chcp 65001 & {win}\\Halvernik.com /probe 0 > {win}\\utf8.txt")
    m.p.run(["taskkill", "/f", "/im", "relayprobe.exe"])
    print(shown[:600])
    code_page = int(re.match(r"[^\n]*?(\d+)\n", shown).group(1))  # chcp's line, in the locale's language
    assert code_page != 0, "cmd has a console here"
    # The probe can tell a console: started directly and attached to cmd's, it says so.
    assert (folder / "attached.txt").read_bytes().startswith(b"console: attached\r\n")
    # Through the twin: no console, no standard input, a pipe and the relay's variable; the exit code handed on.
    facts = b"console: none\r\nstdin: none\r\nrelay: UTF-8\r\noutput: pipe\r\n"
    relayed = (folder / "file.txt").read_bytes()
    assert relayed.startswith(facts), relayed[:200]
    assert "rc=7" in shown
    # Into a file in the console's output code page, the long line and the last one whole.
    lines = relayed.split(b"\r\n")
    assert lines[-2:] == [PROBE_LONG.encode(), b"last words"], [l[-40:] for l in lines[-2:]]
    if "\u00e9".encode(f"cp{code_page}", errors="ignore"):
        assert lines[4].startswith(f"Bericht-\u00e9 ".encode(f"cp{code_page}")), lines[4]
    # To the console through WriteConsoleW (the terminal breaks the long line at its width).
    assert "console: none\nstdin: none\nrelay: UTF-8\noutput: pipe\n" in shown and "<end>\nlast words" in shown
    # After chcp 65001 every line is UTF-8, the character cut into bytes whole again.
    assert (folder / "utf8.txt").read_bytes() == (
        facts + f"{PROBE_LINE}\r\n{PROBE_LONG}\r\nlast words".encode())


def test_ctrl_c_at_the_console_twin_cuts_nothing(scenario):
    m = scenario(box_mode=0, absent=True)
    m.settings()
    out = m.folder / "twin.txt"
    twin = m.p.start([m.folder / "Halvernik.com", "/status", "/wait:8"], cwd=m.folder, env=m.env(), log=out,
                     new_session=True)
    try:
        assert poll(lambda: "Check lock try 0" in m.log(), timeout=60)
        # As a terminal sends Ctrl+C to its foreground group; Wine hands it to the console program as CTRL_C_EVENT.
        os.killpg(twin.pid, signal.SIGINT)
        assert poll(lambda: b"goes on" in out.read_bytes(), timeout=10)
    finally:
        code = twin.wait(timeout=60)
    # The search ran to its own end and the twin handed its exit code on.
    lines = program_text(out.read_bytes().decode("cp1252")).replace("\r\n", "\n").splitlines()
    assert code == 2, lines
    told = [l for l in lines if l.startswith("Halvernik goes on")]
    assert len(told) == 1 and re.fullmatch(r"Halvernik goes on until its command has ended and cannot be cut; it "
                                           r"says each step in .*\\Halvernik\.Log", told[0]), lines
    assert lines[-1] == "Exit code 2: no box"
    assert result_lines(m)[-1] == "Command line: Exit code 2: no box"


# ---------------------------------------------------------------------------------------------------------------
# Another copy, bad options

def test_another_copy_running_ends_with_6_and_touches_nothing(scenario):
    m = scenario(box_mode=0)
    m.start()  # the window
    m.wait_status(" Non Roaming Mode")
    log_before, ini_before = m.log(), m.ini_path.read_bytes()
    code, lines = m.command("/status")
    assert code == 6, lines
    holder = r"its window, process \d+ in session \d+"
    assert len(lines) == 2 and re.fullmatch(rf"Another copy of Halvernik is running \({holder}\): nothing done",
                                            lines[0]), lines
    assert lines[1] == "Exit code 6: another copy running"
    # Nothing touched but the log, which says who holds the box; the window's own lines stay as they were.
    log = m.log()
    assert log.startswith(log_before) and m.ini_path.read_bytes() == ini_before
    added = [re.sub(r"^.*?\d: ", "", l) for l in log[len(log_before):].splitlines()]
    assert added[0].startswith("Start: Halvernik ") and added[1:] == [
        "Command line: /status", added[2], "Command line: Exit code 6: another copy running"], added
    assert re.fullmatch(rf"Command line: another copy of Halvernik holds the box: {holder}", added[2]), added
    m.close()

    # A command line is a running copy as well, though it has no window.
    m = scenario(box_mode=0, absent=True)
    m.settings()
    first = m.p.start([m.folder / "Halvernik.exe", "/status", "/wait:15"], cwd=m.folder, env=m.env())
    try:
        assert poll(lambda: "Check lock try 0" in m.log(), timeout=30)
        code, lines = m.command("/mode:roaming")
        assert code == 6 and lines[-1] == "Exit code 6: another copy running", lines
        assert re.fullmatch(r"Command line: another copy of Halvernik holds the box: a command line, "
                            r"process \d+ in session \d+", result_lines(m)[-2]), result_lines(m)[-3:]
        # Nor does the window start beside it: it says why and ends before anything is touched.
        ini_before = m.ini_path.read_bytes()
        window = m.p.start([m.folder / "Halvernik.exe"], cwd=m.folder, env=m.env())
        assert m.p.msgbox(MSGBOX, 30000) == ("Another Halvernik is working with the box from the command line. "
                                             "Start Halvernik again when it has finished.")
        m.p.msgbox_ok(MSGBOX)
        assert window.wait(timeout=30) == 0
        assert m.ini_path.read_bytes() == ini_before
    finally:
        assert first.wait(timeout=60) == 2
    assert m.sc_commands() == []


@pytest.mark.parametrize("args, first_line, code", [
    (["/?"], None, 0),
    (["-?"], None, 0),
    (["/statuses"], 'Unknown option "/statuses"', 1),
    (["status"], 'Unknown option "status"', 1),
    (["/mode:auto"], 'Invalid value in "/mode:auto"', 1),
    (["/mode:roaming", "/status"], "Give only one of /status, /mode:, /check and /collect", 1),
    (["/check", "/status"], "Give only one of /status, /mode:, /check and /collect", 1),
    (["/status", "/wait:0"], 'Invalid value in "/wait:0"', 1),
    (["/status", "/wait:3601"], 'Invalid value in "/wait:3601"', 1),
    (["/status", "/wait:ten"], 'Invalid value in "/wait:ten"', 1),
    (["/status", "/kind:big"], 'Invalid value in "/kind:big"', 1),
    (["/kind:lite"], "Give /status, /mode:, /check or /collect", 1),
    (["/status", "/status"], 'Option given twice: "/status"', 1),
    (["/?", "/status"], "/? stands alone", 1),
])
def test_bad_options_print_the_usage_and_touch_nothing(scenario, args, first_line, code):
    m = scenario(box_mode=0)
    m.settings()
    before = m.ini_path.read_bytes()
    got, lines = m.command(*args)
    assert got == code, lines
    if first_line is None:
        assert re.fullmatch(r"Halvernik \d+\.\d+\.\d+\.\d+", lines[0]), lines
        assert lines[1:1 + len(USAGE)] == USAGE and "Exit codes: 0 done, 1 usage, 2 no box, 3 refused by the box, 4 not " \
            "confirmed: run /status," in lines
    else:
        assert lines[0] == first_line and lines[1:1 + len(USAGE)] == USAGE and lines[-1] == "Exit code 1: usage"
    assert not m.log_path.exists() and m.ini_path.read_bytes() == before
    assert m.box.state()["counts"]["identify"] == 0


# ---------------------------------------------------------------------------------------------------------------
# /check

CHECK_ITEMS = ["administrator rights", "account", "folder rights", "task definition", "launcher copy",
               "client service", "box", "adapter"]


def left_behind(m: CommandMachine) -> list[str]:
    """What a check must not leave: tasks of ours, the launcher copy or a test copy, a temporary definition."""
    drive = m.p.path / "drive_c"
    found = [p.name for p in (drive / "windows/system32/tasks").glob("Halvernik*")]
    found += [p.name for p in (drive / "users/Default").iterdir() if p.name.startswith(("Pendrill", "Halvernik"))]
    for temp in ("users/*/Temp", "users/*/AppData/Local/Temp"):
        found += [p.name for p in drive.glob(f"{temp}/Halvernik-check-*")]
    return found


@pytest.mark.parametrize("box, code", [({}, 0), ({"absent": True}, 2)], ids=["good-machine", "no-box"])
def test_check_prints_one_line_per_item_in_order_and_changes_nothing(scenario, box, code):
    m = scenario(box_mode=1, **box)
    m.settings()
    settings = m.ini_path.read_bytes()
    code_got, lines = m.command_through_cmd("/check", "/wait:2")
    assert code_got == code, lines
    assert lines[-1] == ("Exit code 0: done" if code == 0 else "Exit code 2: no box")
    items = lines[:-1]
    assert [re.sub(r"^(PASS|FAIL) ([^:]*).*", r"\2", l) for l in items] == CHECK_ITEMS, lines
    verdicts = {item: line[:4] for item, line in zip(CHECK_ITEMS, items)}
    assert verdicts == {item: "FAIL" if (item == "box" and code) else "PASS" for item in CHECK_ITEMS}, lines
    if code == 0:
        assert items[6] == "PASS box: lite version, Roaming, version 2.14.007, port COM5"
    else:
        assert items[6] == "FAIL box: the lite version box was not found within 2 s"
    assert items[5] == "PASS client service: vhclient installed, state 1 (stopped), start type 3 (on demand)"
    assert items[7] == "PASS " + ADAPTER_LINE.replace("Adapter: ", "adapter: ")
    assert "registered as Halvernik-check-" in items[3]
    assert items[4] == "PASS launcher copy: c:\\Users\\Default\\Pendrill.exe can be written"

    assert m.definition.read_bytes() == (bin_dir() / "Halvernik.xml").read_bytes()
    assert m.ini_path.read_bytes() == settings
    assert left_behind(m) == []
    assert m.sc_commands() == []  # read from the service manager
    assert m.box.state()["mode_sets"] == []
    assert result_lines(m) == ["Command line: /check /wait:2", "Command line: " + lines[-1]]


def test_check_keeps_its_trial_out_of_the_temporary_folder_and_leaves_nothing(scenario):
    """The trial once wrote Halvernik-check-<pid>.xml into the temporary folder (C:\\Windows\\Temp for SYSTEM, where
    every user may create files). Files planted there under every such name are neither used nor deleted: the trial
    lives in a folder of the run's own in the program folder, the tool runs there, and the folder goes afterwards."""
    m = scenario(box_mode=1)
    m.settings()
    users = m.p.path / "drive_c/users"
    temps = [d for d in [*users.glob("*/Temp"), *users.glob("*/AppData/Local/Temp")] if d.is_dir()]
    assert temps, "the prefix has a temporary folder"
    # Wine's process ids are multiples of 4 and stay small in a fresh prefix.
    pids = range(4, 16384, 4)
    for temp in temps:
        for pid in pids:
            (temp / f"Halvernik-check-{pid}.xml").write_bytes(b"<Task>planted</Task>")
    try:
        code, lines = m.command_through_cmd("/check", "/wait:2")
        assert code == 0, lines
        found = re.search(r"registered as (Halvernik-check-(\d+)) and deleted", lines[3])
        assert found and int(found.group(2)) in pids, lines
        name = found.group(1)
        for temp in temps:
            planted = [p for p in temp.glob("Halvernik-check-*")]
            assert len(planted) == len(pids), temp
            assert all(p.read_bytes() == b"<Task>planted</Task>" for p in planted), temp
    finally:
        for temp in temps:
            for planted in temp.glob("Halvernik-check-*.xml"):
                planted.unlink()
    log = m.log()
    assert f"Run Ostivar.exe {name}.xml : exit code 0" in log
    assert f'/Create /TN {name} /XML "{m.win_folder}\\{name}\\{name}.xml" /F' in log
    assert list(m.folder.glob("Halvernik-check-*")) == [], "the trial's folder is gone"
    assert left_behind(m) == []


def test_ostivar_never_uses_a_copy_it_did_not_make(scenario):
    """Ostivar makes its copy of the definition new: a file already under the copy's name (left by a run that was
    ended, or put there by someone else) is neither written, moved over the definition nor deleted."""
    m = scenario(box_mode=1)
    work = m.folder / "ostivar-trial"
    work.mkdir()
    body = b"<Task><Actions><Exec><Command>c:\\Users\\Default\\Pendrill.exe</Command></Exec></Actions></Task>"
    definition = work / "Task.xml"
    definition.write_bytes(b'<?xml version="1.0" encoding="UTF-16"?>\r\n' + body)
    planted = work / "Task.xml.ostivar"
    planted.write_bytes(b"<Task>planted</Task>")
    result = m.p.run([m.folder / "Ostivar.exe", "Task.xml"], cwd=work)
    assert result.returncode == 1, result
    assert "Task.xml.ostivar is there already: not used" in result.stderr, result.stderr
    assert planted.read_bytes() == b"<Task>planted</Task>"
    assert definition.read_bytes() == b'<?xml version="1.0" encoding="UTF-16"?>\r\n' + body

    planted.unlink()
    result = m.p.run([m.folder / "Ostivar.exe", "Task.xml"], cwd=work)
    assert result.returncode == 0, result
    assert definition.read_bytes() == b'<?xml version="1.0"?>\r\n' + body
    assert sorted(p.name for p in work.iterdir()) == ["Task.xml"]


def test_check_fails_where_the_restart_could_not_write_and_writes_nothing(scenario):
    m = scenario(box_mode=1)
    m.settings()
    # Protected by hand: the restart's rewrite could not open it, so the restart would be refused.
    m.definition.chmod(0o444)
    try:
        code, lines = m.command_through_cmd("/check", "/wait:2")
    finally:
        m.definition.chmod(0o644)
    assert code == 12, lines
    definition_line = lines[3]
    assert definition_line.startswith(f"FAIL task definition: {m.win_folder}\\Halvernik.xml is read-only "), lines
    assert lines[-1] == "Exit code 12: check found a problem"
    assert m.definition.read_bytes() == (bin_dir() / "Halvernik.xml").read_bytes()
    assert left_behind(m) == [] and not (m.folder / "Halvernik.xmlNew").exists()


def test_client_service_not_installed_fails_check_and_change(scenario):
    m = scenario(box_mode=0)
    m.remove_service()
    m.settings()
    code, lines = m.command_through_cmd("/check", "/wait:2")
    assert code == 12, lines
    assert "FAIL client service: vhclient is not installed" in lines, lines
    code, lines = m.command("/mode:roaming", "/wait:5")
    assert code == 8, lines
    assert m.box.state()["mode_sets"] == []


def test_sc_printing_german_labels_changes_no_outcome(scenario):
    """On a German Windows sc labels its lines otherwise ("ZUSTAND" for STATE): the change, the "already" path,
    /check and /collect read the service manager, and /collect still shows sc's text for people."""
    m = scenario(box_mode=0)
    m.sc_language = "de"
    m.settings()
    code, lines = m.command("/mode:roaming", "/wait:30")
    assert code == 0, lines
    assert lines[-3:] == ["Mode successful changed to Roaming", "Mode: Roaming", "Exit code 0: done"]
    assert m.sc_commands() == ROAMING_SC and m.service_running() and m.start_type() == AUTO_START

    m.recorded.unlink(missing_ok=True)
    code, lines = m.command("/mode:roaming")
    assert code == 0, lines
    assert lines[-4:] == ["Already Roaming", "Client service already running and set to start automatically",
                          "Mode: Roaming", "Exit code 0: done"]
    assert m.sc_commands() == []

    code, lines = m.command_through_cmd("/check", "/wait:2")
    assert "PASS client service: vhclient installed, state 4 (running), start type 2 (automatic)" in lines, lines

    (m.folder / "german.txt").unlink(missing_ok=True)
    code, lines = m.command_through_cmd("/collect:german.txt", "/wait:2")
    assert code == 0, lines
    report = (m.folder / "german.txt").read_bytes().decode("cp1252")
    assert "ZUSTAND" in report and "STARTTYP" in report and "STATE  " not in report
    assert "\r\nstate: 4 (running)\r\n" in report and "\r\nstart type: 2 (automatic)\r\n" in report

    m.recorded.unlink(missing_ok=True)
    code, lines = m.command("/mode:nonroaming", "/wait:30")
    assert code == 0, lines
    assert m.sc_commands() == NON_ROAMING_SC and not m.service_running() and m.start_type() == DISABLED


# ---------------------------------------------------------------------------------------------------------------
# /collect



def test_collect_writes_one_report_reads_only_and_fails_clearly_where_it_cannot_write(scenario):
    m = scenario(box_mode=1)
    m.settings()
    settings = m.ini_path.read_bytes()
    code, lines = m.command_through_cmd("/collect", "/wait:5")
    assert code == 0, lines
    assert lines[-1] == "Exit code 0: done"
    found = re.fullmatch(r"Support report: (.*\\Halvernik-support-[^\\]+-\d{8}-\d{6}\.txt)", lines[-2])
    assert found, lines
    assert found.group(1).lower().startswith(m.win_folder.lower() + "\\")
    report = m.p.unix_path(found.group(1)).read_bytes().decode("cp1252")

    for heading in ("Programs", "Windows", "Program folder's access list", "Client service",
                    'Scheduled task "Halvernik"', "USB Ethernet adapter", "I/O box", "Settings in force",
                    "Settings file", "Log"):
        assert f"\r\n== {heading} ==\r\n" in report, heading
    for line in ("Halvernik.exe: ", "Pendrill.exe: ", "Nimbrel.dll: ", "Halvernik.xml: present",
                 "firmware version: 2.14.007", "mode: Roaming", "port: COM5", "IP: 192.168.10.5",
                 "MAC: 0a-1b-2c-3d-4e-5f", "task: none", "SDDL: O:", "    ScanTime=5", "state: 1 (stopped)",
                 "start type: 3 (on demand)", "Reboot: 0 (Halvernik.ini)", "ScanTime: 5 (Halvernik.ini)"):
        assert f"\r\n{line}" in report, line
    # The log's end, this run's lines up to the box's version included.
    log_section = report.split("\r\n== Halvernik.Log (end) ==\r\n")[1]
    for line in ("1: Command line: /collect /wait:5\r\n", "1: Find COM5\r\n"):
        assert line in log_section, line
    assert report.endswith("\r\nEnd of report\r\n")

    # Read only: the settings, the box, the service and the task stay as they were; no temporary file is left.
    assert m.ini_path.read_bytes() == settings
    assert m.box.state()["mode_sets"] == []
    assert m.sc_commands() == [QUERY, 'qc "vhclient"']
    assert not m.task.exists()
    assert not list(m.folder.glob("*.tmp"))
    # The run's first log line says who and what ran.
    start = [l for l in m.log().splitlines() if " Start: " in l]
    assert len(start) == 1 and START_LINE.match(start[0]).group("how") == "command line /collect /wait:5", start

    # A folder that does not exist: a line that says why, its own exit code, no file.
    code, lines = m.command(f"/collect:{m.win_folder}\\missing\\report.txt")
    assert code == 13, lines
    assert lines[-2].startswith(f"The report cannot be written to {m.win_folder}\\missing\\report.txt: "), lines
    assert lines[-1] == "Exit code 13: report not written"
    assert not (m.folder / "missing").exists()

    # Typed at a prompt through the console twin, with a file relative to the prompt's current folder.
    (m.folder / "support").mkdir()
    lines = prompt(m, "Halvernik /collect:support\\report.txt /wait:1")
    assert lines[-3:] == [f"Support report: {m.win_folder}\\support\\report.txt", "Exit code 0: done", "rc=0"], lines
    assert b"\r\n== I/O box ==\r\n" in (m.folder / "support/report.txt").read_bytes()

    # A file that is there is never replaced: the settings typed as the report's name, or the report just written.
    report = (m.folder / "support/report.txt").read_bytes()
    for typed in ("Halvernik.ini", "support\\report.txt"):
        lines = prompt(m, f"Halvernik /collect:{typed} /wait:1")
        assert lines[-3] == (f"The report cannot be written to {m.win_folder}\\{typed}: a file of that name already "
                             "exists and is not replaced: give another name (error 80)"), lines
        assert lines[-2:] == ["Exit code 13: report not written", "rc=13"], lines
    assert m.ini_path.read_bytes() == settings
    assert (m.folder / "support/report.txt").read_bytes() == report
    assert not list(m.folder.glob("**/*.tmp"))


# ---------------------------------------------------------------------------------------------------------------
# The cmd examples of the README, docs/command-line.md and the guide, run as written

def cmd_examples():
    """Every ```bat block of the README and docs/command-line.md that calls Halvernik.com, and the guide's batch
    file (its indented lines from "@echo off" to the blank line after them)."""
    for name in ("README.md", "docs/command-line.md"):
        text = (REPO_ROOT / name).read_text()
        blocks = [b for b in re.findall(r"^```bat\n(.*?)^```", text, re.M | re.S) if "Halvernik.com" in b]
        assert blocks, f"{name} has no cmd example"
        for n, block in enumerate(blocks):
            yield pytest.param(block, id=f"{name}-{n}")
    guide = (REPO_ROOT / "packaging" / "OPERATOR-GUIDE.txt").read_text()
    batch = re.search(r"^    @echo off\n(?:    .*\n)+", guide, re.M)
    assert batch, "the guide's batch file"
    yield pytest.param(re.sub(r"^    ", "", batch.group(0), flags=re.M), id="OPERATOR-GUIDE.txt")


@pytest.mark.parametrize("block", cmd_examples())
def test_cmd_examples_of_the_docs_run_as_written(scenario, block):
    """Installed where the MSI puts it on 64-bit Windows; each example saved as a batch file and run by cmd: every
    call of Halvernik.com in it runs to "Exit code 0: done", and cmd finds every program and path."""
    m = scenario(box_mode=0, folder="C:\\Program Files (x86)\\Halvernik")
    m.settings()
    for old in m.p.path.glob("drive_c/users/*/AppData/Local/Temp/halvernik*.txt"):
        old.unlink()  # /collect:FILE never replaces a file
    script = m.p.path / "drive_c" / "example.cmd"
    script.write_bytes(block.replace("\n", "\r\n").encode("ascii"))
    result = m.p.run(["cmd", "/c", "C:\\example.cmd"], env=m.env(), timeout=400)
    said = result.stdout + result.stderr
    calls = [l for l in block.splitlines() if l.startswith('"%')]
    assert result.returncode == 0, said
    assert not re.search(r"not recognized|cannot find|not found", said, re.I), said
    assert [l for l in result_lines(m) if "Exit code" in l] == ["Command line: Exit code 0: done"] * len(calls), said


# ---------------------------------------------------------------------------------------------------------------
# /json and the text's encoding

def json_run(m: CommandMachine, *args):
    """Halvernik.exe args /json: (exit code, the parsed object); the output is one line of ASCII."""
    started = time.monotonic()
    result = m.p.run([m.folder / "Halvernik.exe", *args, "/json"], cwd=m.folder, env=m.env(), timeout=240)
    print(f"Halvernik {' '.join(args)} /json: exit {result.returncode} after {time.monotonic() - started:.1f} s")
    print(result.stdout)
    text = result.stdout
    assert text.isascii() and text.endswith("\r\n") and text.count("\n") == 1, repr(text)
    return result.returncode, json.loads(text)


def test_json_is_one_ascii_object_that_a_script_parses(scenario):
    m = scenario(box_mode=1, service_running=True)
    m.sc("config", "vhclient", "start=", "auto")
    m.settings(scan_time=5)

    code, status = json_run(m, "/status")
    assert code == 0 == status["exitCode"] and status["exitMeaning"] == "done", status
    assert re.fullmatch(r"\d+\.\d+\.\d+\.\d+", status["version"]) and status["verb"] == "status"
    assert status["box"] == {"kind": "lite version", "found": True, "port": "COM5", "firmware": "2.14.007",
                             "mode": "Roaming"}
    assert status["adapter"] == {"found": True, "ip": "192.168.10.5", "mac": "0a-1b-2c-3d-4e-5f"}
    assert status["clientService"] == {"state": "running", "startType": "automatic", "problem": None}
    assert status["settings"] == {"Reboot": {"value": 0, "source": "Halvernik.ini"},
                                  "ScanTime": {"value": 5, "source": "Halvernik.ini"}}
    assert status["lines"][-5:] == ["Mode: Roaming", "Version: 2.14.007", "Port: COM5", ADAPTER_LINE,
                                    "Exit code 0: done"]

    code, check = json_run(m, "/check", "/wait:2")
    assert code == check["exitCode"] and check["verb"] == "check", check
    assert [i["item"] for i in check["check"]] == CHECK_ITEMS
    assert all(i["result"] in ("PASS", "FAIL") and i["reason"] for i in check["check"]), check["check"]
    assert {i["item"]: i["result"] for i in check["check"]}["box"] == "PASS"

    m.recorded.unlink(missing_ok=True)
    code, mode = json_run(m, "/mode:nonroaming", "/wait:30")
    assert code == 0 == mode["exitCode"], mode
    assert mode["box"]["modeBefore"] == "Roaming" and mode["box"]["mode"] == "Non-Roaming"
    assert mode["clientService"] == {"state": "stopped", "startType": "disabled", "problem": None}
    assert m.sc_commands() == NON_ROAMING_SC

    code, version = json_run(m, "/version")
    assert code == 0 and version["verb"] == "version" and version["version"] == status["version"]

    code, usage = json_run(m, "/status", "/wait:0")
    assert code == 1 == usage["exitCode"] and usage["verb"] is None, usage
    assert usage["lines"] == ['Invalid value in "/wait:0"', "Exit code 1: usage"]


def locale_code_pages() -> tuple[int, int]:
    """The ANSI and OEM code pages Wine takes from the Linux locale the tests run under."""
    language = (os.environ.get("LC_ALL") or os.environ.get("LANG") or "").lower()
    if language.startswith("ja"):
        return 932, 932
    return (1252, 850) if language.startswith("de") else (1252, 437)


def test_names_beyond_ascii_read_right_redirected_and_in_json(scenario):
    """Redirected, the lines are in the console's output code page (the OEM code page here, with no console: 437,
    850 under a German locale, 932 under a Japanese one), which cmd and PowerShell decode by default; in JSON every
    such character is a \\u escape. The names hold characters of the locale's ANSI code page, which Halvernik's
    arguments pass through."""
    ansi, oem = locale_code_pages()
    first, second, third = ("\u00e9", "\u00e0", "\u00fc") if ansi == 1252 else ("\u65e5", "\u672c", "\u8a9e")
    m = scenario(box_mode=0)
    if not m.p.holds("\u00e9\u00fc"):
        pytest.skip(f"code page {m.p.ansi_encoding} has no \u00e9 or \u00fc (run under another locale)")
    m.settings()
    code, lines = m.command_through_cmd(f"/collect:Bericht-{first}.txt", "/wait:1")
    raw = (m.folder / "out.txt").read_bytes()
    assert code == 0, lines
    assert f"Support report: {m.win_folder}\\Bericht-{first}.txt\r\n".encode(f"cp{oem}") in raw, raw
    assert (m.folder / f"Bericht-{first}.txt").exists()

    # Through the twin at a prompt whose console was set to UTF-8: its own and Halvernik's lines alike in UTF-8.
    shown = terminal(m, f"cd /d {m.win_folder} & chcp 65001 & Halvernik /collect:Bericht-{second}.txt /wait:1 > "
                        f"twin.txt & echo rc=%errorlevel%")
    assert "rc=0" in shown, shown
    twin = (m.folder / "twin.txt").read_bytes().decode("utf-8").split("\r\n")
    assert twin[-3:] == [f"Support report: {m.win_folder}\\Bericht-{second}.txt", "Exit code 0: done", ""], twin
    assert (m.folder / f"Bericht-{second}.txt").exists()

    code, collect = json_run(m, f"/collect:Bericht-{third}.txt", "/wait:1")
    assert code == 0 and collect["verb"] == "collect", collect
    assert collect["report"] == f"{m.win_folder}\\Bericht-{third}.txt"
    assert collect["box"]["found"] is True and collect["adapter"]["ip"] == "192.168.10.5"
    report = (m.folder / f"Bericht-{third}.txt").read_bytes()
    assert report.startswith(b"Halvernik support report\r\nThis report holds personal and site data")


def test_report_path_beyond_the_code_page_and_a_fullwidth_quotation_mark_arrive_as_written(scenario):
    """The arguments are split from the UTF-16 command line and the report's path goes through the wide calls. Read
    through the ANSI command line, a fullwidth quotation mark (U+FF02) became '"' by best fit and joined the
    arguments after it into the path (so /json was lost), and a letter the code page lacks became '?', which no file
    name holds. The name mixes Greek (code page 932 has it, 1252 not), two letters whose second byte in 932 is 0x5C
    (表, ソ) and Devanagari (in neither), so the test means something under every locale it runs in."""
    m = scenario(box_mode=0)
    m.settings()
    name = "Bericht-\u03b1\u8868\u30bd\u0915.txt"
    code, collect = json_run(m, f"/collect:{m.win_folder}\\{name}", "/wait:1")
    assert code == 0 == collect["exitCode"] and collect["verb"] == "collect", collect
    assert collect["report"] == f"{m.win_folder}\\{name}"
    report = (m.folder / name).read_bytes()
    assert report.startswith(b"Halvernik support report\r\n"), report[:200]
    shown = [l for l in m.command_log() if "Support report written: " in l]
    assert len(shown) == 1 and "?" in shown[0], shown  # the 8-bit log shows what its code page lacks as '?'

    quoted = "a\uff02b.txt"
    code, collect = json_run(m, f"/collect:{m.win_folder}\\{quoted}", "/wait:1")
    assert code == 0 and collect["report"] == f"{m.win_folder}\\{quoted}", collect
    assert (m.folder / quoted).exists()
    assert sorted(p.name for p in m.folder.glob("*.tmp")) == []


@pytest.mark.parametrize("args, letter, problem", [
    (["/status", "/kind:\uff48inge"], "\uff48", 'Invalid value in "/kind:{}inge": options are ASCII letters and digits only'),
    (["\uff0fstatus"], "\uff0f", 'Unknown option "{}status": options are ASCII letters and digits only'),
])
def test_look_alikes_of_option_letters_are_refused_not_read_as_ascii(scenario, args, letter, problem):
    """A fullwidth h or solidus became an ASCII one by best fit; now the option is refused with exit code 1. Code
    page 932 has the fullwidth forms and shows them; 1252 shows '?' and says what it stands for."""
    m = scenario(box_mode=0)
    m.settings()
    code, usage = json_run(m, *args)
    assert code == 1 == usage["exitCode"], usage
    assert usage["lines"][0] in (problem.format(letter),
                                 problem.format("?") + " (? stands for a character that the system's code page lacks)")
    assert usage["lines"][1:] == ["Exit code 1: usage"]


def test_system_library_missing_from_the_system_folder_ends_through_the_frame(scenario):
    """The delay-load hook raises a structured exception for a system library it cannot load from the system folder
    (here the IP helper, which Wine is told not to load): the run still ends with its fault line, its result line in
    the JSON and exit code 10, not with the exception's code and no word."""
    m = scenario(box_mode=0)
    m.settings()
    env = m.env()
    env["WINEDLLOVERRIDES"] += ";iphlpapi=d"
    result = m.p.run([m.folder / "Halvernik.exe", "/status", "/wait:2", "/json"], cwd=m.folder, env=env, timeout=240)
    print(result.stdout)
    assert result.returncode == 10, (result.returncode, result.stdout, m.log()[-3000:])
    status = json.loads(result.stdout)
    assert status["exitCode"] == 10 and status["lines"][-1] == "Exit code 10: internal fault: see Halvernik.Log"
    log = m.command_log()
    assert any(re.search(r"Fault in command line: the system library iphlpapi\.dll could not be loaded from the "
                         r"system folder \(error \d+\)", l, re.IGNORECASE) for l in log), log[-10:]
    assert log[-1].endswith("Command line: Exit code 10: internal fault: see Halvernik.Log"), log[-10:]
