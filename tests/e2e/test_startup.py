"""Halvernik's start-up under Wine: files beside the program, single instance, renamed program, module choice,
About box, Exit. Each test installs the programs into a folder of its own in the module's prefix."""

from __future__ import annotations

import configparser
import os
import re
import shutil
import subprocess
import time
from pathlib import Path

import pytest

from harness import REPO_ROOT, UiError, bin_dir, poll

MODULE = "Module choose"
ABOUT = "About Marvessa"
DEMO = "UI Driver Demo"  # a window of another program (the UI driver's test window)
IDCANCEL, IDOK = 2, 1
IDC_STATUS, IDC_HINGE_BOX, IDC_LITE_BOX, IDC_ABOUT_VERSION = 1000, 1006, 1007, 1005
SC_ABOUT = 0x0010
# Screenshots go where HALVERNIK_SCREENSHOTS says (docs/screenshots to refresh the committed ones), else beside
# the test's Wine prefix.
SCREENSHOTS = os.environ.get("HALVERNIK_SCREENSHOTS")
# The first log line of every run: who and what runs, behind the library's usual time stamp and prefix.
START_LINE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} Halvernik\[\d+\] 1: Start: Halvernik \d+(\.\d+){3} "
                        r"\((32|64)-bit\), Windows \d+\.\d+\.\d+\S*( [^(]*)? \((32|64)-bit\), account \S+ "
                        r"\((elevated|not elevated)\), (?P<how>.*), UTC[+-]\d\d:\d\d$")

pytestmark = pytest.mark.skipif(not (bin_dir() / "Halvernik.exe").exists(), reason="Halvernik.exe not built")


def version() -> str:
    return re.search(r"project\(\s*Halvernik\s+VERSION\s+([0-9.]+)", (REPO_ROOT / "CMakeLists.txt").read_text()).group(1)


TITLE = f"Halvernik v{version()}"


def standin_version() -> str:
    """The version text the stand-in KVX3Link.dll hands to the program, as it is stored in the DLL."""
    found = re.search(rb"KVX3Link \d+\.\d+\.\d+", (bin_dir() / "KVX3Link.dll").read_bytes())
    assert found, "no version text in KVX3Link.dll"
    return found.group(0).decode()


def read_ini(path: Path) -> dict:
    parser = configparser.ConfigParser(strict=False, interpolation=None)
    parser.optionxform = str
    if path.exists():
        parser.read_string(path.read_text(errors="replace"))
    return {section: dict(parser[section]) for section in parser.sections()}


def write_ini(path: Path, sections: dict) -> None:
    path.write_text("".join(f"[{name}]\n" + "".join(f"{k}={v}\n" for k, v in keys.items())
                            for name, keys in sections.items()))


class Halvernik:
    """One installation in the prefix and the program started from it."""

    def __init__(self, prefix, folder: str, exe: str = "Halvernik.exe"):
        self.prefix = prefix
        self.win_folder = folder
        self.folder = prefix.install(folder, names=["Halvernik.exe", "KVX3Link.dll", "Nimbrel.dll"])
        if exe != "Halvernik.exe":
            (self.folder / "Halvernik.exe").rename(self.folder / exe)
        self.exe = exe
        self.proc: subprocess.Popen | None = None

    @property
    def ini(self) -> Path:
        return self.folder / "Halvernik.ini"

    @property
    def log(self) -> Path:
        return self.folder / "Halvernik.Log"

    def start(self, cwd=None, env=None) -> subprocess.Popen:
        self.proc = self.prefix.start([f"{self.win_folder}\\{self.exe}"], cwd=cwd, env=env)
        return self.proc

    def run_again(self, timeout=30) -> subprocess.CompletedProcess:
        """A second start, waited for."""
        return self.prefix.run([f"{self.win_folder}\\{self.exe}"], timeout=timeout)

    def ended(self, timeout=15) -> bool:
        try:
            self.proc.wait(timeout=timeout)
            return True
        except subprocess.TimeoutExpired:
            return False

    def stop(self) -> None:
        """Leaves through Exit if the window is there; the test prefix is killed only when that fails."""
        if self.proc is None or self.proc.poll() is not None:
            return
        for caption in (ABOUT, MODULE):
            self.prefix.ui_result("close", caption)
        self.prefix.ui_result("click", TITLE, IDCANCEL)
        if not self.ended():
            self.proc.kill()
            self.prefix.kill()

    def choose(self, button: int) -> None:
        # Generous waits: a loaded machine can take seconds over a first window.
        try:
            self.prefix.wait_window(MODULE, timeout_ms=30000)
        except UiError as missing:
            # Whether the program is still starting or has left (handed over to a copy it took for running, or
            # ended) tells the causes apart; so does its log.
            state = "is still running" if self.proc.poll() is None else f"ended with {self.proc.returncode}"
            log = self.log.read_text(errors="replace")[-2000:] if self.log.exists() else "(no log)"
            raise AssertionError(f"no module question: {self.win_folder}\\{self.exe} {state}; its log:\n{log}") \
                from missing
        self.prefix.click(MODULE, button)
        self.prefix.wait_window(TITLE, timeout_ms=30000)


@pytest.fixture
def app(prefix):
    made = []

    def make(folder, exe="Halvernik.exe") -> Halvernik:
        h = Halvernik(prefix, folder, exe)
        made.append(h)
        return h

    yield make
    for h in made:
        h.stop()


def test_settings_and_log_lie_beside_the_program_whatever_the_current_folder(app, tmp_path):
    h = app("C:\\Beside")
    h.start(cwd=tmp_path)
    h.choose(IDC_LITE_BOX)
    assert read_ini(h.ini)["Status"]["Module"] == "2"
    assert f"Dll Version : {standin_version()}" in h.log.read_text(errors="replace")
    first = h.log.read_text(errors="replace").splitlines()[0]
    assert START_LINE.match(first).group("how") == "window", first
    assert not list(tmp_path.iterdir()), "nothing may be written into the current folder"


@pytest.mark.parametrize("minimised", [True, False])
def test_second_start_brings_the_running_window_forward_and_writes_nothing(app, prefix, minimised):
    h = app(f"C:\\Single{int(minimised)}")
    h.start()
    h.choose(IDC_HINGE_BOX)
    if minimised:
        prefix.ui("minimize", TITLE)
        assert prefix.ui("iconic", TITLE) == "1"
    poll(lambda: "Check lock try" in h.log.read_text(errors="replace"), timeout=10)
    ini_before, log_before = h.ini.read_bytes(), h.log.read_bytes()

    second = h.run_again()

    assert second.returncode is not None
    assert prefix.ui("iconic", TITLE) == "0"
    assert prefix.ui("foreground") == TITLE
    # The first copy may have logged a search tick meanwhile; the second copy adds nothing of its own.
    log_after = h.log.read_bytes()
    assert log_after.startswith(log_before)
    assert log_after.count(b"Dll Version") == 1
    assert h.ini.read_bytes() == ini_before


def test_second_start_during_the_module_question_brings_the_question_forward(app, prefix):
    h = app("C:\\Asking")
    h.start()
    prefix.wait_window(MODULE, 30000)
    log_before = h.log.read_bytes()
    h.run_again()
    assert prefix.ui("foreground") == MODULE
    assert h.log.read_bytes() == log_before
    assert not h.ini.exists()


def test_second_start_during_the_about_box_brings_the_about_box_forward(app, prefix):
    h = app("C:\\AboutUp")
    h.start()
    h.choose(IDC_LITE_BOX)
    prefix.ui("sysmenu", TITLE, SC_ABOUT)
    prefix.wait_window(ABOUT, 30000)
    # Another program's window takes the foreground, so that only the hand-over can bring the box back.
    other = prefix.start([bin_dir() / "uidemo.exe"])
    try:
        prefix.wait_window(DEMO, 30000)
        assert poll(lambda: prefix.ui("foreground") == DEMO, timeout=10)
        h.run_again()
        assert prefix.ui("foreground") == ABOUT
        assert h.log.read_text(errors="replace").count("Dll Version") == 1
    finally:
        prefix.ui_result("close", DEMO)
        other.wait(timeout=15)


def test_renamed_program_keeps_the_program_word_except_in_message_box_captions(app, prefix):
    h = app("C:\\Renamed", exe="Marvo.exe")
    # A folder where the log file should be: the utility library refuses it.
    h.log.mkdir()
    h.start()
    assert prefix.msgbox("Marvo", 30000) == "Set log file name fail!"
    prefix.msgbox_ok("Marvo")
    h.choose(IDC_LITE_BOX)  # start-up goes on after the message
    assert prefix.text(TITLE, 0) == TITLE
    assert read_ini(h.ini)["Status"]["Module"] == "2"
    assert not (h.folder / "Marvo.ini").exists()
    prefix.ui("sysmenu", TITLE, SC_ABOUT)
    prefix.wait_window(ABOUT, 30000)
    assert prefix.text(ABOUT, IDC_ABOUT_VERSION) == f"Halvernik, Version {version()}"
    prefix.click(ABOUT, IDOK)


def test_copies_of_different_versions_run_side_by_side(app, prefix):
    first = app("C:\\Older")
    newer = app("C:\\Newer")
    # Another version: the same program with the build number of its fixed file version raised by one.
    exe = newer.folder / "Halvernik.exe"
    data = bytearray(exe.read_bytes())
    at = data.find(bytes.fromhex("BD04EFFE00000100"))  # VS_FIXEDFILEINFO: signature and structure version
    assert at > 0 and data.find(bytes.fromhex("BD04EFFE00000100"), at + 1) < 0
    data[at + 12] += 1  # low word of dwFileVersionLS
    exe.write_bytes(bytes(data))
    newer_title = "Halvernik v" + ".".join(version().split(".")[:3] + [str(int(version().split(".")[3]) + 1)])

    first.start()
    first.choose(IDC_LITE_BOX)
    newer.start()
    prefix.wait_window(MODULE, 30000)
    prefix.click(MODULE, IDC_LITE_BOX)
    prefix.wait_window(newer_title, 30000)
    prefix.wait_window(TITLE, 30000)
    assert "Dll Version" in newer.log.read_text(errors="replace")
    prefix.click(newer_title, IDCANCEL)
    assert newer.ended()


def test_unreadable_version_block_shows_zero_version(app, prefix):
    h = app("C:\\NoVersion")
    exe = h.folder / "Halvernik.exe"
    data = bytearray(exe.read_bytes())
    at = data.find(bytes.fromhex("BD04EFFE00000100"))
    assert at > 0 and data.find(bytes.fromhex("BD04EFFE00000100"), at + 1) < 0
    data[at:at + 4] = b"\0\0\0\0"  # the fixed file information loses its signature
    exe.write_bytes(bytes(data))
    h.start()
    h.prefix.wait_window(MODULE, 30000)
    prefix.click(MODULE, IDC_HINGE_BOX)
    prefix.wait_window("Halvernik v0.0.0.0", 30000)
    prefix.click("Halvernik v0.0.0.0", IDCANCEL)
    assert h.ended()


def test_program_folder_too_long_for_the_settings_path_ends_with_a_message(app, prefix):
    # C:\ + folders + \ makes 245 characters: H.exe fits, the settings path (Halvernik.ini) would need 258.
    folder = "C:\\" + "d" * 100 + "\\" + "d" * 100 + "\\" + "d" * 39
    assert len(folder) + 1 == 245
    h = app(folder, exe="H.exe")
    h.start()
    text = prefix.msgbox("H", 30000)
    assert "too long" in text
    prefix.msgbox_ok("H")
    assert h.ended()
    assert not h.ini.exists() and not h.log.exists()


@pytest.mark.parametrize("answer, module", [(IDC_HINGE_BOX, "1"), (IDC_LITE_BOX, "2")])
def test_module_choice_is_written(app, answer, module):
    h = app(f"C:\\Choice{module}")
    h.start()
    h.choose(answer)
    assert read_ini(h.ini)["Status"]["Module"] == module


@pytest.mark.parametrize("status", [{}, {"Run": 1}], ids=["first-start", "run-mark-without-module"])
def test_escape_in_the_module_question_ends_the_program(app, prefix, status):
    h = app("C:\\Escape")
    if status:
        write_ini(h.ini, {"Status": status})
    h.start()
    prefix.wait_window(MODULE, 30000)
    prefix.ui("key", MODULE, "escape")
    assert h.ended()
    assert "Module" not in read_ini(h.ini).get("Status", {})
    assert prefix.ui_result("wait", TITLE, "500").returncode != 0
    # The main window, ended while it was being set up, was never shown: nothing of its showing ran (the adapter
    # read, the resume task's removal, the search).
    log = h.log.read_text(errors="replace")
    for shown_only in ("Adapter", "IP Address", "schtasks", "Find COM", "Check lock"):
        assert shown_only not in log, log[-1500:]


def test_about_box_from_the_system_menu(app, prefix):
    h = app("C:\\About")
    h.start()
    h.choose(IDC_LITE_BOX)
    prefix.ui("sysmenu", TITLE, SC_ABOUT)
    prefix.wait_window(ABOUT, 30000)
    assert prefix.text(ABOUT, IDC_ABOUT_VERSION) == f"Halvernik, Version {version()}"
    time.sleep(1)  # let every control finish painting before the picture
    shot(prefix, "about.png")
    prefix.click(ABOUT, IDOK)
    prefix.ui("gone", ABOUT, "5000")
    prefix.wait_window(TITLE, 30000)


def test_exit_on_a_resumed_run_resets_run(app, prefix):
    h = app("C:\\Resumed")
    # A restart was under way, and the saved time is missing: the countdown gives up at its first tick.
    write_ini(h.ini, {"Status": {"Module": 2, "Run": 1}})
    h.start()
    prefix.wait_window(TITLE, 30000)
    assert prefix.ui_result("wait", MODULE, "300").returncode != 0, "a resumed run asks nothing"
    # The resumed run first removes the resume task (schtasks, slow on a fresh machine), then counts down.
    assert poll(lambda: status(prefix) == " Cannot found device, please reboot system", timeout=60)
    prefix.click(TITLE, IDCANCEL)
    assert h.ended()
    assert read_ini(h.ini)["Status"] == {"Module": "2", "Run": "0"}


def test_module_choice_screenshot(app, prefix):
    h = app("C:\\Shot")
    h.start()
    prefix.wait_window(MODULE, 30000)
    time.sleep(1)
    shot(prefix, "module-choice.png")


def status(prefix) -> str:
    """The status line as it is, leading blanks included."""
    return prefix.ui_result("text", TITLE, IDC_STATUS).stdout.rstrip("\r\n")


def shot(prefix, name: str) -> Path:
    """The screen cut to what is drawn on it (the windows sit at the top left of a black root)."""
    raw = prefix.screenshot(Path(prefix.path) / "screen.png")
    out = Path(SCREENSHOTS or Path(prefix.path).parent / "screenshots") / name
    out.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(["convert", str(raw), "-trim", "+repage", str(out)], check=True, timeout=30)
    return out
