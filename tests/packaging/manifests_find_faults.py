#!/usr/bin/python3
"""The package managers' manifests of a stand-in setup exe and zip, written by
scripts/manifests.py from a build's values of its own: they carry those values
and pass the check; then each fault in the table, made in a fresh copy, is
found by the check with the words it should say.
  manifests_find_faults.py
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

import yaml

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "manifests.py")
VERSION = "2.3.4"
WINGET = f"winget/manifests/k/KOVATALO/Clipvane/{VERSION}"
INSTALLER = f"{WINGET}/KOVATALO.Clipvane.installer.yaml"
JA_JP = f"{WINGET}/KOVATALO.Clipvane.locale.ja-JP.yaml"
EN_US = f"{WINGET}/KOVATALO.Clipvane.locale.en-US.yaml"
SCOOP = "scoop/bucket/kova-clipvane.json"
SETUP = f"KOVA-Clipvane-Setup-{VERSION}.exe"
ZIP = f"KOVA-Clipvane-{VERSION}.zip"

failures = []


def fail(what):
    print(f"FAIL: {what}")
    failures.append(what)


def run(*args):
    return subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True)


def fixture(dist):
    """A build's values (an address without its final slash), a setup exe and a zip."""
    os.makedirs(dist)
    nsh = os.path.join(dist, "..", "version.nsh")
    with open(nsh, "w", encoding="utf-8") as f:
        for name, value in [("CLIPVANE_VERSION", VERSION), ("CLIPVANE_PRODUCT", "KOVA Clipvane"),
                            ("CLIPVANE_COMPANY", "KOVA TALO"), ("CLIPVANE_COPYRIGHT", "© 2026 KOVA TALO"),
                            ("CLIPVANE_MAKER_URL", "https://maker.example/"),
                            ("CLIPVANE_DOWNLOAD_URL", "https://files.example/clipvane"),
                            ("CLIPVANE_LICENSE", "Fixture licence words")]:
            f.write(f'!define {name} "{value}"\n')
    with open(os.path.join(dist, SETUP), "wb") as f:
        f.write(b"MZ stand-in setup " * 500)
    with zipfile.ZipFile(os.path.join(dist, ZIP), "w") as z:
        z.writestr("KOVA-Clipvane/clipvane.exe", b"MZ stand-in program")
        z.writestr("KOVA-Clipvane/README-WINDOWS.txt", b"read me")
    for kind, package in (("winget", SETUP), ("scoop", ZIP)):
        result = run("write", kind, os.path.join(dist, package), nsh)
        if result.returncode != 0:
            sys.exit(f"manifests.py write {kind}: {result.stderr}")


def load(dist, path):
    with open(os.path.join(dist, path), encoding="utf-8") as f:
        return yaml.safe_load(f) if path.endswith(".yaml") else json.load(f)


def save(dist, path, data):
    with open(os.path.join(dist, path), "w", encoding="utf-8") as f:
        if path.endswith(".yaml"):
            yaml.safe_dump(data, f, sort_keys=False, allow_unicode=True)
        else:
            json.dump(data, f, indent=4)


def edit(path, change):
    def apply(dist):
        data = load(dist, path)
        change(data)
        save(dist, path, data)
    return apply


def installer_item(key, value):
    return edit(INSTALLER, lambda d: d["Installers"][0].__setitem__(key, value))


def scoop_download(key, value):
    return edit(SCOOP, lambda d: d["architecture"]["64bit"].__setitem__(key, value))


def append_byte(name):
    def apply(dist):
        with open(os.path.join(dist, name), "ab") as f:
            f.write(b"\0")
    return apply


def remove(path):
    return lambda dist: os.remove(os.path.join(dist, path))


# what is wrong | how it is made | the fault the check must report (regex)
CASES = [
    ("an architecture that does not exist", installer_item("Architecture", "x65"),
     r"installer\.yaml: Installers/0/Architecture: 'x65' is not one of"),
    ("a short hash of the setup", installer_item("InstallerSha256", "7303D76A7247"),
     r"installer\.yaml: Installers/0/InstallerSha256: '7303D76A7247' does not match"),
    ("the setup rebuilt (or signed) after its manifest was written", append_byte(SETUP),
     rf"installer\.yaml: {re.escape(SETUP)}: hash [0-9A-F]{{64}}, but the file's SHA-256 is"),
    ("the setup of another version named", installer_item("InstallerUrl", "https://files.example/KOVA-Clipvane-Setup-2.3.3.exe"),
     r"does not carry the version 2\.3\.4.*\n.*no KOVA-Clipvane-Setup-2\.3\.3\.exe beside"),
    ("a short hash of the zip", scoop_download("hash", "7d0b33018ce7"),
     r"kova-clipvane\.json: architecture/64bit/hash: '7d0b33018ce7' is not valid"),
    ("the zip rebuilt after its manifest was written", append_byte(ZIP),
     rf"kova-clipvane\.json: {re.escape(ZIP)}: hash [0-9a-f]{{64}}, but"),
    ("a program the zip does not hold", edit(SCOOP, lambda d: d.__setitem__("bin", "clipvane64.exe")),
     r"clipvane64\.exe: no KOVA-Clipvane/clipvane64\.exe in"),
    ("a locale of another version in this version's folder",
     edit(JA_JP, lambda d: d.__setitem__("PackageVersion", "2.3.5")),
     r"ja-JP\.yaml: KOVATALO\.Clipvane 2\.3\.5 does not belong in this folder"),
    ("an Apps entry of another version",
     edit(INSTALLER, lambda d: d["AppsAndFeaturesEntries"][0].__setitem__("DisplayVersion", "2.3")),
     r"Apps entry version '2\.3', package 2\.3\.4"),
    ("a manifest of an older schema", edit(EN_US, lambda d: d.__setitem__("ManifestVersion", "1.10.0")),
     r"en-US\.yaml: ManifestVersion '1\.10\.0', not 1\.12\.0"),
    ("no default locale", remove(EN_US), r"no defaultLocale manifest"),
    ("no Scoop manifest", remove(SCOOP), r"no Scoop manifest"),
    ("a Scoop uninstall that leaves the Run value", edit(SCOOP, lambda d: d.pop("uninstaller")),
     r"kova-clipvane\.json: the uninstaller does not remove the Run value"),
    ("a Scoop uninstall that removes any copy's Run value",
     edit(SCOOP, lambda d: d["uninstaller"].__setitem__(
         "script", [line for line in d["uninstaller"]["script"] if "$dir" not in line])),
     r"the uninstaller does not remove the Run value of the app's own copy: it lacks a look at the app's own folder"),
]


def main():
    work = tempfile.mkdtemp(prefix="clipvane-manifests.")
    try:
        good = os.path.join(work, "good", "dist")
        fixture(good)

        # The build's values reach the manifests: the download address (one
        # slash added), the versioned file names, the licence.
        setup_url = f"https://files.example/clipvane/{SETUP}"
        installer = load(good, INSTALLER)
        if installer["Installers"][0]["InstallerUrl"] != setup_url:
            fail(f"InstallerUrl {installer['Installers'][0]['InstallerUrl']}, expected {setup_url}")
        scoop = load(good, SCOOP)
        if scoop["architecture"]["64bit"]["url"] != f"https://files.example/clipvane/{ZIP}":
            fail(f"Scoop url {scoop['architecture']['64bit']['url']}")
        for what, value in (("winget", load(good, EN_US)["License"]), ("Scoop", scoop["license"])):
            if value != "Fixture licence words":
                fail(f"the {what} licence is [{value}], not the build's")

        result = run("check", good)
        if result.returncode != 0:
            fail(f"the fixture's own manifests fail the check:\n{result.stdout}{result.stderr}")

        for i, (what, make, expected) in enumerate(CASES):
            dist = os.path.join(work, f"case{i}", "dist")
            shutil.copytree(good, dist, symlinks=True)
            make(dist)
            result = run("check", dist)
            if result.returncode != 1 or not re.search(expected, result.stdout):
                fail(f"{what}: the check said (status {result.returncode}):\n{result.stdout}{result.stderr}"
                     f"expected a fault matching /{expected}/")
    finally:
        shutil.rmtree(work)
    if failures:
        print(f"{len(failures)} failure(s)")
        return 1
    print(f"the fixture's manifests pass; {len(CASES)} faults found")
    return 0


if __name__ == "__main__":
    sys.exit(main())
