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
DEMO="$ROOT/examples/demo"
RUN="$BUILD/demo-run"
PACK="$BUILD/tools/pack/ferry-pack"
SERVER="$BUILD/tools/devserver/ferry-devserver"
FERRY="$BUILD/app/ferry"
JARS="$BUILD/java"

for exe in "$PACK" "$SERVER" "$FERRY"; do
  [ -x "$exe" ] || { echo "demo: $exe is missing; build first" >&2; exit 1; }
done

rm -rf "$RUN"
mkdir -p "$RUN"

# A free loopback port for the development server, known before packing (the addresses in the
# release name it).
PORT=""
for p in $(seq 18080 18180); do
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then PORT=$p; break; fi
done
[ -n "$PORT" ] || { echo "demo: no free port in 18080-18180" >&2; exit 1; }

# Deployment settings: the demo SDK's game id points at the development server.
cat > "$RUN/ferry_settings.json" <<EOF
{
  "envInfos": [{"cgi": "demo-cgi", "host": "http://127.0.0.1:$PORT", "secret": ""}],
  "envInfosBeifen": [{"cgi": "demo-cgi", "host": "http://127.0.0.1:$PORT", "secret": ""}],
  "testHost": "http://127.0.0.1:$PORT",
  "dnsQuerySchem": "http://127.0.0.1:$PORT/resolve?name=",
  "zipPassword": "Demo#123",
  "maxParallelDownloads": 4
}
EOF
sed "s/{PORT}/$PORT/" "$DEMO/HttpDNSConfig.json" > "$RUN/HttpDNSConfig.json"

# Content folders: the checked-in assets of each version plus the built code module.
for v in v1 v2; do
  mkdir -p "$RUN/content-$v"
  cp -r "$DEMO/content/$v/." "$RUN/content-$v/"
  mkdir -p "$RUN/content-$v/HotUpdateDlls"
  cp "$BUILD/examples/demo/HotUpdateDlls/"*.dll "$RUN/content-$v/HotUpdateDlls/"
done

URL="http://127.0.0.1:$PORT/{0}"
common=(--settings "$RUN/ferry_settings.json" --download-url "$URL" --download-url-backup "$URL"
        --game-ver 1.0.0 --game-ver-code 100 --shop-ver 1 --quiet)
echo "== packing version 1 into the app package"
"$PACK" --content "$RUN/content-v1" --out "$RUN/release-v1" "${common[@]}" \
  --package "$RUN/demo-package.zip" --package-asset NormalAsset --package-asset Config \
  --package-asset HotUpdateDlls --httpdns "$RUN/HttpDNSConfig.json" --localization "$DEMO/localization"
echo "== packing version 2 as the release"
"$PACK" --content "$RUN/content-v2" --out "$RUN/release-v2" --previous "$RUN/release-v1/HotUpdateConfig.json" \
  "${common[@]}"

echo "== starting the development server on 127.0.0.1:$PORT"
"$SERVER" --release "$RUN/release-v2" --port "$PORT" --port-file "$RUN/port" --quiet > "$RUN/devserver.log" 2>&1 &
SERVER_PID=$!
trap 'kill $SERVER_PID 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$RUN/port" ] && break; sleep 0.1; done
[ -s "$RUN/port" ] || { echo "demo: the development server did not start" >&2; cat "$RUN/devserver.log" >&2; exit 1; }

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
