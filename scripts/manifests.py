#!/usr/bin/python3
"""The package managers' manifests of a release, written beside its packages
and checked against the managers' published schemas (../shared/schemas).

  manifests.py write winget SETUP_EXE VERSION_NSH
      the four files of a winget multi-file manifest, in
      <SETUP_EXE's folder>/winget/manifests/k/KOVATALO/Clipvane/<version>/
  manifests.py write scoop ZIP VERSION_NSH
      a Scoop manifest, <ZIP's folder>/scoop/bucket/kova-clipvane.json
  manifests.py check DIST_DIR
      every manifest under DIST_DIR against its schema, the files it names
      (present in DIST_DIR, named by its version, with its hash) and the rest
      of its set; prints a line "FAULT: <file>: <what>" for each fault found
  manifests.py winget-setup DIST_DIR VERSION
      "<name>\t<value>" lines of what winget does with the setup of VERSION:
      Silent (the switches it runs it with), then the Apps entry it expects
      the setup to write: ProductCode (the entry's key) and its values

VERSION_NSH is the build's packaging/version.nsh: version, names, addresses
and licence, the values clipvane.exe and the setup are built with.
"""
import hashlib
import json
import os
import re
import sys
import zipfile

import jsonschema
import yaml

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCHEMAS = os.path.join(os.environ.get("CLIPVANE_SHARED", os.path.join(ROOT, "..", "shared")), "schemas")

IDENTIFIER = "KOVATALO.Clipvane"
WINGET_VERSION = "1.12.0"
SCOOP_APP = "kova-clipvane"
# The setup's .onInit refuses anything before Windows 10 and 32-bit Windows.
MINIMUM_OS = "10.0.0.0"
# makensis's own switch; a silent NSIS setup shows its progress window anyway.
SILENT = "/S"

DESCRIPTION = {
    "en-US": "A small clipboard history in the notification area: Ctrl+Shift+V opens the latest "
             "texts and images beside the pointer and pastes the one you choose.",
    "ja-JP": "通知領域に常駐する小さなクリップボード履歴。Ctrl+Shift+V でポインターのそばに最近の"
             "テキストと画像を開き、選んだものを貼り付けます。",
}
TAGS = {
    "en-US": ["clipboard", "clipboard-history", "paste"],
    "ja-JP": ["クリップボード", "履歴", "貼り付け"],
}
SCOOP_NOTES = ("Nothing persists in the app's folder: the pinned texts live in the user's roaming folder, "
               "%APPDATA%\\KOVA Clipvane\\pins.json, which updates and uninstalls leave in place.")


def build_values(version_nsh):
    values = {}
    with open(version_nsh, encoding="utf-8") as f:
        for line in f:
            m = re.match(r'!define (\w+) "(.*)"$', line.rstrip("\r\n"))
            if m:
                values[m.group(1)] = m.group(2)
    return values


def installer_define(name):
    """A name the installer defines (packaging/installer.nsi), as it stands there."""
    with open(os.path.join(ROOT, "packaging", "installer.nsi"), encoding="utf-8") as f:
        m = re.search(rf'^!define {name} "([^"]*)"', f.read(), re.M)
    if not m:
        sys.exit(f"packaging/installer.nsi: no {name}")
    return m.group(1)


def product_code():
    """The Apps entry's key name, as the installer writes it."""
    m = re.fullmatch(r'.*\\Uninstall\\([^\\]+)', installer_define("APPS_KEY"))
    if not m:
        sys.exit("packaging/installer.nsi: no APPS_KEY under ...\\Uninstall")
    return m.group(1)


def run_value():
    """The Run value the tray menu writes, and the keys of it and of its Startup apps mark."""
    return installer_define("RUN_VALUE"), installer_define("RUN_KEY"), installer_define("APPROVED_KEY")


def scoop_uninstaller():
    """The lines Scoop runs as it uninstalls (PowerShell): the Run value and its
    mark go only when the value starts a copy in this app's own folder (the
    parent of $dir, its version folders and "current" alike), and not on an
    update, which runs the uninstaller too and whose next version starts from
    the same "current" folder."""
    name, run, approved = run_value()
    return [
        "if ($cmd -eq 'uninstall') {",
        f"    $name = '{name}'",
        f"    $run = 'HKCU:\\{run}'",
        "    $command = (Get-ItemProperty -LiteralPath $run -Name $name -ErrorAction SilentlyContinue).$name",
        "    $own = (Split-Path $dir) + '\\'",
        "    if ($command -is [string] -and $command.Trim().Trim('\"').StartsWith($own, [StringComparison]::OrdinalIgnoreCase)) {",
        "        Remove-ItemProperty -LiteralPath $run -Name $name",
        f"        Remove-ItemProperty -LiteralPath 'HKCU:\\{approved}' -Name $name -ErrorAction SilentlyContinue",
        "    }",
        "}",
    ]


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def download_url(values, package):
    return values["CLIPVANE_DOWNLOAD_URL"].rstrip("/") + "/" + os.path.basename(package)


def winget_folder(dist, version):
    publisher, name = IDENTIFIER.split(".", 1)
    return os.path.join(dist, "winget", "manifests", publisher[0].lower(), publisher, name, version)


def winget_file_name(manifest_type, locale=None):
    if manifest_type == "version":
        return IDENTIFIER + ".yaml"
    if manifest_type == "installer":
        return IDENTIFIER + ".installer.yaml"
    return f"{IDENTIFIER}.locale.{locale}.yaml"


def scoop_file(dist):
    return os.path.join(dist, "scoop", "bucket", SCOOP_APP + ".json")


class Digest(str):
    """Written quoted: a digest of digits alone would read back as a number."""


class Dumper(yaml.SafeDumper):
    pass


Dumper.add_representer(Digest, lambda dumper, value: dumper.represent_scalar(
    "tag:yaml.org,2002:str", str(value), style="'"))


def write_yaml(path, manifest_type, data):
    # The header the community repository's files carry: editors find the schema by it.
    header = f"# yaml-language-server: $schema=https://aka.ms/winget-manifest.{manifest_type}.{WINGET_VERSION}.schema.json\n\n"
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(header)
        yaml.dump(data, f, Dumper=Dumper, sort_keys=False, allow_unicode=True, width=4096)


def write_winget(setup, values):
    version = values["CLIPVANE_VERSION"]
    folder = winget_folder(os.path.dirname(os.path.abspath(setup)), version)
    os.makedirs(folder, exist_ok=True)
    common = {"PackageIdentifier": IDENTIFIER, "PackageVersion": version}
    tail = {"ManifestVersion": WINGET_VERSION}
    files = {
        ("version", None): {**common, "DefaultLocale": "en-US", "ManifestType": "version"},
        ("installer", None): {
            **common,
            "MinimumOSVersion": MINIMUM_OS,
            "InstallerType": "nullsoft",
            "Scope": "user",
            "InstallModes": ["interactive", "silent", "silentWithProgress"],
            "InstallerSwitches": {"Silent": SILENT, "SilentWithProgress": SILENT},
            "UpgradeBehavior": "install",
            "ProductCode": product_code(),
            "AppsAndFeaturesEntries": [{
                "DisplayName": values["CLIPVANE_PRODUCT"],
                "Publisher": values["CLIPVANE_COMPANY"],
                "DisplayVersion": version,
                "ProductCode": product_code(),
            }],
            "Installers": [{
                "Architecture": "x64",
                "InstallerUrl": download_url(values, setup),
                "InstallerSha256": Digest(sha256(setup).upper()),
            }],
            "ManifestType": "installer",
        },
        ("defaultLocale", "en-US"): {
            **common,
            "PackageLocale": "en-US",
            "Publisher": values["CLIPVANE_COMPANY"],
            "PublisherUrl": values["CLIPVANE_MAKER_URL"],
            "PackageName": values["CLIPVANE_PRODUCT"],
            "PackageUrl": values["CLIPVANE_MAKER_URL"],
            "License": values["CLIPVANE_LICENSE"],
            "Copyright": values["CLIPVANE_COPYRIGHT"],
            "ShortDescription": DESCRIPTION["en-US"],
            "Moniker": "clipvane",
            "Tags": TAGS["en-US"],
            "ManifestType": "defaultLocale",
        },
        # What it leaves out (the licence, the addresses) winget takes from en-US.
        ("locale", "ja-JP"): {
            **common,
            "PackageLocale": "ja-JP",
            "Publisher": values["CLIPVANE_COMPANY"],
            "PackageName": values["CLIPVANE_PRODUCT"],
            "ShortDescription": DESCRIPTION["ja-JP"],
            "Tags": TAGS["ja-JP"],
            "ManifestType": "locale",
        },
    }
    for (manifest_type, locale), data in files.items():
        path = os.path.join(folder, winget_file_name(manifest_type, locale))
        write_yaml(path, manifest_type, {**data, **tail})
        print(path)


def zip_top_folder(path):
    with zipfile.ZipFile(path) as z:
        tops = {name.split("/", 1)[0] for name in z.namelist()}
    if len(tops) != 1:
        sys.exit(f"{path}: not one top folder but {sorted(tops)}")
    return tops.pop()


def write_scoop(zip_path, values):
    path = scoop_file(os.path.dirname(os.path.abspath(zip_path)))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    manifest = {
        "version": values["CLIPVANE_VERSION"],
        "description": DESCRIPTION["en-US"],
        "homepage": values["CLIPVANE_MAKER_URL"],
        "license": values["CLIPVANE_LICENSE"],
        "notes": SCOOP_NOTES,
        # 64-bit alone, like the program: Scoop refuses it elsewhere.
        "architecture": {"64bit": {"url": download_url(values, zip_path), "hash": sha256(zip_path)}},
        "extract_dir": zip_top_folder(zip_path),
        "bin": "clipvane.exe",
        "shortcuts": [["clipvane.exe", values["CLIPVANE_PRODUCT"]]],
        "uninstaller": {"script": scoop_uninstaller()},
    }
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        json.dump(manifest, f, indent=4, ensure_ascii=False)
        f.write("\n")
    print(path)


class Checker:
    def __init__(self, dist):
        self.dist = os.path.abspath(dist)
        self.faults = 0
        self.checked = []

    def fault(self, path, what):
        print(f"FAULT: {os.path.relpath(path, self.dist)}: {what}")
        self.faults += 1

    def schema_faults(self, path, manifest, schema_file):
        with open(os.path.join(SCHEMAS, schema_file), encoding="utf-8") as f:
            schema = json.load(f)
        for error in sorted(jsonschema.Draft7Validator(schema).iter_errors(manifest), key=str):
            where = "/".join(str(p) for p in error.absolute_path) or "(the manifest)"
            self.fault(path, f"{where}: {error.message}")

    def package(self, path, url, version, expected_hash):
        """The file a manifest names: in the dist folder, named by the version, with that hash."""
        name = os.path.basename(str(url).rstrip("/"))
        file = os.path.join(self.dist, name)
        if version not in name:
            self.fault(path, f"{url}: the file's name does not carry the version {version}")
        if not os.path.isfile(file):
            self.fault(path, f"{url}: no {name} beside the manifests")
            return None
        digest = str(expected_hash).lower().removeprefix("sha256:")
        if digest != sha256(file):
            self.fault(path, f"{name}: hash {expected_hash}, but the file's SHA-256 is {sha256(file)}")
        return file

    def load(self, path, loader):
        try:
            with open(path, encoding="utf-8") as f:
                data = loader(f)
        except (yaml.YAMLError, ValueError) as e:
            self.fault(path, f"unreadable: {e}")
            return None
        if not isinstance(data, dict):
            self.fault(path, "not a mapping")
            return None
        return data

    def winget_version_folder(self, folder):
        manifests = {}
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            data = self.load(path, yaml.safe_load)
            if data is None:
                continue
            self.checked.append(path)
            kind = data.get("ManifestType")
            if kind not in ("version", "installer", "defaultLocale", "locale"):
                self.fault(path, f"ManifestType {kind!r}")
                continue
            if data.get("ManifestVersion") != WINGET_VERSION:
                self.fault(path, f"ManifestVersion {data.get('ManifestVersion')!r}, not {WINGET_VERSION}")
            self.schema_faults(path, data, f"winget-{WINGET_VERSION}/manifest.{kind}.{WINGET_VERSION}.json")
            expected_name = winget_file_name(kind, data.get("PackageLocale"))
            if name != expected_name:
                self.fault(path, f"a {kind} manifest of {data.get('PackageLocale')} is named {expected_name}")
            version = str(data.get("PackageVersion"))
            if data.get("PackageIdentifier") != IDENTIFIER or folder != winget_folder(self.dist, version):
                self.fault(path, f"{data.get('PackageIdentifier')} {version} does not belong in this folder")
            if kind in ("version", "installer", "defaultLocale") and kind in manifests:
                self.fault(path, f"a second {kind} manifest")
            manifests.setdefault(kind, data)
        for kind in ("version", "installer", "defaultLocale"):
            if kind not in manifests:
                self.fault(folder, f"no {kind} manifest")
        if "version" in manifests and "defaultLocale" in manifests:
            default = manifests["version"].get("DefaultLocale")
            if manifests["defaultLocale"].get("PackageLocale") != default:
                self.fault(folder, f"the default locale {default!r} has no defaultLocale manifest")
        installer = manifests.get("installer")
        if installer:
            path = os.path.join(folder, winget_file_name("installer"))
            version = str(installer.get("PackageVersion"))
            for entry in installer.get("AppsAndFeaturesEntries") or []:
                if entry.get("DisplayVersion") != version:
                    self.fault(path, f"Apps entry version {entry.get('DisplayVersion')!r}, package {version}")
                if entry.get("ProductCode", installer.get("ProductCode")) != installer.get("ProductCode"):
                    self.fault(path, f"Apps entry ProductCode {entry.get('ProductCode')!r}, "
                                     f"the installer's {installer.get('ProductCode')!r}")
            for item in installer.get("Installers") or []:
                self.package(path, item.get("InstallerUrl"), version, item.get("InstallerSha256"))

    def scoop(self, path):
        data = self.load(path, json.load)
        if data is None:
            return
        self.checked.append(path)
        self.schema_faults(path, data, "scoop/schema.json")
        version = str(data.get("version"))
        downloads = [data] + list((data.get("architecture") or {}).values())
        named = 0
        for download in downloads:
            urls, hashes = download.get("url"), download.get("hash")
            if urls is None:
                continue
            urls = urls if isinstance(urls, list) else [urls]
            hashes = hashes if isinstance(hashes, list) else [hashes]
            if len(urls) != len(hashes):
                self.fault(path, f"{len(urls)} address(es) but {len(hashes)} hash(es)")
                continue
            for url, digest in zip(urls, hashes):
                named += 1
                file = self.package(path, url, version, digest)
                if file and zipfile.is_zipfile(file):
                    self.scoop_zip(path, data, download, file)
        if named == 0:
            self.fault(path, "names no file to download")
        self.scoop_run_value(path, data)

    def scoop_run_value(self, path, data):
        """Its uninstaller removes the Run value and its mark, and only the app's
        own (in the folder of $dir), only when uninstalling."""
        script = (data.get("uninstaller") or {}).get("script") or []
        text = "\n".join(script if isinstance(script, list) else [script])
        name, run, approved = run_value()
        wanted = [(f"the Run value '{name}'", f"'{name}'"), ("the Run key", f"HKCU:\\{run}"),
                  ("the Startup apps mark", f"HKCU:\\{approved}"), ("a look at the app's own folder", "$dir"),
                  ("the uninstall alone", "$cmd -eq 'uninstall'")]
        missing = [what for what, needle in wanted if needle not in text]
        if "Remove-ItemProperty" not in text or missing:
            self.fault(path, "the uninstaller does not remove the Run value of the app's own copy: it lacks "
                       + (", ".join(missing) or "Remove-ItemProperty"))

    def scoop_zip(self, path, data, download, file):
        """What the manifest runs and links to is in the zip, where it looks."""
        folder = download.get("extract_dir", data.get("extract_dir", ""))
        with zipfile.ZipFile(file) as z:
            names = set(z.namelist())
        targets = []
        bins = download.get("bin", data.get("bin")) or []
        for item in bins if isinstance(bins, list) else [bins]:
            targets.append(item[0] if isinstance(item, list) else item)
        targets += [s[0] for s in download.get("shortcuts", data.get("shortcuts")) or []]
        for target in targets:
            inside = "/".join(p for p in (folder, target.replace("\\", "/")) if p)
            if inside not in names:
                self.fault(path, f"{target}: no {inside} in {os.path.basename(file)}")

    def run(self):
        root = os.path.join(self.dist, "winget", "manifests")
        folders = []
        for here, dirs, files in os.walk(root):
            dirs.sort()
            if files:
                folders.append(here)
        if not folders:
            self.fault(root, "no winget manifest")
        for folder in folders:
            self.winget_version_folder(folder)
        if os.path.isfile(scoop_file(self.dist)):
            self.scoop(scoop_file(self.dist))
        else:
            self.fault(scoop_file(self.dist), "no Scoop manifest")
        return self.faults


def winget_setup(dist, version):
    path = os.path.join(winget_folder(os.path.abspath(dist), version), winget_file_name("installer"))
    with open(path, encoding="utf-8") as f:
        installer = yaml.safe_load(f)
    entry = installer["AppsAndFeaturesEntries"][0]
    print(f"Silent\t{installer['InstallerSwitches']['Silent']}")
    print(f"ProductCode\t{installer['ProductCode']}")
    for name in ("DisplayName", "Publisher", "DisplayVersion"):
        print(f"{name}\t{entry[name]}")


def main(args):
    if len(args) == 4 and args[0] == "write" and args[1] in ("winget", "scoop"):
        values = build_values(args[3])
        (write_winget if args[1] == "winget" else write_scoop)(args[2], values)
    elif len(args) == 2 and args[0] == "check":
        checker = Checker(args[1])
        faults = checker.run()
        if faults:
            print(f"{faults} fault(s)")
            return 1
        print(f"valid, with the hashes of the files they name: {len(checker.checked)} manifests")
    elif len(args) == 3 and args[0] == "winget-setup":
        winget_setup(args[1], args[2])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
