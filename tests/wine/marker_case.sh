#!/usr/bin/env bash
# Windows keeps the spelling a clipboard format name was first registered
# with: once some program registers the secret marker in lower case, every
# program sees that spelling. A text marked so is still left out.
# It needs a Windows session in which nobody registered the marker yet: a
# fresh prefix, so a Wine of its own.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@" --fresh-prefix

lower=excludeclipboardcontentfrommonitorprocessing

probe register-format "$lower"
[ "$out" = "registered as $lower" ] || fail "registering in lower case: $out"
start_with_notepad
probe set-text visible
paste_digit 1 visible

probe set-secret secret exclude
probe formats
grep -q "^$lower " <<<"$out" || fail "the marker is not offered in lower case: $out"
paste_digit 1 visible
note "passed"
