"""The release as IT departments receive it: signed programs and MSI, checksums, and the same bytes from the same source.

A throwaway certificate is made by openssl for the module. The packages come from the already built 32-bit
programs (their own reproducibility is the link options' business: the PE files carry no link time, checked here);
what dist.sh adds around them (zip, MSI, signatures, SHA256SUMS) is built anew each time. Times are printed with
pytest -s, never compared with a limit.
"""

from __future__ import annotations

import calendar
import os
import shutil
import struct
import subprocess
import time
import zipfile
from pathlib import Path

import pytest

from harness import PROGRAM_FILES, REPO_ROOT, bin32_dir
from test_release import installed_products, lower_version, msiexec, project_version, report

PACKAGING = REPO_ROOT / "packaging"
PROGRAMS = [n for n in PROGRAM_FILES if not n.endswith(".xml")]
PASSWORD = "throwaway pass phrase"


def need(*tools):
    missing = [t for t in tools if not shutil.which(t)]
    if missing:
        pytest.skip(f"not installed: {' '.join(missing)} (make deps)")
    if not (bin32_dir() / "Halvernik.exe").exists():
        pytest.skip("the 32-bit build is needed")


def git_dir() -> str:
    return subprocess.run(["git", "-C", str(REPO_ROOT), "rev-parse", "--absolute-git-dir"], check=True,
                          capture_output=True, text=True).stdout.strip()


def run_dist(out: Path, source: Path = REPO_ROOT, prefix_cmd=(), **env) -> subprocess.CompletedProcess:
    """dist.sh of the tree at source into out, from the 32-bit build; the commit is this checkout's."""
    full_env = {**os.environ, "BUILD": str(bin32_dir().parent.parent), "DIST_DIR": str(out), "GIT_DIR": git_dir()}
    for key in ("SIGN_PFX", "SIGN_PASSWORD_FILE", "SIGN_TIMESTAMP_URL", "SOURCE_DATE_EPOCH", "SOURCE_COMMIT"):
        full_env.pop(key, None)
    full_env.update(env)
    return subprocess.run([*prefix_cmd, "bash", str(source / "packaging" / "dist.sh")], cwd=source, env=full_env,
                          capture_output=True, text=True, timeout=300)


def package_names() -> tuple[str, str]:
    name = f"Halvernik-{project_version()}-win32"
    return f"{name}.zip", f"{name}.msi"


@pytest.fixture(scope="module")
def certificate(tmp_path_factory):
    need("openssl", "osslsigncode")
    folder = tmp_path_factory.mktemp("cert")
    (folder / "password").write_text(PASSWORD + "\n")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=Halvernik throwaway signer", "-addext", "extendedKeyUsage=codeSigning",
                    "-keyout", str(folder / "key.pem"), "-out", str(folder / "cert.pem")],
                   check=True, capture_output=True)
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", str(folder / "key.pem"), "-in", str(folder / "cert.pem"),
                    "-out", str(folder / "signer.pfx"), "-passout", f"file:{folder / 'password'}"],
                   check=True, capture_output=True)
    return {"pfx": folder / "signer.pfx", "password": folder / "password", "cert": folder / "cert.pem"}


@pytest.fixture(scope="module")
def signed(certificate, tmp_path_factory):
    need("wixl", "zip", "msibuild", "faketime")
    out = tmp_path_factory.mktemp("signed-dist")
    # A build machine's dist/ still holds an older release.
    (out / "Halvernik-0.9.0.0-win32.zip").write_bytes(b"older release")
    started = time.monotonic()
    result = run_dist(out, SIGN_PFX=str(certificate["pfx"]), SIGN_PASSWORD_FILE=str(certificate["password"]))
    report("time of a signed dist", f"{time.monotonic() - started:.1f} s")
    assert result.returncode == 0, result.stderr
    for name in package_names():
        report(f"size of the signed {name}", f"{(out / name).stat().st_size} bytes")
    return out, result


def verifies(path: Path, certificate) -> bool:
    result = subprocess.run(["osslsigncode", "verify", "-CAfile", str(certificate["cert"]), "-in", str(path)],
                            capture_output=True, text=True)
    return result.returncode == 0 and "Signature verification: ok" in result.stdout


def test_signed_dist_signs_every_program_in_the_zip_and_in_the_msi_and_the_msi(signed, certificate, tmp_path):
    need("msiextract")
    out, result = signed
    zip_name, msi_name = package_names()
    assert "signed" in result.stdout and "not signed" not in result.stdout
    assert PASSWORD not in result.stdout + result.stderr

    unpacked = tmp_path / "zip"
    with zipfile.ZipFile(out / zip_name) as z:
        z.extractall(unpacked)
    extracted = tmp_path / "msi"
    extracted.mkdir()
    subprocess.run(["msiextract", "-C", str(extracted), str(out / msi_name)], check=True, capture_output=True)
    for name in PROGRAMS:
        in_zip = next(unpacked.rglob(name))
        in_msi = next(extracted.rglob(name))
        assert verifies(in_zip, certificate), f"{name} in the zip"
        assert verifies(in_msi, certificate), f"{name} in the MSI"
        assert in_zip.read_bytes() == in_msi.read_bytes(), name
        assert in_zip.read_bytes() != (bin32_dir() / name).read_bytes(), f"{name} was not signed"
    # The task definition is no program: shipped as built.
    assert next(unpacked.rglob("Halvernik.xml")).read_bytes() == (bin32_dir() / "Halvernik.xml").read_bytes()
    assert verifies(out / msi_name, certificate)

    # Another certificate's check fails: the verification above is not a formality.
    other = tmp_path / "other.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=other",
                    "-keyout", str(tmp_path / "other.key"), "-out", str(other)], check=True, capture_output=True)
    assert not verifies(out / msi_name, {"cert": other})


def test_checksums_cover_the_release_just_built_and_check(signed):
    out, _ = signed
    listed = sorted(line.split("  ", 1)[1] for line in (out / "SHA256SUMS").read_text().splitlines())
    assert listed == sorted(package_names())
    assert (out / "Halvernik-0.9.0.0-win32.zip").exists()  # left alone, only not listed
    check = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=out, capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr


@pytest.mark.parametrize("case", ["wrong password", "not a certificate", "password file missing"])
def test_signing_that_cannot_work_fails_with_one_line_and_leaves_no_package(case, certificate, tmp_path):
    need("wixl", "zip", "msibuild", "faketime")
    out = tmp_path / "dist"
    out.mkdir()
    # What an earlier run left of this version must not pass for this one's result.
    for name in package_names():
        (out / name).write_bytes(b"an earlier package")
    wrong = tmp_path / "wrong-password"
    wrong.write_text("not the password\n")
    pfx, password = {
        "wrong password": (certificate["pfx"], wrong),
        "not a certificate": (certificate["cert"], certificate["password"]),
        "password file missing": (certificate["pfx"], tmp_path / "no-such-file"),
    }[case]
    result = run_dist(out, SIGN_PFX=str(pfx), SIGN_PASSWORD_FILE=str(password))
    assert result.returncode != 0
    lines = result.stderr.strip().splitlines()
    assert len(lines) == 1 and lines[0].startswith("dist.sh: "), result.stderr
    report(f"signing failure ({case})", lines[0])
    assert PASSWORD not in result.stdout + result.stderr
    left = sorted(p.name for p in out.iterdir())
    assert not [n for n in left if n.endswith((".zip", ".msi"))], left


def pe_link_time(path: Path) -> int:
    data = path.read_bytes()
    header = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<I", data, header + 8)[0]


def test_two_builds_in_two_folders_at_two_times_give_the_same_bytes(tmp_path):
    need("wixl", "zip", "msibuild", "faketime")
    for name in PROGRAMS:
        assert pe_link_time(bin32_dir() / name) == 0, f"{name} carries a link time"
    outputs = []
    for folder, clock in ((tmp_path / "a" / "src", ()), (tmp_path / "elsewhere" / "b" / "tree", ("faketime", "-f", "+3d"))):
        # The tree as a fresh clone has it, in a folder of another name and depth.
        folder.mkdir(parents=True)
        shutil.copytree(PACKAGING, folder / "packaging")
        shutil.copy(REPO_ROOT / "CMakeLists.txt", folder)
        out = folder / "dist"
        result = run_dist(out, source=folder, prefix_cmd=clock)
        assert result.returncode == 0, result.stderr
        assert "not signed" in result.stdout
        outputs.append(out)
    first, second = outputs
    for name in (*package_names(), "SHA256SUMS"):
        assert (first / name).read_bytes() == (second / name).read_bytes(), name
        report(f"size of the unsigned {name}", f"{(first / name).stat().st_size} bytes")
    # The zip's times are the commit's, not the build's.
    commit_time = int(subprocess.run(["git", "-C", str(REPO_ROOT), "log", "-1", "--format=%ct"], check=True,
                                     capture_output=True, text=True).stdout)
    with zipfile.ZipFile(first / package_names()[0]) as z:
        for info in z.infolist():
            # DOS times count in steps of two seconds.
            assert abs(calendar.timegm((*info.date_time, 0, 0, 0)) - commit_time) <= 2, info
    for out in outputs:
        assert subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=out, capture_output=True).returncode == 0


def test_signed_msi_installs_upgrades_and_uninstalls_silently(signed, new_prefix, tmp_path):
    out, _ = signed
    msi = out / package_names()[1]
    older = tmp_path / f"Halvernik-{lower_version(project_version())}-win32.msi"
    subprocess.run(["bash", str(PACKAGING / "build-msi.sh"), str(bin32_dir()), lower_version(project_version()),
                    str(older)], check=True, capture_output=True)
    prefix = new_prefix()
    msiexec(prefix, "/i", prefix.win_path(older), "/qn")
    assert installed_products(prefix) == [lower_version(project_version())]
    seconds = msiexec(prefix, "/i", prefix.win_path(msi), "/qn")
    report("upgrade time of the signed MSI under Wine", f"{seconds:.2f} s")
    assert installed_products(prefix) == [project_version()]
    folder = prefix.unix_path(r"C:\Program Files (x86)\Halvernik")
    with zipfile.ZipFile(out / package_names()[0]) as z:
        for name in PROGRAMS:
            assert (folder / name).read_bytes() == z.read(f"Halvernik-{project_version()}-win32/{name}"), name
    msiexec(prefix, "/x", prefix.win_path(msi), "/qn")
    assert installed_products(prefix) == []
    assert not (folder / "Halvernik.exe").exists()
