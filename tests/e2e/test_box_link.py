"""KVX3Link.dll against the box simulator on a Wine COM port, driven through kvxdriver.exe."""

from __future__ import annotations

import subprocess
import sys
from pathlib import Path

import pytest

from harness import REPO_ROOT, bin_dir

sys.path.insert(0, str(REPO_ROOT / "tools" / "boxsim"))
from simcontrol import BoxSimulator  # noqa: E402

COM = 7
FTDI = ("0403", "6001")
PROLIFIC = ("067B", "2303")
VERSION = "KVX3-2.14.007"

pytestmark = pytest.mark.skipif(not (bin_dir() / "kvxdriver.exe").exists(), reason="kvxdriver.exe not built")


@pytest.fixture(scope="module")
def install(prefix):
    folder = prefix.install("C:\\BoxLink", names=["KVX3Link.dll", "kvxdriver.exe"])
    # A first Wine process starts the prefix's helper processes, which would otherwise inherit a driver's pipes.
    prefix.run([folder / "kvxdriver.exe", "init"], check=True)
    return folder


def port_map(folder: Path, text: str) -> None:
    (folder / "KVX3Link.ports").write_text(text)


@pytest.fixture
def box(prefix, install, tmp_path):
    """A lite box (kind 1), non-roaming, on COM7, pinned to the FTDI id pair."""
    port_map(install, f"# test rig\n{FTDI[0]}:{FTDI[1]} = COM{COM}\n")
    sim = BoxSimulator(prefix.path, com=COM, workdir=tmp_path, kind=1, mode=0, version=VERSION)
    try:
        yield sim
    finally:
        sim.stop()


def drive(prefix, install, *commands: str) -> list[str]:
    """Runs kvxdriver.exe with the commands (one process, one DLL instance); returns its output lines."""
    words = [w for c in commands for w in c.split()]
    result = prefix.run([install / "kvxdriver.exe", *words], timeout=60)
    assert result.returncode == 0, result.stdout + result.stderr
    return result.stdout.splitlines()


class Driver:
    """kvxdriver.exe reading commands from stdin, so that one DLL instance lives across changes of the box."""

    def __init__(self, prefix, install):
        self.proc = subprocess.Popen([*prefix._cmd([install / "kvxdriver.exe", "-"])], env=prefix.env(),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True, bufsize=1)

    def __call__(self, line: str) -> list[str]:
        self.send(line)
        return self.result(line)

    def send(self, line: str) -> None:
        """Hands the driver a line without waiting for it, so the box can be changed while the call runs."""
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def result(self, line: str) -> list[str]:
        out = []
        while True:
            got = self.proc.stdout.readline()
            assert got, f"kvxdriver ended during {line!r}"
            got = got.rstrip("\r\n")
            if got == "done":
                return out
            out.append(got)

    def close(self):
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.close()
            self.proc.wait(timeout=20)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()


@pytest.fixture
def driver(prefix, install):
    d = Driver(prefix, install)
    try:
        yield d
    finally:
        d.close()


def test_library_version_text(prefix, install):
    assert drive(prefix, install, "init") == ["init 1 KVX3Link 1.0.0"]


def test_box_found_by_first_pair_then_mode_version_and_change(prefix, install, box):
    out = drive(prefix, install, "tick 1", "status", "version", "set 1", "status")
    assert out == [f"tick 1 COM{COM} attempt=1", "status 0", f"version 1 13 {VERSION}", "set 1", "status 1"]
    state = box.state()
    assert state["mode"] == 1 and state["mode_sets"] == [1]
    assert state["counts"]["identify"] == 1, "the second id pair must not be tried once the first found the box"


def test_second_pair_found_when_only_it_is_mapped(prefix, install, box):
    port_map(install, f"{PROLIFIC[0].lower()}:{PROLIFIC[1]}=com{COM}\n")
    assert drive(prefix, install, "tick 1", "status") == [f"tick 1 COM{COM} attempt=2", "status 0"]
    assert box.counts()["identify"] == 1


def test_unmapped_pair_finds_nothing_and_sends_nothing(prefix, install, box):
    port_map(install, "# nothing pinned\n1234:5678=COM3\n")
    assert drive(prefix, install, "tick 1", "status", "version") == [
        "tick 0 - attempt=2", "status 239", "version 0 0 -"]
    assert box.counts()["bytes_in"] == 0


def test_port_past_com255_is_found(prefix, install, tmp_path):
    port_map(install, f"{FTDI[0]}:{FTDI[1]}=COM300\n")
    with BoxSimulator(prefix.path, com=300, workdir=tmp_path, kind=1, mode=1) as sim:
        assert drive(prefix, install, "tick 1", "status") == ["tick 1 COM300 attempt=1", "status 1"]
        assert sim.counts()["identify"] == 1


def test_other_box_kind_is_refused(prefix, install, box):
    box.set(kind=0)
    out = drive(prefix, install, "find 0403 6001 1", "status", "find 0403 6001 0", "status")
    assert out == ["find 0 - attempt=1", "status 239", f"find 1 COM{COM} attempt=1", "status 0"]


def test_status_read_error_reports_239_and_version_still_reads(prefix, install, box):
    box.set(status_error=True)
    out = drive(prefix, install, "tick 1", "status", "version")
    assert out == [f"tick 1 COM{COM} attempt=1", "status 239", f"version 1 13 {VERSION}"]
    assert box.counts()["status"] == 1, "an error reply is an answer, not retried"


def test_refused_mode_change_is_reported_and_the_mode_kept(prefix, install, box):
    box.set(refuse=True)
    assert drive(prefix, install, "tick 1", "set 1", "outcome", "status") == [
        f"tick 1 COM{COM} attempt=1", "set 0", "outcome 0", "status 0"]
    assert box.state()["mode_sets"] == [1]


@pytest.mark.parametrize("version, shown", [
    ("KVX3-", "version 1 5 KVX3-"),
    ("KVX3-123456789", "version 1 14 KVX3-123456789"),
    ("KVX3-1234567890", "version 0 0 -"),
    ("KVX", "version 0 0 -"),
])
def test_version_text_limits(prefix, install, box, version, shown):
    box.set(version=version)
    assert drive(prefix, install, "tick 1", "version")[1] == shown


def test_noise_around_every_reply_needs_no_retry(prefix, install, box):
    box.set(noise=40)
    out = drive(prefix, install, *["tick 1 status version"] * 15)
    assert out == [f"tick 1 COM{COM} attempt=1", "status 0", f"version 1 13 {VERSION}"] * 15
    counts = box.counts()
    assert (counts["identify"], counts["status"], counts["version"]) == (15, 15, 15)


def test_slow_reply_within_the_window(prefix, install, box):
    box.set(delay_ms=80)
    assert drive(prefix, install, "tick 1", "status") == [f"tick 1 COM{COM} attempt=1", "status 0"]
    assert box.counts()["status"] == 1, "a reply within the window needs no retry"


def test_silent_or_garbled_box_gives_239_after_one_retry(prefix, box, driver):
    assert driver("find 0403 6001 1") == [f"find 1 COM{COM} attempt=1"]
    box.set(delay_ms=400)
    assert driver("status") == ["status 239"]
    # The box answers in order: until both late replies are out, they would hold up the next step's replies.
    box.wait_for(lambda s: s["counts"]["status"] == 2 and s["pending"] == 0)
    box.set(delay_ms=0, corrupt=1)
    assert driver("status") == ["status 0"], "one damaged reply is recovered by the retry"
    assert box.counts()["status"] == 4, "a damaged reply is retried once"
    box.set(corrupt=2)
    assert driver("status") == ["status 239"]
    box.set(corrupt=0, mute=True)
    identifies = box.counts()["identify"]
    assert driver("find 0403 6001 1 status") == ["find 0 - attempt=1", "status 239"]
    counts = box.wait_for(lambda s: s["counts"]["identify"] >= identifies + 2)["counts"]
    assert counts["identify"] == identifies + 2, "IDENTIFY is sent twice, then the port is given up"


def test_port_that_vanished_and_came_back_is_found_again(prefix, box, driver):
    assert driver("find 0403 6001 1") == [f"find 1 COM{COM} attempt=1"]
    box.set(absent=True)
    assert driver("find 0403 6001 1 status") == ["find 0 - attempt=1", "status 239"]
    box.set(absent=False)
    assert driver("find 0403 6001 1 status") == [f"find 1 COM{COM} attempt=1", "status 0"]


@pytest.mark.parametrize("back, result, mode_sets", [
    ("same box", "set 1", [1]),
    ("box of the other kind", "set 0", []),
    ("nothing", "set 0", []),
])
def test_adapter_pulled_out_and_back_after_the_search(prefix, box, driver, back, result, mode_sets):
    """The mode is known, so no search runs again: the click's mode command meets the dead handle."""
    box.set(hangup=True)
    assert driver("tick 1 status") == [f"tick 1 COM{COM} attempt=1", "status 0"]
    box.set(absent=True)
    if back == "box of the other kind":
        box.set(kind=0)
    if back != "nothing":
        box.set(absent=False)
    assert driver("set 1") == [result]
    state = box.state()
    assert state["mode_sets"] == mode_sets
    assert state["counts"]["identify"] == (1 if back == "nothing" else 2), "one check of the reopened port"
    if result == "set 1":
        assert driver("status version") == ["status 1", f"version 1 13 {VERSION}"], "the reopened port is kept"
    else:
        assert driver("status") == ["status 239"], "a port that failed the check is not used"


def test_reboot_after_mode_change_is_found_again_in_the_new_mode(prefix, box, driver):
    box.set(reboot=0.5)
    assert driver("tick 1 status set 1") == [f"tick 1 COM{COM} attempt=1", "status 0", "set 1"]
    box.wait_for(lambda s: s["rebooting"])
    assert driver("tick 1 status") == ["tick 0 - attempt=2", "status 239"]
    box.wait_for(lambda s: s["present"])
    assert driver("tick 1 status version") == [f"tick 1 COM{COM} attempt=1", "status 1", f"version 1 13 {VERSION}"]


@pytest.mark.parametrize("back_in", ["asked mode", "old mode"])
def test_box_restarting_before_its_echo_is_asked_for_its_status_once_back(prefix, box, driver, back_in):
    """The box takes the mode command and its USB side restarts before the echo leaves: the port vanishes under
    the library in the middle of the exchange."""
    # The box stays away until the test brings it back, well within the library's wait for the port.
    box.set(hangup=True, reboot=60, reboot_before_echo=True)
    assert driver("tick 1 status") == [f"tick 1 COM{COM} attempt=1", "status 0"]
    driver.send("set 1")
    box.wait_for(lambda s: s["rebooting"])
    if back_in == "old mode":
        box.set(mode=0)
    box.set(absent=False)
    assert driver.result("set 1") == ["set 1" if back_in == "asked mode" else "set 0"]
    # Back in the old mode after losing the echo: not confirmed, never a refusal.
    assert driver("outcome") == ["outcome 1" if back_in == "asked mode" else "outcome 2"]
    state = box.state()
    assert state["mode_sets"] == [1], "the mode command is not sent again on the reopened port"
    assert (state["counts"]["identify"], state["counts"]["status"]) == (2, 2), "one check, one status read"
    shown = 1 if back_in == "asked mode" else 0
    assert driver("status version") == [f"status {shown}", f"version 1 13 {VERSION}"], "the reopened port is kept"


@pytest.mark.parametrize("silence, result, outcome", [
    (5.0, "set 0", "outcome 2"),   # silent past the status read: nobody knows what the box did
    (0.1, "set 1", "outcome 1"),   # back in time for the status read, which reports the mode
])
def test_box_silent_after_the_mode_command_gets_it_once_and_is_not_refused(prefix, box, driver, silence, result,
                                                                           outcome):
    """The box applies the mode and restarts behind a USB bridge that stays up: no echo, and silence with its port
    present. The library sends the command once and does not call that a refusal."""
    box.set(silent_after_set=silence)
    assert driver("tick 1 status") == [f"tick 1 COM{COM} attempt=1", "status 0"]
    assert driver("set 1 outcome") == [result, outcome]
    state = box.state()
    assert state["mode_sets"] == [1] and state["counts"]["mode_set"] == 1, "MODE SET goes out once"
    assert state["mode"] == 1
    box.wait_for(lambda s: not s["silent"], timeout=10)
    assert driver("tick 1 status") == [f"tick 1 COM{COM} attempt=1", "status 1"]


def test_lost_echo_then_the_old_mode_before_the_restart_is_not_confirmed_rather_than_refused(prefix, box, driver):
    """The box takes the mode command, its echo is lost, it answers the status read in its old mode and restarts
    into the new mode 1.5 s later, as seen on the test rig."""
    box.set(lose_echo=1.5, reboot=0.5)
    assert driver("tick 1 status") == [f"tick 1 COM{COM} attempt=1", "status 0"]
    assert driver("set 1 outcome") == ["set 0", "outcome 2"]
    state = box.state()
    assert state["mode_sets"] == [1] and state["counts"]["mode_set"] == 1, "MODE SET goes out once"
    assert state["counts"]["status"] == 2 and state["counts"]["reboots"] == 0, "the status read saw the old mode"
    box.wait_for(lambda s: s["counts"]["reboots"] == 1 and s["present"], timeout=10)
    assert driver("tick 1 status") == [f"tick 1 COM{COM} attempt=1", "status 1"]


def test_port_not_back_within_the_wait_is_not_confirmed_rather_than_refused(prefix, box, driver):
    """An adapter that takes longer than the library's 3 s to come back after the box took the command."""
    box.set(hangup=True, reboot=60, reboot_before_echo=True)
    assert driver("tick 1 status") == [f"tick 1 COM{COM} attempt=1", "status 0"]
    assert driver("set 1 outcome") == ["set 0", "outcome 2"]
    assert box.state()["mode_sets"] == [1]


def test_search_that_runs_out_of_time_resumes_where_it_stopped(prefix, install, box, tmp_path):
    # Two silent boxes pinned before the real one: trying both uses up one search's time budget.
    mute = [BoxSimulator(prefix.path, com=com, workdir=tmp_path / f"mute{com}", mute=True) for com in (11, 12)]
    try:
        port_map(install, f"0403:6001=COM11\n0403:6001=COM12\n0403:6001=COM{COM}\n")
        out = drive(prefix, install, "tick 1", "tick 1", "tick 1")
        assert out == ["tick 0 - attempt=2", f"tick 1 COM{COM} attempt=1", f"tick 1 COM{COM} attempt=1"]
        counts = [m.wait_for(lambda s: s["counts"]["identify"] >= 2)["counts"] for m in mute]
        assert [c["identify"] for c in counts] == [2, 2], "each silent box got IDENTIFY and one retry, once"
    finally:
        for m in mute:
            m.stop()


def test_released_port_is_no_longer_used(prefix, box, driver):
    assert driver("find 0403 6001 1 release status") == [f"find 1 COM{COM} attempt=1", "release ok", "status 239"]


def test_no_handle_growth_over_many_searches(prefix, box, driver):
    driver("find 0403 6001 1")
    found = driver("findloop 200 0403 6001 1")[0].split()
    assert found[1:3] == ["200", "200"]
    before, after = int(found[4]), int(found[5])
    assert before > 0 and after <= before + 1, found
    box.set(kind=0)  # every search now opens, identifies and closes again
    failed = driver("findloop 200 0403 6001 1")[0].split()
    assert failed[1:3] == ["0", "200"]
    assert int(failed[5]) <= int(failed[4]), failed
