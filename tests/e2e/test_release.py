"""The release: the zip package and the Windows Installer package, installed, upgraded and removed under Wine.

The shipped packages hold the 32-bit build, which this machine's Wine cannot run (the kernel cannot start 32-bit
programs). So the zip and the shipped MSI are checked by their contents, and for "the installed Halvernik starts
and writes its settings beside itself" the same .wxs is built once more from the 64-bit build of the same
sources; that package, and one of a lower version for the upgrade, are what the install tests put into a prefix.
Install times and package sizes are printed (pytest -s), never compared with a limit.
"""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import time
import zipfile
from xml.etree import ElementTree
from pathlib import Path

import pytest

from harness import PROGRAM_FILES, REPO_ROOT, bin32_dir, bin_dir, poll
from pe_image import MACHINE_I386, PeImage

PACKAGING = REPO_ROOT / "packaging"
GUIDE = "OPERATOR-GUIDE.txt"
# The group policy template and its texts, shipped as committed in the layout of a policy store.
POLICY_FILES = ("PolicyDefinitions/Halvernik.admx", "PolicyDefinitions/en-US/Halvernik.adml")
INSTALL_DIR = r"C:\Program Files (x86)\Halvernik"
MODULE = "Module choose"
IDC_HINGE_BOX = 1006
IDCANCEL = 2


def project_version() -> str:
    text = (REPO_ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(\s*Halvernik\s+VERSION\s+([0-9.]+)", text).group(1)


def fourth_field_above(version: str) -> str:
    """The same first three fields, a higher fourth: a version Windows Installer alone would not call newer."""
    parts = [int(p) for p in (version.split(".") + ["0"])[:4]]
    parts[3] += 1
    return ".".join(map(str, parts))


def lower_version(version: str) -> str:
    # Windows Installer compares the first three fields only, so lower one of those.
    parts = [int(p) for p in version.split(".")]
    i = 1 if parts[1] > 0 else 0
    parts[i] -= 1
    return ".".join(map(str, parts))


def report(what: str, value: str) -> None:
    print(f"\n[release] {what}: {value}")


@pytest.fixture(scope="module")
def packages(tmp_path_factory):
    """dist.sh's zip and MSI from the 32-bit build, plus MSIs of the 64-bit build at this and a lower version."""
    for tool in ("wixl", "zip"):
        if not shutil.which(tool):
            pytest.skip(f"{tool} is not installed")
    if not (bin32_dir() / "Halvernik.exe").exists() or not (bin_dir() / "Halvernik.exe").exists():
        pytest.skip("both builds are needed")
    out = tmp_path_factory.mktemp("dist")
    version = project_version()
    subprocess.run(["bash", str(PACKAGING / "dist.sh")], check=True, cwd=REPO_ROOT,
                   env={**os.environ, "BUILD": str(bin32_dir().parent.parent), "DIST_DIR": str(out)})
    built = {
        "zip": out / f"Halvernik-{version}-win32.zip",
        "msi": out / f"Halvernik-{version}-win32.msi",
        "msi64": out / f"Halvernik-{version}-x86_64-test.msi",
        "older64": out / f"Halvernik-{lower_version(version)}-x86_64-test.msi",
        "fourth64": out / f"Halvernik-{fourth_field_above(version)}-x86_64-test.msi",
    }
    # The older package carries other bytes under the same file versions (as Pendrill.exe keeps its version from
    # one release to the next), so the upgrade must show that it puts every new file in place.
    older_bin = out / "older-bin"
    older_bin.mkdir()
    for name in PROGRAM_FILES:
        data = (bin_dir() / name).read_bytes()
        (older_bin / name).write_bytes(data + (b"\n<!-- older -->\n" if name.endswith(".xml") else b"older"))
    # The older package is an earlier version's: it marks the program "Run this program as an administrator" for
    # every user, as those did, in a component of its own.
    older_wxs = out / "older.wxs"
    source_wxs = (PACKAGING / "Halvernik.wxs").read_text()
    pendrill = '<Component Id="PendrillExe"'
    program_ref = '<ComponentRef Id="HalvernikExe"/>'
    assert pendrill in source_wxs and program_ref in source_wxs
    older_wxs.write_text(source_wxs.replace(pendrill, OLDER_RUN_AS_ADMIN_COMPONENT + pendrill, 1)
                         .replace(program_ref, program_ref + '<ComponentRef Id="RunAsAdministrator"/>', 1))
    for key, ver, source in (("msi64", version, bin_dir()), ("older64", lower_version(version), older_bin),
                             ("fourth64", fourth_field_above(version), bin_dir())):
        env = {**os.environ, **({"WXS": str(older_wxs)} if key == "older64" else {})}
        subprocess.run(["bash", str(PACKAGING / "build-msi.sh"), str(source), ver, str(built[key])], check=True,
                       env=env)
    for key in ("zip", "msi"):
        report(f"size of {built[key].name}", f"{built[key].stat().st_size} bytes")
    return built


def msiexec(prefix, *args) -> float:
    started = time.monotonic()
    result = prefix.run(["msiexec", *args], timeout=300)
    assert result.returncode == 0, result.stderr
    return time.monotonic() - started


def installed_products(prefix) -> list[str]:
    """DisplayName and DisplayVersion of every installed product named Halvernik."""
    found = []
    for key in (r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall",
                r"HKLM\Software\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall"):
        out = prefix.run(["reg", "query", key, "/s"]).stdout
        for block in re.split(r"\r?\n(?=HKEY_)", out):
            if re.search(r"DisplayName\s+REG_SZ\s+Halvernik\s*$", block, re.M):
                found.append(re.search(r"DisplayVersion\s+REG_SZ\s+(\S+)", block).group(1))
    return found


LAYERS = r"Microsoft\Windows NT\CurrentVersion\AppCompatFlags\Layers"  # under HKLM\Software
RUN_AS_ADMIN = "~ RUNASADMIN"
OLDER_RUN_AS_ADMIN_COMPONENT = (
    '<Component Id="RunAsAdministrator" Guid="5B0D7D2E-6C1B-4B8E-9E51-3F0C2A7E4D61">'
    f'<RegistryValue Root="HKLM" Key="Software\\{LAYERS}" Name="[#HalvernikExe]" Type="string" '
    f'Value="{RUN_AS_ADMIN}" KeyPath="yes"/></Component>')


def run_as_admin_layers(prefix) -> dict[str, list[str]]:
    """Compatibility-layer values naming Halvernik.exe, by registry view ("64" or "32"), as 'name=data'."""
    found = {}
    for view, key in (("64", rf"HKLM\Software\{LAYERS}"), ("32", rf"HKLM\Software\Wow6432Node\{LAYERS}")):
        out = prefix.run(["reg", "query", key]).stdout
        values = [f"{m.group(1).strip()}={m.group(2).strip()}"
                  for m in re.finditer(r"^\s+(.*?Halvernik\.exe)\s+REG_SZ\s+(.*)$", out, re.M)]
        if values:
            found[view] = values
    return found


EVENT_SOURCE = r"HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Halvernik"


def event_source(prefix) -> dict[str, tuple[str, str]] | None:
    """The values of the event source's key as {name: (type, data)}; None when the key is not there."""
    result = prefix.run(["reg", "query", EVENT_SOURCE])
    if result.returncode != 0:
        return None
    return {m.group(1): (m.group(2), m.group(3).strip())
            for m in re.finditer(r"^\s+(\S+)\s+(REG_\w+)\s+(.*)$", result.stdout, re.M)}


def shortcuts(prefix) -> list[Path]:
    return [p for p in (prefix.path / "drive_c").rglob("Halvernik.lnk") if "Start Menu" in str(p)]


def start_and_choose(prefix, folder: Path, cwd: Path):
    """Starts the installed program from another folder, answers the module question, leaves with Exit."""
    caption = f"Halvernik v{project_version()}"
    proc = prefix.start([folder / "Halvernik.exe"], cwd=cwd)
    try:
        prefix.wait_window(MODULE, 20000)
        prefix.click(MODULE, IDC_HINGE_BOX)
        prefix.wait_window(caption, 20000)
        prefix.click(caption, IDCANCEL)
        proc.wait(timeout=30)
    finally:
        if proc.poll() is None:
            prefix.kill()


def msi_properties(msi: Path) -> dict[str, str]:
    """The Property table of a package (msiinfo's export: three header lines, then one row a line)."""
    out = subprocess.run(["msiinfo", "export", str(msi), "Property"], check=True, capture_output=True,
                         text=True).stdout
    rows = [line.rstrip("\r").split("\t", 1) for line in out.splitlines()[3:]]
    return {row[0]: row[1] for row in rows if len(row) == 2}


def test_a_silent_upgrade_closes_no_running_halvernik(packages):
    """Windows Installer leaves the Restart Manager out, so a silent upgrade closes no window in the middle of a mode
    change; a file in use is replaced at the next restart (docs/deployment.md)."""
    for key in ("msi", "msi64"):
        assert msi_properties(packages[key]).get("MSIRESTARTMANAGERCONTROL") == "Disable", key


def test_zip_holds_the_program_files_and_the_guide(packages):
    version = project_version()
    top = f"Halvernik-{version}-win32/"
    with zipfile.ZipFile(packages["zip"]) as z:
        names = sorted(n for n in z.namelist() if not n.endswith("/"))
        assert names == sorted(top + n for n in (*PROGRAM_FILES, GUIDE, *POLICY_FILES))
        for name in PROGRAM_FILES:
            assert z.read(top + name) == (bin32_dir() / name).read_bytes(), name
        for name in POLICY_FILES:
            data = z.read(top + name)
            assert data == (PACKAGING / name).read_bytes(), name
            ElementTree.fromstring(data)  # well-formed
        guide = z.read(top + GUIDE)
    exe = PeImage(bin32_dir() / "Halvernik.exe")
    assert exe.machine == MACHINE_I386
    assert ".".join(map(str, exe.version_info().file_version)) == version
    assert b"\n" not in guide.replace(b"\r\n", b"")  # CRLF throughout, for Notepad
    for must in (b"Reboot", b"ScanTime", b"Halvernik.ini", b"Halvernik.Log", b"administrator",
                 b"KVX3Link.dll", b"Nimbrel.dll"):
        assert must in guide, must


def test_policy_template_names_the_values_the_program_reads_and_every_text_it_uses():
    """What the Group Policy editor refuses or gets wrong: a text or presentation the template names but its language
    file lacks, or a value the program does not read (HKLM\\SOFTWARE\\Policies\\Halvernik, REG_DWORD)."""
    ns = {"p": "http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions"}
    admx = ElementTree.parse(PACKAGING / POLICY_FILES[0]).getroot()
    adml = ElementTree.parse(PACKAGING / POLICY_FILES[1]).getroot()
    strings = {s.get("id") for s in adml.iterfind(".//p:stringTable/p:string", ns)}
    presentations = {s.get("id"): s for s in adml.iterfind(".//p:presentationTable/p:presentation", ns)}
    referenced = re.findall(r"\$\((string|presentation)\.([^)]+)\)",
                            (PACKAGING / POLICY_FILES[0]).read_text(encoding="utf-8"))
    assert referenced
    for kind, name in referenced:
        assert name in (strings if kind == "string" else presentations), f"$({kind}.{name})"
    assert admx.find("p:policyNamespaces/p:target", ns).get("namespace") == "Halvernik.Policies"

    policies = {p.get("name"): p for p in admx.iterfind(".//p:policies/p:policy", ns)}
    assert sorted(policies) == ["Reboot", "ScanTime"]
    for policy in policies.values():
        assert policy.get("class") == "Machine" and policy.get("key") == r"SOFTWARE\Policies\Halvernik"
        assert policy.find("p:parentCategory", ns).get("ref") == "Halvernik"
    reboot = policies["Reboot"]
    assert reboot.get("valueName") == "Reboot"
    assert reboot.find("p:enabledValue/p:decimal", ns).get("value") == "1"
    assert reboot.find("p:disabledValue/p:decimal", ns).get("value") == "0"
    scan = policies["ScanTime"].find("p:elements/p:decimal", ns)
    assert scan.get("valueName") == "ScanTime" and scan.get("storeAsText") is None  # a REG_DWORD
    assert (int(scan.get("minValue")), int(scan.get("maxValue"))) == (1, 3600)
    box = presentations["ScanTime"].find("p:decimalTextBox", ns)
    assert box.get("refId") == scan.get("id") and 1 <= int(box.get("defaultValue")) <= 3600


def test_shipped_msi_installs_the_32_bit_files_and_removes_them(packages, new_prefix):
    prefix = new_prefix()
    seconds = msiexec(prefix, "/i", prefix.win_path(packages["msi"]), "/qn")
    report("install time of the win32 MSI under Wine", f"{seconds:.2f} s")
    folder = prefix.unix_path(INSTALL_DIR)
    for name in PROGRAM_FILES:
        assert (folder / name).read_bytes() == (bin32_dir() / name).read_bytes(), name
    assert (folder / GUIDE).exists()
    for name in POLICY_FILES:
        assert (folder / name).read_bytes() == (PACKAGING / name).read_bytes(), name
    assert shortcuts(prefix)
    assert installed_products(prefix) == [project_version()]
    # No "Run this program as an administrator" value: the window asks for the rights itself.
    assert run_as_admin_layers(prefix) == {}
    # The event source, where the event log reads it (the key is shared by both registry views).
    source = event_source(prefix)
    assert source is not None, "the event source is not registered"
    assert source["EventMessageFile"][1].lower() == (INSTALL_DIR + r"\Halvernik.exe").lower()
    assert source["EventMessageFile"][0] in ("REG_SZ", "REG_EXPAND_SZ")
    assert source["TypesSupported"] == ("REG_DWORD", "0x7")
    seconds = msiexec(prefix, "/x", prefix.win_path(packages["msi"]), "/qn")
    report("uninstall time of the win32 MSI under Wine", f"{seconds:.2f} s")
    assert not folder.exists()
    assert not shortcuts(prefix)
    assert installed_products(prefix) == []
    assert run_as_admin_layers(prefix) == {}
    assert event_source(prefix) is None


def test_installed_program_starts_and_writes_its_settings_beside_itself(packages, new_prefix):
    prefix = new_prefix()
    msiexec(prefix, "/i", prefix.win_path(packages["msi64"]), "/qn")
    folder = prefix.unix_path(INSTALL_DIR)
    start_and_choose(prefix, folder, cwd=prefix.path / "drive_c")
    ini = folder / "Halvernik.ini"
    assert ini.exists()
    assert re.search(r"(?ms)^\[Status\].*^Module\s*=\s*1\s*$", ini.read_text())
    assert (folder / "Halvernik.Log").stat().st_size > 0
    assert not (prefix.path / "drive_c" / "Halvernik.ini").exists()


def test_upgrade_keeps_the_settings_and_uninstall_leaves_them(packages, new_prefix):
    prefix = new_prefix()
    msiexec(prefix, "/i", prefix.win_path(packages["older64"]), "/qn")
    assert installed_products(prefix) == [lower_version(project_version())]
    folder = prefix.unix_path(INSTALL_DIR)
    assert [v for values in run_as_admin_layers(prefix).values() for v in values] == [
        f"{INSTALL_DIR}\\Halvernik.exe={RUN_AS_ADMIN}"], "the earlier version's value"
    settings = b"[Setting]\r\nReboot=1\r\nScanTime=3\r\n; edited by hand\r\n"
    (folder / "Halvernik.ini").write_bytes(settings)
    (folder / "Halvernik.Log").write_bytes(b"earlier run\r\n")

    seconds = msiexec(prefix, "/i", prefix.win_path(packages["msi64"]), "/qn")
    report("upgrade time under Wine", f"{seconds:.2f} s")
    assert installed_products(prefix) == [project_version()]
    assert (folder / "Halvernik.ini").read_bytes() == settings
    assert (folder / "Halvernik.Log").read_bytes() == b"earlier run\r\n"
    for name in PROGRAM_FILES:
        assert (folder / name).read_bytes() == (bin_dir() / name).read_bytes(), name
    assert len(shortcuts(prefix)) == 1
    assert run_as_admin_layers(prefix) == {}, "the upgrade leaves no compatibility value behind"

    # Support reports left beside the log (and a cut run's temporary one) name people: the uninstall takes them.
    (folder / "Halvernik-support-PC7-20261216-230000.txt").write_bytes(b"report\r\n")
    (folder / "Halvernik-support-PC7-20261216-230100.txt.4242.tmp").write_bytes(b"cut\r\n")
    msiexec(prefix, "/x", prefix.win_path(packages["msi64"]), "/qn")
    assert sorted(p.name for p in folder.iterdir()) == ["Halvernik.Log", "Halvernik.ini"]
    assert (folder / "Halvernik.ini").read_bytes() == settings
    assert not shortcuts(prefix)
    assert installed_products(prefix) == []


def test_older_package_does_not_replace_a_newer_installation(packages, new_prefix):
    prefix = new_prefix()
    msiexec(prefix, "/i", prefix.win_path(packages["msi64"]), "/qn")
    # Through cmd, as IT runs it: the exit status Wine hands to Linux keeps the low byte only, %ERRORLEVEL% all of it.
    older = prefix.win_path(packages["older64"])
    result = prefix.run(["cmd", "/v:on", "/c", f"msiexec /i {older} /qn & echo !ERRORLEVEL!"], timeout=300)
    # The launch condition's refusal: ERROR_INSTALL_FAILURE, as the deployment page tells IT to expect.
    assert result.stdout.split() == ["1603"], result.stdout + result.stderr
    assert installed_products(prefix) == [project_version()]
    assert poll(lambda: (prefix.unix_path(INSTALL_DIR) / "Halvernik.exe").exists(), timeout=1)


def listed_products(prefix) -> list[str]:
    """What Wine's "Add/Remove Programs" lists named Halvernik: one line '{ProductCode}|||Halvernik' each."""
    out = prefix.run(["uninstaller", "--list"]).stdout
    return [line.strip() for line in out.splitlines() if line.strip().endswith("|||Halvernik")]


LAUNCHER_COPY = r"c:\Users\Default\Pendrill.exe"


def pending_resume(prefix) -> tuple[Path, Path]:
    """What a restart that has not resumed yet leaves: the task "Halvernik" and the launcher copy it runs."""
    # Wine's schtasks answers "Service database locked" right after msiexec until the wineserver restarts.
    prefix.kill()
    folder = prefix.unix_path(INSTALL_DIR)
    copy = prefix.unix_path(LAUNCHER_COPY)
    copy.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(folder / "Pendrill.exe", copy)
    created = prefix.run(["schtasks", "/Create", "/TN", "Halvernik", "/XML",
                          prefix.win_path(folder / "Halvernik.xml")], timeout=60)
    assert created.returncode == 0, created.stdout + created.stderr
    task = prefix.path / "drive_c" / "windows" / "system32" / "tasks" / "Halvernik"
    assert task.exists()
    return task, copy


def test_fourth_field_upgrade_replaces_the_installed_product(packages, new_prefix):
    # Windows Installer compares three fields: without the package's own three-field version in its upgrade range,
    # 1.6.0.1 would install beside 1.6.0.0 and "Apps and features" would list both.
    prefix = new_prefix()
    msiexec(prefix, "/i", prefix.win_path(packages["msi64"]), "/qn")
    before = listed_products(prefix)
    assert len(before) == 1, before
    msiexec(prefix, "/i", prefix.win_path(packages["fourth64"]), "/qn")
    after = listed_products(prefix)
    assert len(after) == 1 and after != before, (before, after)
    assert installed_products(prefix) == [fourth_field_above(project_version())]
    assert (prefix.unix_path(INSTALL_DIR) / "Halvernik.exe").exists()
    # That an upgrade keeps a pending resume's task and launcher copy (the uninstall's clean-up is conditioned on
    # UPGRADINGPRODUCTCODE) cannot be seen here: Wine's installer removes the older product without setting it,
    # so under Wine the upgrade removes them too (measured).


def test_uninstall_removes_a_pending_resume_task_and_the_launcher_copy(packages, new_prefix):
    prefix = new_prefix()
    msiexec(prefix, "/i", prefix.win_path(packages["msi64"]), "/qn")
    task, copy = pending_resume(prefix)
    msiexec(prefix, "/x", prefix.win_path(packages["msi64"]), "/qn")
    assert not task.exists()
    assert not copy.exists()
    assert installed_products(prefix) == []


def test_uninstall_without_a_pending_resume_succeeds(packages, new_prefix):
    # The usual case: no task and no launcher copy; the clean-up finding nothing must not fail the uninstall.
    prefix = new_prefix()
    msiexec(prefix, "/i", prefix.win_path(packages["msi64"]), "/qn")
    msiexec(prefix, "/x", prefix.win_path(packages["msi64"]), "/qn")
    assert installed_products(prefix) == []
    assert listed_products(prefix) == []
