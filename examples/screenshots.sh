#!/usr/bin/env bash
# Makes the README's pictures with the launcher's own screen capture: runs the demo's package in
# the window front-end under an Xvfb of its own, once on a slow server (the progress screen
# mid-download, its numbers agreeing with the bar) and once with one folder's download failing (the dialog, in Chinese).
#
#   examples/screenshots.sh BUILD_DIR [OUT_DIR]     (run examples/demo.sh BUILD_DIR first)
set -euo pipefail

BUILD=$(cd "${1:?usage: examples/screenshots.sh BUILD_DIR [OUT_DIR]}" && pwd)
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=$(mkdir -p "${2:-$ROOT/docs/images}" && cd "${2:-$ROOT/docs/images}" && pwd)
RUN="$BUILD/demo-run"
[ -s "$RUN/port" ] || { echo "screenshots: run examples/demo.sh $BUILD first" >&2; exit 1; }
PORT=$(cat "$RUN/port")
SHOTS=$(mktemp -d)

exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null)
XVFB_PID=$!
read -r -t 30 DISPLAY_NUMBER <&3
SERVER_PID=""
trap 'kill $XVFB_PID ${SERVER_PID:-} 2>/dev/null || true; rm -rf "$SHOTS"' EXIT
export DISPLAY=":$DISPLAY_NUMBER"
export FERRY_JAVA_CLASS_PATH="$BUILD/java/ferry-engine.jar:$BUILD/java/ferry-sdk-demo.jar"

# shot NAME LANGUAGE-PREFERENCE DIALOG TIMEOUT SERVER-OPTIONS...
shot() {
  local name=$1 pref=$2 dialog=$3 timeout=$4
  shift 4
  "$BUILD/tools/devserver/ferry-devserver" --release "$RUN/release-v2" --port "$PORT" --quiet "$@" &
  SERVER_PID=$!
  sleep 0.5
  rm -rf "$RUN/shot-data" "$SHOTS"/*
  mkdir -p "$RUN/shot-data"
  printf '{"format":1,"entries":{"locallanguage":{"type":"int","value":%d}}}' "$pref" > "$RUN/shot-data/prefs.json"
  FERRY_SCREENSHOT_DIR="$SHOTS" "$BUILD/app/ferry" launch --package "$RUN/demo-package.zip" --data "$RUN/shot-data" \
    --settings "$RUN/ferry_settings.json" --front-end window --window-size 1280x720 --dialog "$dialog" \
    --timeout "$timeout" > "$RUN/shot-$name.log" 2>&1 || true
  kill $SERVER_PID
  wait $SERVER_PID 2>/dev/null || true
  cp "$SHOTS/$name.png" "$OUT/$name.png"
}

shot progress 3 confirm 60 --rate 400000
mv "$OUT/progress.png" "$OUT/progress-screen.png"
shot dialog 1 ask 6 --fail-500 Maps
mv "$OUT/dialog.png" "$OUT/dialog-zh.png"
echo "screenshots: $OUT/progress-screen.png $OUT/dialog-zh.png"
