#!/usr/bin/env bash
# Makes everything a release publishes, in dist/ (or CLIPVANE_DIST_DIR): the
# portable zip and the setup exe (signed when a certificate is given, see
# installer.sh), their winget and Scoop manifests, and checks the manifests
# against the managers' schemas and the hashes against the files.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/bundle.sh"
bash "$here/installer.sh"
/usr/bin/python3 "$here/manifests.py" check "${CLIPVANE_DIST_DIR:-$here/../dist}"
