#!/usr/bin/env bash
# One camera capture with JPEG encoding at 1920x1080 (ScreenShot into homePic) against
# `cjpeg -quality 75` on the same pixels written as a PPM, in one run.
#   bench/render/run.sh [BUILD_DIR]   (default build/release; build it first)
# ROUNDS (best of, default 20) in the environment. Works in a temporary folder, removed at the end.
set -euo pipefail
BUILD=${1:-build/release}
TOOL=$(realpath "$BUILD/bench/render/ferry-render-bench")
ROUNDS=${ROUNDS:-20}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/ferry-render-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT

now() { date +%s%N; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

"$TOOL" ppm "$WORK/frame.ppm"
read -r t_ferry t_plain size file < <("$TOOL" capture "$WORK/frame.ppm" "$WORK/data" "$ROUNDS")
djpeg "$file" > "$WORK/back.ppm"
[ "$(head -n 2 "$WORK/back.ppm" | tr '\n' ' ')" = "P6 1920 1080 " ] && echo "the capture decodes with djpeg to 1920x1080"

cjpeg -quality 75 "$WORK/frame.ppm" > "$WORK/cjpeg.jpg"  # warm the cache
best_ns=0
for _ in $(seq "$ROUNDS"); do
  t0=$(now); cjpeg -quality 75 "$WORK/frame.ppm" > "$WORK/cjpeg.jpg"; t1=$(now)
  ns=$(( t1 - t0 ))
  if [ "$best_ns" -eq 0 ] || [ "$ns" -lt "$best_ns" ]; then best_ns=$ns; fi
done
t_cjpeg=$(awk -v n="$best_ns" 'BEGIN { printf "%.2f", n / 1e6 }')
echo "1920x1080, quality 75, best of $ROUNDS"
echo "ferry camera capture ${t_ferry} ms (frame without capture ${t_plain} ms), $size bytes"
echo "cjpeg -quality 75 ${t_cjpeg} ms, $(stat -c %s "$WORK/cjpeg.jpg") bytes"
echo "time ratio ferry / cjpeg: $(ratio "$t_ferry" "$t_cjpeg") (goal <= 1.20)"
