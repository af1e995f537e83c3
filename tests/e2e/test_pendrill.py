"""Pendrill under Wine: which command lines start the file named after /file: (started as the task scheduler
would, through taskrun.exe, so that the command line arrives exactly as written).

Each case names its own batch file, which leaves a marker when it runs. The cases that must start nothing run first;
then one that must start is waited for, and by then the others would have left their markers too.
"""

from __future__ import annotations

import pytest

from harness import bin_dir, poll

FOLDER = "C:\\Pend Test"
PLAIN = "C:\\PendPlain"  # a folder without blanks, for the path given without quotes

pytestmark = pytest.mark.skipif(
    not all((bin_dir() / n).exists() for n in ("Pendrill.exe", "taskrun.exe")), reason="Pendrill is not built")


@pytest.fixture(scope="module")
def launcher(prefix):
    folder = prefix.install(FOLDER, names=["Pendrill.exe"])
    return prefix, folder


def batch(folder, name: str, where: str = FOLDER) -> str:
    """A batch file in `where` (a folder of the prefix beside `folder`) that leaves <folder>/<name>.txt."""
    target = folder.parent / where.split("\\")[-1]
    target.mkdir(exist_ok=True)
    (target / f"{name}.bat").write_text(f'@echo started> "{FOLDER}\\{name}.txt"\r\n')
    return f"{where}\\{name}.bat"


def start(prefix, line: str) -> int:
    result = prefix.run([bin_dir() / "taskrun.exe", "C:\\windows\\system32"], env={"TASKRUN_COMMAND_LINE": line})
    return result.returncode


EXE = f'"{FOLDER}\\Pendrill.exe"'

STARTS_NOTHING = {
    "switch-in-capitals": lambda f: f'{EXE} /FILE:"{batch(f, "capitals")}"',
    "other-switch-first": lambda f: f'{EXE} /q /file:"{batch(f, "other")}"',
    "slash-in-own-path": lambda f: f'"C:/Pend Test/Pendrill.exe" /file:"{batch(f, "slash")}"',
    "no-switch": lambda f: f'{EXE} "{batch(f, "none")}"',
}

STARTS = {
    # As the task writes it: the path in quotes. The shell gets it in one pair (two pairs start nothing here).
    "quoted-path-with-blank": lambda f: f'{EXE}  /file:"{batch(f, "quoted")}"',
    "unquoted-path": lambda f: f'{EXE} /file:{batch(f, "unquoted", PLAIN)}',
}


def test_only_a_leading_file_switch_starts_the_file(launcher):
    prefix, folder = launcher
    for name, line in STARTS_NOTHING.items():
        assert start(prefix, line(folder)) == 0, name
    for name, line in STARTS.items():
        assert start(prefix, line(folder)) == 0, name
    started = lambda: sorted(p.stem for p in folder.glob("*.txt"))
    assert poll(lambda: started() == ["quoted", "unquoted"], timeout=20), started()
