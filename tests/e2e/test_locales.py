"""Scenarios of the mode-change and command-line tests again on machines in the fleet's languages.

Wine takes the ANSI and OEM code pages and its own tools' language from the Linux locale of the process that starts
it: under ja_JP.UTF-8 the code pages are 932 (a double-byte character's trail byte may be 0x5C, a backslash's
value) and Wine's cmd and reg speak Japanese; under de_DE.UTF-8 they are 1252 and 850 and those tools, and the
recording sc, speak German. Each locale has a machine of its own (every process of its prefix runs under it), its
tests run in order on one worker, beside the rest of the suite. The program folder is named in the locale's
characters: under 932 with trail bytes 0x5C, one of them right before the separator.
"""

from __future__ import annotations

import subprocess

import pytest

from harness import WinePrefix
from test_command_line import (CommandMachine, command_machine,  # noqa: F401
                               test_json_is_one_ascii_object_that_a_script_parses as command_line_json)
from test_mode_change import (Machine, machine,  # noqa: F401
                              test_change_with_restart_and_the_resumed_run as restart_cycle,
                              test_change_without_restart as change_through_the_window)

# The program folder of each locale, and how the task definition's Arguments name the program in it (characters
# beyond ASCII as references of the character the code page gives them).
FOLDERS = {
    # ソ is 0x83 0x5C and 表 0x95 0x5C in code page 932: the folder's last byte before its separator is 0x5C.
    "ja_JP.UTF-8": ("C:\\\u30bd\u30d5\u30c8\u8868", "C:\\&#x30BD;&#x30D5;&#x30C8;&#x8868;\\Halvernik.exe"),
    "de_DE.UTF-8": ("C:\\Ger\u00e4tegr\u00f6\u00dfenpr\u00fcfung",
                    "C:\\Ger&#xE4;tegr&#xF6;&#xDF;enpr&#xFC;fung\\Halvernik.exe"),
}


def installed(locale: str) -> bool:
    """Whether the system has the locale (`locale -a` writes ja_JP.utf8 for ja_JP.UTF-8)."""
    names = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    plain = lambda name: name.lower().replace("-", "")  # noqa: E731
    return plain(locale) in map(plain, names)


@pytest.fixture(scope="module", params=list(FOLDERS), ids=lambda locale: locale.split(".")[0])
def prefix(request, xdisplay, _template_cleanup, tmp_path_factory):
    """The module's machine, every process of it under the parameter's locale (replaces conftest's prefix for the
    fixtures of the mode-change and command-line tests)."""
    if not installed(request.param):
        pytest.skip(f"the locale {request.param} is not installed (tools/install-deps.sh makes it)")
    p = WinePrefix.create(tmp_path_factory.mktemp("prefix") / "wine", locale=request.param)
    try:
        yield p
    finally:
        p.remove()


@pytest.fixture
def folder(prefix):
    """(the locale's program folder, its program as the task definition names it)"""
    return FOLDERS[prefix.locale]


@pytest.fixture
def scenario(closing_factory, machine, tmp_path, folder):
    """scenario(**options) -> Machine installed in the locale's folder, closed after the test."""
    make = closing_factory(Machine, machine, tmp_path)
    return lambda **options: make(**{"folder": folder[0], **options})


@pytest.fixture
def command_scenario(closing_factory, command_machine, tmp_path, folder):  # noqa: F811
    """scenario(**options) -> CommandMachine installed in the locale's folder, closed after the test."""
    make = closing_factory(CommandMachine, command_machine, tmp_path)
    return lambda **options: make(**{"folder": folder[0], **options})


def cases(test, *ids):
    """The cases of a parametrised test with these ids, to run its body again."""
    mark = next(m for m in test.pytestmark if m.name == "parametrize")
    found = {case.id: case.values for case in mark.args[1]}
    return [pytest.param(found[i], id=i) for i in ids]


@pytest.mark.parametrize("case", cases(change_through_the_window, "to-roaming", "to-non-roaming"))
def test_mode_change_through_the_window_watched_to_its_end(scenario, case):
    change_through_the_window(scenario, *case)


def test_restart_cycle_with_the_program_in_a_folder_of_the_locale(scenario, folder):
    """Reboot=1: the task registered with the folder's name in the definition, the session ended, the logon played:
    Pendrill starts the resumed run from that folder and it confirms the change."""
    restart_cycle(scenario, *folder)


def test_command_line_json_status_check_and_mode(command_scenario):
    command_line_json(command_scenario)
