#!/usr/bin/env bash
# Frame times of the progress screen at 1920x1080: offscreen, then in a window with SDL's
# software renderer under an Xvfb of its own (or the current display with USE_DISPLAY=1).
#
#   bench/render/frame_bench.sh BUILD_DIR [FRAMES]
set -euo pipefail
BENCH="${1:?usage: bench/render/frame_bench.sh BUILD_DIR [FRAMES]}/bench/render/ferry-frame-bench"
FRAMES=${2:-600}
"$BENCH" --size 1920x1080 --frames "$FRAMES"
echo
if [ "${USE_DISPLAY:-0}" != 1 ]; then
  exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null)
  XVFB_PID=$!
  trap 'kill $XVFB_PID 2>/dev/null || true' EXIT
  read -r -t 30 number <&3
  export DISPLAY=":$number"
fi
"$BENCH" --window --size 1920x1080 --frames "$FRAMES"
