#!/usr/bin/env bash
# The bundle and the installer built with a throwaway self-signed certificate:
# every file that ships (in the bundle folder, inside the zip, staged for the
# installer, the installer and its uninstaller) carries a valid signature over
# its current bytes, and is hardened; the password reaches osslsigncode only as
# a file and appears in no output; without a certificate nothing is signed and
# the scripts say so.
#   signed_packages.sh WINDOWS_BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/lib.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/clipvane-signing.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed() { echo "FAIL: $*"; faults=$((faults + 1)); }

# A certificate for this run alone, with a random password kept in a file.
password=$(openssl rand -hex 16)
printf '%s\n' "$password" >"$work/p12.pass"
chmod 600 "$work/p12.pass"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Clipvane throwaway $$/O=KOVA TALO" \
  -addext extendedKeyUsage=codeSigning -addext keyUsage=digitalSignature \
  -keyout "$work/key.pem" -out "$work/cert.pem" >"$work/openssl.log" 2>&1 || { cat "$work/openssl.log"; exit 1; }
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/cert.p12" \
  -passout "file:$work/p12.pass" >>"$work/openssl.log" 2>&1 || { cat "$work/openssl.log"; exit 1; }
rm -f "$work/key.pem"

# osslsigncode behind a shim that records each command line it was given.
mkdir -p "$work/bin"
real=$(command -v osslsigncode)
cat >"$work/bin/osslsigncode" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$work/argv.log"
exec "$real" "\$@"
EOF
chmod +x "$work/bin/osslsigncode"

# A test installs nothing: set-up came first, as in the test command.
export CLIPVANE_NO_SETUP=1 CLIPVANE_BUILD_DIR=$build CLIPVANE_DIST_DIR=$work/dist CLIPVANE_INSTALLER_WORK=$work/installer
export CLIPVANE_SIGN_PKCS12=$work/cert.p12 CLIPVANE_SIGN_PASSWORD_FILE=$work/p12.pass
unset CLIPVANE_SIGN_TIMESTAMP_URL CLIPVANE_VERSION_OVERRIDE
for script in bundle installer; do
  if ! PATH=$work/bin:$PATH bash "$root/scripts/$script.sh" >"$work/$script.log" 2>&1; then
    tail -n 30 "$work/$script.log"
    echo "FAIL: scripts/$script.sh with a certificate"
    exit 1
  fi
done

# signed_ok FILE: a signature by this run's certificate over the file as it is now.
signed_ok() {
  local file=$1 out
  out=$(osslsigncode verify -CAfile "$work/cert.pem" -in "$file" 2>&1)
  local status=$?
  if [ "$status" -ne 0 ] || ! grep -q '^Signature verification: ok' <<<"$out" || grep -q MISMATCH <<<"$out"; then
    failed "$(basename "$file"): no valid signature (status $status): $(grep -E 'MISMATCH|failed|Error' <<<"$out" | head -n 3 | tr '\n' ' ')"
    return
  fi
  grep -q "CN=Clipvane throwaway $$" <<<"$out" || failed "$(basename "$file"): signed, but not by this run's certificate"
}

version=$(sed -n 's/^!define CLIPVANE_VERSION "\(.*\)"$/\1/p' "$build/packaging/version.nsh")
setup=$work/dist/KOVA-Clipvane-Setup-$version.exe
mkdir -p "$work/unzipped"
unzip -q "$work/dist/KOVA-Clipvane.zip" -d "$work/unzipped"
checked=0
for folder in "$work/dist/KOVA-Clipvane" "$work/unzipped/KOVA-Clipvane" "$work/installer/files"; do
  [ -f "$folder/clipvane.exe" ] || failed "no clipvane.exe in $folder"
  while read -r file; do
    signed_ok "$file"
    case $file in
      *.exe) check_hardening "$file" exe ;;
      *) check_hardening "$file" dll ;;
    esac
    checked=$((checked + 1))
  done < <(find "$folder" -name '*.exe' -o -name '*.dll')
done
# The shipped set is the one list's: clipvane.exe and every line of files.txt.
expected=$((1 + $(grep -cE '^[^#]*\.dll([[:space:]]|$)' "$root/packaging/files.txt")))
[ "$checked" -eq $((3 * expected)) ] || failed "$checked files checked in the three folders, expected 3 x $expected"
check_identity "$work/dist/KOVA-Clipvane/clipvane.exe" "$version"
# The notices name every part of what ships, in each of the three folders, and
# of the setup and its uninstaller beside the installer's.
for folder in "$work/dist/KOVA-Clipvane" "$work/unzipped/KOVA-Clipvane"; do
  /usr/bin/python3 "$here/check_notices.py" "$folder" || failed "the notices in $folder"
done
/usr/bin/python3 "$here/check_notices.py" "$work/installer/files" --setup "$setup" \
  --uninstaller "$work/installer/Uninstall.exe" || failed "the notices in $work/installer/files"
# The uninstaller names itself, not the setup it came from.
mkdir -p "$work/uninstaller-version"
check_version "$work/installer/Uninstall.exe" "$version" "$work/uninstaller-version" "KOVA Clipvane Uninstaller" Uninstall.exe
for file in "$setup" "$work/installer/Uninstall.exe"; do
  [ -f "$file" ] || { failed "no $(basename "$file")"; continue; }
  signed_ok "$file"
  check_hardening "$file" nsis
done

# The manifests written beside the packages: valid, and their hashes those of
# the signed files.
manifests_out=$(/usr/bin/python3 "$root/scripts/manifests.py" check "$work/dist") \
  || failed "the manifests beside the signed packages:
$manifests_out"

# The check itself: one changed byte in a signed file is seen.
cp "$work/dist/KOVA-Clipvane/clipvane.exe" "$work/tampered.exe"
printf 'X' | dd of="$work/tampered.exe" bs=1 seek=4096 conv=notrunc 2>/dev/null
if osslsigncode verify -CAfile "$work/cert.pem" -in "$work/tampered.exe" >"$work/tampered.log" 2>&1; then
  failed "a signed file with one changed byte still verifies"
fi

# The password: only ever as a file name on a command line, and in no output.
grep -q -- "-readpass $work/p12.pass" "$work/argv.log" || failed "osslsigncode was not given the password file"
for log in "$work/argv.log" "$work/bundle.log" "$work/installer.log"; do
  grep -qF -- "$password" "$log" && failed "the password appears in $(basename "$log")"
done

# No certificate: nothing is signed, and the scripts say so.
unset CLIPVANE_SIGN_PKCS12 CLIPVANE_SIGN_PASSWORD_FILE
cp "$build/clipvane.exe" "$work/unsigned.exe"
out=$(bash "$root/scripts/sign.sh" "$work/unsigned.exe")
cmp -s "$build/clipvane.exe" "$work/unsigned.exe" || failed "sign.sh changed a file without a certificate"
grep -q '^NOT SIGNED' <<<"$out" || failed "sign.sh without a certificate did not say so: $out"
grep -q '^NOT SIGNED' <<<"$(bash -c '. "$1/scripts/package-lib.sh"; signing_summary' _ "$root")" \
  || failed "the packaging scripts' summary does not say NOT SIGNED"

if [ "$faults" -gt 0 ]; then
  echo "$faults fault(s)"
  exit 1
fi
echo "signed and hardened: $checked shipped files, $(basename "$setup"), Uninstall.exe; password only as a file"
