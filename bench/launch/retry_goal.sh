#!/usr/bin/env bash
# What one device sends to a broken server when every dialog is confirmed at once: the demo
# release on loopback with one archive missing (or the hot-patch query failing), `ferry launch
# --dialog confirm` for 60 s of real time, and the requests the server saw for it.
# Goal: at most 12 requests for the missing archive in 60 s.
#   bench/launch/retry_goal.sh [BUILD_DIR]   (default build/release; build ferry, ferry-pack,
#                                            ferry-devserver, ferry_demo_code and the jars first)
# A BUILD_DIR of a build from before the backoff measures one device's rate without it, the
# "today" of bench/launch/retry_fleet.py.
# Knobs:
#   BROKEN=archive|hotpatch   a missing archive (404, default) or a hot-patch server answering 500
#   SPAN=60                   seconds of real time the launcher runs
#   KEEP=1                    keeps the work folder (the launcher's and the server's logs)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build/release}" && pwd)
BROKEN=${BROKEN:-archive} SPAN=${SPAN:-60}
FERRY="$BUILD/app/ferry"
SERVER="$BUILD/tools/devserver/ferry-devserver"
[ -x "$FERRY" ] || { echo "retry_goal: $FERRY is missing; build it first" >&2; exit 1; }
command -v jq >/dev/null || { echo "retry_goal: jq is needed" >&2; exit 1; }

RUN=$(mktemp -d "${TMPDIR:-/tmp}/ferry-retry-goal-XXXXXX")
SERVER_PID=""
cleanup() {
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
  if [ -n "${DEMO_SERVER_PID:-}" ]; then kill "$DEMO_SERVER_PID" 2>/dev/null || true; fi
  if [ -z "${KEEP:-}" ]; then rm -rf "$RUN"; else echo "work folder kept: $RUN"; fi
}
# shellcheck source=examples/demo_release.sh
. "$ROOT/examples/demo_release.sh"
demo_release "$RUN" "$BUILD/tools/pack/ferry-pack" "$SERVER" "$BUILD/examples/demo/HotUpdateDlls" > "$RUN/setup.log"
trap cleanup EXIT
# The demo's server logs nothing; this one logs every request, on the same port.
kill "$DEMO_SERVER_PID"
wait "$DEMO_SERVER_PID" 2>/dev/null || true
DEMO_SERVER_PID=""

# The first archive that the release adds over the package is the broken one.
missing=$(jq -r --slurpfile old "$RUN/release-v1/HotUpdateConfig.json" \
  '[.AllNormalAssets[].FolderName] - [$old[0].AllNormalAssets[].FolderName] | .[0]' "$RUN/release-v2/HotUpdateConfig.json")
[ -n "$missing" ] && [ "$missing" != null ] || { echo "retry_goal: the release adds no archive" >&2; exit 1; }
serverArgs=(--release "$RUN/release-v2" --port "$DEMO_PORT")
case "$BROKEN" in
  archive) rm "$RUN/release-v2/$missing"; watched="/$missing" ;;
  hotpatch) serverArgs+=(--fail-500 /getBunble); watched=/getBunble ;;
  *) echo "retry_goal: BROKEN=$BROKEN is neither archive nor hotpatch" >&2; exit 2 ;;
esac
"$SERVER" "${serverArgs[@]}" > "$RUN/requests.log" 2>&1 &
SERVER_PID=$!
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$DEMO_PORT") 2>/dev/null && break; sleep 0.1; done

export FERRY_JAVA_CLASS_PATH="$BUILD/java/ferry-engine.jar:$BUILD/java/ferry-sdk-demo.jar"
status=0
timeout -s TERM "$SPAN" "$FERRY" launch --package "$RUN/demo-package.zip" --data "$RUN/data" \
  --settings "$RUN/ferry_settings.json" --dialog confirm --quiet --log-file "$RUN/launcher.log" > "$RUN/screens.log" 2>&1 || status=$?
[ "$status" = 124 ] || [ "$status" = 143 ] || echo "retry_goal: the launcher ended with status $status before ${SPAN} s" >&2

requests=$(grep -c -F " $watched -> " "$RUN/requests.log" || true)
dialogs=$(grep -c "下载失败！err\|读取的服务器配置表失败" "$RUN/launcher.log" || true)
echo "broken: $BROKEN ($watched), ${SPAN} s"
echo "requests for it: $requests   failures seen by the launcher: $dialogs"
if [ "$BROKEN" = archive ] && [ "$SPAN" = 60 ]; then
  if [ "$requests" -le 12 ]; then echo "goal met: at most 12 requests in 60 s"
  else echo "goal missed: more than 12 requests in 60 s"; exit 1; fi
fi
