#!/usr/bin/env bash
# The demo end to end: packs version 1 of the demo content into an app package and version 2 as a
# release, serves the release on loopback with the development server, and runs the launcher
# twice with the demo SDK: the first run downloads what changed, the second finds nothing to do.
# Each run shows the launcher's screens and the game module's first log line; the full logs are
# in BUILD_DIR/demo-run/run1.log and run2.log.
#
#   examples/demo.sh BUILD_DIR
set -euo pipefail

BUILD=$(cd "${1:?usage: examples/demo.sh BUILD_DIR}" && pwd)
ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUN="$BUILD/demo-run"
PACK="$BUILD/tools/pack/ferry-pack"
SERVER="$BUILD/tools/devserver/ferry-devserver"
FERRY="$BUILD/app/ferry"
JARS="$BUILD/java"

[ -x "$FERRY" ] || { echo "demo: $FERRY is missing; build first" >&2; exit 1; }

rm -rf "$RUN"
mkdir -p "$RUN"
# shellcheck source=examples/demo_release.sh
. "$ROOT/examples/demo_release.sh"
demo_release "$RUN" "$PACK" "$SERVER" "$BUILD/examples/demo/HotUpdateDlls"

export FERRY_JAVA_CLASS_PATH="$JARS/ferry-engine.jar:$JARS/ferry-sdk-demo.jar"
# Only the screens on the terminal; every log line goes to the run's log file.
launch() {
  "$FERRY" launch --package "$RUN/demo-package.zip" --data "$RUN/data" --settings "$RUN/ferry_settings.json" \
    --dialog confirm --timeout 120 --language en_US.UTF-8 --quiet --log-file "$RUN/$1.log"
  # The hand-over: the game module's own first line.
  grep -m1 '\[Demo\]' "$RUN/$1.log" | sed 's/^I /  game: /' || echo "  game: (no line from the game module)"
}

start=$(date +%s.%N)
echo "== first run: downloads what changed since the package"
launch run1
mid=$(date +%s.%N)
echo "== second run: nothing to download"
launch run2
end=$(date +%s.%N)

downloaded=$(grep -c "资源下载成功" "$RUN/run1.log" || true)
again=$(grep -c "资源下载成功" "$RUN/run2.log" || true)
bytes=$(grep -o '下载到的数据长度为：[0-9]*' "$RUN/run1.log" | grep -o '[0-9]*$' | awk '{ s += $1 } END { print s + 0 }')
echo
echo "== summary"
awk -v d="$downloaded" -v b="$bytes" -v s="$start" -v m="$mid" -v e="$end" -v a="$again" 'BEGIN {
  printf "  first run:  %d folder(s) downloaded, %d bytes, %.1f s\n", d, b, m - s
  printf "  second run: %d folder(s) downloaded, %.1f s\n", a, e - m }'
echo "  logs: $RUN/run1.log, $RUN/run2.log"
[ "$again" = 0 ] || { echo "demo: the second run downloaded again" >&2; exit 1; }
