"""Fixtures of the end-to-end tests: an X display, Wine prefixes. The API is described in harness.py."""

from __future__ import annotations

import os
import shutil
import subprocess

import pytest

import evidence
import harness
from harness import WinePrefix


def _display_answers(display: str) -> bool:
    if not display or not shutil.which("xdpyinfo"):
        return bool(display)
    return subprocess.run(["xdpyinfo", "-display", display], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=10).returncode == 0


@pytest.fixture(scope="session")
def xdisplay():
    """The DISPLAY Wine draws on: the caller's if it answers, else a private Xvfb on a free display number.
    Parallel workers (pytest-xdist) always start their own: a window of one worker's program must never be found,
    covered or given the focus by another's."""
    current = os.environ.get("DISPLAY", "")
    if not os.environ.get("PYTEST_XDIST_WORKER") and _display_answers(current):
        yield current
        return
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        number = f.readline().strip()
    if not number:
        xvfb.kill()
        pytest.fail("Xvfb did not start")
    display = f":{number}"
    os.environ["DISPLAY"] = display
    try:
        yield display
    finally:
        xvfb.terminate()
        try:
            xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            xvfb.kill()
        if current:
            os.environ["DISPLAY"] = current
        else:
            os.environ.pop("DISPLAY", None)


def _shares_module_fixture(item) -> bool:
    if getattr(item.module, "SPLIT_ACROSS_WORKERS", False):
        return False
    info = getattr(item, "_fixtureinfo", None)
    return info is not None and any(defs[-1].scope in ("module", "package", "class")
                                    for defs in info.name2fixturedefs.values() if defs)


def _group_name(item) -> str:
    """The module's name, and the parameters of its parametrised module-scoped fixtures (a machine per locale): the
    tests of one such machine form a group of their own."""
    name = item.module.__name__
    params = getattr(getattr(item, "callspec", None), "params", {})
    defs = item._fixtureinfo.name2fixturedefs
    shared = [str(params[arg]) for arg in sorted(params)
              if defs.get(arg) and defs[arg][-1].scope in ("module", "package", "class")]
    return "-".join([name, *shared])


@pytest.hookimpl(tryfirst=True)
def pytest_collection_modifyitems(config, items):
    """For parallel workers (pytest-xdist, --dist loadgroup): the tests of a module that share a module-scoped
    fixture (its prefix, its box, the built packages) form one group, run on one worker in their order, so that the
    fixture is made once; every other test goes to whichever worker is free. A module whose tests each set up their
    own scenario on the shared machine says so with SPLIT_ACROSS_WORKERS = True: its tests are shared out, and each
    worker that runs some of them makes the module's machine for itself. A parametrised module-scoped fixture
    makes a group per parameter. The groups with the most tests go out first."""
    if not os.environ.get("PYTEST_XDIST_WORKER"):
        return
    groups: dict[str, list] = {}
    single = []
    for item in items:
        if _shares_module_fixture(item):
            group = _group_name(item)
            item.add_marker(pytest.mark.xdist_group(group))
            groups.setdefault(group, []).append(item)
        else:
            single.append(item)
    items[:] = [item for name in sorted(groups, key=lambda n: -len(groups[n])) for item in groups[name]] + single


@pytest.fixture(scope="session")
def _template_cleanup():
    yield
    # A prefix whose making failed (its evidence is taken) is still live, its wineserver kept warm: end it too.
    for p in list(harness.live_prefixes):
        p.remove()
    harness.remove_template()


@pytest.fixture(scope="module")
def prefix(xdisplay, _template_cleanup, tmp_path_factory):
    """A fresh Wine prefix shared by the tests of one module."""
    p = WinePrefix.create(tmp_path_factory.mktemp("prefix") / "wine")
    try:
        yield p
    finally:
        p.remove()


@pytest.fixture
def new_prefix(xdisplay, _template_cleanup, tmp_path_factory):
    """Factory for tests that need a machine of their own: new_prefix() -> WinePrefix, removed after the test."""
    made = []

    def make() -> WinePrefix:
        p = WinePrefix.create(tmp_path_factory.mktemp("prefix") / "wine")
        made.append(p)
        return p

    yield make
    for p in made:
        p.remove()


@pytest.fixture
def closing_factory():
    """Factories of scenarios that end with the test: closing_factory(Kind, *arguments) gives make(**options), which
    returns Kind(*arguments, **options); each one made is closed (its close()) after the test, in the order made."""
    made = []

    def factory(kind, *arguments):
        def make(**options):
            m = kind(*arguments, **options)
            made.append(m)
            return m

        return make

    yield factory
    for m in made:
        m.close()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """A test that used Wine and failed (in its set-up, body or tear-down) leaves its evidence in
    build/test-logs/failures/: screenshot, program logs, the rig's recordings (see evidence.py; path in the report)."""
    outcome = yield
    evidence.for_report(item, outcome.get_result())
