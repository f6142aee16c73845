#!/usr/bin/env bash
# Signs Windows files in place (Authenticode, SHA-256, with osslsigncode) when a
# certificate is given in the environment:
#   CLIPVANE_SIGN_PKCS12         the certificate with its key, a PKCS#12 (.p12, .pfx) file
#   CLIPVANE_SIGN_PASSWORD_FILE  a file holding its password (none: the file has none)
#   CLIPVANE_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamp server (optional)
# Without CLIPVANE_SIGN_PKCS12 it changes nothing and says so. The password goes
# to osslsigncode as a file name, never on a command line, and is never printed.
#   sign.sh [-i URL] [--shown-as NAME] FILE...
#     -i         the address shown with the signature
#     --shown-as the name to report the file under (NSIS signs temporary files)
set -euo pipefail
url=
shown_as=
while [ $# -gt 0 ]; do
  case $1 in
    -i) url=$2; shift 2 ;;
    --shown-as) shown_as=$2; shift 2 ;;
    *) break ;;
  esac
done
name_of() { echo "${shown_as:-$(basename "$1")}"; }
if [ -z "${CLIPVANE_SIGN_PKCS12:-}" ]; then
  names=()
  for file in "$@"; do names+=("$(name_of "$file")"); done
  echo "NOT SIGNED (no CLIPVANE_SIGN_PKCS12 given): ${names[*]}"
  exit 0
fi
[ -f "$CLIPVANE_SIGN_PKCS12" ] || { echo "sign.sh: CLIPVANE_SIGN_PKCS12 is no file" >&2; exit 1; }
args=(-pkcs12 "$CLIPVANE_SIGN_PKCS12" -h sha256 -n "KOVA Clipvane")
if [ -n "${CLIPVANE_SIGN_PASSWORD_FILE:-}" ]; then
  [ -f "$CLIPVANE_SIGN_PASSWORD_FILE" ] || { echo "sign.sh: CLIPVANE_SIGN_PASSWORD_FILE is no file" >&2; exit 1; }
  args+=(-readpass "$CLIPVANE_SIGN_PASSWORD_FILE")
fi
[ -z "$url" ] || args+=(-i "$url")
[ -z "${CLIPVANE_SIGN_TIMESTAMP_URL:-}" ] || args+=(-ts "$CLIPVANE_SIGN_TIMESTAMP_URL")
for file in "$@"; do
  signed=$(mktemp "$file.signing.XXXXXX")
  rm -f "$signed"
  # osslsigncode's own output names no secret, but it is kept for a failure only.
  if ! osslsigncode sign "${args[@]}" -in "$file" -out "$signed" >"$signed.log" 2>&1; then
    echo "sign.sh: signing $(name_of "$file") failed:" >&2
    cat "$signed.log" >&2
    rm -f "$signed" "$signed.log"
    exit 1
  fi
  chmod --reference="$file" "$signed"
  mv -f "$signed" "$file"
  rm -f "$signed.log"
  echo "signed: $(name_of "$file")"
done
