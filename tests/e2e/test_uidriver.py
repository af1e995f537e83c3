"""The UI driver against its demo window: what it reads, what it presses and what it refuses."""

import pytest

from harness import UiError, bin_dir, poll, tools_dir
from winelayout import ADDR_NO_RANDOMIZE  # on the path through harness

DEMO = "UI Driver Demo"
STATUS, PRESS, LOCKED, BOX = 1000, 1001, 1002, 1003


@pytest.fixture(scope="module")
def demo(prefix):
    if not (bin_dir() / "uidemo.exe").exists():
        pytest.skip("uidemo.exe is not built")
    proc = prefix.start([bin_dir() / "uidemo.exe"])
    prefix.wait_window(DEMO)
    yield prefix
    if proc.poll() is None:
        prefix.ui("close", DEMO, check=False)
        proc.wait(timeout=30)


def test_reads_texts_states_and_colours(demo):
    assert demo.text(DEMO, STATUS) == "Ready"
    assert demo.text(DEMO, 0) == DEMO
    assert (demo.enabled(DEMO, PRESS), demo.enabled(DEMO, LOCKED)) == (True, False)
    assert demo.ui("color", DEMO, STATUS) == "bg=#ffffff fg=#ff0000"
    assert any(f"\t{DEMO}\t#32770" in line for line in demo.ui("windows").splitlines())


@pytest.mark.parametrize("args, code", [
    (("wait", "No Such Window", 200), 1),
    (("text", DEMO, 4242), 1),
    (("text", "No Such Window", STATUS), 1),
    (("click", DEMO, LOCKED), 2),
    (("key", DEMO, "nokey"), 3),
    (("frobnicate", DEMO), 3),
    (("click-when", DEMO, STATUS, "Never shown", PRESS, 200), 1),
    (("click-when", DEMO, STATUS, "Ready", LOCKED, 200), 2),
    (("query-end", DEMO, "hibernate"), 3),
    (("end-session", DEMO, 2), 3),
    (("query-end", "No Such Window"), 1),
])
def test_exit_codes(demo, args, code):
    with pytest.raises(UiError) as failure:
        demo.ui(*args)
    assert failure.value.returncode == code


def test_asks_the_end_of_the_session_as_windows_does(demo):
    # The demo leaves both messages to the default processing, which lets every session end; what Halvernik answers
    # during a change is test_mode_change.py's.
    for reason in ("shutdown", "logoff", "closeapp"):
        assert demo.ui("query-end", DEMO, reason) == "1"
    assert demo.ui("end-session", DEMO, 0, "logoff") == ""


def test_refused_click_does_not_reach_the_handler_and_a_box_blocks_its_owner(demo):
    demo.click(DEMO, PRESS)
    with pytest.raises(UiError) as refused:
        demo.click(DEMO, LOCKED)
    assert refused.value.returncode == 2
    # Posted messages are handled in order: once the box is up, a click that got through would have shown.
    demo.click(DEMO, BOX)
    assert demo.msgbox("uidemo") == "Box text"
    assert demo.text(DEMO, STATUS) == "Pressed"
    assert demo.ui("popup", DEMO) == "uidemo"
    with pytest.raises(UiError) as blocked:
        demo.click(DEMO, PRESS)
    assert blocked.value.returncode == 2
    demo.msgbox_ok("uidemo")
    demo.ui("gone", "uidemo", 5000)
    assert poll(lambda: demo.text(DEMO, STATUS) == "Box closed", timeout=5)


def test_click_when_presses_as_soon_as_the_text_shows(demo):
    # Already waiting when the text changes, as for a press that must beat a timer.
    waiting = demo.start([tools_dir() / "uidriver.exe", "click-when", DEMO, STATUS, "Pressed", BOX, 20000])
    demo.click(DEMO, PRESS)
    assert demo.msgbox("uidemo") == "Box text"
    assert waiting.wait(timeout=30) == 0
    demo.msgbox_ok("uidemo")
    assert poll(lambda: demo.text(DEMO, STATUS) == "Box closed", timeout=5)


def test_minimize_and_restore(demo):
    demo.ui("minimize", DEMO)
    assert poll(lambda: demo.ui("iconic", DEMO) == "1", timeout=5)
    demo.ui("sysmenu", DEMO, "restore")
    assert poll(lambda: demo.ui("iconic", DEMO) == "0", timeout=5)


def test_escape_ends_the_dialog(demo):
    demo.ui("key", DEMO, "escape")
    demo.ui("gone", DEMO, 5000)


def test_the_rigs_wine_processes_run_without_address_randomisation(prefix):
    """With randomisation, about one Wine start in a few thousand ends before its program runs: the C library's
    heap lands on the shared user data page (tools/winelayout/winelayout.py). Everything the rig starts has it off:
    the program, the wineserver and the prefix's helper processes."""
    program = prefix.start(["cmd", "/c", "ping -n 4 127.0.0.1 >nul"])
    try:
        flags = {}
        for entry in prefix.processes():
            try:
                flags[f"{(entry / 'comm').read_text().strip()} ({entry.name})"] = int(
                    (entry / "personality").read_text(), 16)
            except (OSError, ValueError):
                continue  # ended meanwhile
    finally:
        program.wait(timeout=60)
    assert any(name.endswith(f"({program.pid})") for name in flags), flags
    assert any(name.startswith("wineserver") for name in flags), flags
    assert {name: hex(flag) for name, flag in flags.items() if not flag & ADDR_NO_RANDOMIZE} == {}
