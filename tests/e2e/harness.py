"""Rig for the end-to-end tests: Wine prefixes, the built programs, the UI driver, Xvfb.

Programs under test
    bin_dir()      Path of the programs that run here: a copy, made once per test process, of env HALVERNIK_BIN,
                   else <repo>/build/win64/bin (the x86_64 build; this machine's kernel cannot start the 32-bit
                   Wine loader), with its sibling testbin/ beside it; a build of the tree during a run cannot
                   pull a program from under a test. built_bin_dir() is the build's own folder.
    bin32_dir()    Path of the shipped 32-bit build, checked statically: env HALVERNIK_BIN32, else
                   <repo>/build/win32/bin.
    tools_dir()    Path of the test tools (uidriver.exe first): a copy of env HALVERNIK_TOOLS_BIN, else bin_dir(). The
                   win32 stage runs the 32-bit product with the 64-bit tools, since every 32-bit process start
                   is emulated there.
    WINE           the Wine loader used (env WINE, else /usr/lib/wine/wine64).

WinePrefix (one Wine prefix = one simulated Windows machine)
    p.path                      unix Path of the prefix
    p.locale                    the Linux locale its programs run under (LC_ALL), or None: the caller's
    p.env(**extra)              environment for a Wine process of this prefix (WINEPREFIX, WINEDEBUG with Wine's
                                err class on (wine_debug()), DISPLAY, LC_ALL when p.locale is set, plus extra; a
                                value None removes the variable)
    p.ansi_encoding             Python's codec of the ANSI code page its programs have (cp1252 under C and de_DE,
                                cp932 under ja_JP): how their 8-bit files (the log, the settings) read
    p.holds(text) -> bool       whether that code page has every character of text (a name it cannot hold reaches
                                an ANSI program changed)
    p.win_path(unix)            'C:\\...' for files inside drive_c, else 'Z:\\...'
    p.unix_path(win)            the reverse ('C:\\Halvernik\\Halvernik.ini' -> <prefix>/drive_c/Halvernik/...)
    p.run(args, cwd=None, timeout=60, env=None, check=False)
                                runs `wine64 args...` and waits; returns subprocess.CompletedProcess (text). Wine's
                                own debug lines (err:...) are taken out of its stderr into its .wine_lines and
                                appended, under the command line and exit code, to the prefix's wine-run.log;
                                a call that ended non-zero is written there too, with its own standard error
    p.start(args, cwd=None, env=None, log=None, new_session=False)
                                starts `wine64 args...` without waiting; returns Popen. Output goes to `log`
                                (a path: standard output and error together, Wine's lines too; see
                                program_text()) or, standard error only, to the prefix's wine-started.log;
                                new_session: a process group of its own, to signal.
    p.install(folder="C:\\Halvernik", names=None)
                                copies Halvernik.exe, Pendrill.exe, KVX3Link.dll, Nimbrel.dll, Ostivar.exe,
                                Halvernik.xml (those that exist in bin_dir(), or the given names) into the
                                folder; returns its unix Path
    p.ui(*args, timeout=30, check=True)
                                runs uidriver.exe from tools_dir(); returns stdout stripped. With check=True a
                                non-zero exit raises UiError (its .returncode: 1 not found/timeout, 2 refused).
    p.ui_result(*args, timeout=30)
                                the same, returning the CompletedProcess (returncode, stdout, stderr)
    p.wait_window(caption, timeout_ms=10000)   shorthand for ui("wait", ...); returns the hwnd text
    p.text(caption, ctrl_id) / p.enabled(caption, ctrl_id) -> bool / p.click(caption, ctrl_id)
    p.msgbox(caption, timeout_ms=10000) -> text / p.msgbox_ok(caption)
    p.install_ip_helper(adapters)
                                puts the test IP helper (tools/iphlpapi, from <bin_dir()>/../testbin) into the
                                system folder of its bitness (system32, or syswow64 for the 32-bit one) with Wine's
                                own beside it as iphlpapi_wine.dll, and writes `adapters` (the text of its
                                iphlpapi-adapters.ini) there; returns the ini's Path. The programs load it from there
                                with WINEDLLOVERRIDES="iphlpapi=n,b" (they take the IP helper from the system folder
                                only); everything else keeps Wine's own.
    p.com_port(n, device)       maps COMn to a unix device (a pty of the box simulator)
    p.reg_add(key, name, value, kind="REG_SZ")
    p.screenshot(png_path)      the whole X screen (imagemagick `import -window root`); returns the Path
    p.processes()               the /proc folders of this prefix's Linux processes (WINEPREFIX in their environment)
    p.kill()                    ends every process of this prefix (wineserver -k)
    p.wait_services(timeout=120) waits until the prefix's service manager answers (create() calls it)
    p.wine_logs()               the prefix's logs of Wine's own messages (what evidence.py keeps), in its folder:
                                wineserver.log (the prefix's wineserver), wine-helpers.log (services.exe, the
                                desktop and the other helper processes, which inherit the standard error of the
                                prefix's first program), wine-run.log and wine-started.log (above), boot.log (the
                                template's boot, copied with it)
    p.wait_idle(timeout=30)     waits until every process of this prefix has ended (wineserver -w);
                                returns False on timeout
    p.remove()                  kill() and delete the prefix folder

    WinePrefix.create(path, locale=None)
                                a new prefix: from the session's template when there is one (a copy takes
                                about a second; `wineboot -i` takes 7-10 s), X11 "Managed"=N so that closing
                                windows does not stall without a window manager, wineserver kept warm (-p), the
                                helper processes started with their standard error in wine-helpers.log.
                                locale: every process of the prefix, its wineserver and helpers included, runs
                                under that Linux locale (LC_ALL), which gives Wine its code pages and its tools'
                                language. The template made under the caller's locale serves: the first program
                                under another locale rewrites the locale's state of the prefix (code pages, fonts,
                                international settings) as a boot under it would, all but the boot's font heights.
                                env HALVERNIK_TEMPLATE_PREFIX names a booted prefix to copy instead of making
                                one (the win32 stage's, whose emulated boot takes minutes); it is left in place.

program_text(text)              text without Wine's debug lines (for a log that start() wrote, before a comparison)
wine_debug()                    the WINEDEBUG of the programs: the caller's (make sets -all) with err+all added

Fixtures (conftest.py)
    xdisplay      session: an X display for Wine (the DISPLAY in force if it answers, else a new Xvfb; each
                  parallel worker of pytest-xdist starts one of its own)
    prefix        module: a fresh prefix shared by the tests of one module, removed afterwards
    new_prefix    function: factory new_prefix() -> WinePrefix for a test that needs a machine of its own;
                  every prefix it made is removed when the test ends
    A failed test that used a prefix leaves its evidence (screenshot, the program's log, the recordings of sc,
    schtasks and the box simulator) in build/test-logs/failures/ (evidence.py; the path is in the report).

Run with: python3 -m pytest -q -p no:cacheprovider tests/e2e
In parallel: add -n <workers> --dist loadgroup (pytest-xdist). Every worker has its own Xvfb, template prefix and
temporary folders; the tests of a module that share module-scoped fixtures stay together on one worker.
"""

from __future__ import annotations

import atexit
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path, PureWindowsPath

from pe_image import MACHINE_I386, PeImage

REPO_ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO_ROOT / "tools" / "winelayout"))
from winelayout import fix_address_layout  # noqa: E402

# Every Wine program the tests start (and the wineserver and helper processes they start in turn) runs without
# address-space randomisation: with it, about one start in a few thousand ends before the program runs
# (tools/winelayout/winelayout.py). Set at import, so that each pytest-xdist worker has it too.
fix_address_layout()
WINE = os.environ.get("WINE", "/usr/lib/wine/wine64")
WINESERVER = os.environ.get("WINESERVER", str(Path(WINE).with_name("wineserver")))

# What an installation holds, in the order the programs need one another.
PROGRAM_FILES = ("Halvernik.exe", "Halvernik.com", "Pendrill.exe", "KVX3Link.dll", "Nimbrel.dll", "Ostivar.exe",
                 "Halvernik.xml")


# Wine's debug channels write to the standard error of the process, one line each, "0024:err:module:func ..." (the
# thread id, after the process id with +pid). The err class is kept on: when a Wine program ends 1 and prints
# nothing of its own (a service manager that does not answer, a program that cannot start), Wine's lines say why.
# They are taken out of what a test compares, into the prefix's logs.
# A line written before the process has a thread ("err:virtual:virtual_alloc_first_teb wine: failed to map ...")
# has no ids in front.
WINE_LINE = re.compile(r"^(?:[0-9a-f]{4,8}:){0,2}(?:err|fixme|warn|trace):[0-9A-Za-z_]+:", re.MULTILINE)


def wine_debug() -> str:
    """The WINEDEBUG of the programs under test: the caller's (make sets -all), with Wine's err class added unless
    the caller names it."""
    debug = os.environ.get("WINEDEBUG") or "-all"
    return debug if "err" in debug else debug + ",err+all"


def split_wine_lines(text: str) -> tuple[str, str]:
    """(the program's own text, Wine's debug lines) of what a Wine program wrote to its standard error."""
    if not WINE_LINE.search(text):
        return text, ""
    own, wine = [], []
    for line in text.splitlines(keepends=True):
        (wine if WINE_LINE.match(line) else own).append(line)
    return "".join(own), "".join(wine)


def program_text(text: str) -> str:
    """A program's output without Wine's debug lines: for a log written by WinePrefix.start(log=...)."""
    return split_wine_lines(text)[0]


def built_bin_dir() -> Path:
    """The build's own folder of the programs that run here (bin_dir() runs a copy of it)."""
    return Path(os.environ.get("HALVERNIK_BIN") or REPO_ROOT / "build" / "win64" / "bin")


# Copies of the build's program folders, made at first use, one per test process. A build of the same tree while
# tests run (another make in that checkout) relinks the tools in place: the linker deletes a program and writes it
# anew, and a `wine64 uidriver.exe` that starts in that moment finds no file, falls back to Wine's start.exe and
# ends with 1 and "ShellExecuteEx failed: File not found" (seen as a driver command that failed while the window it
# looked for was on the screen). The copies keep a run on the programs it started with.
_snapshots: dict[Path, Path] = {}


def _snapshot(folder: Path) -> Path:
    folder = folder.absolute()
    if folder in _snapshots:
        return _snapshots[folder]
    if not folder.is_dir():
        return folder
    base = Path(tempfile.mkdtemp(prefix="halvernik-e2e-bin-"))
    # Beside each other as in the build tree: the test-only libraries are found as bin_dir().parent / "testbin".
    for source in (folder, folder.parent / "testbin"):
        if not source.is_dir():
            continue
        target = base / source.name
        target.mkdir()
        for item in source.iterdir():
            if not item.is_file():
                continue
            # A file that changed while it was copied (the linker still writing it) is copied again.
            for _ in range(10):
                try:
                    before = item.stat()
                    shutil.copy2(item, target / item.name)
                    after = item.stat()
                    if (before.st_ino, before.st_size, before.st_mtime_ns) == (
                            after.st_ino, after.st_size, after.st_mtime_ns):
                        break
                except FileNotFoundError:
                    pass
                time.sleep(0.5)
    _snapshots[folder] = base / folder.name
    return _snapshots[folder]


@atexit.register
def remove_snapshots() -> None:
    for copy in _snapshots.values():
        shutil.rmtree(copy.parent, ignore_errors=True)
    _snapshots.clear()


def bin_dir() -> Path:
    return _snapshot(built_bin_dir())


def bin32_dir() -> Path:
    return Path(os.environ.get("HALVERNIK_BIN32") or REPO_ROOT / "build" / "win32" / "bin")


def tools_dir() -> Path:
    tools = os.environ.get("HALVERNIK_TOOLS_BIN")
    return _snapshot(Path(tools)) if tools else bin_dir()


class UiError(AssertionError):
    """uidriver.exe ended with a non-zero code (1 not found or timeout, 2 refused, 3 usage)."""

    def __init__(self, args, result: subprocess.CompletedProcess):
        self.returncode = result.returncode
        self.stdout = result.stdout
        self.stderr = result.stderr
        said = result.stderr.strip() or result.stdout.strip()
        wine = getattr(result, "wine_lines", "").strip()
        if wine:
            said += f"\nWine said:\n{wine[-3000:]}"
        super().__init__(f"uidriver {' '.join(map(str, args))} -> exit {result.returncode}: {said}")


# A template prefix made once per session; new prefixes are copies of it (see WinePrefix.create).
_template: Path | None = None

# The prefixes made and not yet removed, in the order made: what a failed test's evidence is taken from.
live_prefixes: list = []


def remove_template() -> None:
    """Deletes the session's template prefix (conftest calls it when the session ends)."""
    global _template
    if _template is not None and not os.environ.get("HALVERNIK_TEMPLATE_PREFIX"):
        shutil.rmtree(_template.parent, ignore_errors=True)
        _template = None


# How a saved registry file writes the key of the service every prefix starts.
PLUGPLAY_KEY = "\\\\Services\\\\PlugPlay]"


def _run_quiet(cmd, env, timeout, log=None):
    """cmd with its output discarded, or its standard error appended to the file log."""
    err = open(log, "ab") if log else subprocess.DEVNULL
    try:
        return subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
                              timeout=timeout)
    finally:
        if log:
            err.close()


def _stamp() -> str:
    return time.strftime("%H:%M:%S") + f"{time.time() % 1:.3f}"[1:]


class WinePrefix:
    def __init__(self, path: Path | str, locale: str | None = None):
        self.path = Path(path)
        self.locale = locale
        self._ansi_encoding: str | None = None

    # ----- creation -------------------------------------------------------------------------------------

    @classmethod
    def create(cls, path: Path | str, template: bool = True, locale: str | None = None) -> "WinePrefix":
        global _template
        path = Path(path)
        if template and _template is None and os.environ.get("HALVERNIK_TEMPLATE_PREFIX"):
            _template = Path(os.environ["HALVERNIK_TEMPLATE_PREFIX"])
        if template and _template is None:
            base = Path(tempfile.mkdtemp(prefix="halvernik-e2e-template-"))
            _template = cls._boot(base / "prefix").path
        if template:
            if path.exists():
                shutil.rmtree(path)
            subprocess.run(["cp", "-a", str(_template), str(path)], check=True)
            prefix = cls(path, locale)
        else:
            prefix = cls._boot(path, locale)
        live_prefixes.append(prefix)
        # Keep the wineserver alive between the short-lived driver runs: ~30 ms a start instead of ~0.6 s.
        prefix.start_server()
        # The first program starts Wine's helper processes (services.exe and its services, the desktop), which keep
        # its standard error for their lives: start them on a file of the prefix's own, so that what they say is
        # kept and no test's output file is held open by them.
        _run_quiet([WINE, "cmd", "/c", "exit"], prefix.env(), 120, log=prefix.note_log("wine-helpers.log",
                                                                                        "first program"))
        prefix.wait_services()
        return prefix

    def note_log(self, name: str, what: str) -> Path:
        """The prefix's log file name, with a line saying what writes to it from now on."""
        log = self.path / name
        with open(log, "a") as f:
            f.write(f"== {_stamp()} {what}\n")
        return log

    def wine_logs(self) -> list[Path]:
        return [self.path / name for name in ("wineserver.log", "wine-helpers.log", "wine-run.log",
                                              "wine-started.log", "boot.log") if (self.path / name).exists()]

    def start_server(self) -> None:
        """Starts the prefix's wineserver, persistent, with its standard error in wineserver.log."""
        _run_quiet([WINESERVER, "-p"], self.env(), 30, log=self.note_log("wineserver.log", "wineserver -p"))

    def wait_services(self, timeout=120.0) -> None:
        """Waits until the prefix's service manager answers, so that a test's first `sc create` never races it.
        The first program in a copied prefix starts Wine's services.exe, which starts its automatic services
        before it tells waiting programs that it runs; on a loaded machine a program could get there first
        (seen: a module's `sc create` ending 1 with no output, as its prefix's first program). `sc query
        plugplay` ends 0 once the manager answers and knows the service every prefix starts."""
        deadline = time.monotonic() + timeout
        while True:
            result = self.run(["sc", "query", "plugplay"], timeout=timeout)
            if result.returncode == 0:
                return
            if time.monotonic() >= deadline:
                raise RuntimeError(f"the service manager of {self.path} did not answer within {timeout:.0f} s: "
                                   f"sc query plugplay ended {result.returncode}: {result.stdout.strip()}"
                                   f"\nWine said:\n{result.wine_lines.strip()[-3000:]}\n{self._services_facts()}")
            time.sleep(0.5)

    def _services_facts(self) -> str:
        """What tells a service manager that does not answer (Wine's sc says "failed to open service manager") from
        one that does not know the service ("failed to open service 1060"): whether the registry the prefix's
        wineserver holds has the service, whether the files it was loaded from have it, and where the server is."""
        lines = []
        try:
            key = self.run(["reg", "query", r"HKLM\System\CurrentControlSet\Services\PlugPlay", "/v", "Start"],
                           timeout=60)
            lines.append(f"reg query ...\\Services\\PlugPlay: exit {key.returncode} {key.stdout.strip()} "
                         f"{key.wine_lines.strip()}")
        except subprocess.TimeoutExpired:
            lines.append("reg query ...\\Services\\PlugPlay did not end within 60 s")
        for folder in ([self.path, _template] if _template else [self.path]):
            reg = folder / "system.reg"
            try:
                text = reg.read_text(errors="replace")
                lines.append(f"{reg}: {len(text)} characters, PlugPlay key "
                             f"{'present' if PLUGPLAY_KEY in text else 'MISSING'}")
            except OSError as error:
                lines.append(f"{reg}: {error}")
        try:
            stat = self.path.stat()
            root = (self.path / "wineserver").read_text().strip()
            server = Path(tempfile.gettempdir()) / root / f"server-{stat.st_dev:x}-{stat.st_ino:x}"
            entries = sorted(p.name for p in server.iterdir()) if server.is_dir() else "no such folder"
            lines.append(f"wineserver folder {server}: {entries}")
        except OSError as error:
            lines.append(f"wineserver folder: {error}")
        return "\n".join(lines)

    @classmethod
    def _boot(cls, path: Path, locale: str | None = None) -> "WinePrefix":
        path.mkdir(parents=True, exist_ok=True)
        prefix = cls(path, locale)
        # No Mono or Gecko installer dialogs during the boot. What Wine says meanwhile (the boot's helper processes
        # too) goes to boot.log, which every copy of the template keeps.
        _run_quiet([WINE, "wineboot", "-i"], prefix.env(WINEDLLOVERRIDES="mscoree,mshtml="), 180,
                   log=prefix.note_log("boot.log", "wineboot -i"))
        prefix.reg_add(r"HKCU\Software\Wine\X11 Driver", "Managed", "N")
        # Wine's service manager gives a service 10 s to connect when it is started, Windows 30 s (its event 7009:
        # "A timeout was reached (30000 milliseconds) while waiting for the ... service to connect"). On a loaded
        # machine the stub client service can take more than 10 s, and `sc start` then ends 1053 although nothing
        # is wrong. Wine reads the value as text (a Windows registry holds a number).
        prefix.reg_add(r"HKLM\System\CurrentControlSet\Control", "ServicesPipeTimeout", "30000")
        # The first window of a new prefix takes seconds (desktop process, caches); pay that here, once.
        demo = bin_dir() / "uidemo.exe"
        if demo.exists() and os.environ.get("DISPLAY"):
            proc = prefix.start([str(demo)])
            try:
                if prefix.ui_result("wait", "UI Driver Demo", "20000").returncode == 0:
                    prefix.ui_result("close", "UI Driver Demo")
                proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                pass
        prefix.kill()
        prefix.wait_idle()  # the registry is saved when the server ends; copy only after that
        return prefix

    # ----- environment and paths ------------------------------------------------------------------------

    def env(self, **extra) -> dict:
        # WINEDLLOVERRIDES is per test (the adapter stand-in), never inherited from the caller's shell.
        env = dict(os.environ)
        env["WINEPREFIX"] = str(self.path)
        env["WINEDEBUG"] = wine_debug()
        env.pop("WINEDLLOVERRIDES", None)
        if self.locale:
            env["LC_ALL"] = self.locale
        for key, value in extra.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = str(value)
        return env

    @property
    def ansi_encoding(self) -> str:
        # Asked of the prefix, not derived from the locale's name: a program's start writes the code page its locale
        # gives into the registry.
        if self._ansi_encoding is None:
            out = self.run(["reg", "query", r"HKLM\System\CurrentControlSet\Control\Nls\CodePage", "/v", "ACP"],
                           check=True).stdout
            acp = int(re.search(r"ACP\s+REG_SZ\s+(\d+)", out).group(1))
            self._ansi_encoding = "utf-8" if acp == 65001 else f"cp{acp}"
        return self._ansi_encoding

    def holds(self, text: str) -> bool:
        try:
            text.encode(self.ansi_encoding)
            return True
        except UnicodeEncodeError:
            return False

    def win_path(self, unix) -> str:
        unix = Path(unix).absolute()
        drive_c = (self.path / "drive_c").absolute()
        try:
            rel = unix.relative_to(drive_c)
            return "C:\\" + "\\".join(rel.parts)
        except ValueError:
            return "Z:" + str(unix).replace("/", "\\")

    def unix_path(self, win: str) -> Path:
        p = PureWindowsPath(win)
        drive = p.drive.upper()
        parts = p.parts[1:]
        if drive == "C:":
            return self.path.joinpath("drive_c", *parts)
        if drive == "Z:":
            return Path("/").joinpath(*parts)
        raise ValueError(f"no unix path for {win!r}")

    # ----- processes ------------------------------------------------------------------------------------

    def _cmd(self, args) -> list:
        if isinstance(args, (str, Path)):
            args = [args]
        return [WINE, *map(str, args)]

    def _env(self, env) -> dict:
        merged = self.env()
        if env:
            for key, value in env.items():
                if value is None:
                    merged.pop(key, None)
                else:
                    merged[key] = str(value)
        return merged

    def run(self, args, cwd=None, timeout=60, env=None, check=False) -> subprocess.CompletedProcess:
        # Output goes through files, not pipes: Wine's helper processes (services, desktop) started by this
        # call inherit the handles and outlive it, so a pipe would not reach end-of-file when the program ends.
        cmd = self._cmd(args)
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            proc = subprocess.Popen(cmd, cwd=cwd, env=self._env(env), stdin=subprocess.DEVNULL, stdout=out, stderr=err)
            try:
                code = proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
                raise
            out.seek(0)
            err.seek(0)
            own, wine = split_wine_lines(err.read().decode("utf-8", "replace"))
            result = subprocess.CompletedProcess(cmd, code, out.read().decode("utf-8", "replace"), own)
        result.wine_lines = wine
        if wine or code:
            # A call that failed keeps its own error text too: a program that could not start says so only there.
            own_tail = f"(standard error) {own.strip()[-1500:]}\n" if code and own.strip() else ""
            with open(self.path / "wine-run.log", "a", encoding="utf-8", errors="replace") as f:
                f.write(f"== {_stamp()} exit {code}: {' '.join(cmd[1:])}\n{wine}{own_tail}")
        if check:
            result.check_returncode()
        return result

    def start(self, args, cwd=None, env=None, log=None, new_session=False) -> subprocess.Popen:
        """new_session: the program leads a process group of its own, which a test can signal as a terminal
        signals its foreground group (Wine turns SIGINT into Ctrl+C for a console program)."""
        cmd = self._cmd(args)
        out = open(log, "ab") if log else subprocess.DEVNULL
        err = subprocess.STDOUT if log else open(self.note_log("wine-started.log", " ".join(cmd[1:])), "ab")
        try:
            return subprocess.Popen(cmd, cwd=cwd, env=self._env(env), stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=err, start_new_session=new_session)
        finally:
            if log:
                out.close()
            else:
                err.close()

    def processes(self) -> list[Path]:
        """The /proc folders of this prefix's Linux processes (WINEPREFIX in their environment): the programs, the
        wineserver and Wine's helper processes."""
        wanted = f"WINEPREFIX={self.path}".encode()
        found = []
        for entry in Path("/proc").iterdir():
            try:
                if entry.name.isdigit() and wanted in (entry / "environ").read_bytes().split(b"\0"):
                    found.append(entry)
            except OSError:
                continue  # ended meanwhile, or not ours to read
        return found

    def kill(self) -> None:
        _run_quiet([WINESERVER, "-k"], self.env(), 30)

    def wait_idle(self, timeout=30) -> bool:
        try:
            _run_quiet([WINESERVER, "-w"], self.env(), timeout)
            return True
        except subprocess.TimeoutExpired:
            return False

    def remove(self) -> None:
        if self in live_prefixes:
            live_prefixes.remove(self)
        self.kill()
        shutil.rmtree(self.path, ignore_errors=True)

    # ----- installation and machine set-up ---------------------------------------------------------------

    def install(self, folder="C:\\Halvernik", names=None) -> Path:
        target = self.unix_path(folder)
        target.mkdir(parents=True, exist_ok=True)
        source = bin_dir()
        for name in names or PROGRAM_FILES:
            if (source / name).exists():
                shutil.copy2(source / name, target / name)
            elif names:
                raise FileNotFoundError(source / name)
        return target

    def install_ip_helper(self, adapters: str = "") -> Path:
        standin = bin_dir().parent / "testbin" / "iphlpapi.dll"
        folder = self.path / "drive_c/windows" / (
            "syswow64" if PeImage(standin).machine == MACHINE_I386 else "system32")
        wine_own = folder / "iphlpapi_wine.dll"
        if not wine_own.exists():
            shutil.copy2(folder / "iphlpapi.dll", wine_own)
        shutil.copy2(standin, folder / "iphlpapi.dll")
        ini = folder / "iphlpapi-adapters.ini"
        ini.write_text(adapters)
        return ini

    def com_port(self, n: int, device) -> None:
        link = self.path / "dosdevices" / f"com{n}"
        if link.is_symlink() or link.exists():
            link.unlink()
        link.symlink_to(device)

    def reg_add(self, key, name, value, kind="REG_SZ") -> None:
        self.run(["reg", "add", key, "/v", name, "/t", kind, "/d", str(value), "/f"], check=True)

    # ----- UI driver ----------------------------------------------------------------------------------

    def ui_result(self, *args, timeout=30) -> subprocess.CompletedProcess:
        return self.run([tools_dir() / "uidriver.exe", *map(str, args)], timeout=timeout)

    def ui(self, *args, timeout=30, check=True) -> str:
        result = self.ui_result(*args, timeout=timeout)
        if check and result.returncode != 0:
            raise UiError(args, result)
        return result.stdout.strip()

    def wait_window(self, caption, timeout_ms=10000) -> str:
        return self.ui("wait", caption, timeout_ms, timeout=timeout_ms / 1000 + 30)

    def text(self, caption, ctrl_id) -> str:
        return self.ui("text", caption, ctrl_id)

    def enabled(self, caption, ctrl_id) -> bool:
        return self.ui("enabled", caption, ctrl_id) == "1"

    def click(self, caption, ctrl_id) -> None:
        self.ui("click", caption, ctrl_id)

    def msgbox(self, caption, timeout_ms=10000) -> str:
        return self.ui("msgbox", caption, timeout_ms, timeout=timeout_ms / 1000 + 30)

    def msgbox_ok(self, caption) -> None:
        self.ui("msgbox-ok", caption)

    def screenshot(self, png_path) -> Path:
        png_path = Path(png_path)
        png_path.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run(["import", "-window", "root", str(png_path)], check=True, timeout=30, env=self.env())
        return png_path


def poll(predicate, timeout=10.0, interval=0.1):
    """Calls predicate until it returns a true value (returned) or the time is up (returns the last value).
    For conditions the driver cannot wait on itself, e.g. a file the program writes."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


def keep_screen(prefix, name: str) -> str:
    """Keeps a failure's evidence (evidence.save: the X screen, the logs and recordings of the prefix) while a
    program that should have ended still shows (before it is killed): a failure in a fixture's teardown otherwise
    leaves nothing to look at. Returns the evidence folder, or why there is none."""
    import evidence  # beside this module; imported here, since it imports this one

    try:
        return str(evidence.save(name, f"kept by the rig before a kill: {name}", prefixes=[prefix]))
    except OSError as error:
        return f"no evidence ({error})"
