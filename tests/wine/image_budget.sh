#!/usr/bin/env bash
# Ten PNGs of 15000x15000 pixels in one colour each, under a megabyte apiece
# and 858 MiB each once decoded, offered one after another: the image history
# keeps to its budget (1.5 GiB, or an eighth of the machine's memory when that
# is less), so each one drops the one before, and the program, alive, holds no
# more than the budget beyond what it held at start (before: about 860 MB more
# for each). Each still takes seconds to read and sign: the note says how many.
# It takes minutes and, for a moment each time, two such pictures' memory.
. "$(dirname "$0")/lib.sh"
wine_test_init "$@"

content=$(dirname "$0")/clipboard_content.py
readonly SIZE=15000 COUNT=10

memory_mb=$(awk '/^MemTotal:/ { print int($2 / 1024) }' /proc/meminfo)
budget_mb=$((memory_mb / 8 < 1536 ? memory_mb / 8 : 1536))
rss_mb() { awk '/^VmRSS:/ { print int($2 / 1024) }' "/proc/$(pid clipvane)/status"; }
peak_mb() { awk '/^VmHWM:/ { print int($2 / 1024) }' "/proc/$(pid clipvane)/status"; }

expect_clean_desktop
start_clipvane
start_paste_target
probe set-text "before the pictures"
open_popup
close_popup
start_mb=$(rss_mb)
note "budget $budget_mb MiB (of $memory_mb), $start_mb MiB at start"
for i in $(seq 1 "$COUNT"); do
  colour=$(printf '%02x3040' "$((i * 20))")
  python3 "$content" png "$work/big.png" "$SIZE" "$SIZE" "$colour" || fail "cannot write the PNG"
  probe offer win32 0 0 PNG "$(windows_path "$work/big.png")"
  focus_paste_target
  # The hotkey's message queues behind the notification: the popup comes once the picture is in.
  probe time-hotkey "$POPUP_CLASS" "$LIMIT_MS"
  read -r in_front _ <<<"$out"
  running clipvane || fail "clipvane.exe ended with picture $i"
  rss=$(rss_mb)
  note "picture $i ($(stat -c %s "$work/big.png") bytes): the popup after $in_front ms; $rss MiB now, $(peak_mb) MiB at most"
  [ "$rss" -le $((start_mb + budget_mb)) ] || fail "$rss MiB held with picture $i"
  # The one thumbnail, in the middle of the grid, is of this picture.
  probe window-rect "$POPUP_CLASS"
  read -r left top right _ <<<"$out"
  probe pixel $(((left + right) / 2)) $((top + 84))
  [ "${out,,}" = "$colour" ] || fail "the thumbnail shows $out, picture $i is $colour"
  close_popup
done
note "passed"
