#!/bin/sh
# Checks that a host that does not draw with SDL links none of its libraries: ferry_embed (an
# engine drawing its own screens, on Ferry::ferry) names no SDL2, SDL2_ttf, SDL2_image or
# fontconfig on its link line, while the desktop host ferry, which adds Ferry::platform_sdl, names
# each (so a changed spelling of the link line cannot pass the first half unseen).
#
#   check_link_lines.sh NINJA BUILD_DIR
set -eu
ninja=$1 build=$2
embed=$("$ninja" -C "$build" -t commands ferry_embed | tail -1)
desktop=$("$ninja" -C "$build" -t commands ferry | tail -1)
status=0
for lib in SDL2 SDL2_ttf SDL2_image fontconfig; do
  pattern="(/lib|-l)$lib(\.so|\.a| |$)"
  if printf '%s\n' "$embed" | grep -Eq "$pattern"; then echo "ferry_embed links $lib"; status=1; fi
  printf '%s\n' "$desktop" | grep -Eq "$pattern" || { echo "ferry links no $lib: the check does not see it"; status=1; }
done
[ "$status" = 0 ] && echo "ferry_embed links none of SDL2, SDL2_ttf, SDL2_image, fontconfig; ferry links all four"
exit "$status"
