"""Static checks of the shipped 32-bit build: file format, versions, manifest, icons and the library contracts."""

from __future__ import annotations

import re
import shutil
import subprocess
import xml.etree.ElementTree as ET
from pathlib import Path

import pytest

from harness import REPO_ROOT, bin32_dir, bin_dir
from pe_image import (DIRECTORY_BASERELOC, DYNAMIC_BASE, HIGH_ENTROPY_VA, MACHINE_I386, NX_COMPAT, RT_DIALOG,
                      RT_MANIFEST, RT_MESSAGETABLE, RT_STRING, TERMINAL_SERVER_AWARE, PeImage, find_fixed_versions,
                      parse_message_table)

LIBS = REPO_ROOT / "halvernik" / "libs"
SUBSYSTEM_WINDOWS_GUI = 2
SUBSYSTEM_WINDOWS_CUI = 3

# Exports a stand-in has beyond its contract, each for a documented reason:
# KVX3ReleasePort is how Nimbrel's fnNBSPClosePort asks KVX3Link to let go of the serial port it holds;
# KVX3RoamSetOutcome tells Halvernik whether a refused mode was a refusal or an outcome nobody could see.
EXTRA_EXPORTS = {"KVX3Link.dll": {"KVX3ReleasePort", "KVX3RoamSetOutcome"}}

# The runtime is linked statically: nothing of the compiler's may be needed on the target.
COMPILER_RUNTIME = re.compile(r"^(libstdc\+\+|libgcc|libwinpthread|libssp|msvcp|vcruntime)", re.I)


def built(name: str) -> Path:
    path = bin32_dir() / name
    if not path.exists():
        pytest.skip(f"{name} is not built yet in {bin32_dir()}")
    return path


def pe(name: str) -> PeImage:
    return PeImage(built(name))


def def_exports(dll: str) -> set:
    text = (LIBS / f"{Path(dll).stem}.def").read_text()
    body = text.split("EXPORTS", 1)[1]
    return {line.split()[0] for line in body.splitlines() if line.strip() and not line.strip().startswith(";")}


def shipped_files() -> list:
    files = sorted(p for p in bin32_dir().glob("*") if p.suffix.lower() in (".exe", ".com", ".dll"))
    if not files:
        pytest.skip(f"nothing built yet in {bin32_dir()}")
    return files


def test_every_program_and_library_is_32_bit_x86():
    objdump = shutil.which("i686-w64-mingw32-objdump") or shutil.which("objdump")
    for path in shipped_files():
        image = PeImage(path)
        assert (image.machine, image.is_pe32) == (MACHINE_I386, True), path.name
        if objdump:
            out = subprocess.run([objdump, "-f", str(path)], capture_output=True, text=True).stdout
            assert "file format pei-i386" in out, path.name


def test_no_compiler_runtime_dll_is_needed():
    for path in shipped_files():
        needed = [dll for dll in PeImage(path).imports() if COMPILER_RUNTIME.match(dll)]
        assert needed == [], path.name


@pytest.mark.parametrize("name, version, description", [
    ("Halvernik.exe", "1.6.0.0", " Halvernik"),
    ("Pendrill.exe", "1.0.1.0", "Pendrill"),
])
def test_version_resource(name, version, description):
    image = pe(name)
    numbers = tuple(int(n) for n in version.split("."))
    assert find_fixed_versions(image.data) == (numbers, numbers)
    info = image.version_info()
    assert (info.file_version, info.product_version) == (numbers, numbers)
    assert list(info.strings) == ["040904B0"], "one string table, U.S. English, Unicode"
    exe = description.strip() + ".exe"
    blank = " " if description.startswith(" ") else ""
    table = info.strings["040904B0"]
    assert {k: table.get(k) for k in ("FileDescription", "InternalName", "OriginalFilename", "FileVersion",
                                       "ProductVersion")} == {
        "FileDescription": description,
        "InternalName": blank + exe,
        "OriginalFilename": blank + exe,
        "FileVersion": version,
        "ProductVersion": version,
    }


@pytest.mark.parametrize("name", ["Halvernik.exe", "Pendrill.exe"])
def test_manifest_runs_as_invoker_dpi_aware_without_common_controls_6(name):
    image = pe(name)
    assert image.subsystem == SUBSYSTEM_WINDOWS_GUI, "a console window would flash up"
    manifest = image.resource(RT_MANIFEST, 1)
    assert manifest is not None, "no application manifest (resource 24, id 1)"
    root = ET.fromstring(manifest.decode("utf-8-sig"))
    local = {el.tag.split("}")[-1]: el for el in root.iter()}
    level = local["requestedExecutionLevel"]
    assert (level.get("level"), level.get("uiAccess")) == ("asInvoker", "false")
    assert local["dpiAware"].text.strip().lower() == "true"
    names = [el.get("name") for el in root.iter() if el.tag.split("}")[-1] == "assemblyIdentity"]
    assert "Microsoft.Windows.Common-Controls" not in names


def test_console_twin_is_a_console_program_with_halverniks_version_and_manifest():
    image = pe("Halvernik.com")
    assert image.subsystem == SUBSYSTEM_WINDOWS_CUI, "cmd and PowerShell wait only for a console program"
    assert image.resource(RT_MANIFEST, 1) == pe("Halvernik.exe").resource(RT_MANIFEST, 1)
    info = image.version_info()
    assert info.file_version == pe("Halvernik.exe").version_info().file_version
    table = info.strings["040904B0"]
    assert (table["OriginalFilename"], table["FileVersion"]) == ("Halvernik.com", "1.6.0.0")


def test_launcher_carries_the_same_manifest_as_halvernik():
    assert pe("Pendrill.exe").resource(RT_MANIFEST, 1) == pe("Halvernik.exe").resource(RT_MANIFEST, 1)


@pytest.mark.parametrize("name, images", [
    ("Halvernik.exe", [(s, s, 32) for s in (16, 32, 48, 64, 128, 256)]),
    ("Pendrill.exe", [(s, s, b) for b in (4, 8) for s in (48, 32, 24, 16)]
     + [(s, s, 32) for s in (256, 48, 32, 24, 16)]),
])
def test_icon_128_images(name, images):
    assert sorted(pe(name).group_icon(128)) == sorted(images)


def test_halvernik_dialogs_and_string_and_pendrill_has_no_dialog():
    halvernik = pe("Halvernik.exe")
    dialogs = {n for (t, n, _lang) in halvernik.resources() if t == RT_DIALOG}
    assert dialogs == {100, 102, 129}
    assert halvernik.resource(RT_STRING, 101 // 16 + 1) is not None, "string 101 missing"
    assert not any(t == RT_DIALOG for (t, _n, _lang) in pe("Pendrill.exe").resources())


@pytest.mark.parametrize("dll", ["KVX3Link.dll", "Nimbrel.dll"])
def test_stand_in_exports_its_contract(dll):
    exported = set(pe(dll).exports())
    contract = def_exports(dll)
    assert contract - exported == set(), "contract names missing"
    assert exported - contract == EXTRA_EXPORTS.get(dll, set()), "exports beyond the contract"


@pytest.mark.parametrize("dll", ["KVX3Link.dll", "Nimbrel.dll"])
def test_halvernik_binds_to_the_contract_names(dll):
    imports = {k.lower(): v for k, v in pe("Halvernik.exe").imports().items()}
    assert dll.lower() in imports, f"Halvernik.exe does not import {dll}"
    names = imports[dll.lower()]
    assert all(isinstance(n, str) for n in names), "imported by ordinal"
    assert set(names) == def_exports(dll)


# What Windows 7 loads from the system folder only, whatever lies beside the program: its KnownDLLs (the registry key
# HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs, Microsoft's "Dynamic-link library search
# order"), as far as the shipped files import them. Every other system library must be delay-loaded, so that the
# program loads it from the system folder by its full path (docs/system-libraries.md).
KNOWN_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "msvcrt.dll", "setupapi.dll"}
OUR_LIBRARIES = {"kvx3link.dll", "nimbrel.dll"}
# Halvernik delay-loads the shell and COM too, KnownDLLs, so that each loads when first needed, not with the window.
DELAY_LOADED = {
    "Halvernik.exe": {"comctl32.dll", "version.dll", "wtsapi32.dll", "iphlpapi.dll", "shell32.dll", "ole32.dll",
                      "oleaut32.dll"},
    "Pendrill.exe": {"comctl32.dll"},
}


def test_load_time_imports_are_known_dlls_or_our_own_libraries():
    for path in shipped_files():
        imports = {dll.lower() for dll in PeImage(path).imports()}
        assert imports - KNOWN_DLLS - OUR_LIBRARIES == set(), f"{path.name} imports these at load time"


@pytest.mark.parametrize("name", sorted(DELAY_LOADED))
def test_other_system_libraries_are_delay_loaded(name):
    image = pe(name)
    delayed = {dll.lower(): names for dll, names in image.delay_imports().items()}
    assert set(delayed) == DELAY_LOADED[name]
    assert all(names and all(isinstance(n, str) for n in names) for names in delayed.values()), delayed
    assert not {dll.lower() for dll in image.imports()} & set(delayed)
    # Each slot starts at its load thunk: ld 2.40 dropped thunks that only a dllimport call referred to, leaving 0.
    end = image.image_base + image.sections[-1][1] + image.sections[-1][2]
    slots = image.delay_import_slots()
    assert all(image.image_base < slot < end for values in slots.values() for slot in values), slots


# Every program and library states the usual protections; a relocatable image needs its relocations to move.
def protection_cases():
    cases = [pytest.param(bin32_dir(), name, id=f"32-{name}") for name in ("Halvernik.exe", "Halvernik.com",
                                                                              "Pendrill.exe", "Ostivar.exe",
                                                                              "KVX3Link.dll", "Nimbrel.dll")]
    cases += [pytest.param(bin_dir(), name, id=f"64-{name}") for name in ("Halvernik.exe", "KVX3Link.dll")]
    return cases


@pytest.mark.parametrize("folder, name", protection_cases())
def test_images_are_relocatable_non_executable_data_and_programs_terminal_server_aware(folder, name):
    if not (folder / name).exists():
        pytest.skip(f"{name} is not built in {folder}")
    image = PeImage(folder / name)
    flags = image.dll_characteristics
    assert flags & DYNAMIC_BASE and flags & NX_COMPAT, f"{flags:#06x}"
    assert image.directories[DIRECTORY_BASERELOC][1] > 0, "no relocations: the image cannot move"
    # The flag is for programs only; a library carries none.
    assert bool(flags & TERMINAL_SERVER_AWARE) is not image.is_dll, f"{flags:#06x}"
    # The 64-bit build takes addresses from the whole range.
    assert bool(flags & HIGH_ENTROPY_VA) is not image.is_pe32, f"{flags:#06x}"


def test_pendrill_needs_none_of_the_system_libraries():
    imports = {k.lower() for k in pe("Pendrill.exe").imports()}
    assert not imports & {"kvx3link.dll", "nimbrel.dll"}


# The events Halvernik reports (halvernik/state/EventReport.h): ID as Event Viewer shows it, severity (1 information,
# 2 warning, 3 error: the top two bits of the message id) and how many insertion strings the program sends.
EVENTS = {1000: (1, 4), 1001: (1, 2), 1002: (1, 3), 2000: (2, 4), 2001: (2, 4), 2002: (2, 2), 2003: (2, 3),
          2004: (2, 3), 2005: (2, 2), 2006: (2, 5), 2010: (2, 2), 3000: (3, 2)}


def test_halvernik_carries_the_message_table_of_its_events_and_the_guide_lists_them():
    block = pe("Halvernik.exe").resource(RT_MESSAGETABLE, 1)
    assert block is not None, "no message table: Event Viewer could show no description"
    table = parse_message_table(block)
    assert sorted(table) == sorted((severity << 30) | event for event, (severity, _) in EVENTS.items())
    guide = (REPO_ROOT / "packaging" / "OPERATOR-GUIDE.txt").read_text()
    for message_id, text in table.items():
        event = message_id & 0xFFFF
        inserts = {int(n) for n in re.findall(r"%(\d+)", text)}
        # Every string the program sends shows, and none is asked for that it does not send.
        assert inserts == set(range(1, EVENTS[event][1] + 1)), (event, text)
        assert re.search(rf"^ *{event} ", guide, re.M), f"event {event} is not listed in the guide"
