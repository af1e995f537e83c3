"""Pendrill under Wine: which command lines start the file named after /file:, and the exit code each ends with
(started as the task scheduler would, through taskrun.exe, so that the command line arrives exactly as written and
its exit code comes back).

Each case names its own batch file, which leaves a marker when it runs. The cases that must start nothing run first;
then the ones that must start are waited for, and by then the others would have left their markers too.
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
LONG = "C:\\" + "a" * 600 + ".bat"

# name: (command line, exit code). The exit code is what the task scheduler shows as the task's last result: 0 only
# for a start that happened, 1 without a /file: argument, otherwise the system's error code.
CASES = {
    "switch-in-capitals": (lambda f: f'{EXE} /FILE:"{batch(f, "capitals")}"', 1),
    "other-switch-first": (lambda f: f'{EXE} /q /file:"{batch(f, "other")}"', 1),
    "slash-in-own-path": (lambda f: f'"C:/Pend Test/Pendrill.exe" /file:"{batch(f, "slash")}"', 1),
    "no-switch": (lambda f: f'{EXE} "{batch(f, "none")}"', 1),
    "no-argument": (lambda f: EXE, 1),
    "missing-file": (lambda f: f'{EXE} /file:"{FOLDER}\\Missing.exe"', 2),
    "missing-folder": (lambda f: f'{EXE} /file:"C:\\No Such Folder\\Halvernik.exe"', 3),
    "empty-file": (lambda f: f'{EXE} /file:', 123),  # the shell's answer to "" here: ERROR_INVALID_NAME
    "too-long-for-the-buffer": (lambda f: f'{EXE} /file:"{LONG}"', 206),
    # As the task writes it: the path in quotes. The shell gets it in one pair (two pairs start nothing here).
    "quoted-path-with-blank": (lambda f: f'{EXE}  /file:"{batch(f, "quoted")}"', 0),
    "unquoted-path": (lambda f: f'{EXE} /file:{batch(f, "unquoted", PLAIN)}', 0),
}


def test_exit_code_says_whether_the_file_was_started(launcher):
    prefix, folder = launcher
    codes = {name: start(prefix, line(folder)) for name, (line, _) in CASES.items()}
    assert codes == {name: code for name, (_, code) in CASES.items()}
    started = lambda: sorted(p.stem for p in folder.glob("*.txt"))
    assert poll(lambda: started() == ["quoted", "unquoted"], timeout=20), started()
