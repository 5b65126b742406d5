#!/usr/bin/env bash
# Renders the review screenshots at 1x and 2x under a private Xvfb display (xcb platform) and
# makes one contact sheet per screen.
#   screens-test.sh KESTRUNE_SCREENS OUT_DIR
set -euo pipefail
screens=${1:?usage: screens-test.sh KESTRUNE_SCREENS OUT_DIR}
out=${2:?usage: screens-test.sh KESTRUNE_SCREENS OUT_DIR}
command -v xvfb-run >/dev/null || { echo "screens: xvfb-run is missing (scripts/bootstrap)" >&2; exit 1; }
command -v montage >/dev/null || { echo "screens: montage is missing (imagemagick)" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
pids=()
for scale in 1 2; do
  # Distinct starting display numbers, so the two runs never race for the same one.
  xvfb-run -a -n $((200 + scale * 100 + $$ % 90)) -s "-screen 0 2000x2000x24 -nolisten tcp" "$screens" --out "$out" --scale "$scale" &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
[ "$status" -eq 0 ] || { echo "screens: rendering failed" >&2; exit 1; }
sheets=0
for dir in "$out"/*/; do
  name=$(basename "$dir")
  for scale in 1 2; do
    files=("$dir"/*@"${scale}"x.png)
    [ -e "${files[0]}" ] || continue
    montage "${files[@]}" -label '%t' -geometry +6+6 -tile 6x -background '#7f7f7f' \
      "$out/$name-sheet@${scale}x.png"
    sheets=$((sheets + 1))
  done
done
echo "screens: $(find "$out" -name '*.png' -path '*/*/*' | wc -l) screenshots and $sheets contact sheets in $out"
