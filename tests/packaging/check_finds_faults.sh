#!/usr/bin/env bash
# check_exe.sh on an exe built with faults that compile and link without a
# warning (fixture/): it must fail, name each fault, and report nothing else.
#   check_finds_faults.sh packaging_flawed_fixture.exe
set -uo pipefail
exe=$1
. "$(dirname "$0")/lib.sh"
# One line per planted fault: what the report must contain.
expected=(
  "manifest resource(s) 2, not 1 alone"
  "supportedOS Windows 10/11 expected, found []"
  "dpiAwareness PerMonitorV2 first expected, found []"
  "dpiAware true/pm expected, found [true]"
  "longPathAware true expected, found []"
  "requestedExecutionLevel asInvoker expected, found [requireAdministrator]"
  "fixed FileVersion is [1.0.0.1]"
  "fixed FileType is [2]"
  "CompanyName is [KOVA]"
  "no string 040904B0 FileDescription"
  "string 040904B0 FileVersion is [1.0]"
  "LegalCopyright is [Â© 2026 KOVA TALO]"
  "translation 0409 is [04e4]"
  "no 20x20 image"
  "no 24x24 image"
  "no 40x40 image"
  "no 48x48 image"
  "no 64x64 image"
  "no 256x256 image"
  "lacks DYNAMIC_BASE"
  "lacks HIGH_ENTROPY_VA"
  "lacks TERMINAL_SERVICE_AWARE"
  "relocations are stripped"
  "no .reloc section"
  "it calls what reads Qt's MIME database, which this Qt is built without: QMimeDatabase::QMimeDatabase()"
)
report=$(bash "$(dirname "$0")/check_exe.sh" 1.0.0 "$exe")
expect_planted_faults $? "$report" "${expected[@]}"
