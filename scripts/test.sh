#!/usr/bin/env bash
# Builds both configurations and runs every test: the native ones against the
# Win32 stand-in, then the Windows ones under Wine, then the portable bundle.
# Every step runs even when an earlier one failed (a native failure must not
# hide the Windows results); the last line counts them, "N passed, M failed",
# after a line naming each failed step, and the status is 1 when any failed.
#   CLIPVANE_DISPLAY_FROM  the first X display number to try for Wine (a taken
#                          one is passed over; by default Xvfb takes the first
#                          free one itself), to keep one's displays apart from
#                          others' on a shared machine
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

passed=0
failed=()
# step NAME COMMAND...: one step, counted; its failure is said at once and at the end.
step() {
  local name=$1 status=0
  shift
  echo "== $name"
  "$@" || status=$?
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
  else
    echo "== failed with status $status: $name"
    failed+=("$name")
  fi
}

# summary: the failed steps by name, then the count; the status says whether all passed.
summary() {
  local name
  for name in "${failed[@]}"; do
    echo "failed step: $name"
  done
  echo "$passed passed, ${#failed[@]} failed"
  [ "${#failed[@]}" -eq 0 ]
}
quietly() { "$@" >/dev/null; }

step "set-up" bash scripts/setup.sh
# Without it nothing else can run.
[ "${#failed[@]}" -eq 0 ] || { summary; exit; }

# A warning of our own targets fails the build here, as in CI.
step "native configure" quietly cmake --preset linux -DCLIPVANE_WARNINGS_AS_ERRORS=ON
step "native build" cmake --build --preset linux
step "native tests" ctest --preset linux

step "Windows configure" quietly cmake --preset windows -DCLIPVANE_WARNINGS_AS_ERRORS=ON
step "Windows build" cmake --build --preset windows
# The setup exes that the installer test installs, upgrades and uninstalls.
step "installer test setups" cmake --build --preset windows --target installer_test_setups

. scripts/wine-env.sh
trap wine_env_stop EXIT
# The prefix a ctest run of this build alone uses too (tests/wine/CMakeLists.txt).
step "Wine environment" wine_env_start "$root/build/windows/wine-prefix"
step "Windows tests under Wine" ctest --preset windows
wine_env_stop

step "portable bundle" bash scripts/bundle.sh
step "portable bundle alone in a fresh prefix" \
  bash tests/bundle/bundle_starts.sh dist/KOVA-Clipvane.zip build/windows/tests/wine/clipvane_probe.exe
summary
