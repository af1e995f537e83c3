"""Mode change end to end: Halvernik under Wine with the box simulator, the stub client service, a recording sc,
the task scheduler of the prefix, the restart (Wine ends the whole session) and the logon played by the test.

Wine's sc has no "config", so the prefix's system32\\sc.exe is the recording stand-in cmdrec.exe, loaded for
Halvernik with WINEDLLOVERRIDES=sc.exe=n: it writes every command line to C:\\cmdrec.log and carries out config,
start and stop on the stub service itself. Halvernik reads the service's state and start type from the service
manager, so the stub's own behaviour (vhclient.behaviour: slow to stop, fails to start) and its absence are what
the change sees. Wine's schtasks registers the task by name only, so the logon after the simulated restart is
played from the definition Halvernik handed over (its Command and Arguments), through taskrun.exe, which starts one
exact command line as the task scheduler would.
"""

from __future__ import annotations

import datetime
import re
import shutil
import subprocess
import sys
import time
from html import unescape
from pathlib import Path

import pytest

from harness import REPO_ROOT, bin_dir, keep_screen, poll

sys.path.insert(0, str(REPO_ROOT / "tools" / "boxsim"))
from simcontrol import BoxSimulator  # noqa: E402

MODULE = "Module choose"
MSGBOX = "Halvernik"
DEMO = "UI Driver Demo"  # a window of another program (the UI driver's test window)
IDCANCEL = 2
IDC_LITE_BOX = 1007
IDC_STATUS, IDC_ROAMING, IDC_NON_ROAMING = 1000, 1002, 1005
COM = 5
APP = "C:\\Halvernik"

# Every test sets up its own scenario on the module's machine, so parallel workers share them out, each worker with
# a machine of its own (conftest.py).
SPLIT_ACROSS_WORKERS = True

SERVICE = "HKLM\\System\\CurrentControlSet\\Services\\vhclient"
AUTO_START, DISABLED = 2, 4

pytestmark = pytest.mark.skipif(
    not all((bin_dir() / n).exists() for n in ("Halvernik.exe", "vhclient.exe", "cmdrec.exe", "taskrun.exe")),
    reason="Halvernik and the test tools are not built")


def caption() -> str:
    version = re.search(r"project\(\s*Halvernik\s+VERSION\s+([0-9.]+)", (REPO_ROOT / "CMakeLists.txt").read_text())
    return f"Halvernik v{version.group(1)}"


def read_ini(path: Path) -> dict:
    """{(section, key): int} with lowercase names, the first of a repeated key winning (as the library reads it)."""
    values, section = {}, ""
    if not path.exists():
        return values
    for line in path.read_text(errors="replace").splitlines():
        line = line.strip()
        if line.startswith("[") and "]" in line:
            section = line[1:line.index("]")].strip().lower()
        elif "=" in line and not line.startswith((";", "#")):
            key, value = (s.strip() for s in line.split("=", 1))
            m = re.match(r"[+-]?\d+", value)
            values.setdefault((section, key.lower()), int(m.group(0)) if m else 0)
    return values


def write_ini(path: Path, sections: dict) -> None:
    text = "".join(f"[{name}]\r\n" + "".join(f"{k}={v}\r\n" for k, v in keys.items()) + "\r\n"
                   for name, keys in sections.items())
    path.write_text(text)


def saved_time(ini: dict) -> datetime.datetime | None:
    fields = [ini.get(("time", k)) for k in ("year", "month", "day", "hour", "minute", "second")]
    return None if None in fields else datetime.datetime(*fields)


def install(prefix, folder: str) -> Path:
    """The programs in `folder`, with the box's port pinned to COM5."""
    unix = prefix.install(folder)
    (unix / "KVX3Link.ports").write_text(f"0403:6001=COM{COM}\r\n")
    return unix


@pytest.fixture(scope="module")
def machine(prefix):
    """C:\\Halvernik installed, the box mapped to COM5, the client service registered, sc recorded."""
    install(prefix, APP)
    # A Windows machine has the default user's profile folder, where the launcher copy goes.
    (prefix.path / "drive_c/users/Default").mkdir(parents=True, exist_ok=True)
    service_dir = prefix.unix_path("C:\\vhclient")
    service_dir.mkdir(parents=True, exist_ok=True)
    shutil.copy2(bin_dir() / "vhclient.exe", service_dir / "vhclient.exe")
    prefix.run(["sc", "create", "vhclient", "binPath=", "C:\\vhclient\\vhclient.exe"], check=True)
    shutil.copy2(bin_dir() / "cmdrec.exe", prefix.path / "drive_c/windows/system32/sc.exe")
    return prefix


class Machine:
    """One scenario on the module's machine: fresh settings, log, definition, task, box and service state."""

    def __init__(self, prefix, tmp_path, box_mode=0, service_running=False, folder=APP, **box_options):
        self.p = prefix
        # Exit codes the recording sc (or schtasks) gives instead of doing the command ("start=5,stop=1062").
        self.answer: str | None = None
        # Labels of what the recording sc prints ("de": German, as a German Windows' sc).
        self.sc_language: str | None = None
        self.stand_ins: dict[str, Path] = {}  # system32 program -> the original, put back by close()
        self.win_folder = folder
        self.folder: Path = install(prefix, folder) if folder != APP else prefix.unix_path(APP)
        self.ini_path = self.folder / "Halvernik.ini"
        self.log_path = self.folder / "Halvernik.Log"
        self.definition = self.folder / "Halvernik.xml"
        self.task = prefix.path / "drive_c/windows/system32/tasks/Halvernik"
        self.launcher_copy = prefix.path / "drive_c/users/Default/Pendrill.exe"
        self.recorded = prefix.path / "drive_c/cmdrec.log"
        self.service_dir = prefix.unix_path("C:\\vhclient")
        for path in (self.ini_path, self.log_path, self.launcher_copy, self.recorded,
                     self.service_dir / "vhclient.behaviour", self.service_dir / "vhclient.log"):
            path.unlink(missing_ok=True)
        self.ensure_service()
        shutil.copy2(bin_dir() / "Halvernik.xml", self.definition)
        if self.task.exists():
            prefix.run(["schtasks", "/delete", "/TN", "Halvernik", "/F"])
        self.set_service(running=service_running)
        (tmp_path / "box").mkdir(exist_ok=True)
        self.box = BoxSimulator(prefix.path, com=COM, workdir=tmp_path / "box", kind=1, mode=box_mode,
                                **box_options)
        self.proc: subprocess.Popen | None = None

    def stand_in(self, program: str, tool: str) -> None:
        """Replaces system32\\<program> by one of the test tools for Halvernik and what it starts."""
        target = self.p.path / "drive_c/windows/system32" / program
        saved = target.with_name(target.name + ".orig")
        if program not in self.stand_ins:
            shutil.copy2(target, saved)
            self.stand_ins[program] = saved
        shutil.copy2(bin_dir() / tool, target)

    # ----- the client service (through the recording sc, so that config works)
    def ensure_service(self):
        """The stub registered (a scenario before may have removed it)."""
        if "SERVICE_NAME" not in self.p.run(["sc", "query", "vhclient"]).stdout:
            self.p.run(["sc", "create", "vhclient", "binPath=", "C:\\vhclient\\vhclient.exe"], check=True)

    def remove_service(self):
        """No client service at all; the next scenario registers it again."""
        self.set_service(running=False)
        self.p.run(["sc", "delete", "vhclient"], check=True)
        assert poll(lambda: "SERVICE_NAME" not in self.p.run(["sc", "query", "vhclient"]).stdout, timeout=15)

    def behave(self, **behaviour):
        """The stub's next start and stop: start="fail", stop_pending_ms=N."""
        (self.service_dir / "vhclient.behaviour").write_text(
            "".join(f"{k.replace('_', '-')}={v}\r\n" for k, v in behaviour.items()))

    def sc(self, *args):
        return self.p.run([f"C:\\windows\\system32\\sc.exe", *args], env=self.env())

    def set_service(self, running: bool):
        self.sc("config", "vhclient", "start=", "auto" if running else "demand")
        if running != self.service_running():
            self.sc("start" if running else "stop", "vhclient")
            assert poll(lambda: self.service_running() == running, timeout=15)
        self.recorded.unlink(missing_ok=True)

    def service_running(self) -> bool:
        return "RUNNING" in self.p.run(["sc", "query", "vhclient"]).stdout

    def start_type(self) -> int:
        out = self.p.run(["reg", "query", SERVICE, "/v", "Start"]).stdout
        return int(re.search(r"0x([0-9a-fA-F]+)", out).group(1), 16)

    def sc_commands(self) -> list[str]:
        """The recorded sc command lines without the program's own name."""
        if not self.recorded.exists():
            return []
        return [re.sub(r'^"[^"]*"\s*|^\S+\s*', "", line)
                for line in self.recorded.read_text(errors="replace").splitlines() if line]

    # ----- Halvernik
    def env(self) -> dict:
        overrides = ";".join(f"{name}=n" for name in ["sc.exe", *self.stand_ins])
        env = {"WINEDLLOVERRIDES": overrides, "CMDREC_LOG": "C:\\cmdrec.log"}
        if self.answer:
            env["CMDREC_ANSWER"] = self.answer
        if self.sc_language:
            env["CMDREC_LANG"] = self.sc_language
        return env

    def start(self, reboot=0, scan_time=30, **status):
        write_ini(self.ini_path, {"Setting": {"Reboot": reboot, "ScanTime": scan_time}, **(
            {"Status": status} if status else {})})
        self.proc = self.p.start([self.folder / "Halvernik.exe"], cwd=self.folder, env=self.env())
        if not status.get("Run"):
            self.p.wait_window(MODULE, 30000)
            self.p.click(MODULE, IDC_LITE_BOX)
        self.p.wait_window(caption(), 30000)

    def status(self) -> str:
        result = self.p.ui_result("text", caption(), IDC_STATUS)
        # The status texts keep their leading blank: no strip() here.
        return result.stdout.rstrip("\r\n") if result.returncode == 0 else ""

    def wait_status(self, text, timeout=30.0) -> str:
        got = poll(lambda: self.status() == text and text, timeout=timeout, interval=0.2)
        assert got == text, f"status line {self.status()!r}, expected {text!r}"
        return got

    def enabled(self, ctrl) -> bool:
        return self.p.enabled(caption(), ctrl)

    def ini(self) -> dict:
        return read_ini(self.ini_path)

    def log(self) -> str:
        # 8-bit text in the prefix's ANSI code page (1252, or 932 under ja_JP).
        return self.log_path.read_bytes().decode(self.p.ansi_encoding, "replace") if self.log_path.exists() else ""

    def wait_exit(self, timeout=60) -> int:
        return self.proc.wait(timeout=timeout)

    def close(self):
        if self.proc and self.proc.poll() is None:
            self.p.ui_result("msgbox-ok", MSGBOX)
            self.p.ui_result("click", caption(), IDCANCEL)
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                keep_screen(self.p, "halvernik-did-not-end")
                self.p.kill()
        for program, saved in self.stand_ins.items():
            shutil.copy2(saved, self.p.path / "drive_c/windows/system32" / program)
            saved.unlink()
        self.stand_ins.clear()
        self.box.stop()


@pytest.fixture
def scenario(closing_factory, machine, tmp_path):
    """scenario(**options) -> Machine, closed after the test."""
    return closing_factory(Machine, machine, tmp_path)


# ---------------------------------------------------------------------------------------------------------------
# Change without restart, both ways

ROAMING_SC = ['config "vhclient" start= auto', 'start "vhclient"']
NON_ROAMING_SC = ['stop "vhclient"', 'config "vhclient" start= disabled']


@pytest.mark.parametrize("box_mode, running, button, success, commands, start_type, options", [
    pytest.param(0, False, IDC_ROAMING, "Mode successful changed to Roaming, exiting", ROAMING_SC, AUTO_START, {},
                 id="to-roaming"),
    pytest.param(1, True, IDC_NON_ROAMING, "Mode successful changed to Non-Roaming, exiting", NON_ROAMING_SC,
                 DISABLED, {}, id="to-non-roaming"),
    # The service takes two seconds to stop: its state is read until it has, and only then is it disabled.
    pytest.param(1, True, IDC_NON_ROAMING, "Mode successful changed to Non-Roaming, exiting", NON_ROAMING_SC,
                 DISABLED, {"stop_pending_ms": 2000}, id="to-non-roaming-slow-stop"),
    # sc prints German labels, as on a German Windows: the change reads nothing of it.
    pytest.param(0, False, IDC_ROAMING, "Mode successful changed to Roaming, exiting", ROAMING_SC, AUTO_START,
                 {"language": "de"}, id="to-roaming-german-sc"),
    pytest.param(1, True, IDC_NON_ROAMING, "Mode successful changed to Non-Roaming, exiting", NON_ROAMING_SC,
                 DISABLED, {"language": "de"}, id="to-non-roaming-german-sc"),
])
def test_change_without_restart(scenario, box_mode, running, button, success, commands, start_type, options):
    m = scenario(box_mode=box_mode, service_running=running)
    m.sc_language = options.get("language")
    if "stop_pending_ms" in options:
        m.behave(stop_pending_ms=options["stop_pending_ms"])
    m.start()
    m.wait_status(" Roaming Mode" if box_mode else " Non Roaming Mode")
    other = IDC_NON_ROAMING if button == IDC_ROAMING else IDC_ROAMING
    assert m.enabled(button) and not m.enabled(other)

    clicked = datetime.datetime.now().replace(microsecond=0)
    m.p.click(caption(), button)
    m.wait_status(success, timeout=40)
    shown = time.monotonic()
    assert m.wait_exit(timeout=30) == 0
    print(f"dialog closed {time.monotonic() - shown:.1f} s after the success text")

    # Only the commands start sc: the state and start type come from the service manager.
    assert m.sc_commands() == commands
    assert m.service_running() is (box_mode == 0)
    assert m.start_type() == start_type
    log = m.log()
    wanted = "Client service state 4, waiting for 4" if box_mode == 0 else "Client service state 1, waiting for 1"
    assert wanted in log
    assert f"Client service start type {start_type}, wanted {start_type}" in log
    if "stop_pending_ms" in options:
        assert "Client service state 3, waiting for 1" in log
    state = m.box.state()
    assert state["mode"] == 1 - box_mode and state["mode_sets"] == [1 - box_mode]
    ini = m.ini()
    saved = saved_time(ini)
    assert saved is not None and abs((saved - clicked).total_seconds()) <= 15, (saved, clicked)
    assert ini.get(("status", "run"), 0) == 0
    assert not m.task.exists()


# Right after a boot or the other mode's change the client service may still be starting or stopping: sc stop
# refuses a service that is starting (Windows answers 1061, Wine 1052: the stub takes no stop while it starts), and
# sc start one that is stopping (1056). The change waits until the start or stop in progress is over, then runs its
# commands as always. The stub stays pending until the test has seen Halvernik wait; nothing depends on how long.
@pytest.mark.parametrize("box_mode, button, success, pending, state, commands, start_type", [
    pytest.param(1, IDC_NON_ROAMING, "Mode successful changed to Non-Roaming, exiting", "start", 2, NON_ROAMING_SC,
                 DISABLED, id="non-roaming-while-the-service-starts"),
    pytest.param(0, IDC_ROAMING, "Mode successful changed to Roaming, exiting", "stop", 3, ROAMING_SC, AUTO_START,
                 id="roaming-while-the-service-stops"),
])
def test_change_waits_for_a_start_or_stop_in_progress(scenario, box_mode, button, success, pending, state, commands,
                                                       start_type):
    m = scenario(box_mode=box_mode, service_running=pending == "stop")
    m.start()
    m.wait_status(" Roaming Mode" if box_mode else " Non Roaming Mode")
    # Wine's own sc (no override: not recorded), in the background: it returns once the stub reports its first
    # pending state, which lasts until the behaviour file says otherwise.
    m.behave(**{f"{pending}_pending_ms": 600000})
    starter = m.p.start(["sc", pending, "vhclient"])
    word = "START_PENDING" if pending == "start" else "STOP_PENDING"
    assert poll(lambda: word in m.p.run(["sc", "query", "vhclient"]).stdout, timeout=30), "the stub is not pending"

    m.p.click(caption(), button)
    command = 'sc stop "vhclient"' if pending == "start" else 'sc start "vhclient"'
    waiting = f"Client service state {state} before {command}"
    assert poll(lambda: waiting in m.log(), timeout=30), "Halvernik did not wait for the service"
    assert m.sc_commands() == (commands[:1] if button == IDC_ROAMING else []), "nothing refused was asked for"
    m.behave()  # the start or stop in progress ends now
    m.wait_status(success, timeout=60)
    assert m.wait_exit(timeout=30) == 0
    starter.wait(timeout=30)

    assert m.sc_commands() == commands
    assert m.service_running() is (box_mode == 0)
    assert m.start_type() == start_type
    log = m.log()
    assert "Client service did not reach" not in log and "not run" not in log
    settled = 4 if pending == "start" else 1
    assert f"Client service state {settled} before {command}" in log
    assert m.box.state()["mode_sets"] == [1 - box_mode]


def test_refused_change_shows_the_error_and_saves_nothing(scenario):
    m = scenario(box_mode=0, refuse=True)
    m.start()
    m.wait_status(" Non Roaming Mode")
    m.p.click(caption(), IDC_ROAMING)
    assert m.p.msgbox(MSGBOX, 30000) == "Set Mode error!"
    m.p.msgbox_ok(MSGBOX)
    assert not m.enabled(IDC_ROAMING) and not m.enabled(IDC_NON_ROAMING)
    assert m.status() == " Non Roaming Mode"
    assert saved_time(m.ini()) is None
    # The service commands of "Roaming" come before the library call and stay done.
    assert m.sc_commands() == ROAMING_SC
    assert m.box.state()["mode"] == 0
    m.p.click(caption(), IDCANCEL)
    assert m.wait_exit(30) == 0
    assert m.ini().get(("status", "run"), 0) == 0


def test_box_that_stays_in_its_mode_is_not_reported_as_changed(scenario):
    """The box echoes Non-Roaming as accepted and goes on reporting Roaming: the window says the change did not
    take place, stays open with Non-Roaming offered again, and the log and the event say the same."""
    m = scenario(box_mode=1, service_running=True, keep_mode=True)
    m.start()
    m.wait_status(" Roaming Mode")
    m.p.click(caption(), IDC_NON_ROAMING)
    m.wait_status(" Roaming Mode: the change to Non-Roaming did not take place", timeout=40)
    assert m.enabled(IDC_NON_ROAMING) and not m.enabled(IDC_ROAMING)
    assert "Mode successful" not in m.log()
    assert "The box reports Roaming after the change to Non-Roaming: the change did not take place" in m.log()
    assert m.box.state()["mode"] == 1
    assert m.proc.poll() is None, "the window stays open"  # no exit timer: the unit tests see it is not armed
    m.p.click(caption(), IDCANCEL)
    assert m.wait_exit(30) == 0


def test_box_silent_after_the_mode_command_is_watched_and_the_service_follows_once_it_answers(scenario):
    """Non-Roaming to a box that applies it and then says nothing for 5 s, its port present (a restart behind a USB
    bridge that stays up): no error box and, although Reboot is 1, no restart; the watch confirms once the box
    answers, and only then is the client service stopped and disabled."""
    m = scenario(box_mode=1, service_running=True, silent_after_set=5)
    m.start(reboot=1)
    m.wait_status(" Roaming Mode")
    m.p.click(caption(), IDC_NON_ROAMING)
    assert poll(lambda: m.status().startswith(" Expected to be connected in "), timeout=30, interval=0.2), m.status()
    assert m.box.state()["silent"], "the watch started while the box was still silent"
    service_commands = lambda: [c for c in m.sc_commands() if not c.startswith("query ")]  # noqa: E731
    assert service_commands() == []
    m.wait_status("Mode successful changed to Non-Roaming, exiting", timeout=40)
    assert m.wait_exit(timeout=30) == 0
    assert service_commands() == ['stop "vhclient"', 'config "vhclient" start= disabled']
    assert not m.service_running() and m.start_type() == DISABLED
    assert m.box.state()["mode_sets"] == [0], "the mode command goes out once"
    assert "The box did not confirm Non-Roaming on COM" in m.log()
    assert not m.task.exists() and m.ini().get(("status", "run"), 0) == 0


def test_mode_command_whose_echo_is_lost_is_watched_and_confirmed_not_refused(scenario):
    """Non-Roaming to a box that takes the command, loses its echo, answers the library's status read in its old
    mode and restarts into Non-Roaming 1.5 s later (as seen on the test rig): no "Set Mode error!", the change is
    watched like any other and confirmed, and the client service is stopped and disabled once the box reports
    Non-Roaming."""
    m = scenario(box_mode=1, service_running=True, lose_echo=1.5, reboot=1.0)
    m.start()
    m.wait_status(" Roaming Mode")
    m.p.click(caption(), IDC_NON_ROAMING)
    assert poll(lambda: m.status().startswith(" Expected to be connected in "), timeout=30, interval=0.2), m.status()
    m.wait_status("Mode successful changed to Non-Roaming, exiting", timeout=40)
    assert m.wait_exit(timeout=30) == 0
    service_commands = [c for c in m.sc_commands() if not c.startswith("query ")]
    assert service_commands == ['stop "vhclient"', 'config "vhclient" start= disabled']
    assert not m.service_running() and m.start_type() == DISABLED
    state = m.box.state()
    assert state["mode_sets"] == [0] and state["counts"]["reboots"] == 1, "the mode command goes out once"
    # The library's status read came while the box still reported its old mode: the case this test is about.
    calls = m.box.calls_path.read_text()
    assert "-> STATUS 01" in calls[calls.index("echo lost"):calls.index("unplugged")], calls
    # Reaching "successful" already rules out "Set Mode error!": after it the window watches nothing.
    assert "The box did not confirm Non-Roaming on COM" in m.log()


def test_windows_is_asked_to_wait_with_the_end_of_the_session_only_while_a_change_is_in_flight(scenario):
    """WM_QUERYENDSESSION as Windows sends it, before, during and after a watched change: a Non-Roaming change to a
    box that says nothing for 5 s after the mode command owes its service step to the watch. Only the change in
    flight answers "wait"; an end that comes all the same is logged."""
    m = scenario(box_mode=1, service_running=True, silent_after_set=5)
    m.start()
    m.wait_status(" Roaming Mode")
    assert m.p.ui("query-end", caption(), "logoff") == "1"
    m.p.click(caption(), IDC_NON_ROAMING)
    assert poll(lambda: m.status().startswith(" Expected to be connected in "), timeout=30, interval=0.2), m.status()
    assert m.box.state()["silent"], "the watch started while the box was still silent"
    answers = {reason: m.p.ui("query-end", caption(), reason) for reason in ("logoff", "closeapp", "shutdown")}
    m.p.ui("end-session", caption(), 1, "logoff")
    assert answers == {"logoff": "0", "closeapp": "0", "shutdown": "0"}
    m.wait_status("Mode successful changed to Non-Roaming, exiting", timeout=40)
    assert m.p.ui("query-end", caption(), "logoff") == "1"
    assert m.wait_exit(timeout=30) == 0
    assert not m.service_running() and m.start_type() == DISABLED
    log = m.log()
    assert ("Windows asks to end the session (a program needs Halvernik closed (an installer replacing its files)) "
            "during the change to Non-Roaming, before the box has confirmed it: asked to wait") in log
    assert ("The session ends (the user signs off) during the change to Non-Roaming, before the box has confirmed "
            "it: the change may be cut short, start Halvernik again to see the box's mode") in log
    assert log.count("Windows asks to end the session") == 3
    # What Wine makes of the reason shown beside the window (its ShutdownBlockReasonCreate is a stub).
    print("reason:", next((line for line in log.splitlines() if "could not be set" in line), "set"))


def test_second_start_while_the_error_box_is_up_brings_the_box_forward(scenario):
    m = scenario(box_mode=0, refuse=True)
    m.start()
    m.wait_status(" Non Roaming Mode")
    m.p.click(caption(), IDC_ROAMING)
    assert m.p.msgbox(MSGBOX, 30000) == "Set Mode error!"
    # Another program's window takes the foreground, so that only the hand-over can bring the box back.
    demo = m.p.start([bin_dir() / "uidemo.exe"])
    try:
        m.p.wait_window(DEMO, 30000)
        assert poll(lambda: m.p.ui("foreground") == DEMO, timeout=10)
        m.p.run([m.folder / "Halvernik.exe"], cwd=m.folder, env=m.env())
        assert m.p.ui("foreground") == MSGBOX
        assert m.log().count("Dll Version") == 1
    finally:
        m.p.ui_result("close", DEMO)
        demo.wait(timeout=15)
    m.p.msgbox_ok(MSGBOX)
    m.p.click(caption(), IDCANCEL)
    assert m.wait_exit(30) == 0


# ---------------------------------------------------------------------------------------------------------------
# Change with restart, and the resumed run after the logon

ARGUMENTS = re.compile(r"<Arguments>(.*)</Arguments>")
COMMAND = re.compile(r"<Command>(.*)</Command>")


def logon(m: Machine) -> None:
    """Plays the task's start at the next logon from the definition Halvernik handed to the scheduler."""
    text = m.definition.read_text()
    command = unescape(COMMAND.search(text).group(1))
    arguments = unescape(ARGUMENTS.search(text).group(1))
    line = f'"{command}" {arguments}'
    result = m.p.run([bin_dir() / "taskrun.exe", "C:\\windows\\system32"], env={"TASKRUN_COMMAND_LINE": line},
                     timeout=60)
    assert result.returncode == 0, result.stderr


# A folder with "&" written raw would make a malformed definition, which Windows' schtasks refuses (Wine's takes it,
# so the element text is checked as written) and which our Ostivar rejects.
@pytest.mark.parametrize("folder, element_text", [
    pytest.param(APP, f'{APP}\\Halvernik.exe', id="plain-folder"),
    pytest.param("C:\\R&D Tools", "C:\\R&amp;D Tools\\Halvernik.exe", id="ampersand-and-blank"),
    # Beyond ASCII: code page 1252 of the test prefix, written as a reference so the file stays well-formed.
    pytest.param("C:\\\u00dcberwachung", "C:\\&#xDC;berwachung\\Halvernik.exe", id="letter-beyond-ascii"),
])
def test_change_with_restart_and_the_resumed_run(scenario, folder, element_text):
    m = scenario(box_mode=0, reboot=1.0, folder=folder)
    if not m.p.holds(folder):
        pytest.skip(f"code page {m.p.ansi_encoding} has no name for {folder} (run under another locale)")
    m.start(reboot=1)
    m.wait_status(" Non Roaming Mode")
    m.p.click(caption(), IDC_ROAMING)
    m.wait_status(" Reboot system...", timeout=40)
    # The restart request ends the whole Wine session (the program with it).
    m.wait_exit(timeout=60)

    log = m.log()
    assert "System restart requested" in log
    assert f'Schedule create : schtasks /Create /TN Halvernik /XML "{folder}\\Halvernik.xml" /F' in log
    assert m.ini()[("status", "run")] == 1
    assert m.task.exists()
    lines = [l for l in m.definition.read_bytes().split(b"\r\n") if b"<Arguments>" in l]
    assert lines == [f'      <Arguments> /file:"{element_text}"</Arguments>'.encode()]
    assert m.definition.read_bytes().startswith(b'<?xml version="1.0"?>\r\n')
    # Only the account that started the change may finish it: the logon trigger names it.
    user = re.search(rb"<UserId>([^<]+)</UserId>", m.definition.read_bytes())
    assert user and b"\\" in user.group(1), "the logon trigger names the account"
    assert m.launcher_copy.read_bytes() == (m.folder / "Pendrill.exe").read_bytes()
    assert m.sc_commands() == ROAMING_SC
    m.box.wait_for(lambda s: s["present"] and s["mode"] == 1, timeout=20)

    logon(m)
    # The resumed run asks no module question, removes task and launcher copy, counts down and finds the box. The
    # success text shows for 5 s before the window closes: it is watched for first, since on a loaded machine the
    # other checks' driver starts took longer than that (seen under load 35).
    m.p.wait_window(caption(), 30000)
    m.wait_status("Mode successful changed to Roaming, exiting", timeout=60)
    assert not m.p.ui_result("wait", MODULE, 1).returncode == 0
    assert poll(lambda: not m.task.exists() and not m.launcher_copy.exists(), timeout=30)
    assert m.p.ui_result("gone", caption(), 30000).returncode == 0
    assert poll(lambda: m.ini().get(("status", "run")) == 0, timeout=10)
    assert "Delete batch file error" not in m.log()


def test_exit_before_the_restart_removes_the_task_then_the_next_change_registers_again(scenario):
    m = scenario(box_mode=0)
    m.start(reboot=1)
    m.wait_status(" Non Roaming Mode")
    m.p.click(caption(), IDC_ROAMING)
    # Exit must come before the restart timer's first tick, 4 s after the status shows, however busy the machine
    # is: one driver process presses it the moment the status appears (separate polls and a click took longer).
    m.p.ui("click-when", caption(), IDC_STATUS, " Reboot system...", IDCANCEL, 40000, timeout=70)
    # The restart timer belonged to the ended process: no restart can follow any more, and nothing is left that
    # would start Halvernik at a later logon.
    assert m.wait_exit(30) == 0
    log = m.log()
    # Registered before the status showed, removed by Exit.
    assert re.search(r"Run schtasks\.exe /Create /TN Halvernik .* : exit code 0", log)
    assert "System restart requested" not in log
    assert m.ini()[("status", "run")] == 0
    assert not m.task.exists()
    assert not m.launcher_copy.exists()

    # The next change finds the old task registered: replaced, no question asked on a hidden console.
    m.start(reboot=1)
    m.wait_status(" Roaming Mode")
    m.p.click(caption(), IDC_NON_ROAMING)
    m.wait_status(" Reboot system...", timeout=40)
    m.wait_exit(timeout=60)
    log = m.log()
    assert log.count("Schedule create : schtasks") == 2
    assert "System restart requested" in log
    assert m.ini()[("status", "run")] == 1
    assert m.task.exists()


# A resumed run whose change lies long back: 200 s (the countdown is over at its first tick) or ten minutes (a
# restart and logon that took that long). The box is looked for once before the alert.
@pytest.mark.parametrize("ago, box_there", [
    pytest.param(datetime.timedelta(seconds=200), False, id="box-never-comes-back"),
    pytest.param(datetime.timedelta(minutes=10), True, id="box-found-after-a-long-restart"),
])
def test_resumed_run_past_its_window(scenario, ago, box_there):
    m = scenario(box_mode=1, absent=not box_there)
    back = datetime.datetime.now() - ago
    write_ini(m.ini_path, {
        "Setting": {"Reboot": 1, "ScanTime": 30},
        "Status": {"Module": 2, "Run": 1},
        "Time": {"Year": back.year, "Month": back.month, "Day": back.day, "Hour": back.hour,
                 "Minute": back.minute, "Second": back.second},
    })
    m.proc = m.p.start([m.folder / "Halvernik.exe"], cwd=m.folder, env=m.env())
    m.p.wait_window(caption(), 30000)
    if box_there:
        m.wait_status("Mode successful changed to Roaming, exiting", timeout=30)
    else:
        m.wait_status(" Cannot found device, please reboot system", timeout=20)
        assert "Check lock try 0" in m.log(), "the box was looked for before the alert"
        assert not m.enabled(IDC_ROAMING) and not m.enabled(IDC_NON_ROAMING)
        assert "Delete batch file error" in m.log()  # no launcher copy to remove
        m.p.click(caption(), IDCANCEL)
    assert m.wait_exit(30) == 0
    assert m.ini()[("status", "run")] == 0


def test_exit_after_a_restart_that_does_not_come_removes_the_task(scenario):
    m = scenario(box_mode=0)
    # The restart tool does nothing: the system never goes down.
    m.stand_in("wineboot.exe", "taskrun.exe")
    m.start(reboot=1)
    m.wait_status(" Non Roaming Mode")
    m.p.click(caption(), IDC_ROAMING)
    m.wait_status(" Reboot system...", timeout=40)
    # The run mark and the task carry the change now: the window lets the session end, its own restart included.
    assert m.p.ui("query-end", caption(), "shutdown") == "1"
    assert poll(lambda: "System restart requested" in m.log(), timeout=30)
    assert m.proc.poll() is None, "the restart request ended the session after all"
    assert m.task.exists() and m.launcher_copy.exists() and m.ini()[("status", "run")] == 1
    m.p.click(caption(), IDCANCEL)
    assert m.wait_exit(30) == 0
    assert not m.task.exists()
    assert not m.launcher_copy.exists()
    assert m.ini()[("status", "run")] == 0
    assert "Run schtasks.exe /delete /TN Halvernik /F : exit code 0" in m.log()


# schtasks refuses the delete (exit code 5, access denied) while the task stays registered: whether it is gone is asked
# of the prefix's Task Scheduler, which still has it, so Run stays 1 for the next start to try again.
def test_resumed_run_whose_removal_is_refused_keeps_run_while_the_scheduler_has_the_task(scenario):
    m = scenario(box_mode=1)
    created = m.p.run(["schtasks", "/Create", "/TN", "Halvernik", "/XML", m.p.win_path(m.definition)], timeout=60)
    assert created.returncode == 0 and m.task.exists(), created.stdout + created.stderr
    m.stand_in("schtasks.exe", "cmdrec.exe")
    m.answer = "/delete=5"
    now = datetime.datetime.now()
    write_ini(m.ini_path, {
        "Setting": {"Reboot": 1, "ScanTime": 30},
        "Status": {"Module": 2, "Run": 1},
        "Time": {"Year": now.year, "Month": now.month, "Day": now.day, "Hour": now.hour, "Minute": now.minute,
                 "Second": now.second},
    })
    m.proc = m.p.start([m.folder / "Halvernik.exe"], cwd=m.folder, env=m.env())
    m.p.wait_window(caption(), 30000)
    m.wait_status("Mode successful changed to Roaming, exiting", timeout=60)
    assert m.wait_exit(30) == 0
    log = m.log()
    assert log.count("Run schtasks.exe /delete /TN Halvernik /F : exit code 5") == 2, "at the start and at the end"
    assert ('Run stays 1, not removed: the task "Halvernik" (schtasks exit code 5, the Task Scheduler still has it); '
            "the next start tries again") in log
    assert m.ini()[("status", "run")] == 1
    assert m.task.exists()


def test_registration_that_fails_takes_no_restart_and_confirms_the_change(scenario):
    m = scenario(box_mode=0)
    m.stand_in("schtasks.exe", "cmdrec.exe")
    m.answer = "/create=1"
    m.start(reboot=1)
    m.wait_status(" Non Roaming Mode")
    m.p.click(caption(), IDC_ROAMING)
    m.wait_status("Mode successful changed to Roaming, exiting", timeout=40)
    assert m.wait_exit(30) == 0
    log = m.log()
    assert "Schedule create failed, no restart: schtasks exit code 1" in log
    assert "System restart requested" not in log
    assert m.ini().get(("status", "run"), 0) == 0
    assert not m.launcher_copy.exists()
    assert m.box.state()["mode"] == 1


@pytest.mark.parametrize("box_mode, button, answer, behaviour, message, end, logged", [
    pytest.param(0, IDC_ROAMING, "start=5", {}, "Set Mode error!", None, 'Run sc.exe start "vhclient" : exit code 5',
                 id="roaming-service-not-started"),
    # The service ends as soon as it is started. Wine's sc start then waits and ends with 1053; Windows' returns 0
    # while the service starts, and the reading from the service manager finds it stopped again. Either fails.
    pytest.param(0, IDC_ROAMING, None, {"start": "fail"}, "Set Mode error!", None,
                 ('Run sc.exe start "vhclient" : exit code 1053', "Client service stopped again after it was started"),
                 id="roaming-service-fails-to-start"),
    pytest.param(1, IDC_NON_ROAMING, "stop=5", {}, "The client service could not be changed. See Halvernik.Log.",
                 "Mode successful changed to Non-Roaming, exiting", 'Run sc.exe stop "vhclient" : exit code 5',
                 id="non-roaming-service-not-stopped"),
])
def test_service_command_that_fails_is_no_success(scenario, box_mode, button, answer, behaviour, message, end,
                                                  logged):
    m = scenario(box_mode=box_mode, service_running=box_mode == 1)
    m.answer = answer
    m.behave(**behaviour)
    m.start()
    m.wait_status(" Roaming Mode" if box_mode else " Non Roaming Mode")
    m.p.click(caption(), button)
    assert m.p.msgbox(MSGBOX, 30000) == message
    m.p.msgbox_ok(MSGBOX)
    assert any(line in m.log() for line in ((logged,) if isinstance(logged, str) else logged)), m.log()[-1500:]
    if behaviour.get("start") == "fail":
        assert "start failed" in (m.service_dir / "vhclient.log").read_text()
    if end is None:
        # Roaming: the box keeps its mode, nothing is saved, only Exit is left.
        assert m.box.state()["mode"] == box_mode
        assert saved_time(m.ini()) is None
        assert not m.enabled(IDC_ROAMING) and not m.enabled(IDC_NON_ROAMING)
        m.p.click(caption(), IDCANCEL)
    else:
        # Non-Roaming: the box switched first; the watch goes on and confirms what the box reports.
        m.wait_status(end, timeout=40)
        assert m.box.state()["mode"] == 1 - box_mode
    assert m.wait_exit(30) == 0
